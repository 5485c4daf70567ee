// A command line the tool cannot run: an unknown option, a value that is not
// a number of its kind, options that exclude each other. Raised only in cli/,
// where the options are known.
#pragma once

#include <stdexcept>

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
