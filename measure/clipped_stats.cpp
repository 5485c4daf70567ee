/*
 * Computes medians, a MAD-based scatter and iterative sigma-clipped statistics of double samples.
 * MedianInPlace is the shared step and reorders its input. RobustScatter therefore works on a
 * copy, while SigmaClippedStats reorders and shrinks the vector it owns.
 */
#include "measure/clipped_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

double MedianInPlace(std::span<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t mid = values.size() / 2;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(mid);
  // nth_element places the upper middle value at `middle` with nothing greater before it, so for
  // an even count the lower middle is the largest of the first half. Example: {4, 1, 3, 2} puts 3
  // at index 2, the largest before it is 2, and the result is 2.5.
  std::nth_element(values.begin(), middle, values.end());
  const double upper = *middle;
  if (values.size() % 2 != 0) return upper;
  const double lower = *std::max_element(values.begin(), middle);
  return (lower + upper) / 2;
}

double RobustScatter(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> work(values.begin(), values.end());
  const double median = MedianInPlace(work);
  // Overwriting the copy is fine once the median is known; the second median of the absolute
  // deviations is the MAD.
  for (double& v : work) v = std::abs(v - median);
  // 1 / Phi^-1(3/4): the MAD of a Gaussian times this is its sigma.
  return 1.482602218505602 * MedianInPlace(work);
}

namespace {

double Mean(std::span<const double> values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Deviations from the mean in a second pass: no cancellation in a sum of
// squares for a sky far brighter than its noise.
double PopulationStddev(std::span<const double> values, double mean) {
  double squares = 0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size()));
}

}  // namespace

ClippedStats SigmaClippedStats(std::vector<double> values, double sigma, int passes) {
  if (values.empty()) return {};
  for (int pass = 0; pass < passes; ++pass) {
    const double centre = MedianInPlace(values);
    // The cut is centred on the median, but its width comes from the standard deviation about the
    // mean of the samples kept so far.
    const double spread = sigma * PopulationStddev(values, Mean(values));
    const double lo = centre - spread;
    const double hi = centre + spread;
    const auto end = std::remove_if(values.begin(), values.end(),
                                    [lo, hi](double v) { return !(v >= lo && v <= hi); });
    // A pass that removes nothing ends the loop, since every later pass would see the same set.
    if (end == values.end()) break;
    values.erase(end, values.end());
    // A set clipped to nothing gives the all-zero result with kept 0, as an empty input does.
    if (values.empty()) return {};
  }
  ClippedStats stats;
  stats.kept = values.size();
  stats.mean = Mean(values);
  stats.stddev = PopulationStddev(values, stats.mean);
  // The median is taken last because it reorders values; the mean and deviation do not depend on
  // order.
  stats.median = MedianInPlace(values);
  return stats;
}
