// A frame made ready for measuring: the mask's pixels blanked and the sky
// taken off, in place, before the profile, the model, the enhancements or
// the apertures see it. And how the sky found is reported: header cards,
// HISTORY, the summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "measure/sky.h"

// The mask file (any BITPIX; a non-zero or NaN sample excludes its pixel)
// as one flag per pixel. Throws DataError when it cannot be read,
// UsageError when its size is not width x height.
std::vector<std::uint8_t> ReadMask(const std::string& path, std::int32_t width,
                                   std::int32_t height);

// Measures the sky of `image` as asked around `centre` and subtracts it;
// empty without a sky option. Masked pixels, blanked before, are not sky
// samples. Throws DataError naming `name` when the annulus holds no sample
// (or, for a plane, too few).
std::optional<SkyModel> SubtractFrameSky(FloatImage& image, const SkyRequest& request,
                                         ComaCentre centre, const std::string& name);

// SKYLEVEL (the sky at the centre), SKYGRADX and SKYGRADY for a plane (per
// pixel), SKYSIGMA when measured.
std::vector<FitsKeyword> SkyKeywords(const SkyModel& sky);

// "sky 101.5 (sigma-clipped median of the annulus 40..60 px, 3120 samples),
// sigma 4.2" and the like, for the summary and HISTORY.
std::string SkyDescription(const SkyModel& sky, const SkyRequest& request);
