// Times the model at radii beyond a 4096 x 4096 frame against the model at
// the radius of the frame's farthest corner, the last ring with members, for
// centres in the middle, off the middle and outside the frame. Rings and disc
// rows that miss the frame should cost nothing: the target is at most 1.2
// times the corner radius's cost for any radius.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/bench_frame.h"
#include "engine/coma_core.h"

namespace {

constexpr std::int32_t kSize = 4096;
constexpr double kTarget = 1.2;
constexpr int kRounds = 3;

// The ring holding the pixel farthest from the centre: the smallest r with
// r(r + 1) at or above its squared distance.
std::int32_t CornerRadius(std::int32_t cx, std::int32_t cy) {
  const std::int64_t dx = std::max<std::int64_t>(cx, kSize - 1 - std::int64_t{cx});
  const std::int64_t dy = std::max<std::int64_t>(cy, kSize - 1 - std::int64_t{cy});
  const std::int64_t d2 = dx * dx + dy * dy;
  std::int32_t r = 0;
  while (std::int64_t{r} * (r + 1) < d2) ++r;
  return r;
}

}  // namespace

int main() {
  const std::vector<float> source = MakeComet(kSize, kSize / 2);
  std::vector<float> model(source.size(), 0.0f);
  const auto work = std::make_unique<EngineWorkspace>();
  const SourceImage frame{source.data(), kSize, kSize};

  struct Centre {
    const char* name;
    std::int32_t cx, cy;
  };
  const Centre centres[] = {
      {"middle", 2048, 2048}, {"off middle", 600, 900}, {"outside", -1500, 2048}};
  std::printf(
      "4096 x 4096 image, single-threaded, best of %d rounds of thread processor time;\n"
      "ratio: the model's cost at R over its cost at the frame's corner radius\n",
      kRounds);
  std::printf("%-11s %8s %8s %11s %8s\n", "centre", "corner R", "R", "time (s)", "ratio");
  double worst = 0.0;
  for (const Centre& c : centres) {
    const std::int32_t corner = CornerRadius(c.cx, c.cy);
    const std::int32_t radii[] = {corner, corner + 1, 2 * corner, 20000, MaxModelRadius};
    // The radii take turns in every round, so that a disturbance of the
    // machine falls on all of them alike.
    double best[std::size(radii)];
    std::fill(std::begin(best), std::end(best), 1e30);
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t k = 0; k < std::size(radii); ++k) {
        best[k] =
            std::min(best[k], ThreadSeconds([&] {
                       RenderComaModel(frame, model.data(), c.cx, c.cy, radii[k], 0.0f, *work);
                     }));
      }
    }
    for (std::size_t k = 0; k < std::size(radii); ++k) {
      const double ratio = best[k] / best[0];
      worst = std::max(worst, ratio);
      std::printf("%-11s %8d %8d %11.4f %8.2f\n", c.name, corner, radii[k], best[k], ratio);
    }
  }
  const bool met = worst <= kTarget;
  std::printf("largest ratio %.2f: target <= %.1f %s\n", worst, kTarget, met ? "met" : "NOT met");
  return met ? 0 : 1;
}
