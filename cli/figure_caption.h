// What the figures write about a frame, read from its header and its
// celestial WCS.
#pragma once

#include <string>

#include "fits/fits_image.h"
#include "report/figure_style.h"

// The file name (without its folder), OBJECT, DATE-OBS (or DATE_OBS), BUNIT, and north,
// east and the pixel scale at (x, y) (0-based) when the header has a
// celestial WCS.
FrameCaption CaptionOf(const InputImage& input, const std::string& path, double x, double y);
