// The one rule that puts a centre on a pixel. The model's rings and disc are
// centred on a pixel, as the plug-in's are; a position given or found
// between pixels (a real --center, a sky position, a centroid) goes to the
// pixel whose centre is nearest, halves upwards: floor(x + 0.5), the same at
// negative coordinates.
#pragma once

#include <cstdint>
#include <optional>

struct PixelCentre {
  std::int32_t x = 0;  // 0-based column
  std::int32_t y = 0;  // 0-based row
};

// Empty when the nearest pixel is beyond the 32-bit coordinates (or a
// coordinate is not finite).
std::optional<PixelCentre> NearestPixel(double x, double y);
