#include "cli/model_measure.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "imaging/sample_buffer.h"
#include "measure/profile_model.h"

namespace {

std::string Figure(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void CopyErrors(const std::vector<RingMeasure>& measured, std::vector<ProfileRing>& rings) {
  for (std::size_t i = 0; i < rings.size() && i < measured.size(); ++i) {
    rings[i].scatter = measured[i].scatter;
    rings[i].error = measured[i].error;
  }
}

}  // namespace

ModelMeasurement MeasureModel(const FloatImage& image, std::int32_t cx, std::int32_t cy,
                              std::int32_t radius, float peak, const ProfileRequest& request,
                              bool ring_errors) {
  if (!RadiusFitsProfile(radius)) {
    throw UsageError("--radius " + std::to_string(radius) + " is not accepted");
  }
  ModelMeasurement run;
  run.model = SampleBuffer(image.samples.size());
  // Large and fully overwritten where read: left uninitialised.
  const auto work = std::make_unique_for_overwrite<EngineWorkspace>();
  const SourceImage source{image.samples.data(), image.width, image.height};
  const std::size_t entries = radius >= 1 ? static_cast<std::size_t>(radius) + 1 : 0;
  if (!request.ChangesModel()) {
    std::vector<std::int32_t> members(entries, 0);
    RenderComaModel(source, run.model.data(), cx, cy, radius, peak, *work, members);
    for (std::size_t r = 1; r < entries; ++r) run.rings.push_back({work->profile[r], members[r]});
    if (ring_errors || request.slope) {
      CopyErrors(MeasureRings(source, cx, cy, radius, ProfileStatistic::kMedian, 3, *work),
                 run.rings);
    }
  } else {
    ProfileModelOptions options;
    options.statistic = request.statistic;
    options.interpolate_empty = request.interpolate_empty;
    std::vector<RingMeasure> measured;
    RenderProfileModel(source, run.model.data(), cx, cy, radius, peak, options, *work, measured);
    for (const RingMeasure& ring : measured) {
      run.rings.push_back({ring.value, ring.members, ring.scatter, ring.error});
      if (ring.members == 0 && request.interpolate_empty) ++run.interpolated;
    }
    // No interpolation without a measured ring: the rings stay empty.
    if (run.interpolated == static_cast<std::int32_t>(measured.size())) run.interpolated = 0;
  }
  if (request.slope) {
    std::vector<double> radii, values, errors;
    for (std::size_t i = 0; i < run.rings.size(); ++i) {
      // An empty ring's interpolated value is not a measurement.
      if (run.rings[i].members == 0) continue;
      radii.push_back(static_cast<double>(i + 1));
      values.push_back(run.rings[i].median);
      errors.push_back(run.rings[i].error);
    }
    run.slope = FitLogLogSlope(radii, values, errors, request.slope->first, request.slope->second);
  }
  return run;
}

std::string SlopeDescription(const SlopeFit& fit, std::pair<double, double> range) {
  const std::string over = Figure(range.first, "%g") + ".." + Figure(range.second, "%g") + " px";
  if (!std::isfinite(fit.slope)) {
    return "slope: none over " + over + " (" + std::to_string(fit.rings) +
           " rings with a positive value and an error; 2 needed)";
  }
  return "slope " + Figure(fit.slope, "%.4f") + " +- " + Figure(fit.error, "%.4f") + " over " +
         over + " (" + std::to_string(fit.rings) + " rings)";
}

std::string ProfileValueColumn(const ProfileRequest& request) {
  return request.statistic == ProfileStatistic::kMedian ? "median" : "clipped_mean";
}
