// Following the comet through a sequence: each frame's nucleus is searched
// around where the track so far puts it, and a centroid that jumps farther
// than the comet can move (onto a field star it passes) is refused, the
// frame called lost, and the track carried on from the prediction.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame_run.h"
#include "fits/fits_image.h"
#include "measure/track_predictor.h"

struct FrameTracker {
  CentreRequest first;  // the given centre, refined in the first frame
  TrackRequest request;
  // The track twice: in hours from DATE-OBS while every frame so far has
  // one, and in frame numbers.
  std::vector<TrackPoint> by_hours, by_index;
  bool hours = true;
};

struct TrackedCentre {
  FrameCentre centre;  // the nucleus found; meaningless when lost
  std::optional<TrackPrediction> predicted;
  std::optional<std::pair<double, double>> found;  // the centroid, also when refused
  bool lost = false;
  std::string date_obs;  // "" without the card
};

// Finds frame `index`'s nucleus in order and extends the track. Throws
// DataError when nothing stands out around the prediction (the track goes on
// from the prediction), or for --rate on a frame without DATE-OBS.
TrackedCentre TrackFrameCentre(FrameTracker& tracker, const InputImage& input,
                               const std::string& name, std::size_t index);
