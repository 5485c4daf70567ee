// From an aperture's flux to a magnitude and to Afρ, the dust production
// proxy of A'Hearn et al. (1984, AJ 89, 579): the product of the grains'
// albedo A, their filling factor f in the aperture and the aperture's
// radius ρ at the comet. For a coma falling as 1/ρ it is the same in every
// aperture.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What photometry is asked for besides the frame, its centre and sky.
struct PhotometryRequest {
  std::vector<double> apertures;  // radii as given
  bool arcsec = false;            // the radii are arcsec, through the WCS's pixel scale
  std::optional<double> zeropoint;
  std::optional<double> rh_au, delta_au;
  std::optional<double> sun_magnitude;
  std::string sun_source;  // "--sun-mag" or the filter's name
};

// m = zeropoint - 2.5 log10(flux); NaN for a flux that is not positive.
double Magnitude(double flux, double zeropoint);

// The aperture's radius at the comet in km: the angle (arcsec) seen at
// deltaAu.
double ApertureRadiusKm(double arcsec, double deltaAu);

// Afρ in cm = (2 Δ r_h)^2 / ρ x 10^(-0.4 (m - mSun)), with r_h in au and Δ
// and ρ in cm.
double AfRho(double magnitude, double sunMagnitude, double rhAu, double deltaAu, double rhoKm);

// The apparent magnitude of the Sun at 1 au in a filter, from Willmer (2018,
// ApJS 236, 47, table 3): Johnson U, B, V and Cousins R, I on the Vega
// system; SDSS u, g, r, i, z on the AB system. Names: U B V R I sdss-u
// sdss-g sdss-r sdss-i sdss-z. Empty for another name.
std::optional<double> SunMagnitude(std::string_view filter);

// The names SunMagnitude knows, space-separated, for messages.
std::string_view SunFilterNames();
