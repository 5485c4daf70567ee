// A file or its data that the work cannot use: an input that is missing,
// unreadable or not an image, a header that declares more data than its
// file holds, a sky position with no pixel, a nucleus that does not stand
// out. The message names the file or the value; every room below the
// command line raises this one type.
#pragma once

#include <stdexcept>

class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
