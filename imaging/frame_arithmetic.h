// A frame against its coma model, sample by sample: what is left when the
// model is taken away, and the frame as a multiple of the model. The model
// run, the azimuthal enhancement and the preview all use these.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

// source - model.
inline float ResidualSample(float source, float model) { return source - model; }

// source / model; NaN where the model is 0 (outside the disc), where a ratio
// means nothing.
inline float RatioSample(float source, float model) {
  // Divided first and the quotient then chosen, not divided only where the
  // model is not 0: a loop of this has no branch and can use vector code.
  const float quotient = source / model;
  return model == 0.0f ? std::numeric_limits<float>::quiet_NaN() : quotient;
}

// The same over whole frames of one size; `out` may be neither input.
void Residual(const std::vector<float>& source, const std::vector<float>& model,
              std::vector<float>& out);
void Ratio(const std::vector<float>& source, const std::vector<float>& model,
           std::vector<float>& out);
