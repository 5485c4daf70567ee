#include "model_run.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "centroid.h"
#include "coma_core.h"
#include "commands.h"
#include "fits_output.h"
#include "header_cards.h"
#include "number_text.h"
#include "preview_png.h"
#include "profile_csv.h"
#include "profile_plot.h"
#include "sample_buffer.h"
#include "tool_error.h"

namespace {

constexpr std::int32_t kDefaultCentroidBox = 11;

// What one run of the engine gives: the profile the model is painted from,
// and for r = 1 .. R the ring medians and member counts.
struct EngineRun {
  std::unique_ptr<SampleArray> profile;
  std::vector<ProfileRing> rings;
};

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

// The engine's tasks for one frame: several per thread of the current arena,
// so that a thread that runs while another waits for a core takes on more of
// the frame, instead of the whole frame waiting for the slowest half.
std::size_t EngineTasks() {
  constexpr int kTasksPerThread = 4;
  return static_cast<std::size_t>(std::max(oneapi::tbb::this_task_arena::max_concurrency(), 1) *
                                  kTasksPerThread);
}

// Measures the profile of `image` in the engine's tasks; touches no module
// state, so frames can be measured on several threads at once.
EngineRun MeasureRings(const RawImage& image, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                       bool full_rings) {
  EngineRun run;
  const std::size_t entries = radius >= 1 ? static_cast<std::size_t>(radius) + 1 : 0;
  std::vector<std::int32_t> members(entries, 0);
  const std::size_t tasks = EngineTasks();
  // Large and fully overwritten where read: left uninitialised.
  const auto work = std::make_unique_for_overwrite<EngineWorkspace[]>(tasks);
  std::vector<std::vector<float>> whole_rings;
  if (full_rings && radius >= 1) {
    for (std::size_t t = 0; t < tasks; ++t) {
      work[t].wholeRing = whole_rings.emplace_back(WholeRingCapacity(radius));
    }
  }
  const TbbParallelFor parallel;
  const SourceImage source{image.samples.data(), image.width, image.height};
  if (!MeasureProfile(source, cx, cy, radius, {work.get(), tasks},
                      {.parallel = &parallel, .wholeRings = full_rings}, members)) {
    throw UsageError("--radius " + std::to_string(radius) + " is not accepted");
  }
  run.profile = std::make_unique<SampleArray>(work[0].profile);
  for (std::size_t r = 1; r < entries; ++r) run.rings.push_back({work[0].profile[r], members[r]});
  return run;
}

// The model painted from a measured profile: what RenderComaModel writes into
// a zeroed frame (the disc, and the peak at the centre), its rows painted in
// the engine's tasks.
std::vector<float> PaintModel(const SampleArray& profile, std::int32_t width, std::int32_t height,
                              std::int32_t cx, std::int32_t cy, std::int32_t radius, float peak) {
  std::vector<float> model = SampleBuffer(std::size_t(width) * std::size_t(height));
  const std::size_t tasks = EngineTasks();
  const auto work = std::make_unique_for_overwrite<EngineWorkspace[]>(tasks);
  const TbbParallelFor parallel;
  PaintDisc(profile, model.data(), width, height, cx, cy, radius, {work.get(), tasks},
            {.parallel = &parallel});
  if (cx >= 0 && cy >= 0 && cx < width && cy < height) {
    model[std::size_t(cx) + std::size_t(cy) * std::size_t(width)] = peak;
  }
  return model;
}

std::string PeakText(float peak) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(peak));
  return text;
}

}  // namespace

std::pair<std::int32_t, std::int32_t> NearestPixel(double x, double y, const std::string& what) {
  constexpr double kLimit = 1e9;
  if (!(std::abs(x) < kLimit && std::abs(y) < kLimit)) {
    throw DataError(what + " is far outside the frame");
  }
  return {static_cast<std::int32_t>(std::floor(x + 0.5)),
          static_cast<std::int32_t>(std::floor(y + 0.5))};
}

std::int32_t CentroidBoxOption(const std::string& text) {
  if (text.empty()) return kDefaultCentroidBox;
  const auto side = ParseInt32(text);
  if (!side || *side < kMinCentroidBox || *side > kMaxCentroidBox || *side % 2 == 0) {
    throw UsageError("--refine: '" + text + "' is not a box side (an odd number of pixels, " +
                     std::to_string(kMinCentroidBox) + " to " + std::to_string(kMaxCentroidBox) +
                     ")");
  }
  return *side;
}

