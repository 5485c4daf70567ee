// The sky under the coma, from an annulus around the centre: one level, the
// sigma-clipped median of the annulus's samples, or a plane fitted to them;
// its scatter is the noise of one sky sample. Subtracted from the frame
// before anything is measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "enhance/frame_view.h"

// sky(x, y) = level + gx (x - x0) + gy (y - y0).
struct SkyModel {
  double level = 0;
  double gx = 0;
  double gy = 0;
  double x0 = 0;
  double y0 = 0;
  double sigma = 0;         // scatter of one sample about the sky; NaN when not measured
  std::size_t samples = 0;  // samples the estimate rests on; 0 for a value given
  double At(double x, double y) const { return level + gx * (x - x0) + gy * (y - y0); }
};

// The annulus: samples whose pixel centre lies at a distance d from the
// centre with inner <= d <= outer, and that are not NaN.
struct SkyAnnulus {
  double inner = 0;
  double outer = 0;
};

// How the sky is taken: not at all (the plug-in's), a given value, the
// sigma-clipped median of an annulus, or a plane fitted to the annulus.
struct SkyRequest {
  enum class Kind { kNone, kValue, kAnnulus, kPlane };
  Kind kind = Kind::kNone;
  double value = 0;
  SkyAnnulus annulus;
};

// A sky of one given level, with no measured scatter.
SkyModel SkyOfValue(double level);

// The sigma-clipped median of the annulus (3 sigma, 5 passes), its
// standard deviation as the scatter. Empty when the annulus holds no sample.
std::optional<SkyModel> SkyFromAnnulus(FrameView frame, ComaCentre centre, SkyAnnulus annulus);

// A plane fitted by least squares to the annulus's samples, refitted to the
// samples within 3 standard deviations of the last plane until none more is
// set aside (at most 5 passes); the scatter is the standard deviation of the
// samples kept about the plane. A tilted sky would make a one-level clip cut
// the annulus's low and high sides: the clip is taken about the plane.
// Empty with fewer than three samples or samples on one line.
std::optional<SkyModel> SkyPlaneFromAnnulus(FrameView frame, ComaCentre centre, SkyAnnulus annulus);

// pixels[x + y * width] -= sky(x, y), each rounded once to float; NaN stays.
void SubtractSky(float* pixels, std::int32_t width, std::int32_t height, const SkyModel& sky);
