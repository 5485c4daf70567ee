// Model rendering: the disc of radius R painted from the radial profile by
// linear interpolation, on one thread or several.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/coma_core.h"
#include "engine/exact_sqrt.h"

namespace {

// InterpolateProfile for 0 <= t <= MaxModelRadius.
inline float Interpolate(const SampleArray& profile, float t) {
  // k is t - 0.5 rounded to nearest, ties to even: the integer part of t,
  // except that an odd integer t = m gives m - 1. Worked out in integers so
  // that it does not depend on the thread's rounding mode.
  auto k = static_cast<std::int32_t>(t);
  if (static_cast<float>(k) == t && (k & 1) != 0) --k;
  const float f = t - static_cast<float>(k);  // exact: fractional part, 0 or 1
  const double w = static_cast<double>(f);
  const auto i = static_cast<std::size_t>(k);
  return static_cast<float>((1.0 - w) * static_cast<double>(profile[i]) +
                            w * static_cast<double>(profile[i + 1]));
}

// The distance of an exact squared distance, rounded once from double to
// single precision: the t that both the rim test and the interpolation use.
inline float Distance(std::int64_t d2) {
  return static_cast<float>(std::sqrt(static_cast<double>(d2)));
}

// How many distances along a row Distances works out at once.
constexpr std::int64_t kDistanceRun = 256;

// t[m - m0] = Distance(m^2 + dy2) for m0 <= m <= m1 (m1 - m0 < kDistanceRun),
// two square roots at a time where the processor has SSE2: the squares are
// integers below 2^53, exact in double, so each is the same bits as
// Distance gives.
void Distances(std::int64_t m0, std::int64_t m1, std::int64_t dy2, float* t) {
  std::int64_t m = m0;
#if defined(__SSE2__)
  const __m128d rowSquare = _mm_set1_pd(static_cast<double>(dy2));
  const __m128d two = _mm_set1_pd(2.0);
  __m128d pair = _mm_set_pd(static_cast<double>(m0 + 1), static_cast<double>(m0));
  for (; m + 1 <= m1; m += 2) {
    const __m128d d2 = _mm_add_pd(_mm_mul_pd(pair, pair), rowSquare);
    _mm_storel_pi(reinterpret_cast<__m64*>(t + (m - m0)), _mm_cvtpd_ps(_mm_sqrt_pd(d2)));
    pair = _mm_add_pd(pair, two);
  }
#endif
  for (; m <= m1; ++m) t[m - m0] = Distance(m * m + dy2);
}

// Writes value at (x, y) of the width x height model when that lies inside.
void WritePixel(float* model, std::int32_t width, std::int32_t height, std::int32_t x,
                std::int32_t y, float value) {
  if (model == nullptr) return;
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  model[static_cast<std::size_t>(x) +
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width)] = value;
}

// The rows of the disc are painted in blocks of this many distances |dy| from
// the centre row, dealt out to the tasks in turn: blocks near the centre row
// are the longest, so dealing them out shares the work evenly, and each
// block continues its square roots from its previous row.
constexpr std::int64_t kDiscBlock = 32;

// The disc's geometry for one call: the centre, the frame, the rim and the
// range of |dy| whose rows can lie inside the frame.
struct Disc {
  float* model;
  std::int64_t x0, y0, width, height, rim, firstDy, lastDy;
};

