#include "cli/frame_run.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "cli/ds9_regions.h"
#include "cli/figure_caption.h"
#include "cli/frame_measure.h"
#include "cli/model_measure.h"
#include "cli/provenance.h"
#include "cli/stored_frame_guard.h"
#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "fits/fits_header.h"
#include "fits/header_cards.h"
#include "fits/word_order.h"
#include "imaging/centroid.h"
#include "imaging/data_error.h"
#include "imaging/disc_residuals.h"
#include "imaging/number_text.h"
#include "measure/mask.h"
#include "report/preview_png.h"
#include "report/profile_csv.h"
#include "report/profile_plot.h"

namespace {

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
  add("--region-out", paths.region);
  return named;
}

InputImage ReadFrame(const InputFile& file, std::optional<std::int32_t> hdu,
                     const std::string& extname, bool in_place) {
  if ((hdu || !extname.empty()) && file.raw()) {
    throw UsageError(std::string(extname.empty() ? "--hdu" : "an HDU name") +
                     " applies to FITS input only; " + file.path() + " is a raw image");
  }
  return file.Read(hdu, extname, in_place);
}

SourceImage FrameSource(const InputImage& input) {
  const FloatImage& image = input.image;
  if (input.stored) {
    return {input.stored->words(), image.width, image.height, SampleOrder::kBigEndian};
  }
  return {image.samples.data(), image.width, image.height};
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

std::size_t MaskFrame(InputImage& input, const FramePreparation& preparation) {
  if (!preparation.mask) return 0;
  return ExcludeMasked(input.image.samples,
                       ReadMask(*preparation.mask, input.image.width, input.image.height));
}

std::unique_ptr<OpenedFrame> OpenFrame(const FrameInput& frame_input, const CentreRequest& request,
                                       const ModelPaths& paths, bool force,
                                       const FramePreparation& preparation,
                                       const CentreFinder& find, bool may_read_in_place) {
  const std::string& path = frame_input.path;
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
  o.region = open("--region-out", paths.region);
  // Left in the file when only the engine and the band-by-band outputs read
  // it: no copy of the frame is made, nor memory for one.
  const bool in_place = may_read_in_place && !preparation.mask &&
                        preparation.sky.kind == SkyRequest::Kind::kNone &&
                        request.refine_box == 0 && !find && !paths.preview;
  frame->input = ReadFrame(input, frame_input.hdu, frame_input.extname, in_place);
  if (frame->input.stored) GuardStoredFrame(path, *frame->input.stored);
  frame->preparation = preparation;
  // A masked star is not searched for the nucleus, nor taken for sky.
  frame->masked = MaskFrame(frame->input, preparation);
  frame->centre = find ? find(frame->input, path) : FindFrameCentre(frame->input, path, request);
  const auto [x, y] = frame->centre.Position();
  frame->sky = SubtractFrameSky(frame->input.image, preparation.sky, {x, y}, path);
  return frame;
}

RunSummary FinishFrame(OpenedFrame& frame, const ModelSettings& settings, SheetFrame* sheet) {
  const FloatImage& source = frame.input.image;  // its samples unless read in place
  const SourceImage engine_source = FrameSource(frame.input);
  const PixelCentre pixel = frame.centre.pixel;
  const std::int32_t radius = settings.radius;
  const bool ring_errors = frame.opened.profile != nullptr || frame.opened.plot != nullptr;
  // The residual and ratio hold data only where the model does: inside its
  // disc, and at the centre pixel only when its value was given.
  const DiscGeometry disc{source.width, source.height, pixel.x,
                          pixel.y,      radius,        !settings.peak_given};
  // The room for the disc's values is lent to the measure first.
  DiscValues disc_values = DiscValuesRoom(disc, settings.peak);
  const ModelMeasurement run =
      MeasureModel(engine_source, pixel.x, pixel.y, radius, settings.profile, ring_errors,
                   settings.full_rings, {disc_values.values.data(), disc_values.values.size()});
  // A centre outside the frame whose rings all miss it leaves not one pixel
  // of the disc in the frame: the model would be all zero.
  const bool centre_in =
      pixel.x >= 0 && pixel.y >= 0 && pixel.x < source.width && pixel.y < source.height;
  if (!centre_in && std::all_of(run.rings.begin(), run.rings.end(),
                                [](const ProfileRing& ring) { return ring.members == 0; })) {
    throw DataError("the centre " + PixelText(pixel.x, pixel.y) + " is outside the frame and " +
                    "the disc of radius " + std::to_string(radius) + " has no pixel in it");
  }
  // The model is painted whole only for the drawings that show it; the
  // images are made band by band as they are written.
  PaintDiscValues(*run.profile, disc_values);
  const FrameSamples model = frame.opened.preview != nullptr || sheet != nullptr
                                 ? PaintModel(disc_values)
                                 : FrameSamples{};
  const OpenedFrame::Opened& opened = frame.opened;

  // What the run measured besides the model, for the header, the CSV and
  // the summary.
  std::vector<std::string> notes;
  std::vector<FitsKeyword> measured;
  if (frame.sky) {
    notes.push_back(SkyDescription(*frame.sky, frame.preparation.sky));
    measured = SkyKeywords(*frame.sky);
  }
  if (frame.preparation.mask) {
    notes.push_back("mask " + *frame.preparation.mask + ": " + std::to_string(frame.masked) +
                    " pixels left out");
  }
  if (settings.profile.statistic != ProfileStatistic::kMedian) {
    notes.push_back("ring statistic: sigma-clipped mean (3 sigma)");
  }
  if (settings.profile.interpolate_empty) {
    notes.push_back("empty rings interpolated: " + std::to_string(run.interpolated));
  }
  if (run.slope) {
    notes.push_back(SlopeDescription(*run.slope, *settings.profile.slope));
    if (std::isfinite(run.slope->slope)) {
      measured.push_back(Real("PROFSLOP", run.slope->slope, "log-log slope of the profile"));
      measured.push_back(Real("PROFSLOE", run.slope->error, "its uncertainty, 1 sigma"));
    }
  }

  // Each image output carries the input's header, these keywords and the
  // HISTORY of how it was made.
  const auto header = [&](const char* kind) {
    std::vector<FitsKeyword> keys = ProvenanceKeywords(kind);
    for (FitsKeyword& key : PixelKeywords(pixel)) keys.push_back(std::move(key));
    keys.push_back(Number("COMA_R", radius, "model radius in pixels"));
    keys.push_back(
        Real("COMAPEAK", static_cast<double>(settings.peak), "value given to the centre pixel"));
    for (FitsKeyword& key : SubPixelKeywords(frame.centre)) keys.push_back(key);
    for (const FitsKeyword& key : measured) keys.push_back(key);
    std::vector<std::string> history{MadeFrom(frame.name, frame.input),
                                     "coma model centred on column " + std::to_string(pixel.x) +
                                         ", row " + std::to_string(pixel.y) +
                                         " (0-based), radius " + std::to_string(radius) +
                                         ", peak " + FloatText(settings.peak)};
    history.insert(history.end(), notes.begin(), notes.end());
    history.push_back(std::string("this image: ") + kind);
    // A ratio has no unit; the model and the residual keep the input's.
    std::vector<std::string> dropped;
    if (std::string(kind) == "source / model") dropped.push_back("BUNIT");
    return HeaderFromInput(frame.input.header, std::move(keys), std::move(history),
                           std::move(dropped));
  };
  std::vector<ImageOutput> images;
  std::optional<std::size_t> model_at, residual_at, ratio_at;
  const auto add = [&](files::Output* out, const char* kind, std::optional<std::size_t>& at) {
    if (out == nullptr) return;
    at = images.size();
    images.push_back({out, header(kind)});
  };
  add(opened.model, "model", model_at);
  add(opened.residual, "source - model", residual_at);
  add(opened.ratio, "source / model", ratio_at);
  // Each band of the images made together: the model's rows painted once,
  // into the model's band or, without a model output, into the band that is
  // made from them last (the residual is made before the ratio, and either
  // may be made in place); the frame's rows read once for both.
  const std::size_t width = static_cast<std::size_t>(source.width);
  const auto make = [&](std::int32_t first, std::int32_t rows, std::span<float* const> bands) {
    const std::size_t size = static_cast<std::size_t>(rows) * width;
    float* painted = bands[*(model_at ? model_at : ratio_at ? ratio_at : residual_at)];
    const float* model_rows = painted;
    if (!model.empty()) {
      model_rows = model.data() + static_cast<std::size_t>(first) * width;
      if (model_at) std::copy_n(model_rows, size, painted);
    } else {
      PaintModelRows(disc_values, first, rows, painted);
    }
    if (!residual_at && !ratio_at) return;
    const float* frame_rows = engine_source.samples + static_cast<std::size_t>(first) * width;
    if (engine_source.order == SampleOrder::kBigEndian) {
      // The frame's rows turned from the file's byte order, once for both
      // images, in a buffer of the thread that makes the band.
      thread_local FrameSamples turned;
      turned.resize(size);
      SwapWordBytes(reinterpret_cast<const std::uint32_t*>(frame_rows),
                    reinterpret_cast<std::uint32_t*>(turned.data()), size);
      frame_rows = turned.data();
    }
    if (residual_at) {
      DiscResidualRows(frame_rows, model_rows, disc, first, rows, bands[*residual_at]);
    }
    if (ratio_at) DiscRatioRows(frame_rows, model_rows, disc, first, rows, bands[*ratio_at]);
  };
  WriteFitsSet(images, source.width, source.height, make);
  if (opened.profile) {
    const std::string csv = FormatProfileCsv(frame.name, pixel.x, pixel.y, radius, run.rings,
                                             ProfileValueColumn(settings.profile), notes);
    opened.profile->Write(std::vector<unsigned char>(csv.begin(), csv.end()));
  }
  if (opened.preview || opened.plot) {
    const auto [x, y] = frame.centre.Position();
    const FrameCaption caption = CaptionOf(frame.input, frame.name, x, y);
    if (opened.preview) {
      const PreviewRegion region =
          PreviewCrop(source.width, source.height, pixel.x, pixel.y, radius, settings.preview_full);
      opened.preview->Write(EncodePreviewPng(source, model, region, caption, settings.display));
    }
    if (opened.plot) {
      ProfilePlot plot;
      plot.title = (caption.object.empty() ? std::string("profile") : caption.object) +
                   ", centre " + PixelText(pixel.x, pixel.y);
      plot.unit = caption.unit;
      if (caption.compass) plot.arcsec_per_pixel = caption.compass->arcsec_per_pixel;
      // Error bars from the rings' errors, and the fitted slope in place of
      // the 1/rho line where --slope asked for one.
      for (const ProfileRing& ring : run.rings) plot.errors.push_back(ring.error);
      if (run.slope && std::isfinite(run.slope->slope)) {
        char label[96];
        std::snprintf(label, sizeof label, "slope %.2f \xC2\xB1 %.2f over \xCF\x81 = %g..%g",
                      run.slope->slope, run.slope->error, settings.profile.slope->first,
                      settings.profile.slope->second);
        plot.fitted =
            PowerLawLine{run.slope->slope, std::pow(10.0, run.slope->intercept),
                         settings.profile.slope->first, settings.profile.slope->second, label};
      }
      opened.plot->Write(EncodeProfilePlot(run.rings, plot));
    }
  }
  if (opened.region) {
    const std::string text = Ds9RegionFile(pixel.x, pixel.y, radius, frame.centre.centroid);
    opened.region->Write(std::vector<unsigned char>(text.begin(), text.end()));
  }
  if (sheet) {
    const auto [x, y] = frame.centre.Position();
    const FrameCaption caption = CaptionOf(frame.input, frame.name, x, y);
    *sheet = SheetResidual(
        source, model,
        PreviewCrop(source.width, source.height, pixel.x, pixel.y, radius, settings.preview_full),
        caption.file, caption.date_obs);
    sheet->unit = caption.unit;
  }
  frame.outputs.Commit();

  RunSummary summary;
  summary.center_x = pixel.x;
  summary.center_y = pixel.y;
  summary.given = frame.centre.given;
  summary.sky_pixel = frame.centre.sky_pixel;
  summary.centroid = frame.centre.centroid;
  if (centre_in) {
    summary.center_value = SourceSample(engine_source, pixel.x, pixel.y);
  }
  summary.radius = radius;
  for (std::size_t i = 0; i < run.rings.size(); ++i) {
    // An interpolated ring has no members but is not a hole in the model.
    if (run.rings[i].members == 0 && run.interpolated == 0) {
      summary.empty_rings.push_back(static_cast<std::int32_t>(i + 1));
    }
    // Without --full-rings a ring's count stops at the limit.
    if (!settings.full_rings && run.rings[i].members >= MaxRingSamples) {
      ++summary.abandoned_rings;
      if (summary.abandoned_rings == 1) summary.first_abandoned = static_cast<std::int32_t>(i + 1);
    }
  }
  summary.notes = notes;
  summary.sky = frame.sky ? std::optional<double>(frame.sky->level) : std::nullopt;
  if (run.slope && std::isfinite(run.slope->slope)) {
    summary.slope = std::pair{run.slope->slope, run.slope->error};
  }
  summary.files = frame.files;
  CleanedCards(frame.input.header, &summary.header_fixes);
  return summary;
}
