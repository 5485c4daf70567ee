// The radial profile drawn as a log-log plot with cairo: ring median against
// radius in pixels (and in arcsec on the top axis when the frame's pixel
// scale is known), in the frame's unit per pixel, with a power law drawn
// over it for comparison: a fitted slope when one was measured, otherwise
// 1/rho (a steady coma's fall) through the profile inside the coma.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/profile_csv.h"

// value = amplitude * rho^slope, drawn over radii [from, to].
struct PowerLawLine {
  double slope = -1;
  double amplitude = 0;  // the value at rho = 1
  double from = 1;
  double to = 1;
  std::string label;  // for the legend
};

// What the plot shows besides the rings.
struct ProfilePlot {
  std::string title;
  std::string unit;             // BUNIT; empty when the frame has none
  double arcsec_per_pixel = 0;  // > 0 adds the top axis in arcsec
  // Per-ring errors of the median (errors[r - 1]), drawn as bars when given.
  std::vector<double> errors;
  // The fitted power law; when absent, the 1/rho line through the coma.
  std::optional<PowerLawLine> fitted;
};

// rings[r - 1] is ring r. Rings without members, or whose median is not a
// positive finite number, cannot be shown on a log axis: they are left out,
// and the plot says how many. Returns the PNG's bytes; throws DataError.
std::vector<unsigned char> EncodeProfilePlot(const std::vector<ProfileRing>& rings,
                                             const ProfilePlot& plot);

// The 1/rho line through the profile inside the coma. The outer tenth of
// the rings (at least 3) gives the level the coma sinks into (the sky, or
// the coma's own edge) and its scatter; the coma ends before the first ring,
// counting out from ring 2, that is not above that level by three times the
// scatter and by half the level (a coma fainter than half the sky is lost
// in it). The line runs over rings 2 to that end and passes through the
// ring in the middle of that range on the log axis. Empty when the coma
// ends before ring 4.
std::optional<PowerLawLine> ComaReferenceLine(const std::vector<ProfileRing>& rings);
