/*
 * Turns sky positions into pixels and back through wcslib. ParseSkyPosition reads command-line
 * text. ParsedWcs parses header cards with wcspih and picks the first description whose longitude
 * axis is RA. WorldToPixel and PixelToWorld wrap wcss2p and wcsp2s, shifting between FITS 1-based
 * and 0-based pixels. SkyToPixel and SkyOrientationAt each parse the cards again on every call,
 * while PixelScaleArcsec does its own parse and selection. Only SkyToPixel throws DataError; the
 * others return empty on failure.
 */
#include "fits/sky_center.h"

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/data_error.h"
#include "imaging/number_text.h"

namespace {

// "dd:mm:ss.s", "dd mm ss.s" or "ddXmmYss.sZ" with the unit letters given;
// the sign applies to the whole angle. Empty for plain decimals.
std::optional<double> Sexagesimal(std::string_view text, const char* units) {
  bool negative = false;
  // The sign is taken once up front, so "-00:30:00" gives -0.5 even though the degrees part is
  // zero.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::array<double, 3> parts{};
  std::size_t count = 0;
  while (!text.empty() && count < parts.size()) {
    // A part ends at a colon, a space or any of the unit letters. A part with nothing after it is
    // the last one.
    const std::size_t stop = text.find_first_of(std::string(": ") + units);
    const std::string_view digits = text.substr(0, stop);
    // A sign inside the text, as in "10:-5", is refused, so only the leading sign counts.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return std::nullopt;
    const auto value = ParseReal(digits);
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (stop == std::string_view::npos) {
      text = {};
      break;
    }
    const char separator = text[stop];
    // A unit letter must match its position. In "10h00m06s", h ends part one, m part two and s
    // part three, whereas "10m00h" is refused. Colons and spaces pass in any position.
    if (std::strchr(units, separator) != nullptr && separator != units[count - 1]) {
      return std::nullopt;
    }
    // After "06s" the text is empty, which is what lets a trailing unit letter through.
    text.remove_prefix(stop + 1);
  }
  // One part alone is a plain number, not sexagesimal, and text left after three parts is refused.
  if (!text.empty() || count < 2) return std::nullopt;
  // Only the last part may have a fraction; minutes and seconds stay below 60.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] != std::floor(parts[i])) return std::nullopt;
  }
  // With only two parts, parts[2] is still its zero initial value.
  if (parts[1] >= 60 || parts[2] >= 60) return std::nullopt;
  // Example: "10:00:06" gives 10 + 0/60 + 6/3600 = 10.001667.
  const double angle = parts[0] + parts[1] / 60 + parts[2] / 3600;
  return negative ? -angle : angle;
}

// Deleter for the whole array wcspih returns. wcsvfree needs the number of descriptions, which
// Parse copies in after parsing.
struct WcsFree {
  int count = 0;
  void operator()(wcsprm* wcs) { wcsvfree(&count, &wcs); }
};

}  // namespace

std::optional<SkyPosition> ParseSkyPosition(std::string_view text) {
  const std::size_t comma = text.find(',');
  // Exactly one comma is required: "1,2,3" and "1 2" are both refused.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view ra_text = text.substr(0, comma);
  const std::string_view dec_text = text.substr(comma + 1);
  SkyPosition sky;
  // Decimal is tried first for both halves. If either half fails, both are read as sexagesimal,
  // with RA in hours.
  if (const auto ra = ParseReal(ra_text), dec = ParseReal(dec_text); ra && dec) {
    sky = {*ra, *dec};
  } else {
    const auto hours = Sexagesimal(ra_text, "hms");
    const auto degrees = Sexagesimal(dec_text, "dms");
    // A negative sexagesimal RA is refused. ra_text cannot be empty here, because Sexagesimal
    // gives empty for empty text.
    if (!hours || !degrees || ra_text.front() == '-') return std::nullopt;
    // Hours become degrees at 15 per hour: 10.001667 h is 150.025 degrees.
    sky = {*hours * 15, *degrees};
  }
  // RA 360 is refused rather than wrapped to 0, while Dec exactly ±90 is accepted.
  if (sky.ra < 0 || sky.ra >= 360 || sky.dec < -90 || sky.dec > 90) return std::nullopt;
  return sky;
}

