// comamodel sequence: the model of many frames in one call, each frame's
// outputs exactly what `comamodel model` writes for it, frames run in
// parallel, centres given once, per frame from a table, or tracked from
// frame to frame. Every output of every frame, the log and the centres table
// are checked against each other and against the frames before any frame is
// read.
#include <fitsio.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "cli/centers_table.h"
#include "cli/exit_status.h"
#include "cli/frame_measure.h"
#include "cli/frame_pipeline.h"
#include "cli/frame_run.h"
#include "cli/frame_tracker.h"
#include "cli/options.h"
#include "cli/photometry_command.h"
#include "cli/run_outputs.h"
#include "cli/subcommands.h"
#include "cli/usage_error.h"
#include "fits/fits_names.h"
#include "fits/header_cards.h"
#include "imaging/data_error.h"
#include "imaging/number_text.h"
#include "report/progress_line.h"
#include "report/run_summary.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kMaxJobs = 1024;

struct SequenceOptions {
  std::vector<std::string> frames;  // none: the files of the centres table
  std::string outdir;
  CentreOptions centre;
  std::optional<std::string> centers;  // the centres table
  bool track = false;
  ModelOptionsText model;
  DisplayOptionTexts display;
  FrameOptionsText frame;
  ProfileOptionsText profile_options;
  PhotometryOptionsText photometry;
  TrackOptionsText track_options;
  std::string outputs = "model,residual";
  std::optional<std::string> jobs;  // default: the number of cores
  std::optional<std::string> log;
  bool force = false;
};

// The outputs --outputs may name, in the order `comamodel model` opens them,
// and the suffix each adds to the frame's stem.
struct OutputKind {
  const char* name;
  const char* suffix;
};
constexpr std::array<OutputKind, 6> kOutputKinds{{{"model", "-model.fits"},
                                                  {"residual", "-residual.fits"},
                                                  {"ratio", "-ratio.fits"},
                                                  {"profile", "-profile.csv"},
                                                  {"preview", "-preview.png"},
                                                  {"plot", "-plot.png"}}};
using OutputChoice = std::array<bool, kOutputKinds.size()>;
// Besides each frame's outputs, `sheet` asks for DIR/sheet.png, the contact
// sheet of every frame's residual.
constexpr const char* kSheetName = "sheet.png";

// The per-frame outputs chosen, and whether the contact sheet and the
// photometry table (one for the run, a row per frame and aperture) are.
OutputChoice OutputsOption(const std::string& text, bool* sheet, bool* photometry) {
  OutputChoice chosen{};
  *sheet = false;
  *photometry = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, end - start);
    if (name == "sheet" || name == "photometry") {
      *(name == "sheet" ? sheet : photometry) = true;
      if (end == text.size()) break;
      start = end + 1;
      continue;
    }
    const auto kind = std::find_if(kOutputKinds.begin(), kOutputKinds.end(),
                                   [&name](const OutputKind& k) { return name == k.name; });
    if (kind == kOutputKinds.end()) {
      throw UsageError(
          "--outputs: '" + name +
          "' is not one of model, residual, ratio, profile, preview, plot, sheet, photometry");
    }
    chosen[static_cast<std::size_t>(kind - kOutputKinds.begin())] = true;
    if (end == text.size()) break;
    start = end + 1;
  }
  return chosen;
}

ModelPaths FramePaths(const std::string& outdir, const std::string& stem,
                      const OutputChoice& chosen) {
  std::array<std::optional<std::string>, kOutputKinds.size()> path;
  for (std::size_t k = 0; k < kOutputKinds.size(); ++k) {
    if (chosen[k]) path[k] = (fs::path(outdir) / (stem + kOutputKinds[k].suffix)).string();
  }
  return ModelPaths{path[0], path[1], path[2], path[3], path[4], path[5], std::nullopt};
}

