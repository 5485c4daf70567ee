#include "measure/aperture_photometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The integral of sqrt(r^2 - x^2) from 0 to x, |x| <= r.
double HalfChordIntegral(double x, double r) {
  const double s = std::sqrt(std::max(r * r - x * x, 0.0));
  return 0.5 * (x * s + r * r * std::asin(std::clamp(x / r, -1.0, 1.0)));
}

}  // namespace

double CircleRectangleOverlap(double x0, double x1, double y0, double y1, double r) {
  if (!(r > 0)) return 0;
  const double a = std::max(x0, -r);
  const double b = std::min(x1, r);
  if (!(a < b)) return 0;
  // Between consecutive breaks the column of the circle inside the square is
  // bounded above by y1 or the circle, below by y0 or the circle: its
  // integral is a rectangle's or a circular segment's in closed form.
  double breaks[6] = {a, b};
  int count = 2;
  for (const double y : {y0, y1}) {
    // A side tangent to the circle (|y| == r) breaks at x = 0: the
    // midpoints must not fall on the point of contact.
    if (std::abs(y) <= r) {
      const double x = std::sqrt(r * r - y * y);
      for (const double edge : {-x, x}) {
        if (edge > a && edge < b) breaks[count++] = edge;
      }
    }
  }
  // At most six breaks: an insertion sort.
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && breaks[j] < breaks[j - 1]; --j) std::swap(breaks[j], breaks[j - 1]);
  }
  double area = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const double u = breaks[i];
    const double v = breaks[i + 1];
    if (!(u < v)) continue;
    const double mid = 0.5 * (u + v);
    const double s = std::sqrt(std::max(r * r - mid * mid, 0.0));
    const bool topIsCircle = s < y1;
    const bool bottomIsCircle = -s > y0;
    const double top = topIsCircle ? s : y1;
    const double bottom = bottomIsCircle ? -s : y0;
    if (!(top > bottom)) continue;
    const double chord = HalfChordIntegral(v, r) - HalfChordIntegral(u, r);
    const double width = v - u;
    area += (topIsCircle ? chord : y1 * width) - (bottomIsCircle ? -chord : y0 * width);
  }
  return area;
}

ApertureSum SumInAperture(FrameView frame, ComaCentre centre, double r) {
  ApertureSum sum;
  if (!frame.Valid() || !(r > 0)) return sum;
  const double r2 = r * r;
  const auto first = [](double v) { return std::floor(v + 0.5); };
  const double ya = std::max(first(centre.y - r), 0.0);
  const double yb = std::min(first(centre.y + r), static_cast<double>(frame.height - 1));
  const double xa = std::max(first(centre.x - r), 0.0);
  const double xb = std::min(first(centre.x + r), static_cast<double>(frame.width - 1));
  for (double y = ya; y <= yb; ++y) {
    const double y0 = y - 0.5 - centre.y;
    const double y1 = y + 0.5 - centre.y;
    const double ny = y0 > 0 ? y0 : (y1 < 0 ? y1 : 0);
    const double fy = std::max(std::abs(y0), std::abs(y1));
    for (double x = xa; x <= xb; ++x) {
      const double x0 = x - 0.5 - centre.x;
      const double x1 = x + 0.5 - centre.x;
      const double nx = x0 > 0 ? x0 : (x1 < 0 ? x1 : 0);
      if (nx * nx + ny * ny >= r2) continue;  // the square's nearest point is outside
      const double fx = std::max(std::abs(x0), std::abs(x1));
      const double overlap =
          fx * fx + fy * fy <= r2 ? 1.0 : CircleRectangleOverlap(x0, x1, y0, y1, r);
      const float v = frame.At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      if (std::isfinite(v)) {
        sum.flux += overlap * static_cast<double>(v);
        sum.area += overlap;
      } else {
        sum.area_lost += overlap;
      }
    }
  }
  return sum;
}

double FluxErrorFromSky(double area, double skySigma, std::size_t skySamples) {
  if (skySamples == 0 || !std::isfinite(skySigma)) return std::numeric_limits<double>::quiet_NaN();
  const double s2 = skySigma * skySigma;
  return std::sqrt(area * s2 + area * area * s2 / static_cast<double>(skySamples));
}
