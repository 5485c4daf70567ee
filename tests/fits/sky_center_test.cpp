// Sky positions on the command line, and their pixel through a header's WCS
// (computed by wcslib, checked here against wcslib's inverse).
#include <gtest/gtest.h>

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "fits/fits_image.h"
#include "fits/sky_center.h"
#include "imaging/data_error.h"

namespace {

struct SkyCase {
  const char* text;
  bool valid;
  double ra, dec;
};

TEST(ParseSkyPosition, DegreesAndSexagesimal) {
  const SkyCase cases[] = {
      {"150.025,-2.3", true, 150.025, -2.3},
      {"0,90", true, 0, 90},
      {"211.0214,+29.4067", true, 211.0214, 29.4067},  // signed as the sexagesimal form
      {"10:00:06,-02:18:00", true, 150.025, -2.3},
      {"10 00 06,+02 18 00", true, 150.025, 2.3},
      {"10h00m06s,-2d18m00s", true, 150.025, -2.3},
      {"23:59:59.9,-00:30", true, 359.99958333333333, -0.5},
      {"-00:00:00,-00:30:00", false, 0, 0},  // a negative RA
      {"360,0", false, 0, 0},
      {"10,91", false, 0, 0},
      {"10:61:00,0", false, 0, 0},
      {"10:00:00", false, 0, 0},
      {"1,2,3", false, 0, 0},
      {"ten,2", false, 0, 0},
      {"nan,2", false, 0, 0},
      {"10m00h,2", false, 0, 0},
      {"10.5:00:00,2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const SkyCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto sky = ParseSkyPosition(c.text);
    ASSERT_EQ(sky.has_value(), c.valid);
    if (!sky) continue;
    EXPECT_NEAR(sky->ra, c.ra, 1e-9);
    EXPECT_NEAR(sky->dec, c.dec, 1e-9);
  }
}

std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

// A TAN header 100 x 80 pixels, 3.6" pixels, rotated a little; or with the
// CD matrix and reference declination given.
std::string TanHeader(const char* lng = "RA---TAN", const char* lat = "DEC--TAN",
                      std::array<double, 4> cd = {-0.000998, 0.000052, 0.000052, 0.000998},
                      double dec = 2.0) {
  const auto real = [](const char* key, double v) {
    char text[81];
    std::snprintf(text, sizeof text, "%-8s= %20.12G", key, v);
    return std::string(text);
  };
  std::string cards;
  for (const std::string& line :
       {std::string("SIMPLE  =                    T"),
        std::string("BITPIX  =                  -32"),
        std::string("NAXIS   =                    2"),
        std::string("NAXIS1  =                  100"),
        std::string("NAXIS2  =                   80"), std::string("CTYPE1  = '") + lng + "'",
        std::string("CTYPE2  = '") + lat + "'", std::string("CRPIX1  =                 50.5"),
        std::string("CRPIX2  =                 40.5"),
        std::string("CRVAL1  =                150.0"), real("CRVAL2", dec), real("CD1_1", cd[0]),
        real("CD1_2", cd[1]), real("CD2_1", cd[2]), real("CD2_2", cd[3]), std::string("END")}) {
    cards += Card(line);
  }
  return cards;
}

// The sky position of 0-based pixel (x, y) by wcslib's forward transform.
void PixelToSky(const std::string& cards, double x, double y, double* ra, double* dec) {
  std::string header = cards;
  int rejected = 0, count = 0;
  wcsprm* wcs = nullptr;
  ASSERT_EQ(wcspih(header.data(), static_cast<int>(cards.size() / 80), WCSHDR_all, 0, &rejected,
                   &count, &wcs),
            0);
  ASSERT_EQ(wcsset(wcs), 0);
  double pixel[2] = {x + 1, y + 1}, image[2], world[2], phi, theta;
  int stat = 0;
  EXPECT_EQ(wcsp2s(wcs, 1, 2, pixel, image, &phi, &theta, world, &stat), 0);
  *ra = world[0];
  *dec = world[1];
  wcsvfree(&count, &wcs);
}

TEST(SkyToPixel, InvertsTheHeadersWcs) {
  const std::string cards = TanHeader();
  const PixelPosition reference = SkyToPixel(cards, {150.0, 2.0}, "in.fits").value();
  EXPECT_NEAR(reference.x, 49.5, 1e-9);
  EXPECT_NEAR(reference.y, 39.5, 1e-9);
  for (const auto& [x, y] :
       {std::pair{12.25, 70.5}, std::pair{-30.0, 5.75}, std::pair{99.0, 0.0}}) {
    double ra = 0, dec = 0;
    PixelToSky(cards, x, y, &ra, &dec);
    const PixelPosition pixel = SkyToPixel(cards, {ra, dec}, "in.fits").value();
    EXPECT_NEAR(pixel.x, x, 1e-6);
    EXPECT_NEAR(pixel.y, y, 1e-6);
  }
}

TEST(SkyToPixel, NoPixelWithoutRaAndDec) {
  struct Case {
    const char* name;
    std::string cards;
  };
  const Case cases[] = {
      {"no_header", ""},
      {"no_wcs", Card("SIMPLE  =                    T") + Card("NAXIS   =                    2") +
                     Card("END")},
      {"linear_axes", TanHeader("LINEAR", "LINEAR")},
      {"galactic", TanHeader("GLON-TAN", "GLAT-TAN")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SkyToPixel(c.cards, {150, 2}, "in.fits").has_value());
  }
}

TEST(SkyToPixel, RefusesAPositionBeyondTheProjection) {
  // The far side of the sky has no place on a tangent plane.
  EXPECT_THROW(SkyToPixel(TanHeader(), {330.0, -2.0}, "in.fits"), DataError);
}

}  // namespace

// North and east at the reference pixel are the CD matrix's inverse applied
// to the tangent plane's +eta and +xi (xi grows east); the scale is its
// determinant's root.
TEST(SkyOrientationAt, FollowsTheCdMatrix) {
  struct Case {
    const char* name;
    std::array<double, 4> cd;
    double dec;
  };
  const double s = 0.001, c30 = std::cos(M_PI / 6) * s, s30 = std::sin(M_PI / 6) * s;
  const Case cases[] = {
      {"north_up_east_left", {-s, 0, 0, s}, 2},     {"east_right", {s, 0, 0, s}, 2},
      {"rotated_30", {-c30, s30, s30, c30}, -40},   {"rectangular_pixels", {-s, 0, 0, 2 * s}, 10},
      {"next_to_the_pole", {-s, 0, 0, s}, 89.9995},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& [a, b, cc, d] = c.cd;
    const double det = a * d - b * cc;
    // inverse(CD) * (xi, eta)
    const auto direction = [&](double xi, double eta) {
      const double x = (d * xi - b * eta) / det, y = (-cc * xi + a * eta) / det;
      const double length = std::hypot(x, y);
      return std::pair{x / length, y / length};
    };
    const auto orientation =
        SkyOrientationAt(TanHeader("RA---TAN", "DEC--TAN", c.cd, c.dec), {49.5, 39.5});
    ASSERT_TRUE(orientation.has_value());
    const auto north = direction(0, 1), east = direction(1, 0);
    EXPECT_NEAR(orientation->north_x, north.first, 1e-4);
    EXPECT_NEAR(orientation->north_y, north.second, 1e-4);
    EXPECT_NEAR(orientation->east_x, east.first, 1e-4);
    EXPECT_NEAR(orientation->east_y, east.second, 1e-4);
    // Square pixels: the root of the determinant; otherwise the harmonic
    // mean of the pixel's sizes north and east (3.6" and 7.2").
    const double scale =
        c.cd[3] == 2 * s ? 2 * 3.6 * 7.2 / (3.6 + 7.2) : std::sqrt(std::abs(det)) * 3600;
    EXPECT_NEAR(orientation->arcsec_per_pixel, scale, 1e-3);
  }
  EXPECT_FALSE(SkyOrientationAt(TanHeader("LINEAR", "LINEAR"), {49.5, 39.5}).has_value());
  EXPECT_FALSE(SkyOrientationAt("", {0, 0}).has_value());
}

// The real WISE frame is rotated about 26 degrees: north and east as astropy
// gives them at the comet, and W4's 5.5" pixels.
TEST(SkyOrientationAt, RotatedWiseFrame) {
  const std::string path = std::string(COMA_DATA_DIR) + "/wise_00805b089-w4.fits";
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << path << " is absent";
  }
  const InputImage input = InputFile(path).Read(std::nullopt);
  const auto orientation = SkyOrientationAt(input.header, {258, 344});
  ASSERT_TRUE(orientation.has_value());
  EXPECT_NEAR(orientation->north_x, 0.4391, 2e-3);
  EXPECT_NEAR(orientation->north_y, 0.8985, 2e-3);
  EXPECT_NEAR(orientation->east_x, -0.9009, 2e-3);
  EXPECT_NEAR(orientation->east_y, 0.4339, 2e-3);
  EXPECT_NEAR(orientation->arcsec_per_pixel, 5.53, 0.02);
}
