#include "cli/frame_run.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "cli/provenance.h"
#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "fits/fits_header.h"
#include "fits/header_cards.h"
#include "imaging/centroid.h"
#include "imaging/data_error.h"
#include "imaging/frame_arithmetic.h"
#include "imaging/number_text.h"
#include "imaging/sample_buffer.h"
#include "report/preview_png.h"
#include "report/profile_csv.h"
#include "report/profile_plot.h"

namespace {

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
EngineRun MeasureRings(const FloatImage& image, PixelCentre centre, std::int32_t radius,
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
  if (!MeasureProfile(source, centre.x, centre.y, radius, {work.get(), tasks},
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
                              PixelCentre centre, std::int32_t radius, float peak) {
  std::vector<float> model = SampleBuffer(std::size_t(width) * std::size_t(height));
  const std::size_t tasks = EngineTasks();
  const auto work = std::make_unique_for_overwrite<EngineWorkspace[]>(tasks);
  const TbbParallelFor parallel;
  PaintDisc(profile, model.data(), width, height, centre.x, centre.y, radius, {work.get(), tasks},
            {.parallel = &parallel});
  if (centre.x >= 0 && centre.y >= 0 && centre.x < width && centre.y < height) {
    model[std::size_t(centre.x) + std::size_t(centre.y) * std::size_t(width)] = peak;
  }
  return model;
}

// The pixel of a position found in the frame; `what` names it.
PixelCentre PixelOf(std::pair<double, double> position, const std::string& what) {
  const auto pixel = NearestPixel(position.first, position.second);
  if (!pixel) throw DataError(what + " is far outside the frame");
  return *pixel;
}

}  // namespace

std::pair<double, double> FrameCentre::Position() const {
  if (centroid) return *centroid;
  if (sky_pixel) return *sky_pixel;
  if (given) return *given;
  return {pixel.x, pixel.y};
}

std::vector<FitsKeyword> PixelKeywords(PixelCentre pixel) {
  return {Number("COMA_X", pixel.x, "coma centre column, 0-based"),
          Number("COMA_Y", pixel.y, "coma centre row, 0-based")};
}

std::vector<FitsKeyword> SubPixelKeywords(const FrameCentre& centre) {
  std::vector<FitsKeyword> keys;
  if (centre.centroid) {
    keys.push_back(Real("COMACENX", centre.centroid->first, "refined centroid column, 0-based"));
    keys.push_back(Real("COMACENY", centre.centroid->second, "refined centroid row, 0-based"));
  } else if (centre.given) {
    keys.push_back(Real("COMACENX", centre.given->first, "given centre column, 0-based"));
    keys.push_back(Real("COMACENY", centre.given->second, "given centre row, 0-based"));
  }
  return keys;
}

std::vector<std::pair<const char*, std::string>> NamedOutputs(const ModelPaths& paths) {
  std::vector<std::pair<const char*, std::string>> named;
  const auto add = [&named](const char* option, const std::optional<std::string>& path) {
    if (path) named.emplace_back(option, *path);
  };
  add("-o", paths.model);
  add("--residual", paths.residual);
  add("--ratio", paths.ratio);
  add("--profile", paths.profile);
  add("--preview", paths.preview);
  add("--plot", paths.plot);
  return named;
}

InputImage ReadFrame(const InputFile& file, std::optional<std::int32_t> hdu) {
  if (hdu && file.raw()) {
    throw UsageError("--hdu applies to FITS input only; " + file.path() + " is a raw image");
  }
  return file.Read(hdu);
}

FrameCentre FindFrameCentre(const InputImage& input, const std::string& name,
                            const CentreRequest& request) {
  FrameCentre centre;
  if (request.position) {
    centre.pixel = PixelOf(*request.position, "the centre");
    if (centre.pixel.x != request.position->first || centre.pixel.y != request.position->second) {
      centre.given = request.position;
    }
  }
  if (request.sky) {
    const auto found = SkyToPixel(input.header, *request.sky, name);
    if (!found) throw DataError(name + " has no celestial (RA/Dec) WCS for --center-sky");
    centre.sky_pixel = {found->x, found->y};
    centre.pixel = PixelOf(*centre.sky_pixel, "the sky position");
  }
  if (request.refine_box > 0) {
    const auto found =
        RefineCentroid(input.image, centre.pixel.x, centre.pixel.y, request.refine_box);
    if (!found) {
      const std::string box = std::to_string(request.refine_box);
      throw DataError("--refine: nothing stands above the background in the " + box + "x" + box +
                      " box around " + std::to_string(centre.pixel.x) + "," +
                      std::to_string(centre.pixel.y));
    }
    centre.centroid = {found->x, found->y};
    centre.pixel = PixelOf(*centre.centroid, "the centroid");
  }
  return centre;
}

std::unique_ptr<OpenedFrame> OpenFrame(const std::string& path, std::optional<std::int32_t> hdu,
                                       const CentreRequest& request, const ModelPaths& paths,
                                       bool force) {
  const InputFile input(path);  // checked before any output is
  auto frame = std::make_unique<OpenedFrame>(path, force);
  const auto open = [&frame](const char* option, const std::optional<std::string>& file) {
    if (!file) return static_cast<files::Output*>(nullptr);
    files::Output* const out = &frame->outputs.Add(option, *file);
    frame->files.push_back(*file);
    return out;
  };
  // In the order NamedOutputs gives.
  OpenedFrame::Opened& o = frame->opened;
  o.model = open("-o", paths.model);
  o.residual = open("--residual", paths.residual);
  o.ratio = open("--ratio", paths.ratio);
  o.profile = open("--profile", paths.profile);
  o.preview = open("--preview", paths.preview);
  o.plot = open("--plot", paths.plot);
  frame->input = ReadFrame(input, hdu);
  frame->centre = FindFrameCentre(frame->input, path, request);
  return frame;
}

RunSummary FinishFrame(OpenedFrame& frame, const ModelSettings& settings) {
  const FloatImage& source = frame.input.image;
  const PixelCentre pixel = frame.centre.pixel;
  const std::int32_t radius = settings.radius;
  const EngineRun run = MeasureRings(source, pixel, radius, settings.full_rings);
  const std::vector<float> model =
      PaintModel(*run.profile, source.width, source.height, pixel, radius, settings.peak);
  const OpenedFrame::Opened& opened = frame.opened;

  // Each image output carries the input's header, these keywords and the
  // HISTORY of how it was made.
  const auto header = [&](const char* kind) {
    std::vector<FitsKeyword> keys = ProvenanceKeywords(kind);
    for (FitsKeyword& key : PixelKeywords(pixel)) keys.push_back(std::move(key));
    keys.push_back(Number("COMA_R", radius, "model radius in pixels"));
    keys.push_back(
        Real("COMAPEAK", static_cast<double>(settings.peak), "value given to the centre pixel"));
    for (FitsKeyword& key : SubPixelKeywords(frame.centre)) keys.push_back(std::move(key));
    // A ratio has no unit; the model and the residual keep the input's.
    std::vector<std::string> dropped;
    if (std::string(kind) == "source / model") dropped.push_back("BUNIT");
    return HeaderFromInput(frame.input.header, std::move(keys),
                           {MadeFrom(frame.name, frame.input),
                            "coma model centred on column " + std::to_string(pixel.x) + ", row " +
                                std::to_string(pixel.y) + " (0-based), radius " +
                                std::to_string(radius) + ", peak " + FloatText(settings.peak),
                            std::string("this image: ") + kind},
                           std::move(dropped));
  };
  const auto fits = [&](files::Output& out, const std::vector<float>& samples, const char* kind) {
    WriteFits(out, source.width, source.height, samples.data(), header(kind));
  };
  if (opened.model) fits(*opened.model, model, "model");
  // One scratch image serves the residual and then the ratio.
  std::vector<float> scratch;
  if (opened.residual) {
    scratch = SampleBuffer(model.size());
    Residual(source.samples, model, scratch);
    fits(*opened.residual, scratch, "source - model");
  }
  if (opened.ratio) {
    if (scratch.empty()) scratch = SampleBuffer(model.size());
    Ratio(source.samples, model, scratch);
    fits(*opened.ratio, scratch, "source / model");
  }
  if (opened.profile) {
    const std::string csv = FormatProfileCsv(frame.name, pixel.x, pixel.y, radius, run.rings);
    opened.profile->Write(std::vector<unsigned char>(csv.begin(), csv.end()));
  }
  if (opened.preview) {
    const PreviewRegion region =
        PreviewCrop(source.width, source.height, pixel.x, pixel.y, radius, settings.preview_full);
    opened.preview->Write(EncodePreviewPng(source, model, region));
  }
  if (opened.plot) {
    const std::string object = HeaderValue(frame.input.header, "OBJECT").value_or("");
    const std::string title = (object.empty() ? std::string("profile") : object) + ", centre " +
                              PixelText(pixel.x, pixel.y);
    opened.plot->Write(EncodeProfilePlot(run.rings, title));
  }
  frame.outputs.Commit();

  RunSummary summary;
  summary.center_x = pixel.x;
  summary.center_y = pixel.y;
  summary.given = frame.centre.given;
  summary.sky_pixel = frame.centre.sky_pixel;
  summary.centroid = frame.centre.centroid;
  if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < source.width && pixel.y < source.height) {
    summary.center_value =
        source.samples[static_cast<std::size_t>(pixel.x) +
                       static_cast<std::size_t>(pixel.y) * static_cast<std::size_t>(source.width)];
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
  summary.files = frame.files;
  CleanedCards(frame.input.header, &summary.header_fixes);
  return summary;
}
