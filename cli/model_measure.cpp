#include "cli/model_measure.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>

#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "engine/exact_sqrt.h"
#include "imaging/huge_pages.h"
#include "imaging/sample_buffer.h"
#include "measure/clipped_stats.h"
#include "measure/profile_model.h"
#include "measure/ring_profile.h"

namespace {

// The engine's tasks on oneTBB's threads: one frame uses every core, and the
// frames of a sequence share the same threads rather than adding their own.
class TbbParallelFor final : public ParallelFor {
 public:
  void Run(std::int32_t count, const std::function<void(std::int32_t)>& task) const override {
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::int32_t>(0, count, 1),
        [&](const oneapi::tbb::blocked_range<std::int32_t>& range) {
          for (std::int32_t i = range.begin(); i != range.end(); ++i) task(i);
        },
        oneapi::tbb::simple_partitioner());
  }
};

std::string Figure(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void CopyErrors(const std::vector<RingMeasure>& measured, std::vector<ProfileRing>& rings) {
  for (std::size_t i = 0; i < rings.size() && i < measured.size(); ++i) {
    rings[i].scatter = measured[i].scatter;
    rings[i].error = measured[i].error;
  }
}

// The median rings' scatter and errors, ranges of rings measured on every
// core of the current arena, one workspace per thread. With `whole_rings`, a
// ring of MaxRingSamples members or more is gathered whole again for its
// scatter, as its median was.
std::vector<RingMeasure> MeasureRingsOnEveryCore(const SourceImage& source, std::int32_t cx,
                                                 std::int32_t cy, std::int32_t radius,
                                                 bool whole_rings) {
  std::vector<RingMeasure> rings(static_cast<std::size_t>(std::max(radius, 0)));
  constexpr std::int32_t kRings = 16;
  struct Space {
    std::unique_ptr<EngineWorkspace> work = std::make_unique_for_overwrite<EngineWorkspace>();
    std::vector<float> whole;
    std::vector<double> members;
  };
  oneapi::tbb::enumerable_thread_specific<Space> spaces;
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::int32_t>(0, (radius + kRings - 1) / kRings),
      [&](const oneapi::tbb::blocked_range<std::int32_t>& range) {
        Space& own = spaces.local();
        for (std::int32_t b = range.begin(); b != range.end(); ++b) {
          const std::int32_t first = 1 + b * kRings;
          const std::int32_t last = std::min(first + kRings - 1, radius);
          const std::span<RingMeasure> part = std::span<RingMeasure>(rings).subspan(
              static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
          MeasureRingRange(source, cx, cy, first, last, ProfileStatistic::kMedian, 3, *own.work,
                           part);
          if (!whole_rings) continue;
          for (std::int32_t r = first; r <= last; ++r) {
            RingMeasure& ring = part[static_cast<std::size_t>(r - first)];
            if (ring.members < MaxRingSamples) continue;
            own.whole.resize(WholeRingCapacity(r));
            own.work->wholeRing = own.whole;
            std::int32_t n = 0;
            MeasureRing(source, cx, cy, r, *own.work, {.wholeRings = true}, &n,
                        [&](std::span<float> members) {
                          own.members.assign(members.begin(), members.end());
                          return 0.0f;
                        });
            own.work->wholeRing = {};
            ring.members = n;
            ring.scatter = RobustScatter(own.members);
            ring.error =
                std::sqrt(std::numbers::pi / 2) * ring.scatter / std::sqrt(static_cast<double>(n));
          }
        }
      });
  return rings;
}

}  // namespace

