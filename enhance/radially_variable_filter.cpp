#include "enhance/radially_variable_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "enhance/row_bands.h"
#include "imaging/huge_pages.h"

namespace {

bool KernelValid(RvsfKernel kernel) {
  return std::isfinite(kernel.a) && std::isfinite(kernel.b) && std::isfinite(kernel.n) &&
         kernel.b >= 0 && kernel.n >= 0;
}

// The half side for a kernel size s: floor(s / 2), clamped.
std::int32_t HalfSideOfSize(double size, std::int32_t max_half_side) {
  const double half = std::floor(size / 2);
  if (!(half > 0)) return 0;
  if (half >= static_cast<double>(max_half_side)) return max_half_side;
  return static_cast<std::int32_t>(half);
}

// Squared distances at which the half side reaches 1, 2, ... max: entry k - 1
// is the smallest rho^2 with half side >= k (B * rho^N >= 2k - A). Empty for
// a kernel that does not grow. Comparing rho^2 with them needs no power or
// square root per pixel.
std::vector<double> HalfSideThresholds(RvsfKernel kernel, std::int32_t max_half_side) {
  std::vector<double> thresholds;
  if (kernel.b == 0 || kernel.n == 0) return thresholds;
  thresholds.resize(static_cast<std::size_t>(max_half_side));
  for (std::int32_t k = 1; k <= max_half_side; ++k) {
    const double need = 2.0 * k - kernel.a;
    thresholds[static_cast<std::size_t>(k - 1)] =
        need <= 0 ? -1.0 : std::pow(need / kernel.b, 2.0 / kernel.n);
  }
  return thresholds;
}

// Box sums that are exact. A summed-area table in floating point carries the
// rounding error of everything summed before a box's corners, so one huge
// pixel anywhere above or left of a box would swamp its mean. Integers add and
// subtract exactly instead: a finite float is m * 2^e with an integer
// |m| < 2^24 and e in [-149, 104], so the pixels whose e lies in a band of
// kBandWidth exponents are summed as 128-bit integers in units of 2^base, the
// band's lowest e. A box's sum in each band is then exact, and one that holds
// no pixel of a band gets exactly 0 from it. Most frames need one band; the
// whole float range needs four.
constexpr int kLowestExponent = -149;
constexpr int kExponents = 254;  // e from -149 to 104
// |m| * 2^(kBandWidth - 1) < 2^87, and a frame has fewer than 2^32 pixels, so
// every sum stays below 2^119.
constexpr int kBandWidth = 64;

using Wide = unsigned __int128;  // two's complement; wraps like the true sums

// v = mantissa * 2^(exponent index + kLowestExponent), for a finite v.
struct Decomposed {
  std::int32_t mantissa;
  int exponent_index;
};

Decomposed Decompose(float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const auto biased = static_cast<int>((bits >> 23) & 0xffu);
  auto magnitude = static_cast<std::int32_t>(bits & 0x7fffffu);
  // A subnormal has no hidden bit and the same scale as the smallest normal.
  if (biased != 0) magnitude |= 0x800000;
  const int index = biased == 0 ? 0 : biased - 1;
  return {(bits >> 31) != 0 ? -magnitude : magnitude, index};
}

// A summed-area table of one band: entry (x + 1, y + 1) holds the band's sum
// over columns 0..x, rows 0..y, with a zero first row and column. Int is
// std::uint64_t when the band's whole absolute sum stays below 2^63 (most
// frames: half the memory and the fast conversion), Wide otherwise, both
// unsigned so that the differences wrap as the true sums do; no entry and no
// box sum passes the bound.
template <class Int>
struct BandTable {
  std::vector<Int> sums;
  double unit = 0;  // 2^base

  double Box(std::size_t stride, std::size_t x0, std::size_t y0, std::size_t x1,
             std::size_t y1) const {
    const Int box = sums[y1 * stride + x1] - sums[y0 * stride + x1] - sums[y1 * stride + x0] +
                    sums[y0 * stride + x0];
    if constexpr (std::is_same_v<Int, Wide>) {
      return static_cast<double>(static_cast<__int128>(box)) * unit;
    } else {
      return static_cast<double>(static_cast<std::int64_t>(box)) * unit;
    }
  }
};

struct SummedArea {
  std::size_t stride = 0;
  std::vector<BandTable<std::uint64_t>> narrow;
  std::vector<BandTable<Wide>> wide;
  std::vector<std::uint32_t> counts;  // of finite pixels; empty when every pixel is finite

