// Ring median sampling: the members of ring r are the in-image positions whose
// distance from the centre rounds to r, i.e. r(r-1) < dx^2 + dy^2 <= r(r+1).
// They are gathered row by row, rows ascending and columns ascending within a
// row, and their median (or another statistic of them) is returned. The
// profile of rings 1 .. R is measured here too, on one thread or several.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/coma_core.h"
#include "engine/exact_sqrt.h"

namespace {

constexpr std::int32_t kLastIndex = static_cast<std::int32_t>(SampleArray{}.size()) - 1;

bool Readable(const SourceImage& source) {
  return source.samples != nullptr && source.width > 0 && source.height > 0;
}

// The sample at p as a float of this machine. A big-endian word is loaded as
// an integer, so that no floating-point load can change its bits (an x87
// load quietens a signalling NaN).
template <SampleOrder kOrder>
inline float Load(const float* p) {
  if constexpr (kOrder == SampleOrder::kNative) {
    return *p;
  } else {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return std::bit_cast<float>(__builtin_bswap32(word));
  }
}

// Calls f with the frame's order as a compile-time constant, so that the
// loops over samples are made once for each order.
template <class F>
decltype(auto) WithOrder(const SourceImage& source, F&& f) {
  if (source.order == SampleOrder::kBigEndian) {
    return f(std::integral_constant<SampleOrder, SampleOrder::kBigEndian>{});
  }
  return f(std::integral_constant<SampleOrder, SampleOrder::kNative>{});
}

// The mean of two samples: sum formed in double, halved, rounded once.
float MeanOfPair(float a, float b) {
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

// The smallest and largest |d| of the positions 0 .. size-1 from the
// centre coordinate c, the first 0 when c lies among them.
struct Reach {
  std::int64_t nearest;
  std::int64_t farthest;
};
Reach ReachOf(std::int64_t c, std::int64_t size) {
  const std::int64_t last = size - 1;
  const std::int64_t nearest = c < 0 ? -c : (c > last ? c - last : 0);
  return {nearest, std::max(c < 0 ? -c : c, c < last ? last - c : c - last)};
}

// The reach of the rows of an annulus inner < dx^2 + dy^2 <= outer, followed
// from row to row: a is the largest |dx| within outer, b the largest within
// inner (-1: none), so a row's members are inner's b + 1 .. outer's a on each
// side of the centre column. Each step costs O(1) as dy moves by one.
struct RowReach {
  std::int64_t outer, inner;
  std::int64_t a = -1;
  std::int64_t b = -1;

  void To(std::int64_t dy2, bool first) {
    a = first ? FloorSqrt(outer - dy2) : AdjustFloorSqrt(a, outer - dy2);
    b = first ? FloorSqrt(inner - dy2) : AdjustFloorSqrt(b, inner - dy2);
  }
};

// Calls take(first, count) for each run of consecutive ring positions in one
// row, in gathering order: rows ascending, and within a row the columns
// ascending. Stops when take returns false. All coordinates are 64-bit, so any
// int32 centre and radius are safe.
//
// Only rows that can reach the frame are visited: a row at dy holds members
// only if some frame column lies between the ring's inner and outer bound,
// i.e. inner - farX^2 < dy^2 <= outer - nearX^2. Those rows form one band
// through the centre row or two bands either side of it, clipped to the
// frame's rows; a ring beyond the frame's farthest corner visits none.
template <class Take>
void ForEachRingRun(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                    Take take) {
  if (r < 0 || !Readable(source)) return;
  const std::int64_t x0 = cx;
  const std::int64_t y0 = cy;
  const std::int64_t rr = r;
  const std::int64_t width = source.width;
  const std::int64_t height = source.height;
  const std::int64_t outer = rr * (rr + 1);
  // Ring 0 is the centre alone: its distance rounds to 0 with no lower bound.
  const std::int64_t inner = r == 0 ? -1 : rr * (rr - 1);

  const Reach columns = ReachOf(x0, width);
  if (columns.nearest > rr) return;  // every member has |dx| <= r
  // Inner bounds are below r, so a reach of r or more is as good as r; the
  // clamp keeps the square in range.
  const std::int64_t farX = std::min(columns.farthest, rr);
  const std::int64_t lastDy = FloorSqrt(outer - columns.nearest * columns.nearest);
  const std::int64_t belowFirst = inner - farX * farX;
  const std::int64_t firstDy = belowFirst < 0 ? 0 : FloorSqrt(belowFirst) + 1;
  if (firstDy > lastDy) return;
  const std::int64_t bands[2][2] = {{y0 - lastDy, firstDy == 0 ? y0 + lastDy : y0 - firstDy},
                                    {y0 + firstDy, y0 + lastDy}};
  const int bandCount = firstDy == 0 ? 1 : 2;

  for (int band = 0; band < bandCount; ++band) {
    const std::int64_t firstRow = std::max<std::int64_t>(bands[band][0], 0);
    const std::int64_t lastRow = std::min<std::int64_t>(bands[band][1], height - 1);
    RowReach reach{outer, inner};
    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
      const std::int64_t dy = row - y0;
      reach.To(dy * dy, row == firstRow);
      const std::int64_t a = reach.a;
      const std::int64_t b = reach.b;
      // The rows of a large ring lie far apart in memory; asking for the ends
      // of the row two ahead hides most of the wait for them.
      {
        const std::int64_t ahead = std::min<std::int64_t>(row + 2, lastRow);
        const float* aheadLine =
            source.samples + static_cast<std::size_t>(ahead) * static_cast<std::size_t>(width);
        __builtin_prefetch(aheadLine + std::clamp<std::int64_t>(x0 - a, 0, width - 1));
        __builtin_prefetch(aheadLine + std::clamp<std::int64_t>(x0 + a, 0, width - 1));
      }
      if (a < 0 || b >= a) continue;
      const float* line =
          source.samples + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
      // The row's members are dx in [-a, -b-1] and [b+1, a]; one run when b < 0.
      const std::int64_t runs[2][2] = {{x0 - a, b < 0 ? x0 + a : x0 - b - 1}, {x0 + b + 1, x0 + a}};
      const int runCount = b < 0 ? 1 : 2;
      for (int k = 0; k < runCount; ++k) {
        const std::int64_t c0 = std::max<std::int64_t>(runs[k][0], 0);
        const std::int64_t c1 = std::min<std::int64_t>(runs[k][1], width - 1);
        if (c0 > c1) continue;
        if (!take(line + c0, static_cast<std::size_t>(c1 - c0 + 1))) return;
      }
    }
  }
}

// The order of floats as unsigned integers: non-NaN values compare like
// their keys, -0 just below +0.
inline std::uint32_t OrderKey(float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

inline float FromOrderKey(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key);
}

// Bits of the order key that one radix-selection pass tells apart.
constexpr int kBucketBits = 11;
static_assert(std::tuple_size_v<decltype(EngineWorkspace::bucketCounts)> == std::size_t{1}
                                                                                << kBucketBits);

// Below this size a comparison selection is cheaper than a counting pass.
constexpr std::int32_t kSmallSelection = 384;

// The median of samples[0 .. n-1] (n >= 1, no NaN, not both signed zeros),
// whose smallest and largest values are lo and hi, in linear time: the middle
// value for odd n, the mean of the two middle values for even n. Without
// mixed zeros, equal samples are identical to the bit, so the result only
// depends on which values were gathered, not on their order.
//
// The middle ranks are narrowed by counting the samples per bucket of their
// order keys (the key range split into at most 2048 buckets) and keeping only
// the bucket that holds them, until few samples or one value remain. Middle
// ranks that fall into two buckets are the largest of the one and the
// smallest of the other.
//
// With both signed zeros, -0 counts as below +0: the median of a whole ring
// (which no quicksort reference fixes) is defined that way.
float SelectMedian(float* data, std::int32_t n, float lo, float hi, EngineWorkspace& work) {
  auto& BucketCounts = work.bucketCounts;
  std::int32_t count = n;
  std::int32_t upperRank = n / 2;
  std::int32_t lowerRank = n % 2 == 1 ? upperRank : upperRank - 1;
  std::uint32_t keyMin = OrderKey(lo);
  std::uint32_t keyMax = OrderKey(hi);
  float lower = 0.0f;
  float upper = 0.0f;
  for (;;) {
    if (keyMin == keyMax) {
      lower = upper = FromOrderKey(keyMin);
      break;
    }
    if (count <= kSmallSelection) {
      std::nth_element(data, data + upperRank, data + count);
      upper = data[upperRank];
      lower = lowerRank == upperRank ? upper : *std::max_element(data, data + upperRank);
      break;
    }
    const std::uint32_t span = keyMax - keyMin;
    const int width = static_cast<int>(std::bit_width(span));
    const int shift = width > kBucketBits ? width - kBucketBits : 0;
    const auto buckets = static_cast<std::size_t>(span >> shift) + 1;
    std::fill_n(BucketCounts.begin(), buckets, 0);
    for (std::int32_t i = 0; i < count; ++i) ++BucketCounts[(OrderKey(data[i]) - keyMin) >> shift];

    // The buckets holding the two middle ranks, and how many samples lie below.
    std::size_t lowerBucket = 0;
    std::int32_t below = 0;
    while (below + BucketCounts[lowerBucket] <= lowerRank) below += BucketCounts[lowerBucket++];
    std::size_t upperBucket = lowerBucket;
    std::int32_t belowUpper = below;
    while (belowUpper + BucketCounts[upperBucket] <= upperRank) {
      belowUpper += BucketCounts[upperBucket++];
    }
    if (lowerBucket != upperBucket) {
      // Adjacent ranks in two buckets: the largest sample of the first and
      // the smallest of the second.
      lower = -std::numeric_limits<float>::infinity();
      upper = std::numeric_limits<float>::infinity();
      for (std::int32_t i = 0; i < count; ++i) {
        const float v = data[i];
        const std::size_t bucket = (OrderKey(v) - keyMin) >> shift;
        if (bucket == lowerBucket && v > lower) lower = v;
        if (bucket == upperBucket && v < upper) upper = v;
      }
      break;
    }
    if (shift == 0) {  // one key per bucket: the bucket is the value
      lower = upper = FromOrderKey(keyMin + static_cast<std::uint32_t>(lowerBucket));
      break;
    }
    // Keep only the samples of that bucket, at the front of the buffer; its
    // key range is at most a 1024th of the current one.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const float v = data[i];
      data[kept] = v;
      kept += ((OrderKey(v) - keyMin) >> shift) == lowerBucket ? 1 : 0;
    }
    count = kept;
    lowerRank -= below;
    upperRank -= below;
    const std::uint64_t newMin =
        std::uint64_t{keyMin} + (static_cast<std::uint64_t>(lowerBucket) << shift);
    const std::uint64_t newMax =
        std::uint64_t{keyMin} + (static_cast<std::uint64_t>(lowerBucket + 1) << shift) - 1;
    keyMin = static_cast<std::uint32_t>(newMin);
    keyMax = static_cast<std::uint32_t>(std::min<std::uint64_t>(newMax, keyMax));
  }
  return n % 2 == 1 ? upper : MeanOfPair(lower, upper);
}

