// The coma's radial profile with what a reader of it needs: per ring the
// value (the plug-in's median, or the sigma-clipped mean), the member count,
// the robust scatter of the members and the standard error of the value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/coma_core.h"

enum class ProfileStatistic { kMedian, kSigmaClippedMean };

struct RingMeasure {
  float value = 0;  // the profile's entry: 0 for a ring with no members
  std::int32_t members = 0;
  double scatter = 0;  // 1.4826 x MAD of the members; NaN below two members
  double error = 0;    // standard error of `value`; NaN below two members
};

// Rings 1 .. R around (cx, cy) with the engine's members: entry r - 1 is
// ring r. With the median, value is bit for bit the coma model's profile
// entry. The error of a median is sqrt(pi / 2) x scatter / sqrt(n) (the
// large-sample efficiency of the median under Gaussian noise), that of the
// clipped mean scatter / sqrt(n). A ring abandoned by the engine (too many
// members) has value 0 and NaN scatter. sigma > 0 for the clipped mean.
std::vector<RingMeasure> MeasureRings(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                                      std::int32_t R, ProfileStatistic statistic, double sigma,
                                      EngineWorkspace& work);

// The same for rings first .. last only (1 <= first), into out[r - first]
// (out holds last - first + 1 entries), so that ranges of rings can be
// measured on several threads, one workspace each.
void MeasureRingRange(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                      std::int32_t first, std::int32_t last, ProfileStatistic statistic,
                      double sigma, EngineWorkspace& work, std::span<RingMeasure> out);