ModelMeasurement MeasureModel(const SourceImage& source, std::int32_t cx, std::int32_t cy,
                              std::int32_t radius, const ProfileRequest& request, bool ring_errors,
                              bool full_rings, std::span<float> lent) {
  if (!RadiusFitsProfile(radius)) {
    throw UsageError("--radius " + std::to_string(radius) + " is not accepted");
  }
  ModelMeasurement run;
  run.profile = std::make_unique_for_overwrite<SampleArray>();
  const std::size_t entries = radius >= 1 ? static_cast<std::size_t>(radius) + 1 : 0;
  if (!request.ChangesModel()) {
    // The engine's own call, its rings dealt out to tasks on every core; the
    // results are the single-threaded ones to the bit.
    // Bands are claimed by whichever task is free, so one task per thread
    // keeps every core busy.
    const auto tasks =
        static_cast<std::size_t>(std::max(oneapi::tbb::this_task_arena::max_concurrency(), 1));
    // Large and fully overwritten where read: left uninitialised.
    const auto work = std::make_unique_for_overwrite<EngineWorkspace[]>(tasks);
    // Each task gathers bands of neighbouring rings in a room of its own,
    // whose members stay in the core's cache until their medians are taken:
    // in the memory lent where it is large enough (fresh memory costs a page
    // fault per page), else in a block of their own, left untouched until
    // used.
    constexpr std::size_t kBandRoom = std::size_t{1} << 20;
    std::unique_ptr<float[]> own_rooms;
    float* rooms = lent.data();
    if (lent.size() < tasks * kBandRoom) {
      own_rooms = std::make_unique_for_overwrite<float[]>(tasks * kBandRoom);
      rooms = own_rooms.get();
      PreferHugePages(rooms, tasks * kBandRoom * sizeof(float));
    }
    for (std::size_t t = 0; t < tasks; ++t) {
      work[t].bandRoom = std::span<float>(rooms + t * kBandRoom, kBandRoom);
    }
    std::vector<std::vector<float>> whole_rings;
    if (full_rings && radius >= 1) {
      for (std::size_t t = 0; t < tasks; ++t) {
        work[t].wholeRing = whole_rings.emplace_back(WholeRingCapacity(radius));
      }
    }
    const TbbParallelFor parallel;
    std::vector<std::int32_t> members(entries, 0);
    if (!MeasureProfile(source, cx, cy, radius, {work.get(), tasks},
                        {.parallel = &parallel, .wholeRings = full_rings}, members)) {
      throw UsageError("--radius " + std::to_string(radius) + " is not accepted");
    }
    *run.profile = work[0].profile;
    for (std::size_t r = 1; r < entries; ++r) run.rings.push_back({work[0].profile[r], members[r]});
    if (ring_errors || request.slope)
      CopyErrors(MeasureRingsOnEveryCore(source, cx, cy, radius, full_rings), run.rings);
  } else {
    const auto work = std::make_unique_for_overwrite<EngineWorkspace>();
    ProfileModelOptions options;
    options.statistic = request.statistic;
    options.interpolate_empty = request.interpolate_empty;
    std::vector<RingMeasure> measured;
    RenderProfileModel(source, nullptr, cx, cy, radius, 0.0f, options, *work, measured);
    *run.profile = work->profile;
    for (const RingMeasure& ring : measured) {
      run.rings.push_back({ring.value, ring.members, ring.scatter, ring.error});
      if (ring.members == 0 && request.interpolate_empty) ++run.interpolated;
    }
    // No interpolation without a measured ring: the rings stay empty.
    if (run.interpolated == static_cast<std::int32_t>(measured.size())) run.interpolated = 0;
  }
  if (request.slope) {
    std::vector<double> radii, values, errors;
    for (std::size_t i = 0; i < run.rings.size(); ++i) {
      // An empty ring's interpolated value is not a measurement.
      if (run.rings[i].members == 0) continue;
      radii.push_back(static_cast<double>(i + 1));
      values.push_back(run.rings[i].median);
      errors.push_back(run.rings[i].error);
    }
    run.slope = FitLogLogSlope(radii, values, errors, request.slope->first, request.slope->second);
  }
  return run;
}

namespace {

// The farthest distance from c of the positions 0 .. size-1, and the
// nearest (0 when c lies among them).
std::pair<std::int64_t, std::int64_t> Reach(std::int64_t c, std::int64_t size) {
  const std::int64_t nearest = c < 0 ? -c : (c >= size ? c - size + 1 : 0);
  return {nearest, std::max(std::abs(c), std::abs(size - 1 - c))};
}

}  // namespace

DiscValues DiscValuesRoom(const DiscGeometry& disc, float peak) {
  DiscValues table;
  table.disc = disc;
  table.peak = peak;
  const std::int64_t rim = DiscRim(disc.radius);
  if (rim < 0 || disc.radius > MaxModelRadius) return table;
  const auto [near_x, far_x] = Reach(disc.cx, disc.width);
  const auto [near_y, far_y] = Reach(disc.cy, disc.height);
  table.near_x = near_x;
  table.near_y = near_y;
  // Row dy reaches |dx| = FloorSqrt(rim - dy^2); the frame only to far_x.
  std::vector<std::int64_t> last;
  for (std::int64_t dy = near_y; dy <= far_y && dy * dy <= rim; ++dy) {
    last.push_back(std::min(FloorSqrt(rim - dy * dy), far_x));
  }
  table.start.push_back(0);
  for (const std::int64_t l : last) {
    table.start.push_back(table.start.back() +
                          static_cast<std::size_t>(std::max<std::int64_t>(l - near_x + 1, 0)));
  }
  table.values = SampleBuffer(table.start.back());
  return table;
}

