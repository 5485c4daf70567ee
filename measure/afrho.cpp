/*
 * Turns an aperture's flux into a magnitude and then into Afρ, and looks up the Sun's magnitude by
 * filter name in a fixed table. Each function stands alone. Distances come in as au or km and
 * become cm only inside AfRho.
 */
#include "measure/afrho.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kAuKm = 149597870.7;  // IAU 2012
constexpr double kArcsecPerRadian = 206264.80624709636;

struct SunInFilter {
  std::string_view name;
  double magnitude;
};

// Willmer (2018), table 3: the Sun's apparent magnitude.
constexpr SunInFilter kSun[] = {
    {"U", -25.97},      {"B", -26.13},      {"V", -26.76},      {"R", -27.15},
    {"I", -27.47},      {"sdss-u", -25.18}, {"sdss-g", -26.47}, {"sdss-r", -26.93},
    {"sdss-i", -27.05}, {"sdss-z", -27.07},
};

}  // namespace

double Magnitude(double flux, double zeropoint) {
  // The negated test also sends a NaN flux to NaN, because every comparison with NaN is false.
  if (!(flux > 0)) return std::numeric_limits<double>::quiet_NaN();
  return zeropoint - 2.5 * std::log10(flux);
}

double ApertureRadiusKm(double arcsec, double deltaAu) {
  // Example: 10 arcsec at 1 au gives 1.496e8 x tan(4.848e-5), about 7253 km.
  return deltaAu * kAuKm * std::tan(arcsec / kArcsecPerRadian);
}

double AfRho(double magnitude, double sunMagnitude, double rhAu, double deltaAu, double rhoKm) {
  const double deltaCm = deltaAu * kAuKm * 1e5;
  const double rhoCm = rhoKm * 1e5;
  // Δ is in cm but r_h stays in au here, as the formula requires.
  const double geometry = 2 * deltaCm * rhAu;
  return geometry * geometry / rhoCm * std::pow(10.0, -0.4 * (magnitude - sunMagnitude));
}

std::optional<double> SunMagnitude(std::string_view filter) {
  for (const SunInFilter& s : kSun) {
    // Names match exactly and case-sensitively, so "v" or "Sdss-r" finds nothing.
    if (s.name == filter) return s.magnitude;
  }
  return std::nullopt;
}

std::string_view SunFilterNames() { return "U B V R I sdss-u sdss-g sdss-r sdss-i sdss-z"; }
