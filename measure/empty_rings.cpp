/*
 * Fills rings with no members in one upward scan. It finds each run of empty rings and fills it
 * from the measured rings that bound it: by linear interpolation between two neighbours, or by
 * copying the one neighbour at an end.
 */
#include "measure/empty_rings.h"

#include <cstddef>

std::int32_t InterpolateEmptyRings(std::span<float> values, std::span<const std::int32_t> members) {
  // Uses the shorter span's length, so spans of different sizes are never read past their end.
  const std::size_t n = values.size() < members.size() ? values.size() : members.size();
  // The last measured ring below i, as the scan goes up.
  std::ptrdiff_t below = -1;
  std::int32_t filled = 0;
  std::size_t i = 0;
  while (i < n) {
    if (members[i] > 0) {
      below = static_cast<std::ptrdiff_t>(i);
      ++i;
      continue;
    }
    // A run of empty rings [i, j).
    std::size_t j = i;
    while (j < n && members[j] == 0) ++j;
    const bool hasAbove = j < n;
    // With no measured ring on either side the run covers every ring, so nothing has members,
    // nothing is filled and 0 is returned.
    if (below < 0 && !hasAbove) return 0;
    for (std::size_t k = i; k < j; ++k) {
      double v = 0;
      if (below < 0) {
        v = values[j];
      } else if (!hasAbove) {
        v = values[static_cast<std::size_t>(below)];
      } else {
        const auto lo = static_cast<std::size_t>(below);
        // The weight is the index distance from the ring below. Example: below = 2, j = 5 and k =
        // 3 give w = 1/3.
        const double w = static_cast<double>(k - lo) / static_cast<double>(j - lo);
        v = (1.0 - w) * static_cast<double>(values[lo]) + w * static_cast<double>(values[j]);
      }
      values[k] = static_cast<float>(v);
      ++filled;
    }
    i = j;
  }
  return filled;
}
