// The coma model engine with explicit inputs: ring medians around a centre,
// the radial profile they form, and the circular model painted from it. Every
// function here reads only its arguments and writes only what they point to,
// so calls on different workspaces may run on different threads at once.
// Nothing here knows the host or any window system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// Number of in-image samples at which the measurement of one ring is
// abandoned with the result 0.
inline constexpr std::int32_t MaxRingSamples = 40000;

// 40,001 single-precision entries, indices 0 to 40,000.
using SampleArray = std::array<float, 40001>;

// The largest radius whose profile (entries 0 .. R + 1) fits a SampleArray.
inline constexpr std::int32_t MaxModelRadius = 39999;

// True when RenderComaModel accepts the radius: R <= MaxModelRadius.
constexpr bool RadiusFitsProfile(std::int32_t R) { return R <= MaxModelRadius; }

// How a frame's samples are stored: as this machine's floats, or as the
// big-endian words a FITS file holds, read where they lie (in a mapping of
// the file) instead of being copied and turned first.
enum class SampleOrder : std::uint8_t { kNative, kBigEndian };

// The frame the engine reads, never changes: width x height samples,
// row-major, sample (x, y) at x + y * width, stored in `order`. A null
// pointer or a size below 1 is a frame without pixels.
struct SourceImage {
  const float* samples = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  SampleOrder order = SampleOrder::kNative;
};

// Sample (x, y) of the frame, 0 <= x < width and 0 <= y < height, as a float
// of this machine whatever the frame's order.
float SourceSample(const SourceImage& source, std::int32_t x, std::int32_t y);

// A range of samples the quicksort has still to sort.
struct SortRange {
  std::int32_t lo;
  std::int32_t hi;
};

// Everything an engine call writes apart from the model: about 500 KB, so
// keep it off small stacks. One per thread; its contents need no clearing.
// Only wholeRing and bandRoom are not the engine's: the caller points them at
// buffers of its own when whole rings are measured (see
// RenderOptions::wholeRings) or rings are gathered in bands.
struct EngineWorkspace {
  // The members of the ring being measured; the disc's row values afterwards.
  SampleArray ringSamples;
  // The profile of the last RenderComaModel: entry k is the model's value at
  // distance k from the centre, entries 0 .. R + 1 valid.
  SampleArray profile;
  // The quicksort's pending ranges: disjoint, at least two entries each, so
  // half the buffer size bounds their number.
  std::array<SortRange, SampleArray{}.size() / 2 + 1> pendingRanges;
  // Counts per bucket of one pass of the median selection.
  std::array<std::int32_t, 2048> bucketCounts;
  // Room for the members of a ring of MaxRingSamples members or more, at
  // least WholeRingCapacity(R) samples; empty when rings are abandoned.
  std::span<float> wholeRing;
  // Room in which MeasureProfile gathers a band of neighbouring rings in one
  // pass over their rows, reading each pixel once and in row order instead of
  // once per ring's far-apart rows; empty: rings are gathered one at a time.
  // Bands are sized to the smallest room among the tasks; a ring for which
  // WholeRingCapacity(r) exceeds it is gathered alone. The caller's, like
  // wholeRing; the values are the same either way.
  std::span<float> bandRoom;
};

// Room enough for every member of any ring r <= R: the unit squares around a
// ring's members are disjoint and lie within the annulus widened by half a
// diagonal, whose area is below 15.2 r + 2.3.
constexpr std::size_t WholeRingCapacity(std::int32_t R) {
  return R < 1 ? 1 : 16 * static_cast<std::size_t>(R) + 16;
}

// Runs task(0) .. task(count - 1), each exactly once, possibly several at
// once, and returns when all have returned. The engine's caller supplies it
// (its thread pool, or plain threads), so that the engine creates no thread,
// needs no thread library on any target, and shares the caller's threads
// with whatever else the caller runs at the same time.
class ParallelFor {
 public:
  virtual void Run(std::int32_t count, const std::function<void(std::int32_t)>& task) const = 0;

 protected:
  ~ParallelFor() = default;
};

// How a profile is measured and a disc painted. The defaults are the
// plug-in's: on the calling thread, rings of MaxRingSamples members or more
// abandoned with the value 0.
struct RenderOptions {
  // With a ParallelFor, the rings and the disc's rows are split into one task
  // per workspace; the results are the same bits for any number of tasks.
  const ParallelFor* parallel = nullptr;
  // Measures every ring whole, however many members it has: each workspace's
  // wholeRing must then hold WholeRingCapacity(R) samples. A ring below
  // MaxRingSamples members gives the same value either way.
  bool wholeRings = false;
};

// The value of one ring for a profile, from its members: the ring's
// in-frame, non-NaN samples in gathering order (possibly none). It may
// reorder them. With a ParallelFor it is called from several tasks at once.
using RingValueFunction = std::function<float(std::span<float> members)>;

// Gathers the members of ring r around (cx, cy) into samples[0 .. n-1] and
// returns n. Members are the in-frame, non-NaN samples whose distance from the
// centre rounds to r, i.e. r(r-1) < dx^2 + dy^2 <= r(r+1) (ring 0: the centre),
// gathered rows ascending and columns ascending within a row. Gathering stops
// at the MaxRingSamples-th member: n == MaxRingSamples marks a ring that is
// abandoned, whose median is 0.
std::int32_t GatherRingSamples(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                               std::int32_t r, SampleArray& samples);

