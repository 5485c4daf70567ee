#include "measure/slope_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "measure/ring_profile.h"
#include "measure/sky.h"
#include "tests/enhance/synthetic_frame.h"

namespace {

TEST(SlopeFit, PowerLawsAndTheRingsTheFitUses) {
  struct Case {
    const char* name;
    double exponent;
    double rmin, rmax;
    std::int32_t rings;
  };
  // Rings 1..50 of value 100 r^exponent with 1 % errors, ring 7 not positive
  // and ring 9 without an error: exact power laws, so the slope is exact and
  // the points do not scatter about it.
  const Case cases[] = {
      {"steady state", -1.0, 1, 50, 48},
      {"steep", -2.8, 10, 20, 11},
      {"flat", 0.0, 2, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> radii, values, errors;
    for (int r = 1; r <= 50; ++r) {
      radii.push_back(r);
      values.push_back(r == 7 ? 0.0 : 100 * std::pow(r, c.exponent));
      errors.push_back(r == 9 ? std::nan("") : 0.01 * values.back());
    }
    const SlopeFit fit = FitLogLogSlope(radii, values, errors, c.rmin, c.rmax);
    EXPECT_EQ(fit.rings, c.rings);
    EXPECT_NEAR(fit.slope, c.exponent, 1e-9);
    EXPECT_NEAR(fit.intercept, 2.0, 1e-9);
    // Equal log errors 0.01 / ln 10: sigma_slope = that / sqrt(Sxx).
    double mean = 0, n = 0;
    for (int r = static_cast<int>(c.rmin); r <= static_cast<int>(c.rmax); ++r) {
      if (r == 7 || r == 9) continue;
      mean += std::log10(r);
      n += 1;
    }
    mean /= n;
    double sxx = 0;
    for (int r = static_cast<int>(c.rmin); r <= static_cast<int>(c.rmax); ++r) {
      if (r == 7 || r == 9) continue;
      sxx += (std::log10(r) - mean) * (std::log10(r) - mean);
    }
    EXPECT_NEAR(fit.error, 0.01 / std::log(10.0) / std::sqrt(sxx), 1e-9);
  }
  const std::vector<double> one{5}, value{2}, error{0.1};
  EXPECT_TRUE(std::isnan(FitLogLogSlope(one, value, error, 1, 10).slope));
}

// A rho^-1.5 coma (cut off beyond 120 px) on a sky of 500 with noise of
// sigma 2, 401 x 401 about (200, 200). The sky from the annulus 150..190
// taken off, the ring medians with their errors give the slope.
TEST(SlopeFit, ComaOnASkyAfterTheSky) {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 2.0);
  SyntheticFrame frame(401, 401, [&](double x, double y) {
    const double rho = std::max(std::hypot(x - 200, y - 200), 1.0);
    return 500 + (rho <= 120 ? 1e4 * std::pow(rho, -1.5) : 0.0) + noise(random);
  });
  const auto sky = SkyFromAnnulus(frame.View(), {200, 200}, {150, 190});
  ASSERT_TRUE(sky);
  EXPECT_NEAR(sky->level, 500, 1);
  const auto work = std::make_unique<EngineWorkspace>();
  const auto fitOf = [&](const SyntheticFrame& f) {
    const auto rings = MeasureRings({f.pixels.data(), f.width, f.height}, 200, 200, 100,
                                    ProfileStatistic::kMedian, 3, *work);
    std::vector<double> radii, values, errors;
    for (std::size_t i = 0; i < rings.size(); ++i) {
      radii.push_back(static_cast<double>(i + 1));
      values.push_back(rings[i].value);
      errors.push_back(rings[i].error);
    }
    return FitLogLogSlope(radii, values, errors, 3, 100);
  };
  const SlopeFit before = fitOf(frame);
  SubtractSky(frame.pixels.data(), frame.width, frame.height, *sky);
  const SlopeFit after = fitOf(frame);
  EXPECT_NEAR(after.slope, -1.5, 0.02);
  EXPECT_LT(after.error, 0.02);
  EXPECT_GT(after.error, 0.0);
  EXPECT_EQ(after.rings, 98);
  // With the sky left in, the profile flattens towards it.
  EXPECT_GT(before.slope, -1.0);
}

}  // namespace
