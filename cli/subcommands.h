// The tool's six subcommands. Each setup adds its subcommand to the app,
// binds its options and sets the callback that runs it once the command line
// is parsed. A failed run throws (UsageError or DataError) having written
// nothing; a sequence whose frames fail sets the exit status instead.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

struct CommandContext {
  std::ostream& out;  // the summary
  std::ostream& err;  // warnings
  int exit_status = 0;
};

void SetupModelCommand(CLI::App& app, CommandContext& context);
void SetupSequenceCommand(CLI::App& app, CommandContext& context);
void SetupEnhanceCommand(CLI::App& app, CommandContext& context);
void SetupSampleCommand(CLI::App& app, CommandContext& context);
void SetupConvertCommand(CLI::App& app, CommandContext& context);
void SetupPhotometryCommand(CLI::App& app, CommandContext& context);
