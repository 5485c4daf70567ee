#include "measure/ring_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "measure/empty_rings.h"
#include "measure/mask.h"
#include "tests/enhance/synthetic_frame.h"

namespace {

SourceImage Source(const SyntheticFrame& f) { return {f.pixels.data(), f.width, f.height}; }

std::vector<float> Values(const std::vector<RingMeasure>& rings) {
  std::vector<float> v;
  for (const RingMeasure& r : rings) v.push_back(r.value);
  return v;
}

std::vector<std::int32_t> Members(const std::vector<RingMeasure>& rings) {
  std::vector<std::int32_t> m;
  for (const RingMeasure& r : rings) m.push_back(r.members);
  return m;
}

// A 1/rho coma with noise of sigma 5 about (60, 50) on a 121 x 101 frame.
SyntheticFrame NoisyComa() {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 5.0);
  return SyntheticFrame(121, 101, [&](double x, double y) {
    return InverseRhoComa({60, 50}, 2000)(x, y) + noise(random);
  });
}

TEST(RingProfile, MedianIsTheModelsProfileAndErrorsFollowTheNoise) {
  const SyntheticFrame frame = NoisyComa();
  const auto work = std::make_unique<EngineWorkspace>();
  const std::vector<RingMeasure> rings =
      MeasureRings(Source(frame), 60, 50, 45, ProfileStatistic::kMedian, 3, *work);
  ASSERT_EQ(rings.size(), 45u);
  for (std::int32_t r = 1; r <= 45; ++r) {
    SCOPED_TRACE(r);
    std::int32_t members = 0;
    const float median = RingMedian(Source(frame), 60, 50, r, *work, &members);
    const RingMeasure& ring = rings[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(ring.value, median);
    EXPECT_EQ(ring.members, members);
    if (r >= 20) {
      // Far out the coma changes little across a ring: the scatter is the noise.
      EXPECT_NEAR(ring.scatter, 5.0, 1.2);
      EXPECT_NEAR(ring.error, std::sqrt(M_PI / 2) * ring.scatter / std::sqrt(members), 1e-12);
    }
  }
}

TEST(RingProfile, FewMembersLeaveTheScatterBlank) {
  // Ring 1 of a 3 x 3 frame has the 8 samples around the centre, ring 2 of
  // a 1 x 3 frame 1 (the rest off the frame), and a frame of NaN none.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SyntheticFrame small(3, 3, [](double x, double y) { return x + 3 * y; });
  const SyntheticFrame column(1, 3, [](double, double y) { return y; });
  const SyntheticFrame blank(5, 5, [&](double, double) { return nan; });
  const auto work = std::make_unique<EngineWorkspace>();
  const auto one = MeasureRings(Source(small), 1, 1, 1, ProfileStatistic::kMedian, 3, *work);
  // Members 0 1 2 3 5 6 7 8: median 4, absolute deviations 4 3 2 1 1 2 3 4.
  EXPECT_EQ(one[0].members, 8);
  EXPECT_EQ(one[0].value, 4.0f);
  EXPECT_NEAR(one[0].scatter, 1.482602218505602 * 2.5, 1e-12);
  const auto lone = MeasureRings(Source(column), 0, 0, 2, ProfileStatistic::kMedian, 3, *work);
  EXPECT_EQ(lone[1].members, 1);
  EXPECT_TRUE(std::isnan(lone[1].scatter));
  const auto none =
      MeasureRings(Source(blank), 2, 2, 2, ProfileStatistic::kSigmaClippedMean, 3, *work);
  EXPECT_EQ(none[0].members, 0);
  EXPECT_EQ(none[0].value, 0.0f);
  EXPECT_TRUE(std::isnan(none[0].error));
}

// A coma whose samples are the same across each ring (1000 / r on ring r),
// so that any part of a ring has the ring's value; a compact star 4 px
// from the nucleus covers part of rings 1 to 8. Unmasked, it pulls the
// clipped mean of the rings it is too much of to be clipped far up (the
// median of such a coma moves only once a star covers half a ring).
// Masked, every ring keeps members and is measured as without the star.
TEST(RingProfile, MaskedStarBesideTheNucleus) {
  const SyntheticFrame clean(81, 81, [](double x, double y) {
    const double d2 = (x - 40) * (x - 40) + (y - 40) * (y - 40);
    double r = 0;
    while (d2 > r * (r + 1)) ++r;
    return 1000 / std::max(r, 0.5);
  });
  SyntheticFrame starry = clean;
  std::vector<std::uint8_t> mask(starry.pixels.size(), 0);
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int d2 = dx * dx + dy * dy;
      starry.At(44 + dx, 40 + dy) += static_cast<float>(2e4 * std::exp(-d2 / 0.98));
      if (d2 <= 12) mask[static_cast<std::size_t>(44 + dx + (40 + dy) * 81)] = 1;
    }
  }
  SyntheticFrame masked = starry;
  EXPECT_EQ(ExcludeMasked(masked.pixels, mask), 37u);
  const auto work = std::make_unique<EngineWorkspace>();
  for (const ProfileStatistic statistic :
       {ProfileStatistic::kMedian, ProfileStatistic::kSigmaClippedMean}) {
    const bool median = statistic == ProfileStatistic::kMedian;
    SCOPED_TRACE(median ? "median" : "sigma-clip");
    const auto truth = MeasureRings(Source(clean), 40, 40, 12, statistic, 3, *work);
    const auto star = MeasureRings(Source(starry), 40, 40, 12, statistic, 3, *work);
    const auto out = MeasureRings(Source(masked), 40, 40, 12, statistic, 3, *work);
    double worstStar = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      SCOPED_TRACE(i + 1);
      EXPECT_GT(out[i].members, 0);
      // The star's wings beyond the mask add 0.04 at most.
      EXPECT_NEAR(out[i].value, truth[i].value, 1e-4 * truth[i].value);
      worstStar =
          std::max(worstStar, std::abs(static_cast<double>(star[i].value / truth[i].value) - 1));
    }
    if (!median) {
      EXPECT_GT(worstStar, 0.1) << "the star must show in the unmasked profile";
    }
  }
}