std::string ReadCentersText(const std::string& path) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw DataError("--centers: cannot read standard input");
    return text.str();
  }
  RequireInputFile(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw DataError("--centers: cannot open " + path);
  // An empty file reads nothing; the parser then names the missing header.
  if (file.peek() != std::ifstream::traits_type::eof()) text << file.rdbuf();
  if (file.bad()) throw DataError("--centers: cannot read " + path);
  return text.str();
}

// A frame's centre request from its row of the table; throws DataError.
CentreRequest RowRequest(const CentersTable& table, const std::string& frame, std::int32_t box) {
  const std::optional<CenterRow> row = FindCenterRow(table, frame);
  if (!row) throw DataError("no row for this frame in the centres table");
  const std::string pair = row->first + "," + row->second;
  CentreRequest request;
  request.refine_box = box;
  if (table.sky) {
    request.sky = ParseSkyPosition(pair);
    if (!request.sky)
      throw DataError("the centres table's ra,dec '" + pair + "' is not a position");
  } else {
    // The same numbers --center takes, put on a pixel by the same rule.
    const auto xy = ParseReals(pair, 2);
    if (!xy || !NearestPixel((*xy)[0], (*xy)[1])) {
      throw DataError("the centres table's x,y '" + pair + "' is not two numbers");
    }
    request.position = {(*xy)[0], (*xy)[1]};
  }
  return request;
}

// What became of one frame, for stderr and the log.
struct FrameResult {
  bool ok = false;
  bool lost = false;  // the centroid jumped off the track
  std::optional<FrameCentre> centre;
  std::optional<TrackPrediction> predicted;
  std::optional<std::pair<double, double>> found;  // a refused centroid
  std::string date_obs;
  std::optional<double> sky;
  std::optional<std::pair<double, double>> slope;  // and its error
  std::vector<PhotometryRow> photometry;
  double seconds = 0.0;
  std::string message;             // the failure, or the run's warnings
  std::vector<std::string> files;  // written
};

// The text of any failure a frame's stage may meet.
template <class Work>
std::optional<std::string> FailureOf(Work work) {
  try {
    work();
    return std::nullopt;
  } catch (...) {
    return CurrentFailure().message;
  }
}

std::string LogText(const std::vector<std::string>& frames, const std::vector<FrameResult>& results,
                    std::int32_t radius) {
  std::string text =
      "file,x,y,centroid_x,centroid_y,radius,seconds,status,message,date_obs,predicted_x,"
      "predicted_y,found_x,found_y,sky,slope,slope_err,afrho_cm\n";
  const auto fixed = [](const std::optional<double>& value, int decimals) {
    return value ? FixedText(*value, decimals) : std::string();
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FrameResult& r = results[i];
    std::string x, y, cx, cy;
    if (r.centre && !r.lost) {
      x = std::to_string(r.centre->pixel.x);
      y = std::to_string(r.centre->pixel.y);
      if (r.centre->centroid) {
        cx = FixedText(r.centre->centroid->first, 4);
        cy = FixedText(r.centre->centroid->second, 4);
      }
    }
    const char* status = r.ok ? "ok" : r.lost ? "lost" : "failed";
    text += CsvField(frames[i]) + "," + x + "," + y + "," + cx + "," + cy + "," +
            std::to_string(radius) + "," + FixedText(r.seconds, 3) + "," + status + "," +
            CsvField(r.message) + "," + CsvField(r.date_obs);
    text += "," + fixed(r.predicted ? std::optional(r.predicted->x) : std::nullopt, 4) + "," +
            fixed(r.predicted ? std::optional(r.predicted->y) : std::nullopt, 4);
    text += "," + fixed(r.found ? std::optional(r.found->first) : std::nullopt, 4) + "," +
            fixed(r.found ? std::optional(r.found->second) : std::nullopt, 4);
    text += "," + (r.sky ? RealText(*r.sky) : "");
    text += "," + (r.slope ? FixedText(r.slope->first, 4) + "," + FixedText(r.slope->second, 4)
                           : std::string(","));
    const bool afrho = !r.photometry.empty() && std::isfinite(r.photometry.front().afrho_cm);
    text += "," + (afrho ? FixedText(r.photometry.front().afrho_cm, 1) : "") + "\n";
  }
  return text;
}

