// The residual (frame - model) and the ratio (frame / model) of the coma
// model, blank (NaN) where the model holds no measurement: outside its disc,
// so that a viewer shows the disc cut out of the frame rather than stitched
// into it, and at the centre pixel, which holds the peak value the user
// chose, not data, unless that value was given on purpose.
#pragma once

#include <cstdint>

struct DiscGeometry {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  std::int32_t radius = 0;
  bool blank_centre = true;
};

// True for a pixel the model paints from the profile: t < R with t the
// exact squared distance's square root rounded once to float, as the engine
// decides it.
bool InsideModelDisc(std::int64_t dx, std::int64_t dy, std::int32_t radius);

// out[i] = source[i] - model[i] inside the disc, NaN elsewhere.
void DiscResidual(const float* source, const float* model, const DiscGeometry& disc, float* out);

// out[i] = source[i] / model[i] inside the disc where the model is not 0,
// NaN elsewhere.
void DiscRatio(const float* source, const float* model, const DiscGeometry& disc, float* out);

// The same for rows [first, first + rows) of the frame, written to out
// (rows x width samples), so that an output can be made band by band as it
// is written. source and model are those rows of the frame and of the model
// (rows x width samples each); out may be model.
void DiscResidualRows(const float* source, const float* model, const DiscGeometry& disc,
                      std::int32_t first, std::int32_t rows, float* out);
void DiscRatioRows(const float* source, const float* model, const DiscGeometry& disc,
                   std::int32_t first, std::int32_t rows, float* out);
