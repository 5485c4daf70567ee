#include "frame_tracker.h"

#include <cstdio>

#include "fits/header_cards.h"
#include "imaging/centroid.h"
#include "imaging/tool_error.h"
#include "measure/observation_time.h"

namespace {

std::string Position(double x, double y) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f,%.2f", x, y);
  return text;
}

void Record(FrameTracker& tracker, std::optional<double> hours, std::size_t index, double x,
            double y) {
  if (hours) tracker.by_hours.push_back({*hours, x, y});
  tracker.by_index.push_back({static_cast<double>(index), x, y});
}

}  // namespace

TrackedCentre TrackFrameCentre(FrameTracker& tracker, const InputImage& input,
                               const std::string& name, std::size_t index) {
  TrackedCentre tracked;
  tracked.date_obs = HeaderValue(input.header, "DATE-OBS").value_or("");
  const std::optional<double> hours = ObservationHours(tracked.date_obs);
  if (!hours) {
    if (tracker.request.rate) {
      throw DataError("no DATE-OBS (as YYYY-MM-DDThh:mm:ss) to place the frame on --rate's track");
    }
    tracker.hours = false;
  }
  if (tracker.by_index.empty()) {
    tracked.centre = FindFrameCentre(input, name, tracker.first);
    const auto at = tracked.centre.centroid.value_or(std::pair<double, double>{
        static_cast<double>(tracked.centre.x), static_cast<double>(tracked.centre.y)});
    Record(tracker, hours, index, at.first, at.second);
    return tracked;
  }
  const TrackPrediction predicted =
      tracker.hours ? *PredictPosition(tracker.by_hours, *hours, tracker.request.rate)
                    : *PredictPosition(tracker.by_index, static_cast<double>(index), std::nullopt);
  tracked.predicted = predicted;
  const auto pixel = NearestPixel(predicted.x, predicted.y, "the predicted position");
  const auto found =
      RefineCentroid(input.image, pixel.first, pixel.second, tracker.first.refine_box);
  if (!found) {
    Record(tracker, hours, index, predicted.x, predicted.y);
    throw DataError("--track: nothing stands above the background around the predicted " +
                    Position(predicted.x, predicted.y));
  }
  tracked.found = {found->x, found->y};
  if (predicted.has_rate && !WithinJump(predicted, found->x, found->y, tracker.request.max_jump)) {
    tracked.lost = true;
    Record(tracker, hours, index, predicted.x, predicted.y);
    return tracked;
  }
  tracked.centre.centroid = tracked.found;
  const auto nearest = NearestPixel(found->x, found->y, "the centroid");
  tracked.centre.x = nearest.first;
  tracked.centre.y = nearest.second;
  Record(tracker, hours, index, found->x, found->y);
  return tracked;
}