// What the gathering learns about the samples besides their number: the
// range, and whether both signed zeros occur.
struct Gathered {
  std::int32_t n = 0;
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  bool positiveZero = false;
  bool negativeZero = false;

  // Stores v at samples[n]; n only advances past a sample that is not NaN, so
  // a blank pixel is overwritten by the next one.
  void Store(float* samples, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    positiveZero |= bits == 0x00000000u;
    negativeZero |= bits == 0x80000000u;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    samples[static_cast<std::size_t>(n)] = v;
    n += std::isnan(v) ? 0 : 1;
  }
};

// Gathers ring r into samples[0 .. limit-1], stopping at the limit-th
// member.
template <SampleOrder kOrder>
Gathered GatherRingIn(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                      float* samples, std::int32_t limit) {
  // Gathered in a local of its own: the returned object may live in the
  // caller's memory, where the compiler must assume the sample stores could
  // reach it, and would keep its fields out of registers.
  Gathered g;
  ForEachRingRun(source, cx, cy, r, [&](const float* run, std::size_t length) {
    if (static_cast<std::size_t>(g.n) + length < static_cast<std::size_t>(limit)) {
      for (std::size_t i = 0; i < length; ++i) g.Store(samples, Load<kOrder>(run + i));
      return true;
    }
    // This run may reach the limit: stop at the limit-th member.
    for (std::size_t i = 0; i < length; ++i) {
      g.Store(samples, Load<kOrder>(run + i));
      if (g.n == limit) return false;
    }
    return true;
  });
  const Gathered result = g;
  return result;
}