TEST(EmptyRings, InterpolatedFromTheNearestMeasuredNeighbours) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<std::int32_t> members;
    std::vector<float> expected;
    std::int32_t filled;
  };
  const Case cases[] = {
      {"one hole", {8, 0, 4}, {5, 0, 9}, {8, 6, 4}, 1},
      {"a run of three", {10, 0, 0, 0, 2}, {1, 0, 0, 0, 1}, {10, 8, 6, 4, 2}, 3},
      {"inner rings take the first measured", {0, 0, 5, 7}, {0, 0, 3, 3}, {5, 5, 5, 7}, 2},
      {"outer rings take the last measured", {5, 7, 0}, {3, 3, 0}, {5, 7, 7}, 1},
      {"none measured: unchanged", {0, 0}, {0, 0}, {0, 0}, 0},
      {"none empty", {3, 2, 1}, {1, 1, 1}, {3, 2, 1}, 0},
      {"a zero median with members stays", {3, 0, 1}, {1, 4, 1}, {3, 0, 1}, 0},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InterpolateEmptyRings(c.values, c.members), c.filled);
    EXPECT_EQ(c.values, c.expected);
  }
}

TEST(EmptyRings, AMaskedRingOnAFrame) {
  // Every member of ring 5 masked: it is measured empty, then takes the
  // mean of rings 4 and 6.
  SyntheticFrame frame(41, 41, InverseRhoComa({20, 20}, 600));
  std::vector<std::uint8_t> mask(frame.pixels.size(), 0);
  for (std::int32_t y = 0; y < 41; ++y) {
    for (std::int32_t x = 0; x < 41; ++x) {
      const std::int32_t d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
      if (d2 > 5 * 4 && d2 <= 5 * 6) mask[static_cast<std::size_t>(x + y * 41)] = 1;
    }
  }
  ExcludeMasked(frame.pixels, mask);
  const auto work = std::make_unique<EngineWorkspace>();
  const auto rings = MeasureRings(Source(frame), 20, 20, 8, ProfileStatistic::kMedian, 3, *work);
  std::vector<float> values = Values(rings);
  const std::vector<std::int32_t> members = Members(rings);
  ASSERT_EQ(members[4], 0);
  EXPECT_EQ(values[4], 0.0f);
  EXPECT_EQ(InterpolateEmptyRings(values, members), 1);
  EXPECT_FLOAT_EQ(values[4], (values[3] + values[5]) / 2);
  EXPECT_NEAR(values[4], 600.0 / 5, 600.0 / 5 * 0.05);
}

}  // namespace
