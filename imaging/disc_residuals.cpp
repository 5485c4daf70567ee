#include "imaging/disc_residuals.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "imaging/frame_arithmetic.h"

bool InsideModelDisc(std::int64_t dx, std::int64_t dy, std::int32_t radius) {
  if (radius <= 0 || std::abs(dx) > radius || std::abs(dy) > radius) return false;
  const auto t = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  return t < static_cast<float>(radius);
}

namespace {

template <class Combine>
void OverDisc(const float* source, const float* model, const DiscGeometry& disc, float* out,
              Combine combine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::int64_t y = 0; y < disc.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(disc.width);
    for (std::int64_t x = 0; x < disc.width; ++x) {
      const std::size_t i = row + static_cast<std::size_t>(x);
      const std::int64_t dx = x - disc.cx;
      const std::int64_t dy = y - disc.cy;
      const bool centre = dx == 0 && dy == 0;
      const bool measured =
          centre ? !disc.blank_centre && disc.radius > 0 : InsideModelDisc(dx, dy, disc.radius);
      out[i] = measured ? combine(source[i], model[i]) : nan;
    }
  }
}

}  // namespace

void DiscResidual(const float* source, const float* model, const DiscGeometry& disc, float* out) {
  OverDisc(source, model, disc, out, ResidualSample);
}

void DiscRatio(const float* source, const float* model, const DiscGeometry& disc, float* out) {
  OverDisc(source, model, disc, out, RatioSample);
}