Gathered GatherRing(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                    float* samples, std::int32_t limit) {
  return WithOrder(source, [&](auto order) {
    return GatherRingIn<decltype(order)::value>(source, cx, cy, r, samples, limit);
  });
}

float MedianOf(SampleArray& samples, const Gathered& g, EngineWorkspace& work) {
  if (g.n <= 0 || g.n >= MaxRingSamples) return 0.0f;
  // The median depends only on the values gathered, except that +0 and -0
  // compare equal: which of them ends up in the middle depends on the
  // quicksort's exchanges, so only such a ring needs the full sort.
  if (g.positiveZero && g.negativeZero) {
    SortSamples(samples, 0, g.n - 1, work);
    return MedianOfSorted(samples, g.n);
  }
  return SelectMedian(samples.data(), g.n, g.lo, g.hi, work);
}

// Ring r's profile value and member count: its median, or `value` of its
// members when given. A ring of MaxRingSamples members or more is abandoned
// with 0 unless `whole`, when it is gathered again, without the limit, into
// work.wholeRing.
float RingValue(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                EngineWorkspace& work, bool whole, const RingValueFunction& value,
                std::int32_t& members) {
  Gathered g = GatherRing(source, cx, cy, r, work.ringSamples.data(), MaxRingSamples);
  members = g.n;
  if (g.n < MaxRingSamples) {
    if (value) {
      return value(std::span<float>(work.ringSamples.data(), static_cast<std::size_t>(g.n)));
    }
    return MedianOf(work.ringSamples, g, work);
  }
  if (!whole || work.wholeRing.empty()) return 0.0f;
  // The capacity bound leaves the limit unreached; it only guards the buffer.
  const auto limit = static_cast<std::int32_t>(
      std::min<std::size_t>(work.wholeRing.size(), std::numeric_limits<std::int32_t>::max()));
  g = GatherRing(source, cx, cy, r, work.wholeRing.data(), limit);
  members = g.n;
  if (value) return value(work.wholeRing.first(static_cast<std::size_t>(g.n)));
  return SelectMedian(work.wholeRing.data(), g.n, g.lo, g.hi, work);
}

