// Times the engine against the plain square-scan algorithm on a synthetic
// 4096 x 4096 comet frame and checks that both give the same bits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_frame.h"
#include "engine/coma_engine.h"
#include "tests/oracle/literal_model.h"

namespace {

constexpr std::int32_t kSize = 4096;
constexpr std::int32_t kCentre = 2048;

// Every task on a thread of its own.
class ThreadPerTask final : public ParallelFor {
 public:
  void Run(std::int32_t count, const std::function<void(std::int32_t)>& task) const override {
    std::vector<std::jthread> threads;
    for (std::int32_t i = 0; i < count; ++i) threads.emplace_back(task, i);
  }
};

}  // namespace

int main() {
  const std::vector<float> source = MakeComet(kSize, kCentre);
  std::vector<float> model(source.size(), 0.0f);
  std::vector<float> literalModel(source.size(), 0.0f);
  ImageWidth = kSize;
  ImageHeight = kSize;
  SourceCopy = source.data();
  ModelPixels = model.data();
  PeakValue = 0.0f;
  const literal::Image image{kSize, kSize, source.data()};

  std::printf("4096 x 4096 image, centre (%d, %d), single-threaded\n", kCentre, kCentre);
  std::printf("%6s %14s %12s %9s  %s\n", "R", "plain (s)", "engine (s)", "ratio", "same bits");
  bool allSame = true;
  for (const std::int32_t R : {50, 500, 2000}) {
    std::vector<float> literalProfile;
    const double plain = TimeOnce([&] {
      literal::Render(image, literalModel.data(), kCentre, kCentre, R, PeakValue, &literalProfile);
    });
    const double engine =
        TimeBest([&] { RenderComaModel(kCentre, kCentre, R); }, R == 2000 ? 5 : 9);
    const bool same =
        std::memcmp(model.data(), literalModel.data(), model.size() * sizeof(float)) == 0 &&
        std::memcmp(RadialProfile.data(), literalProfile.data(),
                    literalProfile.size() * sizeof(float)) == 0;
    allSame = allSame && same;
    std::printf("%6d %14.4f %12.5f %8.1fx  %s\n", R, plain, engine, plain / engine,
                same ? "yes" : "NO");
  }

  // The whole R = 2000 model and its two phases.
  const std::int32_t R = 2000;
  const double whole = TimeBest([&] { RenderComaModel(kCentre, kCentre, R); }, 5);
  const double rings = TimeBest(
      [&] {
        for (std::int32_t r = 1; r <= R; ++r)
          RadialProfile[static_cast<std::size_t>(r)] = RingMedian(kCentre, kCentre, r);
      },
      5);
  std::printf("whole R = 2000 model: %.4f s (ring medians %.4f s, disc %.4f s)\n", whole, rings,
              whole - rings);

  // The same model with its rings and disc split into tasks on threads.
  const std::unique_ptr<EngineWorkspace[]> work =
      std::make_unique_for_overwrite<EngineWorkspace[]>(4);
  const ThreadPerTask threads;
  std::vector<float> splitModel(source.size(), 0.0f);
  for (const std::size_t tasks : {std::size_t{2}, std::size_t{4}}) {
    const double split = TimeBest(
        [&] {
          RenderComaModel({source.data(), kSize, kSize}, splitModel.data(), kCentre, kCentre, R,
                          0.0f, {work.get(), tasks}, {.parallel = &threads});
        },
        5);
    const bool same =
        std::memcmp(splitModel.data(), model.data(), model.size() * sizeof(float)) == 0;
    allSame = allSame && same;
    std::printf("the same on %zu threads: %.4f s, %.2fx faster, same bits %s\n", tasks, split,
                whole / split, same ? "yes" : "NO");
  }
  return allSame ? 0 : 1;
}
