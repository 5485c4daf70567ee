#include "imaging/disc_residuals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "engine/coma_core.h"
#include "engine/exact_sqrt.h"
#include "imaging/frame_arithmetic.h"

bool InsideModelDisc(std::int64_t dx, std::int64_t dy, std::int32_t radius) {
  if (radius <= 0 || std::abs(dx) > radius || std::abs(dy) > radius) return false;
  return dx * dx + dy * dy <= DiscRim(radius);
}

namespace {

// Rows [first, first + rows) of the frame into out (rows x width samples):
// combine(source, model) inside the disc, NaN elsewhere; source and model
// hold those rows. The disc's part of a row is one run of columns, found
// from the rim with an integer square root, so the samples themselves cost
// no square root.
template <class Combine>
void OverDisc(const float* source, const float* model, const DiscGeometry& disc, std::int32_t first,
              std::int32_t rows, float* out, Combine combine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::int64_t rim = DiscRim(disc.radius);
  const auto width = static_cast<std::size_t>(disc.width);
  const bool centreColumn = disc.cx >= 0 && disc.cx < disc.width;
  for (std::int64_t y = first; y < std::int64_t{first} + rows; ++y) {
    const float* s = source + static_cast<std::size_t>(y - first) * width;
    const float* m = model + static_cast<std::size_t>(y - first) * width;
    float* line = out + static_cast<std::size_t>(y - first) * width;
    // The centre pixel holds the peak value, not a measurement, unless that
    // value was given on purpose. Taken before the row is written: out may
    // be the model itself.
    const bool centreRow = y == disc.cy && centreColumn;
    const float centre =
        centreRow && !disc.blank_centre && disc.radius > 0 ? combine(s[disc.cx], m[disc.cx]) : nan;
    const std::int64_t dy = y - disc.cy;
    // Columns [c0, c1] of this row lie in the disc; none when c0 > c1.
    std::int64_t c0 = 1;
    std::int64_t c1 = 0;
    if (rim >= 0 && std::abs(dy) <= disc.radius && dy * dy <= rim) {
      const std::int64_t a = FloorSqrt(rim - dy * dy);
      c0 = std::max<std::int64_t>(disc.cx - a, 0);
      c1 = std::min<std::int64_t>(disc.cx + a, std::int64_t{disc.width} - 1);
    }
    if (c0 > c1) {
      std::fill_n(line, width, nan);
    } else {
      std::fill(line, line + c0, nan);
      for (std::int64_t x = c0; x <= c1; ++x) line[x] = combine(s[x], m[x]);
      std::fill(line + c1 + 1, line + width, nan);
    }
    if (centreRow) line[disc.cx] = centre;
  }
}

// The sample rules as objects of their own types, so that they are inlined
// into the loop over a row rather than called through a pointer per sample.
constexpr auto kResidual = [](float s, float m) { return ResidualSample(s, m); };
constexpr auto kRatio = [](float s, float m) { return RatioSample(s, m); };

}  // namespace

void DiscResidual(const float* source, const float* model, const DiscGeometry& disc, float* out) {
  OverDisc(source, model, disc, 0, disc.height, out, kResidual);
}

void DiscRatio(const float* source, const float* model, const DiscGeometry& disc, float* out) {
  OverDisc(source, model, disc, 0, disc.height, out, kRatio);
}

void DiscResidualRows(const float* source, const float* model, const DiscGeometry& disc,
                      std::int32_t first, std::int32_t rows, float* out) {
  OverDisc(source, model, disc, first, rows, out, kResidual);
}

void DiscRatioRows(const float* source, const float* model, const DiscGeometry& disc,
                   std::int32_t first, std::int32_t rows, float* out) {
  OverDisc(source, model, disc, first, rows, out, kRatio);
}
