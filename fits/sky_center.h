// A sky position given on the command line, turned into a pixel through the
// input's world coordinate system with wcslib.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct SkyPosition {
  double ra = 0;  // degrees
  double dec = 0;
};

// "RA,DEC" in decimal degrees ("150.025,-2.3"), or sexagesimal with RA in
// hours and DEC in degrees ("10:00:06,-02:18:00" or "10h00m06s,-2d18m00s",
// spaces allowed for colons). Empty when the text is neither or out of range.
std::optional<SkyPosition> ParseSkyPosition(std::string_view text);

struct PixelPosition {
  double x = 0;  // 0-based column and row, pixel centres at integers
  double y = 0;
};

// The pixel at `sky` through the first celestial (RA/Dec) WCS in `cards`
// (80-character header cards); empty when the header has none. Throws
// DataError naming `source` when the WCS cannot be read or the position does
// not project.
std::optional<PixelPosition> SkyToPixel(const std::string& cards, SkyPosition sky,
                                        const std::string& source);

// Where north and east point at a pixel, as unit vectors in pixel
// coordinates (x along a row, y up the columns), and the pixel scale there
// in arcsec; empty when the header has no celestial WCS or it fails there.
struct SkyOrientation {
  double north_x = 0, north_y = 0;
  double east_x = 0, east_y = 0;
  double arcsec_per_pixel = 0;
};
std::optional<SkyOrientation> SkyOrientationAt(const std::string& cards, PixelPosition at);

// The pixel's size on the sky in arcsec at pixel (x, y) (0-based) through
// the first celestial WCS in `cards`: the square root of the area on the
// sky of a pixel there. Empty when the header has no celestial WCS or the
// pixel does not map onto the sky.
std::optional<double> PixelScaleArcsec(const std::string& cards, double x, double y);
