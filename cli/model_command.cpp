// comamodel model: the coma model of one frame, and the residual, ratio,
// profile, plot and preview made from it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame_run.h"
#include "cli/options.h"
#include "cli/output_files.h"
#include "cli/subcommands.h"

namespace {

struct ModelOptions {
  std::string input;
  CentreOptions centre;
  ModelOptionsText model;
  FrameOptionsText frame;
  ProfileOptionsText profile_options;
  std::string output;
  std::optional<std::string> residual, ratio, profile, preview, plot, hdu;
  bool force = false;
};

// Prints a summary of the run on `out` once the files are written, and
// warnings about a doubtful result on `err`.
void RunModel(const ModelOptions& options, CommandContext& context) {
  const CentreRequest request = ReadCentreOptions(options.centre);
  ModelSettings settings = ReadModelOptions(options.model);
  settings.profile = ReadProfileOptions(options.profile_options);
  const FramePreparation preparation = ReadFrameOptions(options.frame);
  const std::optional<std::int32_t> hdu = ReadHduOption(options.hdu);
  const ModelPaths paths{options.output,  options.residual, options.ratio,
                         options.profile, options.preview,  options.plot};

  const std::unique_ptr<OpenedFrame> frame =
      OpenFrame(options.input, hdu, request, paths, options.force, preparation);
  const RunSummary summary = FinishFrame(*frame, settings);

  for (const std::string& warning : RunWarnings(summary)) {
    context.err << "comamodel: " << warning << '\n';
  }
  // An output written to standard output is not mixed with the summary.
  if (!AnyIsStandardOutput(summary.files)) context.out << FormatSummary(summary);
}

}  // namespace

void SetupModelCommand(CLI::App& app, CommandContext& context) {
  const auto options = std::make_shared<ModelOptions>();
  CLI::App* command = app.add_subcommand("model", "Render the coma model of an image");
  AddInputArgument(*command, options->input);
  AddCentreOptions(*command, options->centre, "");
  AddModelOptions(*command, options->model);
  AddFrameOptions(*command, options->frame);
  AddProfileOptions(*command, options->profile_options);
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
              "Also write frame | model | residual | ratio around the nucleus (PNG)", "FILE.png");
  command->add_flag("--preview-full", options->model.preview_full,
                    "The preview shows the whole frame");
  AddOptional(*command, "--plot", options->plot,
              "Also write a log-log plot of the profile with a 1/rho line (PNG)", "FILE.png");
  AddHduOption(*command, options->hdu);
  AddForceFlag(*command, options->force);
  command->footer(
      "Coordinates are 0-based: X counts columns and Y rows from the first sample, as in\n"
      "the plug-in (DS9 shows them 1-based). All outputs are written together or not at all.");
  command->callback([options, &context] { RunModel(*options, context); });
}
