// comamodel convert: FITS to the reference host's raw .f32 image and back,
// the samples unchanged.
#include <memory>
#include <optional>
#include <string>

#include "cli/frame_run.h"
#include "cli/options.h"
#include "cli/output_files.h"
#include "cli/provenance.h"
#include "cli/subcommands.h"
#include "cli/usage_error.h"
#include "fits/fits_names.h"
#include "formats/raw_image.h"

namespace {

// Holds the option text that CLI11 fills in, shared by the setup function and the callback.
struct ConvertOptions {
  std::string input;
  std::string output;
  std::optional<std::string> hdu;
  bool force = false;
};

void RunConvert(const ConvertOptions& options) {
  const std::optional<std::int32_t> hdu = ReadHduOption(options.hdu);
  // An output name that is neither raw nor FITS is refused before the input is opened.
  const bool raw = HasRawName(options.output);
  if (!raw && !HasFitsName(options.output)) {
    throw UsageError("cannot tell the format of " + options.output +
                     " from its extension (use .fits, .fit, .fts or .f32; .gz or .fz after a "
                     "FITS extension compresses)");
  }
  // The input is opened before the outputs are registered, so a missing input creates no output.
  const InputFile file(options.input);
  RunOutputs outputs(options.input, options.force);
  files::Output& output = outputs.Add("OUTPUT", options.output);
  const InputImage input = ReadFrame(file, hdu);
  const FloatImage& image = input.image;
  if (raw) {
    // Writes the samples unchanged; any header is not carried into the raw file.
    WriteRawImage(output, image);
  } else {
    WriteFits(
        output, image.width, image.height, image.samples.data(),
        HeaderFromInput(input.header, ProvenanceKeywords(std::nullopt),
                        {MadeFrom(options.input, input), "this image: a copy of its samples"}));
  }
  outputs.Commit();
}

}  // namespace

void SetupConvertCommand(CLI::App& app, CommandContext&) {
  // CLI11 binds the options to these fields by reference. The callback captures the shared_ptr, so
  // the fields outlive this setup function.
  const auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert", "Convert FITS to the host's raw .f32 image or back (by OUTPUT's extension)");
  command->add_option("INPUT", options->input, "FITS or raw image")->required()->type_name("");
  command->add_option("OUTPUT", options->output, ".fits/.fit/.fts or .f32")
      ->required()
      ->type_name("");
  AddHduOption(*command, options->hdu);
  AddForceFlag(*command, options->force);
  // Runs only when the convert subcommand is chosen, after all options are parsed.
  command->callback([options] { RunConvert(*options); });
}
