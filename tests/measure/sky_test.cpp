/*
 * Checks the sky estimators. Sigma-clipped statistics must match fixed reference values, and the
 * robust scatter must recover Gaussian noise with and without outliers. A sky level or plane
 * fitted in an annulus about a centre must come through noise and stars. Each estimator must
 * report nothing when no usable sample exists. Subtracting a plane must leave zeros and keep blank
 * pixels blank. Fixed seeds make the noisy frames, and so the tolerances, the same on each run.
 */
#include "measure/sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "measure/clipped_stats.h"
#include "tests/enhance/synthetic_frame.h"

namespace {

TEST(ClippedStats, AgreeWithAstropysSigmaClippedStats) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double mean, median, stddev;
  };
  // From /usr/bin/python3 (astropy 5.2):
  //   m, med, s = astropy.stats.sigma_clipped_stats(np.array(values))
  std::vector<double> scrambled;
  // Sixty values spread over 0 to 10 by stepping 37 modulo 101, then three far outliers for the
  // clipping to drop.
  for (int i = 0; i < 60; ++i) scrambled.push_back((i * 37 % 101) / 10.0);
  scrambled.insert(scrambled.end(), {50, 60, 70});
  std::vector<double> ramp;
  for (int i = 1; i <= 20; ++i) ramp.push_back(i);
  // Once 100 and -50 are clipped, 1..20 has mean and median 10.5. The stddev sqrt((400 - 1) / 12)
  // = 5.766 divides by n, not n - 1.
  ramp.insert(ramp.end(), {100, -50});
  const Case cases[] = {
      {"ramp with two outliers", ramp, 10.5, 10.5, 5.766281297335398},
      {"scrambled with a star", scrambled, 4.951666666666664, 4.95, 2.9148751640888877},
      {"tight cluster, one far",
       {10, 10.5, 9.5, 10.2, 9.8, 10.1, 9.9, 30},
       10.0,
       10.0,
       0.29277002188455975},
      {"even, no clipping", {1, 2, 3, 4}, 2.5, 2.5, 1.118033988749895},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClippedStats s = SigmaClippedStats(c.values);
    EXPECT_NEAR(s.mean, c.mean, 1e-12);
    EXPECT_NEAR(s.median, c.median, 1e-12);
    EXPECT_NEAR(s.stddev, c.stddev, 1e-12);
  }
  // Empty input keeps no samples.
  EXPECT_EQ(SigmaClippedStats({}).kept, 0u);
}

TEST(ClippedStats, RobustScatterOfGaussianNoise) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(100.0, 4.0);
  std::vector<double> values(20000);
  for (double& v : values) v = noise(random);
  EXPECT_NEAR(RobustScatter(values), 4.0, 0.1);
  // A tenth of the samples on stars moves it little: the median goes to the
  // noise's 0.556 quantile and half the samples lie within 0.772 sigma of
  // it, so the scatter is 1.4826 x 0.772 x 4 = 4.58.
  for (std::size_t i = 0; i < values.size(); i += 10) values[i] = 5000;
  EXPECT_NEAR(RobustScatter(values), 4.58, 0.1);
  // The median is 3, the absolute deviations are 2 1 0 1 97 with median 1, and the scatter is that
  // 1 times 1.482602218505602.
  EXPECT_NEAR(RobustScatter(std::vector<double>{1, 2, 3, 4, 100}), 1.482602218505602, 1e-12);
  // No samples give NaN.
  EXPECT_TRUE(std::isnan(RobustScatter(std::vector<double>{})));
}

// A 201 x 201 frame: sky(x, y) plus Gaussian noise of sigma 10 and, in the
// annulus, a few bright stars that a plain mean would follow.
SyntheticFrame SkyFrame(double level, double gx, double gy) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 10.0);
  SyntheticFrame frame(201, 201, [&](double x, double y) {
    return level + gx * (x - 100) + gy * (y - 100) + noise(random);
  });
  // The star centres lie about 60 to 75 px from (100, 100), all inside the 40..80 annulus used
  // below.
  for (const auto& [sx, sy] : {std::pair{160, 100}, {100, 35}, {45, 150}, {150, 150}}) {
    for (int dy = -3; dy <= 3; ++dy) {
      for (int dx = -3; dx <= 3; ++dx) {
        // Each star adds a 7 x 7 Gaussian patch of peak 2e4 on top of the sky and noise.
        frame.At(sx + dx, sy + dy) +=
            static_cast<float>(2e4 * std::exp(-(dx * dx + dy * dy) / 4.0));
      }
    }
  }
  return frame;
}