namespace {

// The header's WCS descriptions, parsed once by wcslib.
class ParsedWcs {
 public:
  // False when wcslib cannot read the cards at all.
  bool Parse(const std::string& cards) {
    // Less than one whole card counts as a header without WCS. Parse succeeds, count_ stays 0 and
    // Celestial returns null.
    if (cards.size() < 80) return true;
    std::vector<char> header(cards.begin(), cards.end());
    // wcspih reads a NUL-terminated string, so the copy adds the terminator.
    header.push_back('\0');
    int rejected = 0;
    wcsprm* parsed = nullptr;
    // The count passed is whole 80-character cards only, and the rejected-card count is not used.
    if (wcspih(header.data(), static_cast<int>(cards.size() / 80), WCSHDR_all, 0, &rejected,
               &count_, &parsed) != 0) {
      return false;
    }
    all_.reset(parsed);
    // The deleter's count must equal what wcspih reported, so that wcsvfree frees every
    // description.
    all_.get_deleter().count = count_;
    return true;
  }
  // The first celestial (RA/Dec) description, set up; null when none.
  wcsprm* Celestial() {
    for (int i = 0; i < count_; ++i) {
      wcsprm* wcs = all_.get() + i;
      // wcsset must succeed before lng, lat and lngtyp hold values. Descriptions without both
      // celestial axes are passed over.
      if (wcsset(wcs) != 0 || wcs->lng < 0 || wcs->lat < 0) continue;
      // Only an RA longitude qualifies, so galactic or ecliptic descriptions are skipped.
      if (std::strncmp(wcs->lngtyp, "RA", 2) == 0) return wcs;
    }
    return nullptr;
  }

 private:
  int count_ = 0;
  std::unique_ptr<wcsprm, WcsFree> all_;
};

// The 0-based pixel of a sky position; empty when it does not project.
// Axes other than RA and Dec (a degenerate third axis) stay at their
// reference value.
std::optional<PixelPosition> WorldToPixel(wcsprm* wcs, SkyPosition sky) {
  const auto naxis = static_cast<std::size_t>(wcs->naxis);
  // World coordinates start at CRVAL so that extra axes sit at their reference values; only the RA
  // and Dec slots are then replaced.
  std::vector<double> world(wcs->crval, wcs->crval + naxis), image(naxis), pixel(naxis);
  world[static_cast<std::size_t>(wcs->lng)] = sky.ra;
  world[static_cast<std::size_t>(wcs->lat)] = sky.dec;
  double phi = 0, theta = 0;
  int stat = 0;
  // Any nonzero wcslib return, or a column or row that is not finite, counts as not projecting.
  if (wcss2p(wcs, 1, wcs->naxis, world.data(), &phi, &theta, image.data(), pixel.data(), &stat) !=
          0 ||
      !std::isfinite(pixel[0]) || !std::isfinite(pixel[1])) {
    return std::nullopt;
  }
  // FITS numbers pixels from 1 at the first pixel's centre.
  return PixelPosition{pixel[0] - 1, pixel[1] - 1};
}

std::optional<SkyPosition> PixelToWorld(wcsprm* wcs, PixelPosition at) {
  const auto naxis = static_cast<std::size_t>(wcs->naxis);
  // Axes beyond the first two are set to FITS pixel 1.
  std::vector<double> pixel(naxis, 1.0), image(naxis), world(naxis);
  // Converts 0-based to FITS 1-based: pixel (0, 0) is FITS (1, 1).
  pixel[0] = at.x + 1;
  pixel[1] = at.y + 1;
  double phi = 0, theta = 0;
  int stat = 0;
  if (wcsp2s(wcs, 1, wcs->naxis, pixel.data(), image.data(), &phi, &theta, world.data(), &stat) !=
      0) {
    return std::nullopt;
  }
  const SkyPosition sky{world[static_cast<std::size_t>(wcs->lng)],
                        world[static_cast<std::size_t>(wcs->lat)]};
  if (!std::isfinite(sky.ra) || !std::isfinite(sky.dec)) return std::nullopt;
  return sky;
}

}  // namespace

