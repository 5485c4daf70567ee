// comamodel photometry: the sky-subtracted flux of the coma in circular
// apertures around its centre, with its error from the sky, its magnitude
// and Afρ, written as CSV and summarised.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "measure/sky.h"
#include "measure_options.h"
#include "report/photometry_csv.h"

struct PhotometryOptions {
  std::string input;
  std::optional<std::string> center, center_sky, refine;
  std::optional<std::string> sky, sky_annulus;
  bool sky_plane = false;
  std::optional<std::string> mask;
  std::string apertures;
  bool arcsec = false;
  std::optional<std::string> zeropoint, rh, delta, sun_mag, filter;
  std::optional<std::string> output, hdu;
  bool force = false;
};

// The apertures' rows on `image` (masked and sky-subtracted already) about
// `centre`: radii in pixels, or in arcsec through `scale_arcsec` (arcsec per
// pixel, empty without a celestial WCS); errors from `sky`'s scatter;
// magnitudes from `zeropoint`; Afρ where the request gives the distances
// and the Sun's magnitude.
std::vector<PhotometryRow> MeasureApertures(const RawImage& image, ComaCentre centre,
                                            const PhotometryRequest& request,
                                            std::optional<double> scale_arcsec,
                                            const std::optional<SkyModel>& sky,
                                            std::optional<double> zeropoint);

// The zeropoint: --zeropoint, else a MAGZP card of the frame; empty for
// neither.
std::optional<double> FrameZeropoint(const PhotometryRequest& request, const std::string& header);

// Checks the options, measures and writes the CSV (when -o is given),
// then prints the summary on `out`; throws ToolError having written
// nothing.
void RunPhotometry(const PhotometryOptions& options, std::ostream& out);