// The running minimum and maximum of samples and their counts of +0 and -0.
struct Extremes {
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  std::uint32_t positive = 0;
  std::uint32_t negative = 0;

  void Add(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    positive += bits == 0x00000000u ? 1u : 0u;
    negative += bits == 0x80000000u ? 1u : 0u;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  void Add(const Extremes& e) {
    positive += e.positive;
    negative += e.negative;
    lo = e.lo < lo ? e.lo : lo;
    hi = e.hi > hi ? e.hi : hi;
  }
};

// Gathered for members already in place: their number, range and zeros.
// Four samples at a time in four independent lanes, so that no chain of
// dependent minima runs through every sample. Which of two equal zeros the
// range ends on may differ from a sample-by-sample walk; the median never
// depends on it (both zeros together take the sorting path).
Gathered Survey(const float* data, std::int32_t n) {
  Extremes e0, e1, e2, e3;
  std::int32_t i = 0;
#if defined(__SSE2__)
  if (n >= 4) {
    __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128i positive = _mm_setzero_si128();
    __m128i negative = _mm_setzero_si128();
    const __m128i negativeZero = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
    for (; i + 4 <= n; i += 4) {
      const __m128 v = _mm_loadu_ps(data + i);
      // min(v, lo) is v < lo ? v : lo, as Extremes::Add takes it.
      lo = _mm_min_ps(v, lo);
      hi = _mm_max_ps(v, hi);
      const __m128i bits = _mm_castps_si128(v);
      positive = _mm_sub_epi32(positive, _mm_cmpeq_epi32(bits, _mm_setzero_si128()));
      negative = _mm_sub_epi32(negative, _mm_cmpeq_epi32(bits, negativeZero));
    }
    alignas(16) std::array<float, 4> los, his;
    alignas(16) std::array<std::uint32_t, 4> positives, negatives;
    _mm_store_ps(los.data(), lo);
    _mm_store_ps(his.data(), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(positives.data()), positive);
    _mm_store_si128(reinterpret_cast<__m128i*>(negatives.data()), negative);
    Extremes* lanes[4] = {&e0, &e1, &e2, &e3};
    for (std::size_t k = 0; k < 4; ++k) {
      *lanes[k] = {los[k], his[k], positives[k], negatives[k]};
    }
  }
#else
  for (; i + 4 <= n; i += 4) {
    e0.Add(data[i]);
    e1.Add(data[i + 1]);
    e2.Add(data[i + 2]);
    e3.Add(data[i + 3]);
  }
#endif
  for (; i < n; ++i) e0.Add(data[i]);
  e0.Add(e1);
  e2.Add(e3);
  e0.Add(e2);
  Gathered g;
  g.n = n;
  g.lo = e0.lo;
  g.hi = e0.hi;
  g.positiveZero = e0.positive != 0;
  g.negativeZero = e0.negative != 0;
  return g;
}

// The ring of a squared distance: the k with k(k-1) < d2 <= k(k+1).
inline std::int64_t RingOfSquare(std::int64_t d2) {
  const std::int64_t s = FloorSqrt(d2);
  return d2 > s * s + s ? s + 1 : s;
}

// Most rings in one band: the band's per-ring cursors live on the stack.
constexpr std::int32_t kMaxBandRings = 256;

// The last ring of the band that starts at ring `first`: as many following
// rings as fit `room` samples at WholeRingCapacity each, at most
// kMaxBandRings and none beyond R. A band of one ring that does not fit is
// gathered alone.
std::int32_t BandEnd(std::int32_t first, std::int32_t R, std::size_t room) {
  std::size_t used = WholeRingCapacity(first);
  std::int32_t last = first;
  while (last < R && last - first + 1 < kMaxBandRings) {
    const std::size_t next = WholeRingCapacity(last + 1);
    if (used + next > room) break;
    used += next;
    ++last;
  }
  return last;
}

// How far ahead GatherBand asks for rows, and for how many samples of each
// of a row's two parts.
constexpr std::int64_t kRowsAhead = 4;
constexpr std::int64_t kPrefetchSamples = 128;

// Stores the samples of columns c0 .. c1 of one row (at squared distance dy2
// from the centre row) to their rings' buckets, out[k - first] counted in
// count[k - first]. Along the columns the distance only rises (kRising) or
// only falls, so each sample's ring is the previous one's or a step or two
// on. A NaN sample is stored but not counted: the next one overwrites it.
template <bool kRising, SampleOrder kOrder>
void WalkRow(const float* line, std::int64_t c0, std::int64_t c1, std::int64_t x0, std::int64_t dy2,
             std::int32_t first, float* const* out, std::int32_t* count) {
  if (c0 > c1) return;
  std::int64_t dx = c0 - x0;
  std::int64_t d2 = dx * dx + dy2;
  std::int64_t k = RingOfSquare(d2);
  // Where ring k ends: beyond k(k + 1) rising, at or below k(k - 1) falling.
  std::int64_t edge = kRising ? k * (k + 1) : k * (k - 1);
  auto i = static_cast<std::size_t>(k - first);
  float* to = out[i];
  std::int32_t n = count[i];
  for (std::int64_t c = c0; c <= c1; ++c) {
    while (kRising ? d2 > edge : d2 <= edge) {
      count[i] = n;
      if constexpr (kRising) {
        ++k;
        ++i;
        edge = k * (k + 1);
      } else {
        --k;
        --i;
        edge = k * (k - 1);
      }
      to = out[i];
      n = count[i];
    }
    const float v = Load<kOrder>(line + c);
    to[n] = v;
    n += std::isnan(v) ? 0 : 1;
    d2 += 2 * dx + 1;
    ++dx;
  }
  count[i] = n;
}

// Gathers rings first .. last (1 <= first <= last) in one pass over their
// rows: ring k's members go to out[k - first], counted in count[k - first],
// which start at 0. Rows ascending and columns ascending within a row, as
// ForEachRingRun visits them, so each ring's members come in the same order.
// Along a row the distance falls towards the centre column and rises after
// it, so the ring of each pixel follows from the previous one by a step or
// two; out[k - first] must hold WholeRingCapacity(k) samples.
template <SampleOrder kOrder>
void GatherBandIn(const SourceImage& source, std::int64_t x0, std::int64_t y0, std::int32_t first,
                  std::int32_t last, float* const* out, std::int32_t* count) {
  const std::int64_t width = source.width;
  const std::int64_t height = source.height;
  const std::int64_t outer = std::int64_t{last} * (last + 1);
  const std::int64_t inner = std::int64_t{first} * (first - 1);
  const std::int64_t firstRow = std::max<std::int64_t>(y0 - last, 0);
  const std::int64_t lastRow = std::min<std::int64_t>(y0 + last, height - 1);
  RowReach reach{outer, inner};
  for (std::int64_t row = firstRow; row <= lastRow; ++row) {
    const std::int64_t dy = row - y0;
    const std::int64_t dy2 = dy * dy;
    reach.To(dy2, row == firstRow);
    const std::int64_t a = reach.a;
    const std::int64_t b = reach.b;
    // The rows lie far apart in memory, and a band's part of a row is short
    // where the rings run across it: asking early for the same part of a row
    // a few ahead (rows near each other cross a band in about the same
    // columns) hides most of the wait.
    if (row + kRowsAhead <= lastRow) {
      const float* ahead = source.samples + static_cast<std::size_t>(row + kRowsAhead) *
                                                static_cast<std::size_t>(width);
      const std::int64_t parts[2][2] = {{x0 - a, x0 - std::max<std::int64_t>(b, 0)},
                                        {x0 + std::max<std::int64_t>(b, 0), x0 + a}};
      for (const auto& part : parts) {
        const std::int64_t c0 = std::max<std::int64_t>(part[0], 0);
        const std::int64_t c1 = std::min<std::int64_t>(part[1], width - 1);
        // Beyond a few lines the processor's own prefetching takes over.
        const std::int64_t end = std::min(c1, c0 + kPrefetchSamples);
        for (std::int64_t c = c0; c <= end; c += 16) __builtin_prefetch(ahead + c);
      }
    }
    if (a < 0 || b >= a) continue;
    const float* line =
        source.samples + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    // Falling distances: dx in [-a, -b-1], or [-a, 0] when the row's middle
    // belongs to the band; then rising ones: dx in [b+1, a], or [1, a].
    WalkRow<false, kOrder>(
        line, std::max<std::int64_t>(x0 - a, 0),
        std::min<std::int64_t>(x0 + std::min<std::int64_t>(-b - 1, 0), width - 1), x0, dy2, first,
        out, count);
    WalkRow<true, kOrder>(line, std::max<std::int64_t>(x0 + std::max<std::int64_t>(b + 1, 1), 0),
                          std::min<std::int64_t>(x0 + a, width - 1), x0, dy2, first, out, count);
  }
}

void GatherBand(const SourceImage& source, std::int64_t x0, std::int64_t y0, std::int32_t first,
                std::int32_t last, float* const* out, std::int32_t* count) {
  WithOrder(source, [&](auto order) {
    GatherBandIn<decltype(order)::value>(source, x0, y0, first, last, out, count);
  });
}

// Ring r's value from its n members gathered whole at data (RingValue's rule
// for members already in hand); members receives the count as RingValue
// gives it.
float ValueOfGathered(float* data, std::int32_t n, EngineWorkspace& work, bool whole,
                      const RingValueFunction& value, std::int32_t& members) {
  if (n >= MaxRingSamples && !whole) {
    members = MaxRingSamples;
    return 0.0f;
  }
  members = n;
  if (value) return value(std::span<float>(data, static_cast<std::size_t>(n)));
  const Gathered g = Survey(data, n);
  if (n < MaxRingSamples && g.positiveZero && g.negativeZero) {
    // Which zero ends up in the middle depends on the quicksort's exchanges.
    std::copy_n(data, n, work.ringSamples.begin());
    return MedianOf(work.ringSamples, g, work);
  }
  if (n <= 0) return 0.0f;
  return SelectMedian(data, n, g.lo, g.hi, work);
}

// Measures bands of rings into profile and ringMembers until none of rings
// 1 .. R is left: each call claims the next band from `next`, so tasks that
// get more of the processor measure more bands. A band's end depends only on
// its start and the room, so the bands are the same whoever claims them.
void MeasureBands(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t R,
                  std::size_t room, std::atomic<std::int32_t>& next, EngineWorkspace& work,
                  SampleArray& profile, bool whole, const RingValueFunction& value,
                  std::span<std::int32_t> ringMembers) {
  std::array<float*, kMaxBandRings> out;
  std::array<std::int32_t, kMaxBandRings> count;
  std::int32_t first = next.load();
  for (;;) {
    std::int32_t last = 0;
    do {
      if (first > R) return;
      last = BandEnd(first, R, room);
    } while (!next.compare_exchange_weak(first, last + 1));
    std::int32_t members = 0;
    if (WholeRingCapacity(first) > room) {  // a ring too large for the room
      profile[static_cast<std::size_t>(first)] =
          RingValue(source, cx, cy, first, work, whole, value, members);
      if (static_cast<std::size_t>(first) < ringMembers.size()) {
        ringMembers[static_cast<std::size_t>(first)] = members;
      }
      first = next.load();
      continue;
    }
    std::size_t used = 0;
    for (std::int32_t k = first; k <= last; ++k) {
      out[static_cast<std::size_t>(k - first)] = work.bandRoom.data() + used;
      count[static_cast<std::size_t>(k - first)] = 0;
      used += WholeRingCapacity(k);
    }
    if (Readable(source)) GatherBand(source, cx, cy, first, last, out.data(), count.data());
    for (std::int32_t k = first; k <= last; ++k) {
      const auto i = static_cast<std::size_t>(k - first);
      const auto at = static_cast<std::size_t>(k);
      profile[at] = ValueOfGathered(out[i], count[i], work, whole, value, members);
      if (at < ringMembers.size()) ringMembers[at] = members;
    }
    first = next.load();
  }
}

}  // namespace

