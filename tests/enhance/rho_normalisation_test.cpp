/*
 * Tests RhoNormalise, which writes each pixel times its distance from a coma centre, with the
 * distance raised to a given minimum. A NaN pixel stays NaN. A refused call returns false and
 * leaves the output as it was. The first test checks that a 1/rho profile comes out flat.
 */
#include "enhance/rho_normalisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/enhance/synthetic_frame.h"

namespace {

// A pure 1/rho coma around a centre between pixels comes out flat.
TEST(RhoNormalise, InverseRhoComaBecomesFlat) {
  const ComaCentre centre{100.3, 80.7};
  SyntheticFrame frame(200, 160, InverseRhoComa(centre, 1000.0));
  auto out = frame.Output();
  // Multiplying each pixel by its distance cancels the 1/rho fall-off, so every pixel should come
  // out at the profile's scale of 1000.
  ASSERT_TRUE(RhoNormalise(frame.View(), centre, 1.0, out.data()));
  for (std::int32_t y = 0; y < frame.height; ++y) {
    for (std::int32_t x = 0; x < frame.width; ++x) {
      // Near the centre, distances below the minimum of 1 are raised to it, so the product stops
      // being flat; a margin of 2 skips those pixels.
      if (Distance(x, y, centre) < 2) continue;
      // The tolerance is relative: 1e-6 of 1000.
      ASSERT_NEAR(out[static_cast<std::size_t>(x + y * frame.width)], 1000.0, 1000.0 * 1e-6)
          << x << "," << y;
    }
  }
}

TEST(RhoNormalise, RhoMinBoundsTheCentreAndNaNStays) {
  // 3 x 1 frame, centre on the middle pixel: distances 1, 0, 1.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pixels[] = {4, 6, nan};
  float out[3] = {};
  ASSERT_TRUE(RhoNormalise(FrameView{pixels, 3, 1}, {1, 0}, 0.5, out));
  EXPECT_EQ(out[0], 4.0f);
  // The middle pixel's distance 0 is raised to the minimum: 6 × 0.5 = 3. The left pixel, at
  // distance 1, stays 4 × 1 = 4.
  EXPECT_EQ(out[1], 3.0f);
  EXPECT_TRUE(std::isnan(out[2]));
  ASSERT_TRUE(RhoNormalise(FrameView{pixels, 3, 1}, {1, 0}, 2.0, out));
  // With a minimum of 2, distance 1 is raised too: 4 × 2 = 8 and 6 × 2 = 12.
  EXPECT_EQ(out[0], 8.0f);
  EXPECT_EQ(out[1], 12.0f);
}

TEST(RhoNormalise, RefusesBadParameters) {
  const float pixels[] = {1};
  float out[1] = {7};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(RhoNormalise(FrameView{pixels, 1, 1}, {0, 0}, -1.0, out));
  EXPECT_FALSE(RhoNormalise(FrameView{pixels, 1, 1}, {0, 0}, nan, out));
  EXPECT_FALSE(RhoNormalise(FrameView{pixels, 1, 1}, {nan, 0}, 1.0, out));
  EXPECT_FALSE(RhoNormalise(FrameView{pixels, 0, 1}, {0, 0}, 1.0, out));
  EXPECT_FALSE(RhoNormalise(FrameView{pixels, 1, 1}, {0, 0}, 1.0, nullptr));
  // Each refusal left the output alone.
  EXPECT_EQ(out[0], 7.0f);
}

}  // namespace