// The number of members GatherRingSamples finds (capped at MaxRingSamples),
// without storing them.
std::int32_t RingMemberCount(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                             std::int32_t r);

// The median RingMedian gives for samples[0 .. n-1] in gathering order: bit
// for bit that of the quicksort in that order, 0 when no sample remains or
// the ring was abandoned (n >= MaxRingSamples). NaN entries are left out.
// Reorders samples[0 .. n-1]; of `work` it uses the sort's and the
// selection's scratch only, so `samples` may be work.ringSamples.
float MedianOfGathered(SampleArray& samples, std::int32_t n, EngineWorkspace& work);

// The median of ring r (gathered into work.ringSamples); *members, when given,
// receives the ring's member count as GatherRingSamples returns it.
float RingMedian(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                 EngineWorkspace& work, std::int32_t* members = nullptr);

// In-place quicksort of samples[lo .. hi] (middle pivot, two-sided partition);
// indices outside the array are not touched.
void SortSamples(SampleArray& samples, std::int32_t lo, std::int32_t hi, EngineWorkspace& work);

// Median of samples[0 .. n-1], which are ascending; 0 for n <= 0.
float MedianOfSorted(const SampleArray& samples, std::int32_t n);

// The profile's value at distance t, 0 <= t <= R, interpolated linearly.
float InterpolateProfile(const SampleArray& profile, float t);

// Ring r's profile value as MeasureProfile takes it (the median, or `value`
// of the members when given; 0 for a ring abandoned under the options' rule),
// on the calling thread with `work`; *members, when given, receives the
// member count. A whole ring needs work.wholeRing to hold
// WholeRingCapacity(r) samples; a smaller buffer takes only the members that
// fit, and an empty one abandons the ring.
float MeasureRing(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t r,
                  EngineWorkspace& work, const RenderOptions& options = {},
                  std::int32_t* members = nullptr, const RingValueFunction& value = nullptr);

// Measures rings 1 .. R around (cx, cy) into work[0].profile: entry r is
// ring r's median (or `value` of its members, when given), entry 0 repeats
// entry 1 and entry R + 1 entry R. A ring abandoned under the options' rule
// gives 0 without calling `value`. ringMembers[r], for the 1 <= r <= R that
// it holds, receives ring r's member count (capped at MaxRingSamples unless
// rings are measured whole). Refuses (returns false, writes nothing) a
// radius that does not fit the profile, no workspace, or whole rings without
// room for them. R <= 0 measures nothing.
bool MeasureProfile(const SourceImage& source, std::int32_t cx, std::int32_t cy, std::int32_t R,
                    std::span<EngineWorkspace> work, const RenderOptions& options = {},
                    std::span<std::int32_t> ringMembers = {},
                    const RingValueFunction& value = nullptr);

// Paints every pixel of the width x height `model` whose distance t from
// (cx, cy) (the exact squared distance's square root, rounded once to
// float) is below R with InterpolateProfile(profile, t); no other pixel is
// touched. Each workspace's ringSamples hold one task's row values.
void PaintDisc(const SampleArray& profile, float* model, std::int32_t width, std::int32_t height,
               std::int32_t cx, std::int32_t cy, std::int32_t R, std::span<EngineWorkspace> work,
               const RenderOptions& options = {});

// PaintDisc for rows [first, first + rows) of the model only, painted into
// `band` (rows x width samples, row `first` at band[0]) on the calling
// thread: the same samples, so that a model can be made band by band as it
// is written. No other sample of the band is touched.
void PaintDiscRows(const SampleArray& profile, float* band, std::int32_t width, std::int32_t height,
                   std::int32_t cx, std::int32_t cy, std::int32_t R, std::int32_t first,
                   std::int32_t rows);

// The largest squared distance dx^2 + dy^2 of a pixel PaintDisc paints for
// the radius R (its t below R); -1 for R < 1. A pixel lies in the disc
// exactly when its squared distance is at most this.
std::int64_t DiscRim(std::int32_t R);

// Measures rings 1 .. R around (cx, cy) into work[0].profile, paints every
// in-frame pixel of `model` (source.width x source.height, may be null)
// closer than R to the centre from it, and writes `peak` into the centre
// pixel: MeasureProfile, PaintDisc and the peak. ringMembers as for
// MeasureProfile. Refuses (returns false, writes nothing) what
// MeasureProfile refuses.
bool RenderComaModel(const SourceImage& source, float* model, std::int32_t cx, std::int32_t cy,
                     std::int32_t R, float peak, std::span<EngineWorkspace> work,
                     const RenderOptions& options, std::span<std::int32_t> ringMembers = {});

// RenderComaModel on the calling thread with one workspace, as the plug-in
// runs it.
bool RenderComaModel(const SourceImage& source, float* model, std::int32_t cx, std::int32_t cy,
                     std::int32_t R, float peak, EngineWorkspace& work,
                     std::span<std::int32_t> ringMembers = {});