// Paints the rows cy - dy and cy + dy for dy in [firstDy, lastDy] (a part of
// the disc's range). rowValues holds the model values of one row of the disc
// by |dx|, shared by the rows cy - dy and cy + dy and by both sides of the
// centre (they depend on dx^2 + dy^2 only); |dx| < R.
void PaintRows(const Disc& d, const SampleArray& profile, std::int64_t firstDy, std::int64_t lastDy,
               SampleArray& rowValues) {
  std::int64_t a = FloorSqrt(d.rim - firstDy * firstDy);
  for (std::int64_t dy = firstDy; dy <= lastDy; ++dy) {
    const std::int64_t dy2 = dy * dy;
    a = AdjustFloorSqrt(a, d.rim - dy2);
    if (a < 0) break;
    const std::int64_t above = d.y0 - dy;
    const std::int64_t below = d.y0 + dy;
    const bool aboveIn = above >= 0 && above < d.height;
    const bool belowIn = dy != 0 && below >= 0 && below < d.height;
    if (!aboveIn && !belowIn) continue;
    const std::int64_t c0 = std::max<std::int64_t>(d.x0 - a, 0);
    const std::int64_t c1 = std::min<std::int64_t>(d.x0 + a, d.width - 1);
    if (c0 > c1) continue;
    const std::int64_t nearest =
        (c0 <= d.x0 && d.x0 <= c1) ? 0 : std::min(std::abs(c0 - d.x0), std::abs(c1 - d.x0));
    const std::int64_t farthest = std::max(std::abs(c0 - d.x0), std::abs(c1 - d.x0));
    for (std::int64_t m = nearest; m <= farthest; ++m) {
      rowValues[static_cast<std::size_t>(m)] = Interpolate(profile, Distance(m * m + dy2));
    }
    const std::int64_t rows[2] = {above, below};
    const bool rowsIn[2] = {aboveIn, belowIn};
    for (int k = 0; k < 2; ++k) {
      if (!rowsIn[k]) continue;
      float* line = d.model + static_cast<std::size_t>(rows[k]) * static_cast<std::size_t>(d.width);
      for (std::int64_t col = c0; col <= c1; ++col) {
        line[col] = rowValues[static_cast<std::size_t>(std::abs(col - d.x0))];
      }
    }
  }
}

}  // namespace

std::int64_t DiscRim(std::int32_t R) {
  if (R < 1) return -1;
  // t < R holds for every squared distance up to the rim and none beyond
  // (t grows with d2), and for d2 = 0; R^2 - 1 is the largest candidate.
  // Because t is single precision, the rim lies below R^2 - 1 for R > 4096.
  const auto rf = static_cast<float>(R);
  std::int64_t inside = 0;
  std::int64_t outside = static_cast<std::int64_t>(R) * R;
  while (outside - inside > 1) {
    const std::int64_t middle = inside + (outside - inside) / 2;
    (Distance(middle) < rf ? inside : outside) = middle;
  }
  return inside;
}

float InterpolateProfile(const SampleArray& profile, float t) {
  // Outside 0 <= t <= MaxModelRadius (or NaN) t is clamped, so that no entry
  // beyond the array is read; within it the result is unchanged.
  if (!(t > 0.0f)) t = 0.0f;
  if (t > static_cast<float>(MaxModelRadius)) t = static_cast<float>(MaxModelRadius);
  return Interpolate(profile, t);
}

void PaintDisc(const SampleArray& profile, float* model, std::int32_t width, std::int32_t height,
               std::int32_t cx, std::int32_t cy, std::int32_t R, std::span<EngineWorkspace> work,
               const RenderOptions& options) {
  if (model == nullptr || width <= 0 || height <= 0 || R <= 0 || work.empty()) return;
  // R beyond the profile would read past it; the interpolation clamps t.
  if (!RadiusFitsProfile(R)) return;
  Disc d{model, cx, cy, width, height, DiscRim(R), 0, 0};
  // The rows above the centre are in the frame for dy in [y0 - height + 1,
  // y0], those below for dy in [-y0, height - 1 - y0] (dy > 0): with the
  // centre row in the frame both start at 0, otherwise one side is empty, so
  // together they are one range of dy.
  const bool aboveAny = d.y0 >= 0;
  const bool belowAny = d.y0 < d.height - 1;
  if (!aboveAny && !belowAny) return;
  d.firstDy =
      aboveAny ? std::max<std::int64_t>(d.y0 - d.height + 1, 0) : std::max<std::int64_t>(-d.y0, 1);
  d.lastDy = std::min<std::int64_t>(
      std::max(aboveAny ? d.y0 : -1, belowAny ? d.height - 1 - d.y0 : -1), R);
  if (d.firstDy > d.lastDy) return;

  const std::size_t tasks = options.parallel != nullptr ? work.size() : 1;
  if (tasks == 1) {
    PaintRows(d, profile, d.firstDy, d.lastDy, work[0].ringSamples);
    return;
  }
  const auto blocks = (d.lastDy - d.firstDy) / kDiscBlock + 1;
  const auto step = static_cast<std::int64_t>(tasks);
  options.parallel->Run(static_cast<std::int32_t>(tasks), [&](std::int32_t task) {
    SampleArray& rowValues = work[static_cast<std::size_t>(task)].ringSamples;
    for (std::int64_t b = task; b < blocks; b += step) {
      const std::int64_t first = d.firstDy + b * kDiscBlock;
      PaintRows(d, profile, first, std::min(first + kDiscBlock - 1, d.lastDy), rowValues);
    }
  });
}

