/*
 * Rounds a real position to its nearest pixel by floor(x + 0.5), and refuses any result outside
 * 32-bit coordinates.
 */
#include "imaging/centre.h"

#include <cmath>
#include <limits>

std::optional<PixelCentre> NearestPixel(double x, double y) {
  const double low = std::numeric_limits<std::int32_t>::min();
  const double high = std::numeric_limits<std::int32_t>::max();
  // Halves go upwards: -0.5 gives 0 and 2.5 gives 3.
  const double px = std::floor(x + 0.5);
  const double py = std::floor(y + 0.5);
  // NaN fails every comparison.
  if (!(px >= low && px <= high && py >= low && py <= high)) return std::nullopt;
  return PixelCentre{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
}