CentreRequest CentreRequestOptions(const std::optional<std::string>& center,
                                   const std::optional<std::string>& center_sky,
                                   const std::optional<std::string>& refine) {
  CentreRequest request;
  if (center) {
    request.pixel = ParseInt32Pair(*center, ',');
    if (!request.pixel) {
      throw UsageError("--center: '" + *center +
                       "' is not X,Y (two 32-bit integers, 0-based column and row)");
    }
  }
  if (center_sky) {
    request.sky = ParseSkyPosition(*center_sky);
    if (!request.sky) {
      throw UsageError("--center-sky: '" + *center_sky +
                       "' is not RA,DEC (degrees, or hours and degrees as h:m:s,d:m:s)");
    }
  }
  if (refine) request.refine_box = CentroidBoxOption(*refine);
  return request;
}

ModelSettings ModelSettingsOptions(const std::string& radius, const std::string& peak,
                                   bool preview_full, bool full_rings) {
  const auto r = ParseInt32(radius);
  if (!r) throw UsageError("--radius: '" + radius + "' is not a 32-bit integer");
  if (!RadiusFitsProfile(*r)) {
    throw UsageError("--radius " + radius + " is beyond the largest radius, " +
                     std::to_string(MaxModelRadius));
  }
  const auto p = ParseFiniteFloat(peak);
  if (!p) throw UsageError("--peak: '" + peak + "' is not a finite number");
  return ModelSettings{*r, *p, preview_full, full_rings};
}

FrameCentre FindFrameCentre(const InputImage& input, const std::string& name,
                            const CentreRequest& request) {
  FrameCentre centre;
  std::pair<std::int32_t, std::int32_t> pixel{0, 0};
  if (request.pixel) pixel = *request.pixel;
  if (request.sky) {
    const PixelPosition found = SkyToPixel(input.header, *request.sky, name);
    centre.sky_pixel = {found.x, found.y};
    pixel = NearestPixel(found.x, found.y, "the sky position");
  }
  if (request.refine_box > 0) {
    const auto found = RefineCentroid(input.image, pixel.first, pixel.second, request.refine_box);
    if (!found) {
      const std::string box = std::to_string(request.refine_box);
      throw DataError("--refine: nothing stands above the background in the " + box + "x" + box +
                      " box around " + std::to_string(pixel.first) + "," +
                      std::to_string(pixel.second));
    }
    centre.centroid = {found->x, found->y};
    // The model is centred on a pixel, as the plug-in's is.
    pixel = NearestPixel(found->x, found->y, "the centroid");
  }
  centre.x = pixel.first;
  centre.y = pixel.second;
  return centre;
}

OpenedOutputs OpenModelOutputs(RunOutputs& outputs, const ModelPaths& paths) {
  OpenedOutputs opened;
  const auto open = [&](const char* option, const std::optional<std::string>& path) {
    files::Output* const out = outputs.AddIf(option, path);
    if (out) opened.files.push_back(*path);
    return out;
  };
  opened.model = open("-o", paths.model);
  opened.residual = open("--residual", paths.residual);
  opened.ratio = open("--ratio", paths.ratio);
  opened.profile = open("--profile", paths.profile);
  opened.preview = open("--preview", paths.preview);
  opened.plot = open("--plot", paths.plot);
  return opened;
}

