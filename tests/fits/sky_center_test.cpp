// Sky positions on the command line, and their pixel through a header's WCS
// (computed by wcslib, checked here against wcslib's inverse).
#include <gtest/gtest.h>

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include <cmath>
#include <cstdio>

#include "fits/sky_center.h"
#include "imaging/data_error.h"

namespace {

// One command-line text, whether it must parse, and the RA and Dec in degrees expected from it.
struct SkyCase {
  const char* text;
  bool valid;
  double ra, dec;
};

TEST(ParseSkyPosition, DegreesAndSexagesimal) {
  // Sexagesimal RA is in hours: 10:00:06 is 10.001667 h, and × 15 gives 150.025°. Sexagesimal Dec
  // is in degrees: -02:18:00 is -(2 + 18/60) = -2.3. A Dec may leave out its seconds, as -00:30 =
  // -0.5 shows. An RA keeps its sign check even at zero, so "-00:00:00" is refused.
  const SkyCase cases[] = {
      {"150.025,-2.3", true, 150.025, -2.3},
      {"0,90", true, 0, 90},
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
    // The parse must succeed exactly when the case is marked valid.
    ASSERT_EQ(sky.has_value(), c.valid);
    // A refused text has no value to compare.
    if (!sky) continue;
    EXPECT_NEAR(sky->ra, c.ra, 1e-9);
    EXPECT_NEAR(sky->dec, c.dec, 1e-9);
  }
}

// Pads a line to a FITS card of 80 characters; the header functions take cards back to back.
std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

// A TAN header 100 x 80 pixels, 3.6" pixels, rotated a little.
std::string TanHeader(const char* lng = "RA---TAN", const char* lat = "DEC--TAN") {
  // The CD terms near 0.000998° per pixel give about 3.6" per pixel. The small off-diagonal terms
  // are the rotation. CRPIX is 1-based, so the reference pixel is (49.5, 39.5) in 0-based terms.
  std::string cards;
  for (const std::string& line :
       {std::string("SIMPLE  =                    T"),
        std::string("BITPIX  =                  -32"),
        std::string("NAXIS   =                    2"),
        std::string("NAXIS1  =                  100"),
        std::string("NAXIS2  =                   80"), std::string("CTYPE1  = '") + lng + "'",
        std::string("CTYPE2  = '") + lat + "'", std::string("CRPIX1  =                 50.5"),
        std::string("CRPIX2  =                 40.5"),
        std::string("CRVAL1  =                150.0"),
        std::string("CRVAL2  =                  2.0"),
        std::string("CD1_1   =            -0.000998"),
        std::string("CD1_2   =             0.000052"),
        std::string("CD2_1   =             0.000052"),
        std::string("CD2_2   =             0.000998"), std::string("END")}) {
    cards += Card(line);
  }
  return cards;
}

// The sky position of 0-based pixel (x, y) by wcslib's forward transform.
void PixelToSky(const std::string& cards, double x, double y, double* ra, double* dec) {
  // wcspih takes a writable buffer, hence the copy.
  std::string header = cards;
  int rejected = 0, count = 0;
  wcsprm* wcs = nullptr;
  // The card count is the byte length over 80. A failed ASSERT here returns from this void helper
  // before anything is freed.
  ASSERT_EQ(wcspih(header.data(), static_cast<int>(cards.size() / 80), WCSHDR_all, 0, &rejected,
                   &count, &wcs),
            0);
  ASSERT_EQ(wcsset(wcs), 0);
  // wcslib works in 1-based FITS pixels, so the 0-based test pixel is shifted by one.
  double pixel[2] = {x + 1, y + 1}, image[2], world[2], phi, theta;
  int stat = 0;
  EXPECT_EQ(wcsp2s(wcs, 1, 2, pixel, image, &phi, &theta, world, &stat), 0);
  *ra = world[0];
  *dec = world[1];
  // Frees what wcspih allocated.
  wcsvfree(&count, &wcs);
}

TEST(SkyToPixel, InvertsTheHeadersWcs) {
  const std::string cards = TanHeader();
  // The reference sky position must land on CRPIX minus one.
  const PixelPosition reference = SkyToPixel(cards, {150.0, 2.0}, "in.fits");
  EXPECT_NEAR(reference.x, 49.5, 1e-9);
  EXPECT_NEAR(reference.y, 39.5, 1e-9);
  // Each pixel is sent to the sky by wcslib's forward transform and must come back within 1e-6
  // pixel. One of them lies outside the 100 × 80 frame, at x = -30.
  for (const auto& [x, y] :
       {std::pair{12.25, 70.5}, std::pair{-30.0, 5.75}, std::pair{99.0, 0.0}}) {
    double ra = 0, dec = 0;
    PixelToSky(cards, x, y, &ra, &dec);
    const PixelPosition pixel = SkyToPixel(cards, {ra, dec}, "in.fits");
    EXPECT_NEAR(pixel.x, x, 1e-6);
    EXPECT_NEAR(pixel.y, y, 1e-6);
  }
}

TEST(SkyToPixel, RefusesAHeaderWithoutRaAndDec) {
  struct Case {
    const char* name;
    std::string cards;
  };
  // Each case lacks a celestial RA/Dec pair in its own way: no header at all, no WCS keywords,
  // linear axes, or galactic longitude and latitude. All four must give the same message.
  const Case cases[] = {
      {"no_header", ""},
      {"no_wcs", Card("SIMPLE  =                    T") + Card("NAXIS   =                    2") +
                     Card("END")},
      {"linear_axes", TanHeader("LINEAR", "LINEAR")},
      {"galactic", TanHeader("GLON-TAN", "GLAT-TAN")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SkyToPixel(c.cards, {150, 2}, "in.fits");
      ADD_FAILURE() << "accepted";
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), "in.fits has no celestial (RA/Dec) WCS for --center-sky");
    }
  }
}

// (330, -2) is the exact antipode of the reference point (150, 2).
TEST(SkyToPixel, RefusesAPositionBeyondTheProjection) {
  // The far side of the sky has no place on a tangent plane.
  EXPECT_THROW(SkyToPixel(TanHeader(), {330.0, -2.0}, "in.fits"), DataError);
}

}  // namespace
