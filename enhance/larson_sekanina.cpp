/*
 * Computes the rotational gradient row band by row band through ForEachRowBand, and each pixel
 * writes only its own out entry. The rotation's cosine and sine are found once per call. Per
 * pixel, the offset from the centre is scaled and rotated both ways, and the two positions are
 * sampled bilinearly.
 */
#include "enhance/larson_sekanina.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "enhance/bilinear_sample.h"
#include "enhance/row_bands.h"

bool LarsonSekanina(FrameView frame, ComaCentre centre, double dtheta_degrees, double drho,
                    float* out) {
  if (!frame.Valid() || out == nullptr || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
    return false;
  }
  if (!std::isfinite(dtheta_degrees) || !std::isfinite(drho) || drho < 0) return false;
  const double angle = dtheta_degrees * std::numbers::pi / 180.0;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ForEachRowBand(frame.height, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first; y < end; ++y) {
      const double dy = static_cast<double>(y) - centre.y;
      float* target = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width);
      for (std::int32_t x = 0; x < frame.width; ++x) {
        const double dx = static_cast<double>(x) - centre.x;
        // Rotating the offset by +-dtheta and scaling it to rho - drho gives
        // both shifted positions without a trigonometric call per pixel.
        double scale = 1;
        // With drho 0 the square root is skipped: scale stays 1, and the positions are plain
        // rotations at the pixel's own radius.
        if (drho > 0) {
          const double rho = std::sqrt(dx * dx + dy * dy);
          if (rho < drho) {
            target[x] = nan;
            continue;
          }
          // For example, a pixel 10 from the centre with drho 2 gives scale 0.8, so both samples
          // lie 8 from the centre.
          scale = (rho - drho) / rho;
        }
        const double rx = dx * c * scale;
        const double ry = dy * c * scale;
        const double sx = dx * s * scale;
        const double sy = dy * s * scale;
        // The scaled offset rotated by +dtheta is (dx c - dy s, dx s + dy c); minus below is the
        // same rotation by -dtheta.
        const double plus = SampleBilinear(frame, centre.x + (rx - sy), centre.y + (sx + ry));
        const double minus = SampleBilinear(frame, centre.x + (rx + sy), centre.y + (ry - sx));
        // A NaN from either sample, or from the pixel itself, carries into the result.
        target[x] = static_cast<float>(2.0 * static_cast<double>(frame.At(x, y)) - plus - minus);
      }
    }
  });
  return true;
}
