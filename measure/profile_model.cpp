/*
 * Builds the coma model image. MeasureRings supplies each ring's value, optional interpolation
 * fills empty rings, and the values are copied into the workspace's profile with an extra entry at
 * each end. PaintDisc then writes the interpolated profile into every model pixel closer than R to
 * the centre, and the centre pixel is set to the peak last.
 */
#include "measure/profile_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "measure/empty_rings.h"

namespace {

// The engine's disc: every in-frame pixel with t < R, each from the profile
// through the engine's own interpolation. Only the rows and columns the disc
// can reach are visited.
void PaintDisc(const SampleArray& profile, float* model, std::int32_t width, std::int32_t height,
               std::int32_t cx, std::int32_t cy, std::int32_t R) {
  // The bounds are 64-bit, so cy ± R cannot overflow before they are clamped to the frame.
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{cy} - R, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{cy} + R, height - 1);
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{cx} - R, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{cx} + R, width - 1);
  const auto limit = static_cast<float>(R);
  for (std::int64_t y = y0; y <= y1; ++y) {
    const std::int64_t dy = y - cy;
    float* line = model + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (std::int64_t x = x0; x <= x1; ++x) {
      const std::int64_t dx = x - cx;
      // The squared distance is exact in 64-bit integers, and the square root is rounded to float
      // once, giving the same t as the engine.
      const auto t = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      // The test is strict, so pixels at exactly R stay untouched: with R = 3, pixel (cx + 3, cy)
      // is not painted.
      if (t < limit) line[x] = InterpolateProfile(profile, t);
    }
  }
}

}  // namespace

bool RenderProfileModel(const SourceImage& source, float* model, std::int32_t cx, std::int32_t cy,
                        std::int32_t R, float peak, const ProfileModelOptions& options,
                        EngineWorkspace& work, std::vector<RingMeasure>& rings) {
  // The check comes before any measuring or writing, so the workspace profile is never filled for
  // a radius it cannot hold.
  if (!RadiusFitsProfile(R)) return false;
  rings = MeasureRings(source, cx, cy, R, options.statistic, options.sigma, work);
  // For R = 0, rings is empty and only the centre pixel is written.
  if (R >= 1) {
    std::vector<float> values;
    std::vector<std::int32_t> members;
    for (const RingMeasure& ring : rings) {
      values.push_back(ring.value);
      members.push_back(ring.members);
    }
    if (options.interpolate_empty) {
      InterpolateEmptyRings(values, members);
      // Copying back lets callers see the interpolated values; the members of those rings stay 0.
      for (std::size_t i = 0; i < rings.size(); ++i) rings[i].value = values[i];
    }
    SampleArray& profile = work.profile;
    for (std::int32_t r = 1; r <= R; ++r) {
      // Ring r goes to profile[r], so entry 0 is left for the centre.
      profile[static_cast<std::size_t>(r)] = values[static_cast<std::size_t>(r - 1)];
    }
    // Entries 0 and R + 1 repeat their neighbours, so they hold this run's innermost and outermost
    // values rather than whatever an earlier call left in the shared workspace.
    profile[0] = profile[1];
    profile[static_cast<std::size_t>(R) + 1] = profile[static_cast<std::size_t>(R)];
    if (model != nullptr) PaintDisc(profile, model, source.width, source.height, cx, cy, R);
  }
  // The centre is written after the disc and overrides its value. The bounds test keeps an
  // off-frame centre from writing anything.
  if (model != nullptr && cx >= 0 && cy >= 0 && cx < source.width && cy < source.height) {
    model[static_cast<std::size_t>(cx) +
          static_cast<std::size_t>(cy) * static_cast<std::size_t>(source.width)] = peak;
  }
  return true;
}
