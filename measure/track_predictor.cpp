#include "measure/track_predictor.h"

#include <cmath>

std::optional<TrackPrediction> PredictPosition(std::span<const TrackPoint> track, double t,
                                               std::optional<TrackRate> rate) {
  if (track.empty()) return std::nullopt;
  const TrackPoint& last = track.back();
  if (rate) {
    return TrackPrediction{last.x + rate->dx * (t - last.t), last.y + rate->dy * (t - last.t),
                           true};
  }
  // Sums about the mean time: no cancellation for hours since 2000.
  double mt = 0, mx = 0, my = 0;
  for (const TrackPoint& p : track) {
    mt += p.t;
    mx += p.x;
    my += p.y;
  }
  const auto n = static_cast<double>(track.size());
  mt /= n;
  mx /= n;
  my /= n;
  double stt = 0, stx = 0, sty = 0;
  for (const TrackPoint& p : track) {
    stt += (p.t - mt) * (p.t - mt);
    stx += (p.t - mt) * (p.x - mx);
    sty += (p.t - mt) * (p.y - my);
  }
  // One point, or every point at one time: no rate to be had.
  if (!(stt > 0)) return TrackPrediction{last.x, last.y, false};
  return TrackPrediction{mx + stx / stt * (t - mt), my + sty / stt * (t - mt), true};
}

bool WithinJump(const TrackPrediction& predicted, double x, double y, double maxJump) {
  return std::hypot(x - predicted.x, y - predicted.y) <= maxJump;
}
