#include "cli/options.h"

#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "imaging/centroid.h"
#include "imaging/number_text.h"

namespace {

constexpr std::int32_t kDefaultCentroidBox = 11;

}  // namespace

CLI::Option* AddOptional(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                         const std::string& help, const std::string& value_name) {
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = value; }, help)
      ->type_name(value_name);
}

void AddInputArgument(CLI::App& app, std::string& input) {
  app.add_option("INPUT", input, "FITS image, or a raw .f32 image of the host")
      ->required()
      ->type_name("INPUT.fits");
}

void AddCentreOptions(CLI::App& app, CentreOptions& options, const std::string& scope) {
  AddOptional(app, "--center", options.center,
              "Coma centre" + scope +
                  ": X is the 0-based column, Y the 0-based row (the sample at index X + Y*W); "
                  "integers, or real numbers put on the nearest pixel",
              "X,Y");
  AddOptional(app, "--center-sky", options.center_sky,
              "Coma centre on the sky" + scope +
                  ", through the frame's WCS: degrees, or RA in hours and Dec in degrees as "
                  "h:m:s,d:m:s",
              "RA,DEC");
  AddOptional(app, "--refine", options.refine,
              "Centre" + scope +
                  " on the nucleus near the given point: the brightest pixel in a BOX x BOX box "
                  "(default 11), then its centroid above the local background",
              "[=BOX]")
      ->expected(0, 1);
}

CentreRequest ReadCentreOptions(const CentreOptions& options, bool optional) {
  if (options.center && options.center_sky) {
    throw UsageError("--center and --center-sky both give the centre; use one");
  }
  if (!optional && !options.center && !options.center_sky) {
    throw UsageError("--center or --center-sky is required");
  }
  CentreRequest request;
  if (options.center) {
    // Integers or real numbers, put on a pixel by the one rule, which must
    // find one within the 32-bit coordinates.
    const auto xy = ParseReals(*options.center, 2);
    if (!xy || !NearestPixel((*xy)[0], (*xy)[1])) {
      throw UsageError("--center: '" + *options.center +
                       "' is not X,Y (0-based column and row, integers or real numbers within the "
                       "32-bit range)");
    }
    request.position = {(*xy)[0], (*xy)[1]};
  }
  if (options.center_sky) {
    request.sky = ParseSkyPosition(*options.center_sky);
    if (!request.sky) {
      throw UsageError("--center-sky: '" + *options.center_sky +
                       "' is not RA,DEC (degrees, or hours and degrees as h:m:s,d:m:s)");
    }
  }
  if (options.refine) {
    request.refine_box = kDefaultCentroidBox;
    if (!options.refine->empty()) {
      const auto side = ParseInt32(*options.refine);
      if (!side || *side < kMinCentroidBox || *side > kMaxCentroidBox || *side % 2 == 0) {
        throw UsageError(
            "--refine: '" + *options.refine + "' is not a box side (an odd number of pixels, " +
            std::to_string(kMinCentroidBox) + " to " + std::to_string(kMaxCentroidBox) + ")");
      }
      request.refine_box = *side;
    }
  }
  return request;
}

void AddModelOptions(CLI::App& app, ModelOptionsText& options) {
  app.add_option("--radius", options.radius, "Model radius R in pixels, at most 39999")
      ->required()
      ->type_name("R");
  app.add_option("--peak", options.peak, "Value V given to the centre pixel (default 0)")
      ->type_name("V");
  app.add_flag("--full-rings", options.full_rings,
               "Measure rings of 40000 members or more (r above about 6300) whole; the plug-in, "
               "and the tool without this, leave them at 0");
}

ModelSettings ReadModelOptions(const ModelOptionsText& options) {
  const auto r = ParseInt32(options.radius);
  if (!r) throw UsageError("--radius: '" + options.radius + "' is not a 32-bit integer");
  if (!RadiusFitsProfile(*r)) {
    throw UsageError("--radius " + options.radius + " is beyond the largest radius, " +
                     std::to_string(MaxModelRadius));
  }
  const auto p = ParseFiniteFloat(options.peak);
  if (!p) throw UsageError("--peak: '" + options.peak + "' is not a finite number");
  return ModelSettings{*r, *p, options.preview_full, options.full_rings};
}

void AddHduOption(CLI::App& app, std::optional<std::string>& hdu) {
  AddOptional(app, "--hdu", hdu, "Read HDU N (0 = primary) instead of the first 2-D image", "N");
}

std::optional<std::int32_t> ReadHduOption(const std::optional<std::string>& hdu) {
  if (!hdu) return std::nullopt;
  const auto n = ParseInt32(*hdu);
  if (!n || *n < 0) throw UsageError("--hdu: '" + *hdu + "' is not an HDU number (0 = primary)");
  return n;
}

void AddForceFlag(CLI::App& app, bool& force) {
  app.add_flag("--force", force, "Replace outputs that exist");
}

std::string UnknownName(CLI::App& app, int argc, char** argv) {
  const auto subcommands = app.get_subcommands([](CLI::App*) { return true; });
  CLI::App* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (command == nullptr && arg.rfind('-', 0) != 0) {
      std::string names;
      for (CLI::App* sub : subcommands) {
        if (sub->get_name() == arg) command = sub;
        names += (names.empty() ? "" : sub == subcommands.back() ? " or " : ", ") + sub->get_name();
      }
      // Left to CLI11, an unknown subcommand would be reported as a missing one.
      if (command == nullptr) return "unknown subcommand '" + arg + "' (use " + names + ")";
      continue;
    }
    // CLI11 checks required options before it reports an unknown one, so a
    // misspelt --centre would be reported as a missing --center.
    if (arg.rfind("--", 0) != 0) continue;
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::App* scope = command ? command : &app;
    if (scope->get_option_no_throw(name) == nullptr && app.get_option_no_throw(name) == nullptr) {
      return "unknown option '" + name + "' (see comamodel --help)";
    }
  }
  return "";
}
