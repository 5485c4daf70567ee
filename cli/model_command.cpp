// comamodel model: the coma model of one frame, and the residual, ratio,
// profile, plot and preview made from it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame_run.h"
#include "cli/options.h"
#include "cli/run_outputs.h"
#include "cli/subcommands.h"
#include "imaging/safe_text.h"

namespace {

// The raw option text CLI11 fills while parsing; it is read and checked only when the subcommand's
// callback runs.
struct ModelOptions {
  std::string input;
  CentreOptions centre;
  ModelOptionsText model;
  FrameOptionsText frame;
  ProfileOptionsText profile_options;
  std::string output;
  std::optional<std::string> residual, ratio, profile, preview, plot, region_out, hdu;
  DisplayOptionTexts display;
  bool force = false;
};

// Prints a summary of the run on `out` once the files are written, and
// warnings about a doubtful result on `err`.
void RunModel(const ModelOptions& options, CommandContext& context) {
  // Every option is read and checked here, before OpenFrame, so a bad value stops the run before
  // the frame is opened.
  const CentreRequest request = ReadCentreOptions(options.centre);
  // The region radius taken from the centre options feeds the model settings.
  ModelSettings settings = ReadModelOptions(options.model, ReadRegionRadius(options.centre));
  settings.display = ReadDisplayOptions(options.display);
  settings.profile = ReadProfileOptions(options.profile_options);
  const FramePreparation preparation = ReadFrameOptions(options.frame);
  const FrameInput input = ReadInputOptions(options.input, options.hdu);
  // The optional output paths are gathered in one ModelPaths, the same set that OpenFrame and
  // FinishFrame work from.
  const ModelPaths paths{options.output,  options.residual, options.ratio,     options.profile,
                         options.preview, options.plot,     options.region_out};

  const std::unique_ptr<OpenedFrame> frame =
      OpenFrame(input, request, paths, options.force, preparation, nullptr, true);
  // Renders and writes the outputs from the opened frame and returns the summary that the warnings
  // and the printed text come from.
  const RunSummary summary = FinishFrame(*frame, settings);

  // Each warning is made one line and prefixed with the program name, so every message on err
  // stays a single line.
  for (const std::string& warning : RunWarnings(summary)) {
    context.err << "comamodel: " << OneLine(warning) << '\n';
  }
  // An output written to standard output is not mixed with the summary.
  if (!AnyIsStandardOutput(summary.files)) context.out << FormatSummary(summary);
}

}  // namespace

void SetupModelCommand(CLI::App& app, CommandContext& context) {
  // Shared ownership keeps the options alive after setup returns: CLI11 writes into their fields
  // during parsing, and the callback reads them later.
  const auto options = std::make_shared<ModelOptions>();
  CLI::App* command = app.add_subcommand("model", "Render the coma model of an image");
  AddInputArgument(*command, options->input);
  AddCentreOptions(*command, options->centre, "", true);
  AddModelOptions(*command, options->model);
  AddFrameOptions(*command, options->frame);
  AddProfileOptions(*command, options->profile_options);
  // The only required option; all the other outputs are optional extras written alongside the
  // model.
  command->add_option("-o,--output", options->output, "Model image to write (FITS, BITPIX -32)")
      ->required()
      ->type_name("MODEL.fits");
  AddOptional(*command, "--residual", options->residual,
              "Also write source - model (FITS; NaN outside the disc and at the centre pixel)",
              "FILE.fits");
  AddOptional(*command, "--ratio", options->ratio,
              "Also write source / model (FITS; NaN outside the disc, at the centre pixel and "
              "where the model is 0)",
              "FILE.fits");
  AddOptional(*command, "--profile", options->profile,
              "Also write the profile: radius, ring median, member count, scatter, error "
              "(CSV)",
              "FILE.csv");
  AddOptional(*command, "--preview", options->preview,
              "Also write frame | model | residual | ratio around the nucleus, with colour bars, "
              "compass and scale (PNG)",
              "FILE.png");
  // The flag lands in the model option text, where ReadModelOptions picks it up with the rest of
  // the model settings.
  command->add_flag("--preview-full", options->model.preview_full,
                    "The preview shows the whole frame");
  AddOptional(*command, "--plot", options->plot,
              "Also write a log-log plot of the profile in BUNIT with a 1/rho line (PNG)",
              "FILE.png");
  AddOptional(*command, "--region-out", options->region_out,
              "Also write a DS9 region file: the model's circle and the centroid", "FILE.reg");
  AddDisplayOptions(*command, options->display);
  AddHduOption(*command, options->hdu);
  AddForceFlag(*command, options->force);
  command->footer(
      "Coordinates are 0-based: X counts columns and Y rows from the first sample, as in\n"
      "the plug-in (DS9 shows them 1-based). All outputs are written together or not at all.");
  // Runs after a successful parse. It captures context by reference, so context must outlive the
  // application's parse.
  command->callback([options, &context] { RunModel(*options, context); });
}
