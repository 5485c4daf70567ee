// Feeds arbitrary text to the centres-table parser of `comamodel sequence`
// and looks every row up again, by its file as written and by a path ending
// in it. A refusal (DataError) is the expected outcome for most inputs; a
// crash, a sanitizer report, a time-out (a lookup that grows with the square
// of the rows) or a lookup that answers another file stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/centers_table.h"
#include "imaging/data_error.h"

namespace {

// The row found for `frame` is for the frame as given or for its bare name.
void CheckLookup(const CentersTable& table, const std::string& frame) {
  std::optional<CenterRow> row;
  try {
    row = FindCenterRow(table, frame);
  } catch (const DataError&) {
    return;  // a bare name on several rows
  }
  if (!row) return;
  const std::size_t slash = frame.find_last_of('/');
  const std::string bare = slash == std::string::npos ? frame : frame.substr(slash + 1);
  if (row->file != frame && row->file != bare) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CentersTable table;
  try {
    table = ParseCentersTable(text, "table");
  } catch (const DataError&) {
    return 0;
  }
  for (const CenterRow& row : table.rows) {
    if (row.file.find('\0') != std::string::npos) std::abort();
    // A row is found by its own file: a lookup never answers "none" for it.
    try {
      if (!FindCenterRow(table, row.file)) std::abort();
    } catch (const DataError&) {
    }
    CheckLookup(table, row.file);
    CheckLookup(table, "frames/" + row.file);
  }
  return 0;
}
