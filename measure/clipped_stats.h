// Robust statistics of a set of samples: the median, the median absolute
// deviation as a scatter, and the sigma-clipped mean, median and standard
// deviation that astronomers take from astropy's sigma_clipped_stats.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The median of values (reordered): the middle value, or the mean of the two
// middle values for an even count; NaN for none.
double MedianInPlace(std::span<double> values);

// 1.4826 x the median absolute deviation from the median: the standard
// deviation of Gaussian noise, little moved by stars. NaN for none.
double RobustScatter(std::span<const double> values);

struct ClippedStats {
  double mean = 0;
  double median = 0;
  double stddev = 0;  // population standard deviation of the samples kept
  std::size_t kept = 0;
};

// Defaults of sigma_clipped_stats: 3 sigma, at most 5 passes.
inline constexpr double kSkyClipSigma = 3.0;
inline constexpr int kSkyClipPasses = 5;

// Sigma clipping about the median: each pass keeps the samples within
// sigma x the standard deviation of the median of those kept so far, until
// a pass sets nothing aside or after `passes` passes; the statistics are
// those of the samples kept. values holds finite samples and is reordered;
// all zero (kept 0) for none.
ClippedStats SigmaClippedStats(std::vector<double> values, double sigma = kSkyClipSigma,
                               int passes = kSkyClipPasses);
