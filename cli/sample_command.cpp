// comamodel sample: a deterministic synthetic comet, for demonstrations and
// tests.
#include <memory>
#include <string>
#include <vector>

#include "cli/frame_run.h"
#include "cli/options.h"
#include "cli/output_files.h"
#include "cli/provenance.h"
#include "cli/subcommands.h"
#include "cli/usage_error.h"
#include "imaging/number_text.h"
#include "imaging/sample_comet.h"

namespace {

// Each side of --size must lie in 1 to 16384, so the largest sample is 16384x16384.
constexpr std::int32_t kMaxSampleSide = 16384;

struct SampleOptions {
  std::string output;
  std::string size = "1024x768";
  std::string seed = "1";
  bool force = false;
};

// Prints "center X,Y" once the image is written.
void RunSample(const SampleOptions& options, CommandContext& context) {
  // The size text is split at 'x': the default "1024x768" gives width 1024 and height 768.
  const auto size = ParseInt32Pair(options.size, 'x');
  if (!size || size->first < 1 || size->second < 1 || size->first > kMaxSampleSide ||
      size->second > kMaxSampleSide) {
    throw UsageError("--size: '" + options.size + "' is not WxH with sides 1 to " +
                     std::to_string(kMaxSampleSide));
  }
  const auto seed = ParseUint64(options.seed);
  if (!seed) throw UsageError("--seed: '" + options.seed + "' is not an unsigned 64-bit integer");

  // There is no input file, so the only conflicts Add checks are with the output itself; it is
  // checked and opened before the comet is made, so a refused output costs no rendering.
  RunOutputs outputs("", options.force);
  files::Output& output = outputs.Add("OUTPUT", options.output);
  const SampleComet comet = MakeSampleComet(size->first, size->second, *seed);
  std::vector<FitsKeyword> keys = ProvenanceKeywords("synthetic comet");
  for (FitsKeyword& key : PixelKeywords({comet.center_x, comet.center_y})) {
    keys.push_back(std::move(key));
  }
  keys.push_back(Text("SEED", options.seed, "seed of the noise and stars"));
  FitsHeader header =
      HeaderFromInput("", std::move(keys),
                      {std::string(ToolVersion()) + ": synthetic comet, seed " + options.seed});
  // Without DATE, one seed always gives the same file.
  header.dated = false;
  WriteFits(output, comet.image.width, comet.image.height, comet.image.samples.data(), header);
  outputs.Commit();
  // Printed only after Commit returns, so a "center" line means the image is in place.
  context.out << "center " << comet.center_x << ',' << comet.center_y << '\n';
}

}  // namespace

void SetupSampleCommand(CLI::App& app, CommandContext& context) {
  // The options are shared with the callback, which runs after parsing has filled them and after
  // this function has returned.
  const auto options = std::make_shared<SampleOptions>();
  CLI::App* command = app.add_subcommand(
      "sample", "Write a synthetic comet image and print its centre as 'center X,Y'");
  command->add_option("OUTPUT", options->output, "FITS image to write")
      ->required()
      ->type_name("OUTPUT.fits");
  command->add_option("--size", options->size, "Image size (default 1024x768)")->type_name("WxH");
  command->add_option("--seed", options->seed, "Seed of the stars and noise (default 1)")
      ->type_name("N");
  AddForceFlag(*command, options->force);
  command->callback([options, &context] { RunSample(*options, context); });
}