void PaintDiscRows(const SampleArray& profile, float* band, std::int32_t width, std::int32_t height,
                   std::int32_t cx, std::int32_t cy, std::int32_t R, std::int32_t first,
                   std::int32_t rows) {
  if (band == nullptr || width <= 0 || height <= 0 || R <= 0 || !RadiusFitsProfile(R)) return;
  const std::int64_t rim = DiscRim(R);
  const std::int64_t x0 = cx;
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{first} + rows, height) - 1;
  for (std::int64_t y = std::max<std::int64_t>(first, 0); y <= last; ++y) {
    const std::int64_t dy = y - cy;
    if (dy < -R || dy > R || dy * dy > rim) continue;
    const std::int64_t dy2 = dy * dy;
    const std::int64_t a = FloorSqrt(rim - dy2);
    const std::int64_t c0 = std::max<std::int64_t>(x0 - a, 0);
    const std::int64_t c1 = std::min<std::int64_t>(x0 + a, std::int64_t{width} - 1);
    if (c0 > c1) continue;
    float* line = band + static_cast<std::size_t>(y - first) * static_cast<std::size_t>(width);
    // Both sides of the centre column share each value: it depends on
    // dx^2 + dy^2 only.
    const std::int64_t nearest =
        (c0 <= x0 && x0 <= c1) ? 0 : std::min(std::abs(c0 - x0), std::abs(c1 - x0));
    const std::int64_t farthest = std::max(std::abs(c0 - x0), std::abs(c1 - x0));
    std::array<float, kDistanceRun> t;
    for (std::int64_t m0 = nearest; m0 <= farthest; m0 += kDistanceRun) {
      const std::int64_t m1 = std::min(farthest, m0 + kDistanceRun - 1);
      Distances(m0, m1, dy2, t.data());
      for (std::int64_t m = m0; m <= m1; ++m) {
        const float value = Interpolate(profile, t[static_cast<std::size_t>(m - m0)]);
        if (x0 - m >= c0 && x0 - m <= c1) line[x0 - m] = value;
        if (m != 0 && x0 + m >= c0 && x0 + m <= c1) line[x0 + m] = value;
      }
    }
  }
}

bool RenderComaModel(const SourceImage& source, float* model, std::int32_t cx, std::int32_t cy,
                     std::int32_t R, float peak, std::span<EngineWorkspace> work,
                     const RenderOptions& options, std::span<std::int32_t> ringMembers) {
  if (!MeasureProfile(source, cx, cy, R, work, options, ringMembers)) return false;
  // The ring samples are no longer needed: they hold the rows' values.
  if (R >= 1) {
    PaintDisc(work[0].profile, model, source.width, source.height, cx, cy, R, work, options);
  }
  WritePixel(model, source.width, source.height, cx, cy, peak);
  return true;
}

bool RenderComaModel(const SourceImage& source, float* model, std::int32_t cx, std::int32_t cy,
                     std::int32_t R, float peak, EngineWorkspace& work,
                     std::span<std::int32_t> ringMembers) {
  return RenderComaModel(source, model, cx, cy, R, peak, std::span<EngineWorkspace>(&work, 1), {},
                         ringMembers);
}
