// Where the comet should be in the next frame of a sequence: it moves at a
// constant rate across the sky, so its position is a straight line in time.
// A centroid far from that line has locked onto something else (a field
// star the comet passes) and must not be taken for the comet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// One frame's position on the track; t is hours (from DATE-OBS) or the
// frame's index when the frames have no times.
struct TrackPoint {
  double t = 0;
  double x = 0;
  double y = 0;
};

// Pixels per unit of t.
struct TrackRate {
  double dx = 0;
  double dy = 0;
};

struct TrackPrediction {
  double x = 0;
  double y = 0;
  // False while the track has no rate (one point, or all at one time, and
  // none given): the position is then the last one, and a centroid away
  // from it may be the comet's motion, not a jump.
  bool has_rate = false;
};

// The user's side of tracking: a rate known up front (pixels per hour) and
// the largest jump of the centroid from the prediction taken as the comet.
struct TrackRequest {
  std::optional<TrackRate> rate;
  double max_jump = 3;  // the seeing moves a centroid a pixel or two, a star is farther
};

// The position at t: from the last point along `rate` when it is given
// (the user's rate per hour); otherwise on the least-squares line through
// the points (a constant rate fitted to the whole track, so one noisy
// centroid does not swing it), or at the one point there is. Empty without
// points.
std::optional<TrackPrediction> PredictPosition(std::span<const TrackPoint> track, double t,
                                               std::optional<TrackRate> rate);

// True when the centroid (x, y) lies within maxJump pixels of the
// prediction.
bool WithinJump(const TrackPrediction& predicted, double x, double y, double maxJump);
