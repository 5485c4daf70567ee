/*
 * Fits a weighted straight line to log10(value) against log10(radius). Rings outside [rmin, rmax],
 * or with a non-positive or non-finite value or error, are dropped. Each kept ring is weighted by
 * the inverse square of its error carried into log10. The slope's error is widened when the
 * residual chi-square per degree of freedom exceeds one.
 */
#include "measure/slope_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

SlopeFit FitLogLogSlope(std::span<const double> radii, std::span<const double> values,
                        std::span<const double> errors, double rmin, double rmax) {
  struct Point {
    double x, y, w;
  };
  std::vector<Point> points;
  // Entries past the shortest of the three spans are ignored.
  const std::size_t n = std::min({radii.size(), values.size(), errors.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const double r = radii[i];
    const double v = values[i];
    const double e = errors[i];
    // The test is written as a negated conjunction, so a NaN radius, value or error also fails it
    // and is skipped.
    if (!(r >= rmin && r <= rmax && r > 0 && v > 0 && std::isfinite(v) && e > 0 &&
          std::isfinite(e))) {
      continue;
    }
    // d log10(v) = dv / (v ln 10): a value 100 with error 10 gives logError ≈ 0.0434 and weight ≈
    // 530.
    const double logError = e / (v * std::numbers::ln10);
    points.push_back({std::log10(r), std::log10(v), 1.0 / (logError * logError)});
  }
  SlopeFit fit;
  fit.rings = static_cast<std::int32_t>(points.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  fit.slope = fit.error = fit.intercept = nan;
  if (points.size() < 2) return fit;
  // Sums about the weighted mean of x: no cancellation.
  double sw = 0, swx = 0, swy = 0;
  for (const Point& p : points) {
    sw += p.w;
    swx += p.w * p.x;
    swy += p.w * p.y;
  }
  const double mx = swx / sw;
  const double my = swy / sw;
  double sxx = 0, sxy = 0;
  for (const Point& p : points) {
    sxx += p.w * (p.x - mx) * (p.x - mx);
    sxy += p.w * (p.x - mx) * (p.y - my);
  }
  // With all kept radii equal, sxx is 0; slope and error stay NaN, while rings still counts the
  // points.
  if (!(sxx > 0)) return fit;
  fit.slope = sxy / sxx;
  fit.intercept = my - fit.slope * mx;
  double chi2 = 0;
  for (const Point& p : points) {
    const double d = p.y - (fit.intercept + fit.slope * p.x);
    chi2 += p.w * d * d;
  }
  double scale = 1;
  // With exactly two points there is no degree of freedom, so the formal error stands. The scale
  // never drops below 1, so a fit better than its errors never shrinks the error.
  if (points.size() > 2) scale = std::max(1.0, chi2 / static_cast<double>(points.size() - 2));
  fit.error = std::sqrt(scale / sxx);
  return fit;
}
