/*
 * Checks that the profile model renderer reproduces two existing outputs bit for bit: with default
 * options the engine's coma model, and with the sigma-clipped mean statistic the azimuthal
 * enhancement's model. It also checks the ring list the renderer fills and its refusal of a radius
 * above MaxModelRadius. With interpolation asked for, an all-blank ring must be filled from its
 * neighbours. The disc residual and ratio must leave the right pixels blank. Each test builds its
 * frames with the synthetic frame helpers and reuses one EngineWorkspace across its calls.
 */
#include "measure/profile_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "enhance/azimuthal_model.h"
#include "imaging/disc_residuals.h"
#include "tests/enhance/same_bits.h"
#include "tests/enhance/synthetic_frame.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A noisy 1/rho coma with a few blank pixels, 90 x 70.
SyntheticFrame Frame() {
  // A fixed seed keeps the noise, and with it every bit-exact comparison below, the same on each
  // run.
  std::mt19937 random(9);
  std::normal_distribution<double> noise(0.0, 3.0);
  SyntheticFrame frame(90, 70, [&](double x, double y) {
    return 20 + InverseRhoComa({40, 30}, 500)(x, y) + noise(random);
  });
  // One blank pixel sits beside the centre at (40, 30) and one far from it, so both renderers must
  // skip NaN samples in the same way.
  frame.At(41, 30) = kNaN;
  frame.At(10, 12) = kNaN;
  return frame;
}

TEST(ProfileModel, TheEnginesModelWithTheMedianAndTheAzimuthalOneWithTheClippedMean) {
  struct Case {
    const char* name;
    std::int32_t cx, cy, R;
    float peak;
  };
  // The cases reach past the frame edges, put the centre off the frame and use radii 1 and 0. The
  // peak goes unchanged to both renderers.
  const Case cases[] = {
      {"inside", 40, 30, 25, 0.0f},
      {"disc beyond the frame", 5, 60, 40, 7.5f},
      {"centre off the frame", -3, 30, 12, 0.0f},
      {"radius 1", 40, 30, 1, 2.0f},
      {"radius 0", 40, 30, 0, 3.0f},
  };
  const SyntheticFrame frame = Frame();
  const SourceImage source{frame.pixels.data(), frame.width, frame.height};
  const auto work = std::make_unique<EngineWorkspace>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> engine(frame.pixels.size(), 0.0f);
    ASSERT_TRUE(RenderComaModel(source, engine.data(), c.cx, c.cy, c.R, c.peak, *work));
    std::vector<float> ours(frame.pixels.size(), 0.0f);
    std::vector<RingMeasure> rings;
    ASSERT_TRUE(RenderProfileModel(source, ours.data(), c.cx, c.cy, c.R, c.peak, {}, *work, rings));
    EXPECT_TRUE(SameBits(ours, engine));
    // The ring list holds one entry per radius from 1 to R and none when R is 0, hence max(R, 0).
    EXPECT_EQ(rings.size(), static_cast<std::size_t>(std::max(c.R, 0)));

    AzimuthalParameters p;
    p.cx = c.cx;
    p.cy = c.cy;
    p.radius = c.R;
    p.statistic = RingStatistic::kSigmaClippedMean;
    p.output = AzimuthalOutput::kModel;
    std::vector<float> azimuthal(frame.pixels.size());
    ASSERT_TRUE(AzimuthalEnhance(frame.View(), p, azimuthal.data()));
    std::vector<float> clipped(frame.pixels.size(), 0.0f);
    ProfileModelOptions options;
    options.statistic = ProfileStatistic::kSigmaClippedMean;
    ASSERT_TRUE(
        RenderProfileModel(source, clipped.data(), c.cx, c.cy, c.R, 0.0f, options, *work, rings));
    EXPECT_TRUE(SameBits(clipped, azimuthal));
  }
  std::vector<RingMeasure> rings;
  // A radius one past MaxModelRadius makes the call return false. The output is null because no
  // frame is needed for that answer.
  EXPECT_FALSE(
      RenderProfileModel(source, nullptr, 40, 30, MaxModelRadius + 1, 0.0f, {}, *work, rings));
}

