// How a failure ends the tool: the exit status the shell sees and the one
// line stderr shows. Decided here for every failure of every subcommand.
#pragma once

#include <string>

inline constexpr int kExitData = 1;   // a file or its data
inline constexpr int kExitUsage = 2;  // the command line

struct Failure {
  int exit_status = kExitData;
  std::string message;  // one line, without the program's name
};

// The failure being handled; call it only inside a catch block.
Failure CurrentFailure();
