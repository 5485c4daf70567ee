/*
 * Applies the residual and ratio sample rules over whole frames; out's size sets the count, so
 * inputs must be at least that long.
 */
#include "imaging/frame_arithmetic.h"

void Residual(const std::vector<float>& source, const std::vector<float>& model,
              std::vector<float>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ResidualSample(source[i], model[i]);
}

void Ratio(const std::vector<float>& source, const std::vector<float>& model,
           std::vector<float>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = RatioSample(source[i], model[i]);
}
