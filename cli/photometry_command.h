// comamodel photometry and the sequence's photometry table: the
// sky-subtracted flux of the coma in circular apertures around its centre,
// with its error from the sky, its magnitude and Afρ.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "measure/afrho.h"
#include "measure/sky.h"
#include "report/photometry_csv.h"

// The apertures' rows on `image` (masked and sky-subtracted already) about
// `centre`: radii in pixels, or in arcsec through `scale_arcsec` (arcsec per
// pixel, empty without a celestial WCS); errors from `sky`'s scatter;
// magnitudes from `zeropoint`; Afρ where the request gives the distances
// and the Sun's magnitude.
std::vector<PhotometryRow> MeasureApertures(const FloatImage& image, ComaCentre centre,
                                            const PhotometryRequest& request,
                                            std::optional<double> scale_arcsec,
                                            const std::optional<SkyModel>& sky,
                                            std::optional<double> zeropoint);

// The zeropoint: --zeropoint, else a MAGZP card of the frame; empty for
// neither.
std::optional<double> FrameZeropoint(const PhotometryRequest& request, const std::string& header);

// The frame's rows, and what they rest on as "# " note lines. Throws
// DataError for --arcsec on a frame without a celestial WCS.
struct FramePhotometry {
  std::vector<PhotometryRow> rows;
  std::vector<std::string> notes;
};
FramePhotometry PhotometryOfFrame(const InputImage& input, ComaCentre centre,
                                  const PhotometryRequest& request,
                                  const std::optional<SkyModel>& sky, const std::string& name);
