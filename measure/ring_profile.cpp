/*
 * Measures ring statistics about a centre. For each ring it gathers members into the workspace
 * with the engine's sampler, takes the median or the clipped mean, and adds a robust scatter and a
 * standard error. MeasureRings is the whole-range wrapper that checks R and sizes the output.
 */
#include "measure/ring_profile.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "enhance/ring_statistics.h"
#include "measure/clipped_stats.h"

void MeasureRingRange(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                      std::int32_t first, std::int32_t last, ProfileStatistic statistic,
                      double sigma, EngineWorkspace& work, std::span<RingMeasure> out) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> members;
  for (std::int32_t r = first; r <= last; ++r) {
    RingMeasure ring;
    const std::int32_t n = GatherRingSamples(source, cx, cy, r, work.ringSamples);
    ring.members = n;
    ring.scatter = nan;
    ring.error = nan;
    // A ring with MaxRingSamples members or more is abandoned: value 0, with NaN scatter and
    // error.
    if (n < MaxRingSamples) {
      // The scatter is taken from this copy, so it does not depend on what the statistic does to
      // the workspace buffer.
      members.assign(work.ringSamples.begin(), work.ringSamples.begin() + n);
      if (statistic == ProfileStatistic::kMedian) {
        ring.value = MedianOfGathered(work.ringSamples, n, work);
      } else {
        ring.value = SigmaClippedMean(work.ringSamples.data(), static_cast<std::size_t>(n), sigma);
      }
      if (n >= 2) {
        ring.scatter = RobustScatter(members);
        const double efficiency =
            statistic == ProfileStatistic::kMedian ? std::sqrt(std::numbers::pi / 2) : 1.0;
        ring.error = efficiency * ring.scatter / std::sqrt(static_cast<double>(n));
      }
    }
    // out is indexed from first, so it needs last - first + 1 entries.
    out[static_cast<std::size_t>(r - first)] = ring;
  }
}

std::vector<RingMeasure> MeasureRings(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                                      std::int32_t R, ProfileStatistic statistic, double sigma,
                                      EngineWorkspace& work) {
  std::vector<RingMeasure> rings;
  // R below 1 or beyond the profile's capacity gives an empty vector.
  if (R < 1 || !RadiusFitsProfile(R)) return rings;
  rings.resize(static_cast<std::size_t>(R));
  MeasureRingRange(source, cx, cy, 1, R, statistic, sigma, work, rings);
  return rings;
}
