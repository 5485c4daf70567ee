/*
 * Converts stretch names to Stretch values and back through one four-entry table, and joins a
 * caption's known parts into a single line.
 */
#include "report/figure_style.h"

#include <array>

namespace {

constexpr std::array<std::pair<const char*, Stretch>, 4> kStretches = {{
    {"linear", Stretch::kLinear},
    {"sqrt", Stretch::kSqrt},
    {"log", Stretch::kLog},
    {"asinh", Stretch::kAsinh},
}};

}  // namespace

std::optional<Stretch> StretchNamed(std::string_view name) {
  for (const auto& [text, stretch] : kStretches) {
    if (name == text) return stretch;
  }
  return std::nullopt;
}

const char* StretchName(Stretch stretch) {
  for (const auto& [text, value] : kStretches) {
    if (value == stretch) return text;
  }
  // A value missing from the table gets the name of DisplayStyle's default stretch.
  return "asinh";
}

std::string FrameCaption::Line() const {
  std::string line;
  for (const std::string* part : {&file, &object, &date_obs}) {
    // Skipping empty parts keeps the separator from leading or doubling: a file and a date alone
    // give "file · date".
    if (part->empty()) continue;
    if (!line.empty()) line += "   \xC2\xB7   ";  // a middle dot between the parts
    line += *part;
  }
  return line;
}