std::optional<PixelPosition> SkyToPixel(const std::string& cards, SkyPosition sky,
                                        const std::string& source) {
  ParsedWcs parsed;
  // An unreadable WCS throws, but a readable header with no RA/Dec description gives empty.
  if (!parsed.Parse(cards)) throw DataError(source + ": cannot read its WCS");
  wcsprm* wcs = parsed.Celestial();
  if (wcs == nullptr) return std::nullopt;
  const auto pixel = WorldToPixel(wcs, sky);
  if (!pixel) throw DataError(source + ": the sky position does not project onto the image's WCS");
  return *pixel;
}

std::optional<SkyOrientation> SkyOrientationAt(const std::string& cards, PixelPosition at) {
  ParsedWcs parsed;
  if (!parsed.Parse(cards)) return std::nullopt;
  wcsprm* wcs = parsed.Celestial();
  if (wcs == nullptr) return std::nullopt;
  const auto here = PixelToWorld(wcs, at);
  // The neighbour one column to the right only sets the step length on the sky.
  const auto right = PixelToWorld(wcs, {at.x + 1, at.y});
  if (!here || !right) return std::nullopt;
  constexpr double kRadian = M_PI / 180;
  const double ra = here->ra * kRadian, dec = here->dec * kRadian;
  // Great-circle steps, which stay right next to the pole, where a step in
  // RA would wrap around it.
  const double pixel =
      2 * std::asin(std::sqrt(std::pow(std::sin((right->dec - here->dec) * kRadian / 2), 2) +
                              std::cos(dec) * std::cos(right->dec * kRadian) *
                                  std::pow(std::sin((right->ra - here->ra) * kRadian / 2), 2)));
  // Haversine distance in radians between the two pixels. Zero or NaN leaves nothing to scale the
  // step by.
  if (!(pixel > 0)) return std::nullopt;
  const double step = 10 * pixel;  // about ten pixels
  // Moves `step` radians along a great circle from here, toward position angle 0 for north or π/2
  // for east.
  const auto offset = [&](double position_angle) {
    const double to_dec = std::asin(std::sin(dec) * std::cos(step) +
                                    std::cos(dec) * std::sin(step) * std::cos(position_angle));
    const double to_ra = ra + std::atan2(std::sin(position_angle) * std::sin(step) * std::cos(dec),
                                         std::cos(step) - std::sin(dec) * std::sin(to_dec));
    // Converts back to degrees with RA folded into [0, 360). Adding 720 keeps fmod's argument
    // positive, so an RA of -0.001 gives 359.999.
    return SkyPosition{std::fmod(to_ra / kRadian + 720, 360), to_dec / kRadian};
  };
  const auto north = WorldToPixel(wcs, offset(0));
  const auto east = WorldToPixel(wcs, offset(M_PI / 2));
  if (!north || !east) return std::nullopt;
  // Pixel-space vectors from the point to the north and east offsets, normalised below into
  // directions.
  const double nx = north->x - at.x, ny = north->y - at.y;
  const double ex = east->x - at.x, ey = east->y - at.y;
  const double north_length = std::hypot(nx, ny), east_length = std::hypot(ex, ey);
  if (!(north_length > 0) || !(east_length > 0)) return std::nullopt;
  SkyOrientation orientation;
  orientation.north_x = nx / north_length;
  orientation.north_y = ny / north_length;
  orientation.east_x = ex / east_length;
  orientation.east_y = ey / east_length;
  // The harmonic mean of the sizes north and east, for pixels that are not
  // square.
  orientation.arcsec_per_pixel = step / kRadian * 3600 * 2 / (north_length + east_length);
  return orientation;
}

