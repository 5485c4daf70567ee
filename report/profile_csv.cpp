#include "report/profile_csv.h"

#include <cmath>
#include <cstdio>

namespace {

// A measured double to 17 significant digits (it reads back to the same
// value), or an empty field.
std::string Field(double value) {
  if (!std::isfinite(value)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::string FormatProfileCsv(const std::string& input, std::int32_t cx, std::int32_t cy,
                             std::int32_t radius, const std::vector<ProfileRing>& rings,
                             const std::string& value_column,
                             const std::vector<std::string>& notes) {
  std::string csv = "# input: " + input + "\n";
  csv += "# centre: " + std::to_string(cx) + "," + std::to_string(cy) +
         " (0-based column,row; DS9 " + std::to_string(std::int64_t{cx} + 1) + "," +
         std::to_string(std::int64_t{cy} + 1) + ")\n";
  csv += "# radius: " + std::to_string(radius) + "\n";
  for (const std::string& note : notes) csv += "# " + note + "\n";
  csv += "radius," + value_column + ",members,scatter,error\n";
  char line[64];
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const ProfileRing& ring = rings[i];
    if (ring.members == 0) {
      std::snprintf(line, sizeof line, "%zu,,0", i + 1);
    } else {
      std::snprintf(line, sizeof line, "%zu,%.9g,%d", i + 1, static_cast<double>(ring.median),
                    ring.members);
    }
    csv += line;
    csv += "," + Field(ring.scatter) + "," + Field(ring.error) + "\n";
  }
  return csv;
}
