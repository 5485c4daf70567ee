// What a model run measures: the model (the plug-in's unless a measurement
// option changes its profile), the rings with their scatter and errors when
// a reader of the profile needs them, and the profile's log-log slope.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/coma_core.h"
#include "imaging/disc_residuals.h"
#include "imaging/image.h"
#include "measure/profile_model.h"
#include "measure/slope_fit.h"
#include "report/profile_csv.h"

struct ModelMeasurement {
  // Entry k is the model's value at distance k from the centre, entries
  // 0 .. R + 1 valid; the model is painted from it as it is needed.
  std::unique_ptr<SampleArray> profile;
  std::vector<ProfileRing> rings;  // ring r at r - 1
  std::optional<SlopeFit> slope;   // with --slope
  std::int32_t interpolated = 0;   // empty rings given their neighbours' profile
};

// Measures the model's profile of `image` about (cx, cy). Without options
// that change the profile it is the engine's own call, so the model and the
// ring values are the plug-in's to the bit; `ring_errors` adds each ring's
// scatter and error (a second pass over the rings). The engine's own call
// runs on every core of the current thread arena; `full_rings` measures rings
// of 40,000 members or more whole instead of leaving them at 0. Throws
// UsageError for a radius the profile cannot hold. `lent` is memory the
// caller needs only afterwards: where it is large enough, the rings are
// gathered in it rather than in fresh memory, and its content is left
// undefined.
ModelMeasurement MeasureModel(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                              std::int32_t radius, const ProfileRequest& request, bool ring_errors,
                              bool full_rings = false, std::span<float> lent = {});

// The values of the model's disc by distance from its centre along each
// axis, for the part of the disc in the frame: every pixel (cx +- m, cy +- dy)
// takes the same value, so the frame's rows are copied from these rather
// than painted again (each image is made twice: once for its data sum, once
// as it is written). Row dy holds m = near_x .. its last column at
// values[start[dy - near_y]] on.
struct DiscValues {
  DiscGeometry disc;  // the frame, the centre and the radius
  float peak = 0.0f;  // the centre pixel's value
  std::int64_t near_x = 0;
  std::int64_t near_y = 0;
  std::vector<std::size_t> start;  // one more than the rows
  FrameSamples values;
};

// The rows of the disc in `disc`'s frame, with room for their values, which
// are left unset; `peak` is the centre pixel's value. Until they are painted
// the room may be lent to MeasureModel.
DiscValues DiscValuesRoom(const DiscGeometry& disc, float peak);

// Paints the engine's values into the disc's rows, on every core.
void PaintDiscValues(const SampleArray& profile, DiscValues& values);

// Rows [first, first + rows) of the model into band (rows x width samples):
// the disc's values, the peak at the centre pixel, 0 elsewhere.
void PaintModelRows(const DiscValues& values, std::int32_t first, std::int32_t rows, float* band);

// The whole model, its bands made on every core of the current arena.
FrameSamples PaintModel(const DiscValues& values);

// "slope -1.52 +- 0.01 over 5..100 px (96 rings)", or why there is none.
std::string SlopeDescription(const SlopeFit& fit, std::pair<double, double> range);

// The profile's value column's name and the CSV's notes for the request.
std::string ProfileValueColumn(const ProfileRequest& request);