std::optional<double> PixelScaleArcsec(const std::string& cards, double x, double y) {
  // Parses the cards itself and picks the description the same way ParsedWcs::Celestial does.
  // Under 80 characters gives empty.
  if (cards.size() < 80) return std::nullopt;
  std::vector<char> header(cards.begin(), cards.end());
  header.push_back('\0');
  int rejected = 0, count = 0;
  wcsprm* parsed = nullptr;
  if (wcspih(header.data(), static_cast<int>(cards.size() / 80), WCSHDR_all, 0, &rejected, &count,
             &parsed) != 0) {
    return std::nullopt;
  }
  // Frees the parsed array on every return below.
  const std::unique_ptr<wcsprm, WcsFree> all(parsed, WcsFree{count});
  for (int i = 0; i < count; ++i) {
    wcsprm* wcs = parsed + i;
    if (wcsset(wcs) != 0 || wcs->lng < 0 || wcs->lat < 0) continue;
    if (std::strncmp(wcs->lngtyp, "RA", 2) != 0) continue;
    // The pixel and its neighbours one column and one row on (FITS numbers
    // pixels from 1), other axes at their reference pixel.
    const auto naxis = static_cast<std::size_t>(wcs->naxis);
    // Three pixels laid end to end, naxis coordinates each, so one wcsp2s call transforms all of
    // them.
    std::vector<double> pixels(3 * naxis), image(3 * naxis), world(3 * naxis);
    const double steps[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (std::size_t k = 0; k < 3; ++k) {
      // Other axes sit at CRPIX, then the column and row are overwritten. For (x, y) = (0, 0) the
      // three pixels are FITS (1,1), (2,1) and (1,2).
      for (std::size_t a = 0; a < naxis; ++a) pixels[k * naxis + a] = wcs->crpix[a];
      pixels[k * naxis + 0] = x + 1 + steps[k][0];
      pixels[k * naxis + 1] = y + 1 + steps[k][1];
    }
    std::vector<double> phi(3), theta(3);
    std::vector<int> stat(3);
    if (wcsp2s(wcs, 3, wcs->naxis, pixels.data(), image.data(), phi.data(), theta.data(),
               world.data(), stat.data()) != 0) {
      // A failed transform ends the search; later RA descriptions are not tried.
      return std::nullopt;
    }
    const double rad = std::acos(-1.0) / 180;
    double u[3][3];
    for (std::size_t k = 0; k < 3; ++k) {
      // Each world position becomes a unit vector on the sphere.
      const double ra = world[k * naxis + static_cast<std::size_t>(wcs->lng)] * rad;
      const double dec = world[k * naxis + static_cast<std::size_t>(wcs->lat)] * rad;
      u[k][0] = std::cos(dec) * std::cos(ra);
      u[k][1] = std::cos(dec) * std::sin(ra);
      u[k][2] = std::sin(dec);
    }
    // The two steps as vectors on the unit sphere; their cross product's
    // length is the pixel's area in steradians.
    double a[3], b[3];
    for (int c = 0; c < 3; ++c) {
      a[c] = u[1][c] - u[0][c];
      b[c] = u[2][c] - u[0][c];
    }
    const double cx = a[1] * b[2] - a[2] * b[1];
    const double cy = a[2] * b[0] - a[0] * b[2];
    const double cz = a[0] * b[1] - a[1] * b[0];
    const double area = std::sqrt(cx * cx + cy * cy + cz * cz);
    // The square root of the solid angle is an angle, converted to arcseconds: an area of about
    // 2.35e-11 sr, which is one square arcsecond, gives 1.
    const double scale = std::sqrt(area) / rad * 3600;
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    return scale;
  }
  // Reached only when no description has both celestial axes with an RA longitude.
  return std::nullopt;
}