  double Sum(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) const {
    double total = 0;
    for (const auto& band : narrow) total += band.Box(stride, x0, y0, x1, y1);
    for (const auto& band : wide) total += band.Box(stride, x0, y0, x1, y1);
    return total;
  }
  // Unsigned arithmetic wraps, and the true count is below 2^32.
  std::uint32_t Count(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) const {
    return counts[y1 * stride + x1] - counts[y0 * stride + x1] - counts[y1 * stride + x0] +
           counts[y0 * stride + x0];
  }
};

// Fills a band's table with what `part` makes of each pixel (0 for a pixel
// outside the band).
template <class Int, class Part>
void FillBand(FrameView frame, std::size_t stride, std::vector<Int>& sums, const Part& part) {
  const auto width = static_cast<std::size_t>(frame.width);
  const auto height = static_cast<std::size_t>(frame.height);
  for (std::size_t y = 0; y < height; ++y) {
    const float* line = frame.pixels + y * width;
    const std::size_t above = y * stride;
    const std::size_t here = above + stride;
    Int row_sum = 0;
    for (std::size_t x = 0; x < width; ++x) {
      row_sum += part(line[x]);
      sums[here + x + 1] = sums[above + x + 1] + row_sum;
    }
  }
}

SummedArea BuildSummedArea(FrameView frame) {
  SummedArea table;
  const auto width = static_cast<std::size_t>(frame.width);
  const auto height = static_cast<std::size_t>(frame.height);
  table.stride = width + 1;
  // Which exponents occur decides the bands, and the absolute sum of the
  // mantissas at each (below 2^56: fewer than 2^32 pixels of |m| < 2^24) the
  // width of each band's table. Infinite pixels are left out of the means
  // like NaN ones; zeros add nothing to any band.
  bool any_nan = false;
  std::array<std::uint64_t, kExponents> magnitude{};
  std::array<bool, kExponents> present{};
  for (std::size_t i = 0; i < frame.Count(); ++i) {
    const float v = frame.pixels[i];
    if (!std::isfinite(v)) {
      any_nan = true;
    } else if (v != 0) {
      const Decomposed d = Decompose(v);
      const auto e = static_cast<std::size_t>(d.exponent_index);
      present[e] = true;
      magnitude[e] += static_cast<std::uint64_t>(d.mantissa < 0 ? -d.mantissa : d.mantissa);
    }
  }
  // Bands from the lowest exponent present up, each starting at the next
  // exponent present above the previous one.
  struct Band {
    int base;
    Wide total;  // absolute sum in units of 2^base, below 2^119
  };
  std::array<int, kExponents> band_of{};
  std::vector<Band> bands;
  for (int e = 0; e < kExponents; ++e) {
    const auto index = static_cast<std::size_t>(e);
    if (!present[index]) continue;
    if (bands.empty() || e - bands.back().base >= kBandWidth) bands.push_back({e, 0});
    band_of[index] = static_cast<int>(bands.size()) - 1;
    bands.back().total += static_cast<Wide>(magnitude[index]) << (e - bands.back().base);
  }
  const std::size_t entries = table.stride * (height + 1);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const int base = bands[b].base;
    const double unit = std::ldexp(1.0, base + kLowestExponent);
    const bool fits_narrow = bands[b].total < (Wide{1} << 63);
    if (bands.size() == 1 && fits_narrow) {
      // Every nonzero pixel is in the band, and v / 2^base is an integer
      // below 2^63 that a double holds exactly.
      const double scale = std::ldexp(1.0, -(base + kLowestExponent));
      table.narrow.push_back({LargeVector<std::uint64_t>(entries), unit});
      FillBand(frame, table.stride, table.narrow.back().sums, [scale](float v) {
        const auto part =
            std::isfinite(v) ? static_cast<std::int64_t>(static_cast<double>(v) * scale) : 0;
        return static_cast<std::uint64_t>(part);
      });
      continue;
    }
    const auto part = [&band_of, b, base](float v) -> Wide {
      if (!std::isfinite(v) || v == 0) return 0;
      const Decomposed d = Decompose(v);
      if (band_of[static_cast<std::size_t>(d.exponent_index)] != static_cast<int>(b)) return 0;
      return static_cast<Wide>(static_cast<__int128>(d.mantissa)) << (d.exponent_index - base);
    };
    if (fits_narrow) {
      table.narrow.push_back({LargeVector<std::uint64_t>(entries), unit});
      FillBand(frame, table.stride, table.narrow.back().sums,
               [&part](float v) { return static_cast<std::uint64_t>(part(v)); });
    } else {
      table.wide.push_back({LargeVector<Wide>(entries), unit});
      FillBand(frame, table.stride, table.wide.back().sums, part);
    }
  }
  if (any_nan) {
    table.counts = LargeVector<std::uint32_t>(entries);
    for (std::size_t y = 0; y < height; ++y) {
      const float* line = frame.pixels + y * width;
      const std::size_t above = y * table.stride;
      const std::size_t here = above + table.stride;
      std::uint32_t row_count = 0;
      for (std::size_t x = 0; x < width; ++x) {
        row_count += std::isfinite(line[x]) ? 1u : 0u;
        table.counts[here + x + 1] = table.counts[above + x + 1] + row_count;
      }
    }
  }
  return table;
}

}  // namespace

