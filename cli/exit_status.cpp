/*
 * Maps the exception being handled to an exit status and a one-line message: usage errors give
 * status 2, while file errors, memory exhaustion and other standard exceptions give 1.
 */
#include "cli/exit_status.h"

#include <algorithm>
#include <exception>
#include <new>

#include "cli/usage_error.h"
#include "files/output_set.h"
#include "imaging/data_error.h"

namespace {

// One line per failure, so a script's log stays readable.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

Failure CurrentFailure() {
  try {
    // Rethrowing the active exception lets the catch clauses sort it by type, the more specific
    // ones first; anything not derived from these types passes through.
    throw;
  } catch (const UsageError& e) {
    return {kExitUsage, OneLine(e.what())};
  } catch (const files::FileError& e) {
    std::string message = e.what();
    if (e.exists()) message += " (use --force to replace it)";
    return {kExitData, OneLine(message)};
  } catch (const std::bad_alloc&) {
    return {kExitData, "out of memory"};
  } catch (const std::exception& e) {
    return {kExitData, OneLine(e.what())};
  }
}
