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

// Side of the square test frame, used for both width and height.
constexpr std::int32_t kSize = 4096;
// Centre pixel for every render in this file, the middle of the 4096 frame.
constexpr std::int32_t kCentre = 2048;

// Every task on a thread of its own.
class ThreadPerTask final : public ParallelFor {
 public:
  // Starts one std::jthread per index, each with its own copy of the task. The vector's destructor
  // joins every thread at the end of Run, so Run returns only after all tasks have finished.
  void Run(std::int32_t count, const std::function<void(std::int32_t)>& task) const override {
    std::vector<std::jthread> threads;
    for (std::int32_t i = 0; i < count; ++i) threads.emplace_back(task, i);
  }
};

}  // namespace

// Returns 0 only when every comparison below matched bit for bit, and 1 otherwise.
int main() {
  const std::vector<float> source = MakeComet(kSize, kCentre);
  std::vector<float> model(source.size(), 0.0f);
  std::vector<float> literalModel(source.size(), 0.0f);
  // The three-argument RenderComaModel and RingMedian take no image. They work on these globals,
  // so the frame, the model buffer and the peak must be set before any timing.
  ImageWidth = kSize;
  ImageHeight = kSize;
  SourceCopy = source.data();
  ModelPixels = model.data();
  // The same peak is passed to literal::Render, so both renderers use identical settings.
  PeakValue = 0.0f;
  // The literal renderer reads the same source samples as the engine.
  const literal::Image image{kSize, kSize, source.data()};

  std::printf("4096 x 4096 image, centre (%d, %d), single-threaded\n", kCentre, kCentre);
  std::printf("%6s %14s %12s %9s  %s\n", "R", "plain (s)", "engine (s)", "ratio", "same bits");
  bool allSame = true;
  // Radius 2000 gets fewer engine runs (5 instead of 9) to keep the bench short.
  for (const std::int32_t R : {50, 500, 2000}) {
    std::vector<float> literalProfile;
    // The plain scan is timed once; the engine figure is the best of several runs.
    const double plain = TimeOnce([&] {
      literal::Render(image, literalModel.data(), kCentre, kCentre, R, PeakValue, &literalProfile);
    });
    const double engine =
        TimeBest([&] { RenderComaModel(kCentre, kCentre, R); }, R == 2000 ? 5 : 9);
    // Both the model image and the radial profile must match. The profile comparison spans
    // literalProfile.size() floats, so RadialProfile must hold at least that many.
    const bool same =
        std::memcmp(model.data(), literalModel.data(), model.size() * sizeof(float)) == 0 &&
        std::memcmp(RadialProfile.data(), literalProfile.data(),
                    literalProfile.size() * sizeof(float)) == 0;
    allSame = allSame && same;
    // The ratio is plain time over engine time; for example, 2.0 s against 0.1 s prints 20.0x.
    std::printf("%6d %14.4f %12.5f %8.1fx  %s\n", R, plain, engine, plain / engine,
                same ? "yes" : "NO");
  }

  // The whole R = 2000 model and its two phases.
  const std::int32_t R = 2000;
  // Times the R = 2000 model alone. It also leaves model holding the single-threaded result that
  // the split runs below are compared against.
  const double whole = TimeBest([&] { RenderComaModel(kCentre, kCentre, R); }, 5);
  const double rings = TimeBest(
      [&] {
        // Recomputes only rings 1 to R with RingMedian. The disc time printed below is whole minus
        // rings, a derived figure rather than a measured one.
        for (std::int32_t r = 1; r <= R; ++r)
          RadialProfile[static_cast<std::size_t>(r)] = RingMedian(kCentre, kCentre, r);
      },
      5);
  std::printf("whole R = 2000 model: %.4f s (ring medians %.4f s, disc %.4f s)\n", whole, rings,
              whole - rings);

  // The same model with its rings and disc split into tasks on threads.
  const std::unique_ptr<EngineWorkspace[]> work =
      std::make_unique_for_overwrite<EngineWorkspace[]>(4);
  // One pool serves both the split-model and the two-thread profile timings.
  const ThreadPerTask threads;
  // A separate buffer keeps the single-threaded R = 2000 model intact for the comparison.
  std::vector<float> splitModel(source.size(), 0.0f);
  // Each task gets its own EngineWorkspace from the array of 4, passed as the span {work.get(),
  // tasks}.
  for (const std::size_t tasks : {std::size_t{2}, std::size_t{4}}) {
    const double split = TimeBest(
        [&] {
          // Peak 0.0f matches PeakValue, so the bits can equal the single-threaded model.
          RenderComaModel({source.data(), kSize, kSize}, splitModel.data(), kCentre, kCentre, R,
                          0.0f, {work.get(), tasks}, {.parallel = &threads});
        },
        5);
    // Splitting across threads must not change a single bit of the model.
    const bool same =
        std::memcmp(splitModel.data(), model.data(), model.size() * sizeof(float)) == 0;
    allSame = allSame && same;
    std::printf("the same on %zu threads: %.4f s, %.2fx faster, same bits %s\n", tasks, split,
                whole / split, same ? "yes" : "NO");
  }

  // The profile alone, its rings gathered one at a time or in bands of
  // neighbouring rings (one pass over their rows), on one thread and on two.
  constexpr std::size_t kRoom = std::size_t{1} << 20;
  // Holds two blocks of kRoom (1,048,576) floats, one band room for each of up to two tasks.
  std::vector<float> rooms(2 * kRoom);
  std::printf("R = 2000 profile: %8s %12s %12s\n", "threads", "rings (s)", "bands (s)");
  for (const std::size_t tasks : {std::size_t{1}, std::size_t{2}}) {
    // A single task runs with no ParallelFor; two tasks run on the thread-per-task pool.
    const RenderOptions options{.parallel = tasks > 1 ? &threads : nullptr};
    const std::span<EngineWorkspace> spaces(work.get(), tasks);
    const auto measure = [&] {
      MeasureProfile({source.data(), kSize, kSize}, kCentre, kCentre, R, spaces, options);
    };
    // Empty band rooms make the first timing gather rings one at a time.
    for (EngineWorkspace& w : spaces) w.bandRoom = {};
    const double alone = TimeBest(measure, 5);
    // Keeps a copy of the ring-at-a-time profile as the reference for the banded run.
    const SampleArray expected = work[0].profile;
    for (std::size_t t = 0; t < tasks; ++t) {
      // Task t gets floats t*kRoom up to (t+1)*kRoom, so no two tasks share band room.
      work[t].bandRoom = std::span<float>(rooms.data() + t * kRoom, kRoom);
    }
    const double banded = TimeBest(measure, 5);
    // Compares R + 2 floats of the profile, 2002 at R = 2000.
    const bool same = std::memcmp(expected.data(), work[0].profile.data(),
                                  (static_cast<std::size_t>(R) + 2) * sizeof(float)) == 0;
    allSame = allSame && same;
    std::printf("%26zu %12.4f %12.4f  %.2fx faster, same bits %s\n", tasks, alone, banded,
                alone / banded, same ? "yes" : "NO");
  }
  // The exit status reports only bit equality, not speed.
  return allSame ? 0 : 1;
}