std::int32_t RvsfHalfSide(RvsfKernel kernel, double rho, std::int32_t max_half_side) {
  return HalfSideOfSize(kernel.a + kernel.b * std::pow(rho, kernel.n), max_half_side);
}

bool RadiallyVariableFilter(FrameView frame, ComaCentre centre, RvsfKernel kernel, float* out) {
  if (!frame.Valid() || out == nullptr || !KernelValid(kernel)) return false;
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return false;
  if (frame.Count() >= (std::size_t{1} << 32)) return false;
  const std::int32_t max_half = std::max(frame.width, frame.height) - 1;
  const std::vector<double> thresholds = HalfSideThresholds(kernel, max_half);
  // A kernel that does not grow has one size everywhere (rho^0 is 1).
  const std::int32_t fixed_half =
      HalfSideOfSize(kernel.a + (kernel.n == 0 ? kernel.b : 0.0), max_half);
  const SummedArea table = BuildSummedArea(frame);
  const bool any_nan = !table.counts.empty();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  ForEachRowBand(frame.height, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first; y < end; ++y) {
      const double dy = static_cast<double>(y) - centre.y;
      float* target = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width);
      // The half side moves by few steps between neighbours, so it is tracked
      // from the previous pixel instead of searched for.
      std::int32_t half = thresholds.empty() ? fixed_half : 0;
      for (std::int32_t x = 0; x < frame.width; ++x) {
        if (!thresholds.empty()) {
          const double dx = static_cast<double>(x) - centre.x;
          const double rho2 = dx * dx + dy * dy;
          while (half < max_half && thresholds[static_cast<std::size_t>(half)] <= rho2) ++half;
          while (half > 0 && thresholds[static_cast<std::size_t>(half - 1)] > rho2) --half;
        }
        // In 64 bits: x + half may pass the int32 range on a very wide frame.
        const std::int64_t reach = half;
        const auto x0 = static_cast<std::size_t>(std::max<std::int64_t>(x - reach, 0));
        const auto y0 = static_cast<std::size_t>(std::max<std::int64_t>(y - reach, 0));
        const auto x1 =
            static_cast<std::size_t>(std::min<std::int64_t>(x + reach, frame.width - 1)) + 1;
        const auto y1 =
            static_cast<std::size_t>(std::min<std::int64_t>(y + reach, frame.height - 1)) + 1;
        const double sum = table.Sum(x0, y0, x1, y1);
        const double count = any_nan ? static_cast<double>(table.Count(x0, y0, x1, y1))
                                     : static_cast<double>((x1 - x0) * (y1 - y0));
        const double value = frame.At(x, y);
        const double mean = sum / count;  // NaN for an empty box
        // ln(B / mean) rather than ln B - ln mean: the same value without the
        // cancellation of two nearly equal logarithms.
        target[x] = value > 0 && mean > 0 ? static_cast<float>(std::log(value / mean)) : nan;
      }
    }
  });
  return true;
}
