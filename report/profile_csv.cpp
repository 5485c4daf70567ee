/*
 * Builds the profile's CSV text in one pass: comment lines for the input, centre, radius and any
 * notes, then a header row and one row per ring numbered from 1. Non-finite scatter or error
 * values become empty fields through Field, and the median is printed only for rings that have
 * members.
 */
#include "report/profile_csv.h"

#include <cmath>
#include <cstdio>

#include "imaging/number_text.h"
#include "imaging/safe_text.h"

namespace {

// A measured value that reads back the same, or an empty field.
std::string Field(double value) { return std::isfinite(value) ? RealText(value) : ""; }

}  // namespace

std::string FormatProfileCsv(const std::string& input, std::int32_t cx, std::int32_t cy,
                             std::int32_t radius, const std::vector<ProfileRing>& rings,
                             const std::string& value_column,
                             const std::vector<std::string>& notes) {
  // A line break in the name would start rows of its own.
  std::string csv = "# input: " + OneLine(input) + "\n";
  // The DS9 pair is widened to 64 bits before adding 1, so a centre at the largest int32 column
  // still prints its 1-based value instead of overflowing.
  csv += "# centre: " + std::to_string(cx) + "," + std::to_string(cy) +
         " (0-based column,row; DS9 " + std::to_string(std::int64_t{cx} + 1) + "," +
         std::to_string(std::int64_t{cy} + 1) + ")\n";
  csv += "# radius: " + std::to_string(radius) + "\n";
  for (const std::string& note : notes) csv += "# " + note + "\n";
  csv += "radius," + value_column + ",members,scatter,error\n";
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const ProfileRing& ring = rings[i];
    csv += std::to_string(i + 1) + ",";
    // With no members the median field stays blank: ring 3 with 0 members and NaN scatter and
    // error gives the row "3,,0,,".
    if (ring.members != 0) csv += FloatText(ring.median);
    csv += "," + std::to_string(ring.members) + "," + Field(ring.scatter) + "," +
           Field(ring.error) + "\n";
  }
  return csv;
}
