// Aperture photometry with the exact overlap of each pixel with the circle:
// a pixel counts with the fraction of its square that lies inside, so the
// flux of a smooth coma does not jump as the radius crosses pixel centres.
#pragma once

#include <cstddef>

#include "enhance/frame_view.h"

// The area of the square [x0, x1] x [y0, y1] inside the circle of radius r
// about the origin (x0 <= x1, y0 <= y1, r >= 0).
double CircleRectangleOverlap(double x0, double x1, double y0, double y1, double r);

struct ApertureSum {
  double flux = 0;       // sum of overlap x sample over the finite samples
  double area = 0;       // pixels' overlap that the flux covers
  double area_lost = 0;  // overlap on NaN (blank or masked) pixels, not in flux
};

// The circle of radius r about centre (pixel centres at integers, pixel
// (x, y) covering [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5]); the part off the
// frame counts nowhere. r >= 0.
ApertureSum SumInAperture(FrameView frame, ComaCentre centre, double r);

// The flux's error from the sky alone: each of the `area` pixels adds the
// sky's scatter, and the sky level subtracted from all of them is itself
// uncertain by scatter / sqrt(skySamples):
//   err^2 = area sigma^2 + area^2 sigma^2 / skySamples.
// NaN when the scatter was not measured (skySamples == 0).
double FluxErrorFromSky(double area, double skySigma, std::size_t skySamples);