namespace {

// The disc's values depend on dx^2 + dy^2 alone, so the value at (m, dy) is
// the value at (dy, m): where row m holds column dy, the part of row dy left
// of its diagonal (m < dy) is copied from the rows above it instead of being
// painted. Mirror(table, dy) gives that part's columns [first, last] (empty
// when first > last); the rest of the row is painted.
struct MirrorRange {
  std::int64_t first, last;
};
MirrorRange Mirror(const DiscValues& table, std::int64_t dy, std::int64_t row_last,
                   std::int64_t far_x) {
  // Row m exists for near_y <= m (every m < dy <= far_y is within the disc's
  // rows) and holds column dy when dy <= far_x (m^2 + dy^2 lies within the
  // rim because m <= row_last).
  if (dy > far_x) return {1, 0};
  return {std::max(table.near_x, table.near_y), std::min(dy - 1, row_last)};
}

// Paints columns m_a .. m_b of row dy of the table as the engine paints that
// row of a frame whose first column lies m_a from the centre.
void PaintPart(const SampleArray& profile, DiscValues& table, std::size_t i, std::int64_t dy,
               std::int64_t m_a, std::int64_t m_b) {
  if (m_a > m_b) return;
  float* row = table.values.data() + table.start[i] + static_cast<std::size_t>(m_a - table.near_x);
  PaintDiscRows(profile, row, static_cast<std::int32_t>(m_b - m_a + 1),
                static_cast<std::int32_t>(dy + 1), static_cast<std::int32_t>(-m_a), 0,
                table.disc.radius, static_cast<std::int32_t>(dy), 1);
}

}  // namespace

void PaintDiscValues(const SampleArray& profile, DiscValues& table) {
  if (table.start.empty()) return;  // no disc
  const std::size_t rows = table.start.size() - 1;
  const std::int64_t near_x = table.near_x;
  const std::int64_t near_y = table.near_y;
  const std::int64_t far_x =
      std::max<std::int64_t>(std::abs(std::int64_t{table.disc.cx}),
                             std::abs(std::int64_t{table.disc.width} - 1 - table.disc.cx));
  const auto row_last = [&](std::size_t i) {
    return near_x + static_cast<std::int64_t>(table.start[i + 1] - table.start[i]) - 1;
  };
  // First every row's own part, on every core; then the mirrored parts,
  // copied in blocks of rows and columns so that each block's rows stay in
  // the cache.
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, rows),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                const std::int64_t dy = near_y + static_cast<std::int64_t>(i);
                                const std::int64_t last = row_last(i);
                                const MirrorRange mirror = Mirror(table, dy, last, far_x);
                                if (mirror.first > mirror.last) {
                                  PaintPart(profile, table, i, dy, near_x, last);
                                } else {
                                  PaintPart(profile, table, i, dy, near_x, mirror.first - 1);
                                  PaintPart(profile, table, i, dy, mirror.last + 1, last);
                                }
                              }
                            });
  constexpr std::size_t kBlock = 16;
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::size_t>(0, (rows + kBlock - 1) / kBlock),
      [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
        for (std::size_t block = range.begin(); block != range.end(); ++block) {
          const std::size_t i0 = block * kBlock;
          const std::size_t i1 = std::min(rows, i0 + kBlock);
          std::array<MirrorRange, kBlock> mirrors;
          std::int64_t m_end = -1;
          std::int64_t m_begin = std::numeric_limits<std::int64_t>::max();
          for (std::size_t i = i0; i < i1; ++i) {
            const std::int64_t dy = near_y + static_cast<std::int64_t>(i);
            mirrors[i - i0] = Mirror(table, dy, row_last(i), far_x);
            if (mirrors[i - i0].first > mirrors[i - i0].last) continue;
            m_begin = std::min(m_begin, mirrors[i - i0].first);
            m_end = std::max(m_end, mirrors[i - i0].last);
          }
          for (std::int64_t m = m_begin; m <= m_end; ++m) {
            // Row m holds the block's rows' values at its columns dy.
            const std::size_t row_m = table.start[static_cast<std::size_t>(m - near_y)];
            for (std::size_t i = i0; i < i1; ++i) {
              const MirrorRange& mirror = mirrors[i - i0];
              if (m < mirror.first || m > mirror.last) continue;
              const std::int64_t dy = near_y + static_cast<std::int64_t>(i);
              table.values[table.start[i] + static_cast<std::size_t>(m - near_x)] =
                  table.values[row_m + static_cast<std::size_t>(dy - near_x)];
            }
          }
        }
      });
}