TEST(Sky, LevelAndPlaneRecoveredUnderNoiseAndStars) {
  struct Case {
    const char* name;
    double level, gx, gy;
    bool plane;
  };
  const Case cases[] = {
      {"flat sky, one level", 1000, 0, 0, false},
      {"flat sky, plane", 1000, 0, 0, true},
      {"tilted sky, plane", 1000, 0.5, -0.3, true},
      {"faint sky, one level", 50, 0, 0, false},
  };
  const ComaCentre centre{100, 100};
  const SkyAnnulus annulus{40, 80};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticFrame frame = SkyFrame(c.level, c.gx, c.gy);
    const std::optional<SkyModel> sky = c.plane ? SkyPlaneFromAnnulus(frame.View(), centre, annulus)
                                                : SkyFromAnnulus(frame.View(), centre, annulus);
    ASSERT_TRUE(sky.has_value());
    // The level must be within 0.2 %, for example ±2 at 1000.
    EXPECT_NEAR(sky->level, c.level, 0.002 * c.level);
    EXPECT_NEAR(sky->gx, c.gx, 0.005);
    EXPECT_NEAR(sky->gy, c.gy, 0.005);
    EXPECT_NEAR(sky->sigma, 10.0, 0.5);
    // The annulus 40..80 has about pi(80^2 - 40^2) = 15080 pixels, so more than 14000 must survive
    // the stars and the clipping.
    EXPECT_GT(sky->samples, 14000u);
  }
}

TEST(Sky, OneLevelUnderATiltedSkyIsBroaderThanThePlane) {
  // The plane's scatter is the noise; one level's includes the tilt.
  const SyntheticFrame frame = SkyFrame(1000, 0.5, -0.3);
  const auto level = SkyFromAnnulus(frame.View(), {100, 100}, {40, 80});
  const auto plane = SkyPlaneFromAnnulus(frame.View(), {100, 100}, {40, 80});
  ASSERT_TRUE(level && plane);
  EXPECT_GT(level->sigma, 2 * plane->sigma);
}

TEST(Sky, NothingToMeasure) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SyntheticFrame blank(20, 20, [&](double, double) { return nan; });
  const SyntheticFrame row(50, 1, [](double x, double) { return x; });
  EXPECT_FALSE(SkyFromAnnulus(blank.View(), {10, 10}, {2, 8}));
  // From (10, 0), the annulus 100..200 lies wholly outside the 50 x 1 frame, whose farthest pixel
  // is 39 away.
  EXPECT_FALSE(SkyFromAnnulus(row.View(), {10, 0}, {100, 200})) << "annulus off the frame";
  // A single row has no spread in y, so no plane can be fitted.
  EXPECT_FALSE(SkyPlaneFromAnnulus(row.View(), {10, 0}, {2, 8})) << "samples on one line";
}

TEST(Sky, SubtractedPlaneLeavesTheNoise) {
  // The sky below is the same plane 10 + 2x - y, so every measured pixel must come out exactly 0.
  SyntheticFrame frame(5, 4, [](double x, double y) { return 10 + 2 * x - y; });
  // The blank pixel must stay NaN after subtraction.
  frame.At(1, 1) = std::numeric_limits<float>::quiet_NaN();
  SkyModel sky = SkyOfValue(10);
  sky.gx = 2;
  sky.gy = -1;
  SubtractSky(frame.pixels.data(), frame.width, frame.height, sky);
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 5; ++x) {
      if (x == 1 && y == 1) {
        EXPECT_TRUE(std::isnan(frame.At(x, y)));
      } else {
        EXPECT_EQ(frame.At(x, y), 0.0f) << x << "," << y;
      }
    }
  }
}

}  // namespace
