#include "measure/track_predictor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/centroid.h"
#include "measure/observation_time.h"

namespace {

TEST(ObservationTime, DateObsAsHours) {
  struct Case {
    const char* text;
    std::optional<double> hours;
  };
  // Python: (datetime.fromisoformat(text) - datetime(2000, 1, 1)) / 1 h.
  const Case cases[] = {
      {"2000-01-01T00:00:00", 0.0},
      {"2000-01-02", 24.0},
      {"2024-02-29T12:30:00.5", 211812.5001388889},
      {"1999-12-31T23:59:59", -0.0002777777777777778},
      {"2026-12-12T21:05:00  ", 236229.08333333334},
      {"2023-02-29T00:00:00", std::nullopt},
      {"2024-01-01T24:00:00", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"12/12/26", std::nullopt},
      {"2024-01-01T10:00", std::nullopt},
      {"2024-01-01T10:00:00.", std::nullopt},
      {"2024-01-01 10:00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> hours = ObservationHours(c.text);
    ASSERT_EQ(hours.has_value(), c.hours.has_value());
    if (hours) {
      EXPECT_NEAR(*hours, *c.hours, 1e-9);
    }
  }
}

TEST(TrackPredictor, Predictions) {
  struct Case {
    const char* name;
    std::vector<TrackPoint> track;
    std::optional<TrackRate> rate;
    double t, x, y;
    bool rated;
  };
  // clang-format off
  const Case cases[] = {
      {"one point stays", {{0, 10, 20}}, std::nullopt, 3, 10, 20, false},
      {"two points: their rate", {{0, 10, 20}, {1, 12, 19}}, std::nullopt, 3, 16, 17, true},
      // Least squares through (0, 0), (1, 1.2), (2, 1.8): x = 0.1 + 0.9 t.
      {"noisy points: the fitted line", {{0, 0, 5}, {1, 1.2, 5}, {2, 1.8, 5}}, std::nullopt,
       4, 3.7, 5, true},
      {"given rate from the last point", {{0, 0, 0}, {2, 100, 100}}, TrackRate{1.5, -2},
       4, 103, 96, true},
      {"hours since 2000", {{236229.0, 100, 50}, {236229.5, 101, 50}}, std::nullopt,
       236230.5, 103, 50, true},
      {"one time twice", {{1, 4, 4}, {1, 6, 6}}, std::nullopt, 2, 6, 6, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TrackPrediction> p = PredictPosition(c.track, c.t, c.rate);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->has_rate, c.rated);
    EXPECT_NEAR(p->x, c.x, 1e-9);
    EXPECT_NEAR(p->y, c.y, 1e-9);
  }
  EXPECT_FALSE(PredictPosition({}, 0, std::nullopt));
  EXPECT_TRUE(WithinJump({3, 4, true}, 0, 0, 5));
  EXPECT_FALSE(WithinJump({3, 4, true}, 0, 0, 4.99));
}

// Ten frames: a comet (Gaussian, peak 800) moving 5 px per frame along
// y = 30 passes a field star four times brighter at (57, 34) on a sky of
// 100. Refining each frame around the previous centroid locks onto the star
// and stays there; refining around the prediction and refusing a jump of
// more than 3 px flags those frames and keeps the track on the comet.
TEST(TrackPredictor, StarCrossingTheTrackIsFlaggedNeverTakenForTheComet) {
  constexpr int kFrames = 10;
  constexpr int kBox = 11;
  constexpr double kMaxJump = 3;
  const auto cometX = [](int frame) { return 20.0 + 5.0 * frame; };
  const auto draw = [&](int frame) {
    FloatImage image{101, 61, {}};
    for (int y = 0; y < 61; ++y) {
      for (int x = 0; x < 101; ++x) {
        const double dc = std::hypot(x - cometX(frame), y - 30.0);
        const double ds = std::hypot(x - 57.0, y - 34.0);
        image.samples.push_back(static_cast<float>(100 + 800 * std::exp(-dc * dc / 8) +
                                                   3200 * std::exp(-ds * ds / 4.5)));
      }
    }
    return image;
  };

  // Around the previous centroid: the star takes the track.
  double px = 20, py = 30;
  for (int f = 0; f < kFrames; ++f) {
    const auto c = RefineCentroid(draw(f), static_cast<std::int32_t>(std::lround(px)),
                                  static_cast<std::int32_t>(std::lround(py)), kBox);
    ASSERT_TRUE(c);
    px = c->x;
    py = c->y;
  }
  EXPECT_GT(std::hypot(px - cometX(kFrames - 1), py - 30), 5) << "the fixture shows the fault";

  // Around the prediction, with the jump refused.
  std::vector<TrackPoint> track;
  int lost = 0;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    const double t = 0.25 * f;  // hours
    // The first frame is searched around the given centre; until the track
    // has a rate (two frames), around the last centroid, unjudged.
    const TrackPrediction predicted =
        track.empty() ? TrackPrediction{20, 30, false} : *PredictPosition(track, t, std::nullopt);
    const auto c = RefineCentroid(draw(f), static_cast<std::int32_t>(std::lround(predicted.x)),
                                  static_cast<std::int32_t>(std::lround(predicted.y)), kBox);
    ASSERT_TRUE(c);
    if (!predicted.has_rate || WithinJump(predicted, c->x, c->y, kMaxJump)) {
      EXPECT_NEAR(c->x, cometX(f), 0.3);
      EXPECT_NEAR(c->y, 30, 0.3);
      track.push_back({t, c->x, c->y});
    } else {
      ++lost;
      // The track goes on from the prediction, which stays on the comet.
      EXPECT_NEAR(predicted.x, cometX(f), 0.5);
      track.push_back({t, predicted.x, predicted.y});
    }
  }
  EXPECT_GE(lost, 1);
  EXPECT_LE(lost, 3);
}

}  // namespace