TEST(ProfileModel, AMaskedRingIsInterpolatedNotAHoleInTheModel) {
  // Ring 6 blank all round: left empty its profile is 0, so the model falls
  // to 0 across it; interpolated it is the mean of rings 5 and 7.
  SyntheticFrame frame(41, 41, InverseRhoComa({20, 20}, 600));
  for (std::int32_t y = 0; y < 41; ++y) {
    for (std::int32_t x = 0; x < 41; ++x) {
      const std::int32_t d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
      // d2 in (30, 42] is ring 6, as ring r holds r(r - 1) < d2 <= r(r + 1). For example, pixel
      // (26, 20) has d2 = 36.
      if (d2 > 6 * 5 && d2 <= 6 * 7) frame.At(x, y) = kNaN;
    }
  }
  const SourceImage source{frame.pixels.data(), frame.width, frame.height};
  const auto work = std::make_unique<EngineWorkspace>();
  std::vector<RingMeasure> rings;
  std::vector<float> zero(frame.pixels.size(), 0.0f);
  ASSERT_TRUE(RenderProfileModel(source, zero.data(), 20, 20, 10, 0.0f, {}, *work, rings));
  // Ring 6 is index 5 in the ring list.
  EXPECT_EQ(rings[5].members, 0);
  // Index x + y * width picks pixel (26, 20) on ring 6. With no members, the ring's value is 0,
  // and so is the model there.
  EXPECT_EQ(zero[26 + 20 * 41], 0.0f);  // 6 px right of the centre
  ProfileModelOptions options;
  options.interpolate_empty = true;
  std::vector<float> filled(frame.pixels.size(), 0.0f);
  ASSERT_TRUE(RenderProfileModel(source, filled.data(), 20, 20, 10, 0.0f, options, *work, rings));
  EXPECT_EQ(rings[5].members, 0);
  // Filling leaves the member count at 0 and sets the value to the mean of rings 5 and 7.
  EXPECT_FLOAT_EQ(rings[5].value, (rings[4].value + rings[6].value) / 2);
  EXPECT_FLOAT_EQ(filled[26 + 20 * 41], rings[5].value);
  // A coma of 600 gives about 600 / 6 = 100 on ring 6.
  EXPECT_NEAR(filled[26 + 20 * 41], 100, 5);
}

// The residual and the ratio of a 7 x 5 frame around (2, 2) with R = 2:
// '#' measured, '.' blank. The disc is t < 2: the centre and its eight
// neighbours (t = 1 and 1.41) but not the pixels 2 px away.
TEST(DiscResiduals, BlankOutsideTheDiscAndAtTheCentre) {
  struct Case {
    const char* name;
    std::int32_t cx, cy, radius;
    bool blank_centre;
    std::string picture;  // rows from 0 up
  };
  const Case cases[] = {
      {"centre blank", 2, 2, 2, true, ".......|.###...|.#.#...|.###...|......."},
      {"peak given", 2, 2, 2, false, ".......|.###...|.###...|.###...|......."},
      {"radius 0", 2, 2, 0, false, ".......|.......|.......|.......|......."},
      {"centre on the edge", 6, 0, 3, true, "....##.|....###|....###|.......|......."},
  };
  const SyntheticFrame source(7, 5, [](double x, double y) { return 10 + x + 7 * y; });
  // The model is 0 on column 4, so the ratio there must be NaN even where the residual is
  // measured. The edge case reaches that column.
  const SyntheticFrame model(7, 5, [](double x, double) { return x == 4 ? 0.0 : 2.0; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // blank_centre blanks the centre pixel in both outputs, as the '.' at (2, 2) in the first
    // picture shows. In the edge case, (6, 3) lies exactly 3 away, so it stays blank.
    const DiscGeometry disc{7, 5, c.cx, c.cy, c.radius, c.blank_centre};
    std::vector<float> residual(35), ratio(35);
    DiscResidual(source.pixels.data(), model.pixels.data(), disc, residual.data());
    DiscRatio(source.pixels.data(), model.pixels.data(), disc, ratio.data());
    std::string picture;
    // Outputs are read in row order, with a '|' before each new row of 7.
    for (std::size_t i = 0; i < 35; ++i) {
      if (i > 0 && i % 7 == 0) picture += '|';
      picture += std::isnan(residual[i]) ? '.' : '#';
      if (!std::isnan(residual[i])) {
        // Inside the disc, the residual is exactly source minus model.
        EXPECT_EQ(residual[i], source.pixels[i] - model.pixels[i]);
        if (model.pixels[i] == 0.0f) {
          EXPECT_TRUE(std::isnan(ratio[i]));
        } else {
          EXPECT_EQ(ratio[i], source.pixels[i] / model.pixels[i]);
        }
      } else {
        // Outside the disc, or at a blanked centre, both outputs are NaN.
        EXPECT_TRUE(std::isnan(ratio[i]));
      }
    }
    EXPECT_EQ(picture, c.picture);
  }
}

}  // namespace
