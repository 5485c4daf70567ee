/*
 * Converts between DS9's 1-based image coordinates and the tool's 0-based pixels. The option
 * parsers accept a centre X,Y or a circle(X,Y,R) region, with or without an "image;" prefix, and
 * subtract 1 from X and Y. Ds9RegionFile goes the other way, writing a region file with a green
 * model circle and an optional red centroid point at 1-based positions.
 */
#include "cli/ds9_regions.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cli/usage_error.h"
#include "imaging/number_text.h"

namespace {

// All-blank text gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Comma-separated reals with blanks around each, exactly `count`.
std::optional<std::vector<double>> BlankedReals(std::string_view text, std::size_t count) {
  // Each part is trimmed and the parts are rejoined with bare commas, so ParseReals sees no
  // blanks. An empty part, as in "1,,2", refuses the whole text.
  std::string compact;
  for (std::string_view rest = text;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view part = Trimmed(rest.substr(0, comma));
    if (part.empty()) return std::nullopt;
    if (!compact.empty()) compact += ',';
    compact += part;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ParseReals(compact, count);
}

std::string Coordinate(double v) {
  char text[40];
  // %.10g keeps ten significant digits and drops trailing zeros.
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

std::pair<double, double> Ds9CentreOption(const std::string& option, const std::string& text) {
  const auto xy = BlankedReals(text, 2);
  if (!xy) {
    throw UsageError(option + ": '" + text + "' is not X,Y (the pixel as DS9 shows it, 1-based)");
  }
  // "101,201" becomes pixel (100, 200).
  return {(*xy)[0] - 1, (*xy)[1] - 1};
}

CircleRegion Ds9CircleOption(const std::string& option, const std::string& text) {
  const auto refuse = [&]() {
    return UsageError(option + ": '" + text +
                      "' is not circle(X,Y,R) in DS9's image coordinates (1-based X and Y, R > 0)");
  };
  std::string_view rest = Trimmed(text);
  // "image;" is 6 characters; the prefix is optional.
  if (rest.starts_with("image;")) rest = Trimmed(rest.substr(6));
  if (!rest.starts_with("circle(") || !rest.ends_with(")")) throw refuse();
  // The substring skips "circle(" (7 characters) and the closing ")" (1 character).
  const auto xyr = BlankedReals(rest.substr(7, rest.size() - 8), 3);
  if (!xyr || !((*xyr)[2] > 0)) throw refuse();
  // Only X and Y shift by one; the radius stays as given.
  return {(*xyr)[0] - 1, (*xyr)[1] - 1, (*xyr)[2]};
}

// Adds 1 to the centre in 64 bits so that the largest int32 cannot overflow.
std::string Ds9RegionFile(std::int32_t cx, std::int32_t cy, std::int32_t radius,
                          const std::optional<std::pair<double, double>>& centroid) {
  std::string text =
      "# Region file format: DS9 version 4.1\n"
      "global color=green\n"
      "image\n";
  // DS9 numbers pixels from 1.
  text += "circle(" + std::to_string(std::int64_t{cx} + 1) + "," +
          std::to_string(std::int64_t{cy} + 1) + "," + std::to_string(radius) +
          ") # text={coma model R=" + std::to_string(radius) + "}\n";
  // The centroid point is written only when one is given.
  if (centroid) {
    text += "point(" + Coordinate(centroid->first + 1) + "," + Coordinate(centroid->second + 1) +
            ") # point=x color=red text={centroid}\n";
  }
  return text;
}
