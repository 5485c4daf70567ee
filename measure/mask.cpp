/*
 * Sets masked samples to NaN in place over the shorter span's length and counts them.
 */
#include "measure/mask.h"

#include <limits>

std::size_t ExcludeMasked(std::span<float> samples, std::span<const std::uint8_t> excluded) {
  std::size_t count = 0;
  const std::size_t n = samples.size() < excluded.size() ? samples.size() : excluded.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (excluded[i] == 0) continue;
    samples[i] = std::numeric_limits<float>::quiet_NaN();
    ++count;
  }
  return count;
}
