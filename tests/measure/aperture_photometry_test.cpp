#include "measure/aperture_photometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "measure/afrho.h"
#include "tests/enhance/synthetic_frame.h"

namespace {

TEST(CircleOverlap, WorkedAreas) {
  struct Case {
    const char* name;
    double x0, x1, y0, y1, r, area;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"square inside", -0.5, 0.5, -0.5, 0.5, 1, 1},
      {"circle inside", -5, 5, -5, 5, 2, 4 * pi},
      {"quarter circle", 0, 10, 0, 10, 1, pi / 4},
      {"half circle", -5, 5, 0, 5, 2, 2 * pi},
      {"outside", 3, 4, 3, 4, 2, 0},
      {"corner cut by r = 1 through (1, 0) and (0, 1)", 0, 1, 0, 1, 1, pi / 4},
      // The segment beyond the chord x = 1 of a circle of radius 2:
      // r^2 acos(d / r) - d sqrt(r^2 - d^2).
      {"circular segment", 1, 5, -5, 5, 2, 4 * std::acos(0.5) - std::sqrt(3.0)},
      {"zero radius", -1, 1, -1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(CircleRectangleOverlap(c.x0, c.x1, c.y0, c.y1, c.r), c.area, 1e-12);
  }
}

TEST(AperturePhotometry, AgreesWithPhotutilsExact) {
  // Computed with photutils 1.6 (/usr/bin/python3):
  //   y, x = np.mgrid[0:17, 0:21]
  //   data = ((x * 7 + y * 13) % 17 + 0.25 * x).astype(np.float32)
  //   aperture_photometry(data, CircularAperture((cx, cy), r),
  //                       method="exact")["aperture_sum"][0]
  struct Case {
    double cx, cy, r, sum;
  };
  const Case cases[] = {
      {10, 8, 0.3, 1.837831702350029},        {10, 8, 1, 29.522121026090272},
      {10, 8, 2.5, 196.07379300892822},       {10, 8, 4.71, 732.92396556114295},
      {10, 8, 7, 1592.5010018089538},         {10.3, 7.6, 0.3, 2.3924074584109682},
      {10.3, 7.6, 1, 34.719232448638309},     {10.3, 7.6, 2.5, 200.7722120679598},
      {10.3, 7.6, 4.71, 739.74445161131541},  {10.3, 7.6, 7, 1621.3694349978518},
      {0.2, 0.4, 0.3, 1.0725269920717018},    {0.2, 0.4, 1, 16.225578066340582},
      {0.2, 0.4, 2.5, 83.22382469619555},     {0.2, 0.4, 4.71, 213.61422407911084},
      {0.2, 0.4, 7, 431.43703690263254},      {15.5, 12.5, 0.3, 3.2162054791125509},
      {15.5, 12.5, 1, 35.735616434583903},    {15.5, 12.5, 2.5, 240.34760271614937},
      {15.5, 12.5, 4.71, 792.66831077003974}, {15.5, 12.5, 7, 1364.4214661696428},
  };
  const SyntheticFrame frame(
      21, 17, [](double x, double y) { return std::fmod(x * 7 + y * 13, 17.0) + 0.25 * x; });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r " << c.r);
    const ApertureSum sum = SumInAperture(frame.View(), {c.cx, c.cy}, c.r);
    EXPECT_NEAR(sum.flux, c.sum, 1e-6 * c.sum);
    EXPECT_EQ(sum.area_lost, 0.0);
  }
}

TEST(AperturePhotometry, BlankPixelsAreCountedApart) {
  SyntheticFrame frame(11, 11, [](double, double) { return 2.0; });
  frame.At(5, 5) = std::numeric_limits<float>::quiet_NaN();
  const ApertureSum sum = SumInAperture(frame.View(), {5, 5}, 3);
  EXPECT_NEAR(sum.area_lost, 1.0, 1e-12);
  EXPECT_NEAR(sum.area, 9 * std::numbers::pi - 1, 1e-9);
  EXPECT_NEAR(sum.flux, 2 * sum.area, 1e-9);
  // Error from the sky: area pi r^2 and 400 sky samples of scatter 2.
  const double area = 100;
  EXPECT_NEAR(FluxErrorFromSky(area, 2, 400), std::sqrt(400.0 + 100.0), 1e-12);
  EXPECT_TRUE(std::isnan(FluxErrorFromSky(area, 2, 0)));
}

TEST(Magnitudes, ZeropointAndTheSunsTable) {
  EXPECT_DOUBLE_EQ(Magnitude(100, 25), 20);
  EXPECT_TRUE(std::isnan(Magnitude(0, 25)));
  EXPECT_TRUE(std::isnan(Magnitude(-3, 25)));
  EXPECT_EQ(SunMagnitude("V"), -26.76);
  EXPECT_EQ(SunMagnitude("sdss-r"), -26.93);
  EXPECT_FALSE(SunMagnitude("v"));
  EXPECT_FALSE(SunMagnitude("Halpha"));
}

// A 1/rho coma B = k / rho has the flux 2 pi k rho inside rho, so
// F / rho and with it Afρ are the same in every aperture. Worked case:
// k = 100 / (2 pi) gives F = 100 R (R in pixels); 1 arcsec per pixel, r_h
// = 1 au, Δ = 1 au = 1.495978707e13 cm, zeropoint = m_Sun + 40, so
// 10^(-0.4 (m - m_Sun)) = F x 1e-16 and ρ = Δ R / 206264.806 cm:
//   Afρ = (2 Δ)^2 / ρ x 100 R x 1e-16 = 4 Δ x 206264.806 x 100 x 1e-16
//       = 4 x 1.495978707e13 x 2.06264806e7 x 1e-16 = 1.234271e5 cm.
TEST(AfRho, OneOverRhoComaIsTheSameInEveryAperture) {
  const double k = 100 / (2 * std::numbers::pi);
  SyntheticFrame frame(301, 301, [&](double x, double y) {
    const double rho = std::hypot(x - 150, y - 150);
    return rho == 0 ? 0.0 : k / rho;
  });
  // The centre pixel holds the mean of k / rho over its square,
  // k x 4 ln(1 + sqrt 2), not a sample at rho = 0.
  frame.At(150, 150) = static_cast<float>(k * 4 * std::log(1 + std::sqrt(2.0)));
  const double sun = *SunMagnitude("R");
  const double handValue = 1.234271e5;
  for (const double R : {10.0, 20.0, 40.0, 80.0, 140.0}) {
    SCOPED_TRACE(R);
    const ApertureSum sum = SumInAperture(frame.View(), {150, 150}, R);
    const double m = Magnitude(sum.flux, sun + 40);
    const double rhoKm = ApertureRadiusKm(R, 1.0);
    EXPECT_NEAR(AfRho(m, sun, 1.0, 1.0, rhoKm), handValue, 0.01 * handValue);
  }
}

}  // namespace