void SortSamples(SampleArray& samples, std::int32_t lo, std::int32_t hi, EngineWorkspace& work) {
  // Indices outside the array are not touched.
  lo = std::max<std::int32_t>(lo, 0);
  hi = std::min<std::int32_t>(hi, kLastIndex);
  if (hi <= lo) return;  // a single entry would only be exchanged with itself
  // The quicksort partitions ranges in the same order as its recursive form
  // (a range, then all of its left part, then its right part); the right
  // parts wait on a fixed stack so that no input can exhaust the call stack.
  auto& pendingRanges = work.pendingRanges;
  std::size_t pending = 0;
  for (;;) {
    std::int32_t i = lo;
    std::int32_t j = hi;
    const float p = samples[static_cast<std::size_t>((lo + hi) / 2)];
    // Strict comparisons: entries equal to the pivot stop both scans, so
    // equal runs split near the middle. A NaN compares false and stops a
    // scan too, so no scan leaves the range.
    do {
      while (samples[static_cast<std::size_t>(i)] < p) ++i;
      while (samples[static_cast<std::size_t>(j)] > p) --j;
      if (i <= j) {
        std::swap(samples[static_cast<std::size_t>(i)], samples[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (i < hi) pendingRanges[pending++] = {i, hi};
    if (j > lo) {
      hi = j;
      continue;
    }
    if (pending == 0) return;
    --pending;
    lo = pendingRanges[pending].lo;
    hi = pendingRanges[pending].hi;
  }
}

float MedianOfSorted(const SampleArray& samples, std::int32_t n) {
  if (n <= 0) return 0.0f;
  n = std::min<std::int32_t>(n, kLastIndex + 1);
  if (n == 1) return samples[0];
  const auto mid = static_cast<std::size_t>(n / 2);
  if (n % 2 == 1) return samples[mid];
  return MeanOfPair(samples[mid - 1], samples[mid]);
}

std::int32_t GatherRingSamples(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                               std::int32_t r, SampleArray& samples) {
  return GatherRing(source, cx, cy, r, samples.data(), MaxRingSamples).n;
}

std::int32_t RingMemberCount(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                             std::int32_t r) {
  std::int32_t n = 0;
  WithOrder(source, [&](auto order) {
    ForEachRingRun(source, cx, cy, r, [&](const float* run, std::size_t length) {
      for (std::size_t i = 0; i < length; ++i) {
        if (std::isnan(Load<decltype(order)::value>(run + i))) continue;
        if (++n == MaxRingSamples) return false;
      }
      return true;
    });
  });
  return n;
}

float SourceSample(const SourceImage& source, std::int32_t x, std::int32_t y) {
  const float* at = source.samples + static_cast<std::size_t>(x) +
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width);
  return WithOrder(source, [&](auto order) { return Load<decltype(order)::value>(at); });
}

float MedianOfGathered(SampleArray& samples, std::int32_t n, EngineWorkspace& work) {
  if (n >= MaxRingSamples) return 0.0f;
  // Storing each sample again in place recovers what the gathering noted and
  // drops NaN, which the selection must not see.
  Gathered g;
  for (std::int32_t i = 0; i < n; ++i) {
    g.Store(samples.data(), samples[static_cast<std::size_t>(i)]);
  }
  return MedianOf(samples, g, work);
}

float RingMedian(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                 EngineWorkspace& work, std::int32_t* members) {
  const Gathered g = GatherRing(source, cx, cy, r, work.ringSamples.data(), MaxRingSamples);
  if (members != nullptr) *members = g.n;
  return MedianOf(work.ringSamples, g, work);
}

float MeasureRing(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                  EngineWorkspace& work, const RenderOptions& options, std::int32_t* members,
                  const RingValueFunction& value) {
  std::int32_t count = 0;
  const float result = RingValue(source, cx, cy, r, work, options.wholeRings, value, count);
  if (members != nullptr) *members = count;
  return result;
}

bool MeasureProfile(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t R,
                    std::span<EngineWorkspace> work, const RenderOptions& options,
                    std::span<std::int32_t> ringMembers, const RingValueFunction& value) {
  if (!RadiusFitsProfile(R) || work.empty()) return false;
  const std::size_t tasks = options.parallel != nullptr ? work.size() : 1;
  if (options.wholeRings && R >= 1) {
    for (std::size_t t = 0; t < tasks; ++t) {
      if (work[t].wholeRing.size() < WholeRingCapacity(R)) return false;
    }
  }
  if (R < 1) return true;
  SampleArray& profile = work[0].profile;
  std::size_t room = work[0].bandRoom.size();
  for (std::size_t t = 1; t < tasks; ++t) room = std::min(room, work[t].bandRoom.size());
  // With rooms, the tasks claim bands of rings from each other. Without, the
  // rings are independent: task t measures rings t + 1, t + 1 + tasks, ...,
  // which shares the work evenly, since neighbouring rings are about the same
  // size. Each task writes only its own rings' entries.
  std::atomic<std::int32_t> next{1};
  const auto measure = [&](std::int32_t task) {
    EngineWorkspace& own = work[static_cast<std::size_t>(task)];
    if (room > 0) {
      MeasureBands(source, cx, cy, R, room, next, own, profile, options.wholeRings, value,
                   ringMembers);
      return;
    }
    const auto step = static_cast<std::int32_t>(tasks);
    for (std::int32_t r = 1 + task; r <= R; r += step) {
      std::int32_t members = 0;
      const auto k = static_cast<std::size_t>(r);
      profile[k] = RingValue(source, cx, cy, r, own, options.wholeRings, value, members);
      if (k < ringMembers.size()) ringMembers[k] = members;
    }
  };
  if (tasks == 1) {
    measure(0);
  } else {
    options.parallel->Run(static_cast<std::int32_t>(tasks), measure);
  }
  profile[0] = profile[1];
  profile[static_cast<std::size_t>(R) + 1] = profile[static_cast<std::size_t>(R)];
  return true;
}