// Runs every frame, naming each failed one on stderr, and sets the exit
// status: 1 when any frame failed. Throws UsageError for a bad command line
// and DataError for a run that cannot start (the outdir, the centres table,
// the log, an output that is a frame or the log), before any frame is read.
void RunSequence(const SequenceOptions& options, CommandContext& context) {
  // The command line first: nothing is read or written before it is whole.
  const CentreOptions& centre = options.centre;
  const int given = int{centre.center.has_value()} + int{centre.center_sky.has_value()} +
                    int{options.centers.has_value()};
  if (given != 1) {
    throw UsageError(given == 0 ? "--center, --center-sky or --centers is required"
                                : "--center, --center-sky and --centers each give the centres; "
                                  "use one");
  }
  if (options.track && !centre.refine) {
    throw UsageError("--track follows the nucleus with --refine; give --refine too");
  }
  if (options.track && options.centers) {
    throw UsageError("--track starts from one centre; it cannot take --centers");
  }
  if (options.frames.empty() && !options.centers) {
    throw UsageError("no FRAME given (or give --centers and the table's files are the frames)");
  }
  const CentreRequest given_request = ReadCentreOptions(centre, options.centers.has_value());
  ModelSettings settings = ReadModelOptions(options.model);
  settings.display = ReadDisplayOptions(options.display);
  settings.profile = ReadProfileOptions(options.profile_options);
  const FramePreparation preparation = ReadFrameOptions(options.frame);
  bool sheet = false;
  bool photometry_table = false;
  const OutputChoice chosen = OutputsOption(options.outputs, &sheet, &photometry_table);
  const std::optional<std::string> sheet_path =
      sheet ? std::optional<std::string>((fs::path(options.outdir) / kSheetName).string())
            : std::nullopt;
  const std::optional<PhotometryRequest> photometry = ReadPhotometryOptions(options.photometry);
  if (photometry_table && !photometry) {
    throw UsageError("--outputs photometry needs --apertures R1,R2,...");
  }
  if (photometry && !photometry_table) {
    throw UsageError("--apertures is for the photometry table: add photometry to --outputs");
  }
  const TrackRequest track = ReadTrackOptions(options.track_options);
  if (!options.track && (options.track_options.rate || options.track_options.max_jump)) {
    throw UsageError("--rate and --max-jump are for --track");
  }
  int jobs = oneapi::tbb::info::default_concurrency();
  if (options.jobs) {
    const auto n = ParseInt32(*options.jobs);
    if (!n || *n < 1 || *n > kMaxJobs) {
      throw UsageError("--jobs: '" + *options.jobs + "' is not a number of workers, 1 to " +
                       std::to_string(kMaxJobs));
    }
    jobs = *n;
  }
  // Workers read and write FITS at once; a cfitsio built without thread
  // safety would mix their files' state, so the frames go one at a time.
  if (jobs > 1 && fits_is_reentrant() == 0) {
    std::cerr << "comamodel: warning: cfitsio was built without thread safety; the frames run "
                 "one at a time\n";
    jobs = 1;
  }
  // cfitsio sets up its drivers and its lock on first use: done here, before
  // the workers start, rather than by two of them at once.
  fits_init_cfitsio();

  std::optional<CentersTable> table;
  if (options.centers) {
    table = ParseCentersTable(ReadCentersText(*options.centers), *options.centers);
  }
  std::vector<std::string> frames = options.frames;
  if (frames.empty()) {
    for (const CenterRow& row : table->rows) frames.push_back(row.file);
    if (frames.empty()) throw DataError(*options.centers + ": the centres table has no rows");
  }

  // Two frames of one stem would write the same files.
  std::map<std::string, std::string> by_stem;
  for (const std::string& frame : frames) {
    const std::string stem = FitsStem(frame);
    if (stem.empty()) throw UsageError(frame + ": no file name to name its outputs by");
    const auto [it, added] = by_stem.emplace(stem, frame);
    if (!added) {
      throw UsageError(frame + " and " + it->second + " would both write " + stem +
                       "-*; give frames of different names");
    }
  }
  // An existing folder, as cp and mv want one: a mistyped name is not
  // silently made into a new folder.
  std::error_code ec;
  if (!fs::is_directory(options.outdir, ec)) {
    throw DataError("--outdir " + options.outdir + " is not a folder (create it first)");
  }

  // The preflight: every frame's outputs and centre request, checked against
  // the frames, the centres table and the log before any frame is read. A
  // frame whose own output exists (without --force) or whose row is missing
  // fails alone; an output that would overwrite an input or the log stops
  // the run before anything is written.
  std::vector<ModelPaths> paths;
  std::vector<std::optional<CentreRequest>> requests;
  std::vector<std::string> preflight_errors(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    paths.push_back(FramePaths(options.outdir, FitsStem(frames[i]), chosen));
    if (!table) {
      requests.push_back(given_request);
      continue;
    }
    std::optional<CentreRequest> request;
    if (const auto failure =
            FailureOf([&] { request = RowRequest(*table, frames[i], given_request.refine_box); })) {
      preflight_errors[i] = *failure;
    }
    requests.push_back(request);
  }
  std::map<fs::path, std::string> inputs;  // what no output may be
  // A path that cannot be resolved (a name too long) is no other file: its
  // frame or output fails alone when it is opened.
  for (const std::string& frame : frames) {
    if (const auto resolved = ResolvedPath(frame)) inputs.emplace(*resolved, "the frame " + frame);
  }
  if (options.centers && *options.centers != "-") {
    if (const auto resolved = ResolvedPath(*options.centers)) {
      inputs.emplace(*resolved, "the centres table");
    }
  }
  const auto refuse_input = [&](const std::string& path, const std::string& what) {
    const auto resolved = ResolvedPath(path);
    if (!resolved) return;
    const auto it = inputs.find(*resolved);
    if (it != inputs.end()) throw DataError(what + " " + path + " is " + it->second);
  };
  const std::optional<fs::path> log_path = options.log ? ResolvedPath(*options.log) : std::nullopt;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const auto& [option, path] : NamedOutputs(paths[i])) {
      refuse_input(path, "the output");
      if (log_path && ResolvedPath(path) == *log_path) {
        throw DataError("--log " + *options.log + " is an output of the frame " + frames[i]);
      }
      // Found now rather than after the frame is read; the outputs are
      // opened, and so checked again, before the frame is read.
      const fs::file_status status = fs::status(path, ec);
      if (!options.force && preflight_errors[i].empty() && fs::is_regular_file(status)) {
        preflight_errors[i] = path + " already exists (use --force to replace it)";
      }
    }
  }
  // The log, the sheet and the photometry table are checked and opened now,
  // so a refused one costs no frame.
  RunOutputs log_outputs("", options.force);
  files::Output* log = nullptr;
  if (options.log) {
    refuse_input(*options.log, "--log");
    log = log_outputs.AddIf("--log", options.log);
  }
  RunOutputs sheet_outputs("", options.force);
  files::Output* sheet_out = nullptr;
  if (sheet_path) {
    refuse_input(*sheet_path, "the sheet");
    if (log_path && ResolvedPath(*sheet_path) == *log_path) {
      throw DataError("--log " + *options.log + " is the sheet " + *sheet_path);
    }
    sheet_out = sheet_outputs.AddIf("--outputs sheet", sheet_path);
  }
  // Each frame's residual for the sheet, in the frames' order.
  std::vector<std::optional<SheetFrame>> sheet_frames(frames.size());
  files::Output* table_out = nullptr;
  const std::string table_path = (fs::path(options.outdir) / "photometry.csv").string();
  if (photometry_table) {
    refuse_input(table_path, "the photometry table");
    table_out = &log_outputs.Add("--outputs photometry", table_path);
  }

  std::vector<FrameResult> results(frames.size());
  ProgressLine progress(frames.size());
  const auto failed = [&](std::size_t index, const std::string& message) {
    results[index].ok = false;
    results[index].message = message;
    progress.Message("comamodel: " + frames[index] + ": " + message);
  };
  // Tracking: each frame's search starts where the track so far predicts
  // the comet, from the given centre in the first frame.
  FrameTracker tracker;
  tracker.first = given_request;
  tracker.request = track;
  using Clock = std::chrono::steady_clock;
  const auto seconds_since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };

  // The frame envelope of `comamodel model`, in two stages: open the outputs,
  // read and find the centre; then render, write and commit.
  struct Slot {
    std::size_t index = 0;
    std::unique_ptr<OpenedFrame> frame;  // none when it has failed already
  };
  const auto prepare = [&](std::size_t index) {
    const auto start = Clock::now();
    Slot slot{index, nullptr};
    const auto failure = FailureOf([&] {
      if (!preflight_errors[index].empty()) throw DataError(preflight_errors[index]);
      CentreFinder find;
      if (options.track) {
        find = [&](const InputImage& input, const std::string& name) {
          const TrackedCentre tracked = TrackFrameCentre(tracker, input, name, index);
          results[index].predicted = tracked.predicted;
          results[index].date_obs = tracked.date_obs;
          if (tracked.lost) {
            results[index].lost = true;
            results[index].found = tracked.found;
            throw DataError("lost: the centroid found at " +
                            PositionText(tracked.found->first, tracked.found->second) +
                            " is more than --max-jump " + RealText(track.max_jump) +
                            " px from the track's " +
                            PositionText(tracked.predicted->x, tracked.predicted->y));
          }
          return tracked.centre;
        };
      }
      slot.frame = OpenFrame(FrameInput{frames[index], std::nullopt, ""}, *requests[index],
                             paths[index], options.force, preparation, find);
      results[index].centre = slot.frame->centre;
      results[index].date_obs =
          HeaderValue(slot.frame->input.header, "DATE-OBS").value_or(results[index].date_obs);
    });
    results[index].seconds = seconds_since(start);
    if (failure) {
      slot.frame.reset();
      failed(index, *failure);
    }
    return slot;
  };
  const auto finish = [&](Slot& slot) {
    const std::size_t index = slot.index;
    if (slot.frame) {
      const auto start = Clock::now();
      std::optional<RunSummary> summary;
      SheetFrame thumbnail;
      const auto failure = FailureOf([&] {
        summary = FinishFrame(*slot.frame, settings, sheet ? &thumbnail : nullptr);
        if (photometry) {
          const auto [x, y] = slot.frame->centre.Position();
          results[index].photometry = PhotometryOfFrame(slot.frame->input, {x, y}, *photometry,
                                                        slot.frame->sky, frames[index])
                                          .rows;
        }
      });
      if (sheet && !failure) sheet_frames[index] = std::move(thumbnail);
      slot.frame.reset();  // the samples go before the next frame comes
      results[index].seconds += seconds_since(start);
      if (failure) {
        failed(index, *failure);
      } else {
        results[index].ok = true;
        results[index].files = summary->files;
        results[index].sky = summary->sky;
        results[index].slope = summary->slope;
        std::string joined;
        for (const std::string& warning : RunWarnings(*summary)) {
          joined += (joined.empty() ? "" : "; ") + warning;
        }
        results[index].message = joined;
        if (!joined.empty()) progress.Message("comamodel: " + frames[index] + ": " + joined);
      }
    }
    progress.FrameDone();
  };
  RunFramePipeline<Slot>(frames.size(), jobs, options.track, prepare, finish);

  SequenceSummary summary;
  summary.frames = frames.size();
  summary.radius = settings.radius;
  for (const FrameResult& r : results) {
    if (!r.ok) continue;
    ++summary.modelled;
    summary.files.insert(summary.files.end(), r.files.begin(), r.files.end());
  }
  if (sheet_out) {
    std::vector<SheetFrame> shown;
    for (std::optional<SheetFrame>& f : sheet_frames) {
      if (f) shown.push_back(std::move(*f));
    }
    if (shown.empty()) {
      context.err << "comamodel: no frame was modelled; " << *sheet_path << " not written\n";
    } else {
      sheet_out->Write(EncodeContactSheet(shown, shown.front().unit, settings.display));
      sheet_outputs.Commit();
      summary.files.push_back(*sheet_path);
    }
  }
  if (table_out) {
    std::string text = PhotometryCsvHeader(true);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      for (const PhotometryRow& row : results[i].photometry) {
        text += PhotometryCsvRow(row, &frames[i]);
      }
    }
    table_out->Write(std::vector<unsigned char>(text.begin(), text.end()));
    summary.files.push_back(table_path);
  }
  if (log) {
    const std::string text = LogText(frames, results, settings.radius);
    log->Write(std::vector<unsigned char>(text.begin(), text.end()));
    summary.files.push_back(*options.log);
  }
  if (log || table_out) log_outputs.Commit();
  context.out << FormatSequenceSummary(summary);
  if (summary.modelled != summary.frames) context.exit_status = kExitData;
}

}  // namespace

