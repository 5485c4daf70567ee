#include "enhance/azimuthal_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>

#include "engine/coma_core.h"
#include "imaging/disc_residuals.h"

namespace {

// The model of the chosen statistic into model (zeroed by the caller): the
// engine's rings and disc, with the statistic in place of the median for
// the mean and the sigma-clipped mean. An abandoned ring (the member cap
// reached) gives 0, as its median does.
bool RenderModel(FrameView frame, const AzimuthalParameters& p, float* model) {
  const SourceImage source{frame.pixels, frame.width, frame.height};
  // About 500 KB: on the heap, not the stack.
  const auto work = std::make_unique<EngineWorkspace>();
  if (p.statistic == RingStatistic::kMedian) {
    return RenderComaModel(source, model, p.cx, p.cy, p.radius, 0.0f, *work);
  }
  const RingValueFunction value = [&p](std::span<float> members) {
    if (p.statistic == RingStatistic::kMean) return MeanOfSamples(members.data(), members.size());
    return SigmaClippedMean(members.data(), members.size(), p.sigma);
  };
  const std::span<EngineWorkspace> one(work.get(), 1);
  if (!MeasureProfile(source, p.cx, p.cy, p.radius, one, {}, {}, value)) return false;
  PaintDisc(work->profile, model, frame.width, frame.height, p.cx, p.cy, p.radius, one);
  if (p.cx >= 0 && p.cy >= 0 && p.cx < frame.width && p.cy < frame.height) {
    model[static_cast<std::size_t>(p.cx) +
          static_cast<std::size_t>(p.cy) * static_cast<std::size_t>(frame.width)] = 0.0f;
  }
  return true;
}

}  // namespace

bool AzimuthalEnhance(FrameView frame, const AzimuthalParameters& p, float* out) {
  if (!frame.Valid() || out == nullptr) return false;
  if (p.radius < 0 || !RadiusFitsProfile(p.radius)) return false;
  if (p.statistic == RingStatistic::kSigmaClippedMean && !(p.sigma > 0 && std::isfinite(p.sigma))) {
    return false;
  }
  std::fill_n(out, frame.Count(), 0.0f);
  if (!RenderModel(frame, p, out)) return false;
  // The same residual and ratio as the coma model's images: blank outside the
  // disc and at the centre pixel, whose 0 is the model's peak, not data. The
  // model is read and overwritten sample by sample.
  const DiscGeometry disc{frame.width, frame.height, p.cx, p.cy, p.radius, true};
  if (p.output == AzimuthalOutput::kResidual) DiscResidual(frame.pixels, out, disc, out);
  if (p.output == AzimuthalOutput::kRatio) DiscRatio(frame.pixels, out, disc, out);
  return true;
}
