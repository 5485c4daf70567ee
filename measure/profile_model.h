// The coma model from a chosen ring statistic, with empty rings optionally
// interpolated: the same rings and the same disc as the plug-in's model,
// which it is to the bit with the median and empty rings left at 0.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/coma_core.h"
#include "measure/ring_profile.h"

// What a run asks of the profile beyond the plug-in's.
struct ProfileRequest {
  ProfileStatistic statistic = ProfileStatistic::kMedian;
  bool interpolate_empty = false;
  std::optional<std::pair<double, double>> slope;  // RMIN, RMAX of the log-log fit
  // True when the model is no longer the plug-in's.
  bool ChangesModel() const { return statistic != ProfileStatistic::kMedian || interpolate_empty; }
};

struct ProfileModelOptions {
  ProfileStatistic statistic = ProfileStatistic::kMedian;
  double sigma = 3;  // for the clipped mean, > 0
  bool interpolate_empty = false;
};

// Measures rings 1 .. R (MeasureRings) into *rings, fills the empty ones
// when asked (their value is then the interpolated one, their members 0),
// paints every in-frame pixel of `model` whose distance t (the exact squared
// distance's square root rounded once to float) is below R with the profile
// interpolated at t, as the engine does, and writes `peak` into the centre
// pixel. Pixels outside the disc are not touched. Refuses (false, nothing
// written) a radius the profile cannot hold.
bool RenderProfileModel(const SourceImage& source, float* model, std::int32_t cx, std::int32_t cy,
                        std::int32_t R, float peak, const ProfileModelOptions& options,
                        EngineWorkspace& work, std::vector<RingMeasure>& rings);
