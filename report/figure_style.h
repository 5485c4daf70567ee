// What every figure of a frame shares: how samples become colours (the
// stretch and its limits), and what the figure says about the frame (its
// file, object, time and unit, and where north and east point). The caller
// reads these from the header and the WCS; report/ draws them and reads no
// FITS or WCS itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// How a value between the display limits maps onto the colour scale.
enum class Stretch { kLinear, kSqrt, kLog, kAsinh };

// "linear", "sqrt", "log" or "asinh"; empty for anything else.
std::optional<Stretch> StretchNamed(std::string_view name);
const char* StretchName(Stretch stretch);

// The display of a frame's samples. Grey panels (the frame, the model, an
// unsigned enhancement) run from `limits` when given, otherwise from the
// low to the high end of the central `percentile` % of their finite samples.
// Diverging panels (residual, ratio, signed enhancements) run symmetrically
// about 0 (the ratio about 1) over +-`residual_limit` when given, otherwise
// over the `percentile` % quantile of the distance.
struct DisplayStyle {
  Stretch stretch = Stretch::kAsinh;
  std::optional<std::pair<double, double>> limits;  // lo < hi
  double percentile = 99.5;                         // in (0, 100]
  std::optional<double> residual_limit;             // > 0
};

// Where north and east point on the frame, and its pixel scale, at the
// position the figure is about. Directions are unit vectors in pixel
// coordinates (x along the row, y up the columns: the display has row 0 at
// the bottom, so these are the directions seen).
struct SkyCompass {
  double north_x = 0, north_y = 1;
  double east_x = -1, east_y = 0;
  double arcsec_per_pixel = 1;
};

// What a figure writes about its frame; empty fields are left out.
struct FrameCaption {
  std::string file;                   // the file name, without its folder
  std::string object;                 // OBJECT
  std::string date_obs;               // DATE-OBS
  std::string unit;                   // BUNIT
  std::optional<SkyCompass> compass;  // when the frame has a celestial WCS

  // "file · object · date", the parts that are known.
  std::string Line() const;
};