void PaintModelRows(const DiscValues& table, std::int32_t first, std::int32_t rows, float* band) {
  const DiscGeometry& disc = table.disc;
  const auto width = static_cast<std::size_t>(disc.width);
  const std::int64_t x0 = disc.cx;
  for (std::int64_t y = first; y < std::int64_t{first} + rows; ++y) {
    float* line = band + static_cast<std::size_t>(y - first) * width;
    const std::int64_t i = std::abs(y - disc.cy) - table.near_y;
    const auto n = i >= 0 && i + 1 < static_cast<std::int64_t>(table.start.size())
                       ? static_cast<std::int64_t>(table.start[static_cast<std::size_t>(i) + 1] -
                                                   table.start[static_cast<std::size_t>(i)])
                       : 0;
    // The row's disc is one run of columns: the centre column lies in it,
    // or outside the frame with only one side of the disc in it.
    const std::int64_t far = table.near_x + n - 1;  // the row's last |dx|
    const std::int64_t c0 = n == 0 ? std::int64_t{disc.width} : std::max<std::int64_t>(x0 - far, 0);
    const std::int64_t c1 = n == 0 ? -1 : std::min<std::int64_t>(x0 + far, disc.width - 1);
    if (c0 > c1) {
      std::fill_n(line, width, 0.0f);
      continue;
    }
    std::fill(line, line + c0, 0.0f);
    std::fill(line + c1 + 1, line + width, 0.0f);
    // Left of the centre |dx| falls to the right, from the centre on it rises.
    const float* values = table.values.data() + table.start[static_cast<std::size_t>(i)];
    const auto value = [&](std::int64_t dx) { return values + (dx - table.near_x); };
    const std::int64_t left1 = std::min(x0 - std::max<std::int64_t>(table.near_x, 1), c1);
    if (c0 <= left1) std::reverse_copy(value(x0 - left1), value(x0 - c0) + 1, line + c0);
    const std::int64_t right0 = std::max(x0 + table.near_x, c0);
    if (right0 <= c1) std::copy(value(right0 - x0), value(c1 - x0) + 1, line + right0);
  }
  if (disc.cy >= first && disc.cy - first < rows && disc.cx >= 0 && disc.cx < disc.width &&
      disc.cy < disc.height) {
    band[static_cast<std::size_t>(disc.cy - first) * width + static_cast<std::size_t>(disc.cx)] =
        table.peak;
  }
}

FrameSamples PaintModel(const DiscValues& table) {
  const DiscGeometry& disc = table.disc;
  const std::size_t width = static_cast<std::size_t>(disc.width);
  FrameSamples model = SampleBuffer(width * static_cast<std::size_t>(disc.height));
  constexpr std::int32_t kRows = 16;
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::int32_t>(0, (disc.height + kRows - 1) / kRows),
      [&](const oneapi::tbb::blocked_range<std::int32_t>& range) {
        for (std::int32_t b = range.begin(); b != range.end(); ++b) {
          const std::int32_t first = b * kRows;
          PaintModelRows(table, first, std::min(kRows, disc.height - first),
                         model.data() + static_cast<std::size_t>(first) * width);
        }
      });
  return model;
}

std::string SlopeDescription(const SlopeFit& fit, std::pair<double, double> range) {
  const std::string over = Figure(range.first, "%g") + ".." + Figure(range.second, "%g") + " px";
  if (!std::isfinite(fit.slope)) {
    return "slope: none over " + over + " (" + std::to_string(fit.rings) +
           " rings with a positive value and an error; 2 needed)";
  }
  return "slope " + Figure(fit.slope, "%.4f") + " +- " + Figure(fit.error, "%.4f") + " over " +
         over + " (" + std::to_string(fit.rings) + " rings)";
}

std::string ProfileValueColumn(const ProfileRequest& request) {
  return request.statistic == ProfileStatistic::kMedian ? "median" : "clipped_mean";
}