RunSummary WriteModelFiles(const InputImage& input, const std::string& name,
                           const FrameCentre& centre, const ModelSettings& settings,
                           const OpenedOutputs& opened) {
  const RawImage& source = input.image;
  const std::int32_t cx = centre.x;
  const std::int32_t cy = centre.y;
  const std::int32_t radius = settings.radius;
  const EngineRun run = MeasureRings(source, cx, cy, radius, settings.full_rings);
  const std::vector<float> model =
      PaintModel(*run.profile, source.width, source.height, cx, cy, radius, settings.peak);

  // Each image output carries the input's header, these keywords and the
  // HISTORY of how it was made.
  const auto header = [&](const char* kind) {
    std::vector<FitsKeyword> keys{
        Text("CREATOR", ToolVersion(), "program that made this file"),
        Text("COMAIMG", kind, "what this image holds"),
        Number("COMA_X", cx, "coma centre column, 0-based"),
        Number("COMA_Y", cy, "coma centre row, 0-based"),
        Number("COMA_R", radius, "model radius in pixels"),
        Real("COMAPEAK", static_cast<double>(settings.peak), "value given to the centre pixel"),
    };
    if (centre.centroid) {
      keys.push_back(Real("COMACENX", centre.centroid->first, "refined centroid column, 0-based"));
      keys.push_back(Real("COMACENY", centre.centroid->second, "refined centroid row, 0-based"));
    }
    return HeaderFromInput(
        input.header, std::move(keys),
        {MadeFrom(name, input),
         "coma model centred on column " + std::to_string(cx) + ", row " + std::to_string(cy) +
             " (0-based), radius " + std::to_string(radius) + ", peak " + PeakText(settings.peak),
         std::string("this image: ") + kind});
  };
  // The residual and the ratio are made a band of rows at a time as their
  // outputs are written, from the source and the model, so they need no
  // frame-sized buffer. `combine(source, model)` gives a sample.
  const auto fits = [&](files::Output& out, const char* kind, auto combine) {
    const auto rows = [&](std::int32_t first_row, std::int32_t count, float* band) {
      const std::size_t first = std::size_t(first_row) * std::size_t(source.width);
      const std::size_t n = std::size_t(count) * std::size_t(source.width);
      for (std::size_t i = 0; i < n; ++i) {
        band[i] = combine(source.samples[first + i], model[first + i]);
      }
    };
    WriteFits(out, source.width, source.height, ImageSamples(rows), header(kind));
  };
  // The images are written at once, each on a thread of the arena. No two
  // outputs are one file, so their bytes never mix.
  oneapi::tbb::task_group writers;
  if (opened.model) {
    writers.run([&] {
      WriteFits(*opened.model, source.width, source.height, model.data(), header("model"));
    });
  }
  if (opened.residual) {
    writers.run(
        [&] { fits(*opened.residual, "source - model", [](float s, float m) { return s - m; }); });
  }
  if (opened.ratio) {
    writers.run([&] {
      // Outside the disc the model is 0; a ratio there means nothing.
      fits(*opened.ratio, "source / model", [](float s, float m) {
        return m == 0.0f ? std::numeric_limits<float>::quiet_NaN() : s / m;
      });
    });
  }
  // Every writer ends before anything it uses goes; the first failure is
  // rethrown here.
  writers.wait();
  if (opened.profile) {
    const std::string csv = FormatProfileCsv(name, cx, cy, radius, run.rings);
    opened.profile->Write(std::vector<unsigned char>(csv.begin(), csv.end()));
  }
  if (opened.preview) {
    const PreviewRegion region =
        PreviewCrop(source.width, source.height, cx, cy, radius, settings.preview_full);
    opened.preview->Write(EncodePreviewPng(source, model, region));
  }
  if (opened.plot) {
    const std::string object = HeaderValue(input.header, "OBJECT").value_or("");
    const std::string title = (object.empty() ? std::string("profile") : object) + ", centre " +
                              std::to_string(cx) + "," + std::to_string(cy) + " (DS9 " +
                              std::to_string(std::int64_t{cx} + 1) + "," +
                              std::to_string(std::int64_t{cy} + 1) + ")";
    opened.plot->Write(EncodeProfilePlot(run.rings, title));
  }

  RunSummary summary;
  summary.center_x = cx;
  summary.center_y = cy;
  summary.sky_pixel = centre.sky_pixel;
  summary.centroid = centre.centroid;
  if (cx >= 0 && cy >= 0 && cx < source.width && cy < source.height) {
    summary.center_value =
        source.samples[static_cast<std::size_t>(cx) +
                       static_cast<std::size_t>(cy) * static_cast<std::size_t>(source.width)];
  }
  summary.radius = radius;
  for (std::size_t i = 0; i < run.rings.size(); ++i) {
    if (run.rings[i].members == 0) summary.empty_rings.push_back(static_cast<std::int32_t>(i + 1));
    // Without --full-rings a ring's count stops at the limit.
    if (!settings.full_rings && run.rings[i].members >= MaxRingSamples) {
      ++summary.abandoned_rings;
      if (summary.abandoned_rings == 1) summary.first_abandoned = static_cast<std::int32_t>(i + 1);
    }
  }
  summary.files = opened.files;
  return summary;
}
