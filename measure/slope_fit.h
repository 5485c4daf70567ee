// The log-log slope of the radial profile: a steady-state coma falls as
// 1/rho (slope -1); radiation pressure and fading grains steepen it.
#pragma once

#include <cstdint>
#include <span>

struct SlopeFit {
  double slope = 0;
  double error = 0;        // one standard deviation
  double intercept = 0;    // log10 of the profile at radius 1
  std::int32_t rings = 0;  // rings the fit used
};

// Weighted least squares of log10(value) on log10(radius) over the rings
// with rmin <= radius <= rmax, value > 0 and a finite error > 0, each
// weighted by 1 / (error / (value ln 10))^2, the propagated error of its
// log. The slope's error is the formal one, scaled up by
// sqrt(chi^2 / (rings - 2)) when the points scatter more than their errors
// say. rings < 2 (or all at one radius) leaves slope and error NaN.
// radii, values and errors have one size.
SlopeFit FitLogLogSlope(std::span<const double> radii, std::span<const double> values,
                        std::span<const double> errors, double rmin, double rmax);
