/*
 * Follows the nucleus through a sequence, one call per frame in order. The first frame takes its
 * centre from the given request through FindFrameCentre; each later frame refines a centroid
 * around the position PredictPosition draws from the points recorded so far. The tracker is shared
 * across calls: both tracks grow as frames are recorded, and `hours` falls to false for good once
 * a frame lacks a readable DATE-OBS.
 */
#include "cli/frame_tracker.h"

#include "fits/header_cards.h"
#include "imaging/centroid.h"
#include "imaging/data_error.h"
#include "imaging/number_text.h"
#include "measure/observation_time.h"

namespace {

// by_hours grows only for frames with a time, while by_index grows for every recorded frame, so an
// empty by_index means no frame has been recorded yet.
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
  // Without --rate, a frame with no time switches the rest of the run to frame numbers; with
  // --rate it is refused instead.
  if (!hours) {
    if (tracker.request.rate) {
      throw DataError("no DATE-OBS (as YYYY-MM-DDThh:mm:ss) to place the frame on --rate's track");
    }
    tracker.hours = false;
  }
  if (tracker.by_index.empty()) {
    tracked.centre = FindFrameCentre(input, name, tracker.first);
    const auto at = tracked.centre.Position();
    Record(tracker, hours, index, at.first, at.second);
    return tracked;
  }
  // While `hours` is still true, this frame has a time, since a missing one would have cleared it
  // above; the frame-number track never uses a rate.
  const TrackPrediction predicted =
      tracker.hours ? *PredictPosition(tracker.by_hours, *hours, tracker.request.rate)
                    : *PredictPosition(tracker.by_index, static_cast<double>(index), std::nullopt);
  tracked.predicted = predicted;
  const auto pixel = NearestPixel(predicted.x, predicted.y);
  if (!pixel) throw DataError("--track: the predicted position is far outside the frame");
  const auto found = RefineCentroid(input.image, pixel->x, pixel->y, tracker.first.refine_box);
  // The prediction is recorded before throwing, so the next frame can still be predicted from this
  // one.
  if (!found) {
    Record(tracker, hours, index, predicted.x, predicted.y);
    throw DataError("--track: nothing stands above the background around the predicted " +
                    PositionText(predicted.x, predicted.y));
  }
  tracked.found = {found->x, found->y};
  // A lost frame records the prediction rather than the refused centroid and returns without
  // throwing, leaving `centre` unset.
  if (predicted.has_rate && !WithinJump(predicted, found->x, found->y, tracker.request.max_jump)) {
    tracked.lost = true;
    Record(tracker, hours, index, predicted.x, predicted.y);
    return tracked;
  }
  tracked.centre.centroid = tracked.found;
  tracked.centre.pixel = *NearestPixel(found->x, found->y);
  Record(tracker, hours, index, found->x, found->y);
  return tracked;
}