void SetupSequenceCommand(CLI::App& app, CommandContext& context) {
  const auto options = std::make_shared<SequenceOptions>();
  CLI::App* command = app.add_subcommand(
      "sequence", "Render the coma model of many frames, in parallel, into one folder");
  command
      ->add_option("FRAME", options->frames,
                   "FITS images (or raw .f32); none with --centers: the table's files")
      ->type_name("FRAME.fits");
  command->add_option("--outdir", options->outdir, "Existing folder for DIR/STEM-model.fits etc.")
      ->required()
      ->type_name("DIR");
  AddCentreOptions(*command, options->centre, " of every frame");
  AddOptional(*command, "--centers", options->centers,
              "A centre per frame: CSV with a header row file,x,y or file,ra,dec ('-': stdin)",
              "FILE.csv");
  command->add_flag("--track", options->track,
                    "Search each frame's nucleus (--refine) where the track so far puts it, "
                    "frames in the order given; a centroid off the track is logged lost");
  AddTrackOptions(*command, options->track_options);
  AddModelOptions(*command, options->model);
  AddFrameOptions(*command, options->frame);
  AddProfileOptions(*command, options->profile_options);
  AddPhotometryOptions(*command, options->photometry, false);
  command
      ->add_option("--outputs", options->outputs,
                   "Any of model,residual,ratio,profile,preview,plot (default model,residual); "
                   "sheet: DIR/sheet.png, every frame's residual on one scale; photometry: "
                   "DIR/photometry.csv, a row per frame and aperture")
      ->type_name("LIST");
  AddOptional(*command, "--jobs", options->jobs, "Frames run at once (default: the cores)", "N");
  AddOptional(*command, "--log", options->log,
              "Write a row per frame: centre, centroid, R, seconds, status, message, DATE-OBS, "
              "the track's prediction, sky, slope, Afrho (CSV)",
              "FILE.csv");
  command->add_flag("--preview-full", options->model.preview_full,
                    "The previews and the sheet show the whole frame");
  AddDisplayOptions(*command, options->display);
  AddForceFlag(*command, options->force);
  command->footer(
      "Each frame's outputs are what 'comamodel model' writes for it, written together or not\n"
      "at all. A frame that fails is named on stderr and in the log; the others go on, and the\n"
      "exit status is 1.");
  command->callback([options, &context] { RunSequence(*options, context); });
}
