// comamodel enhance: one of the coma enhancements comet imagers compare, run
// on one frame and written as single-precision FITS with its parameters in
// the header.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/figure_caption.h"
#include "cli/frame_measure.h"
#include "cli/frame_run.h"
#include "cli/options.h"
#include "cli/provenance.h"
#include "cli/run_outputs.h"
#include "cli/subcommands.h"
#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "enhance/azimuthal_model.h"
#include "enhance/larson_sekanina.h"
#include "enhance/radially_variable_filter.h"
#include "enhance/rho_normalisation.h"
#include "fits/fits_image.h"
#include "fits/header_cards.h"
#include "imaging/data_error.h"
#include "imaging/number_text.h"
#include "imaging/safe_text.h"
#include "imaging/sample_buffer.h"
#include "report/preview_png.h"
#include "report/run_summary.h"

namespace {

// Shown as the subcommand's --help footer; the defaults quoted here match the fallbacks PlanRun
// and PlanAzimuthal use (rho-min 1, drho 0, median, sigma 3, ratio).
constexpr const char* kEnhanceMethodsHelp =
    "Methods (NaN pixels are left out or stay NaN; stars are not masked):\n"
    "  rho              1/rho normalisation: the image times rho, the distance from the centre\n"
    "                   (Samarasinha & Larson 2014, Icarus 239, 168). --rho-min PX (default 1)\n"
    "  larson-sekanina  rotational gradient 2B(r,t) - B(r-dr,t+dt) - B(r-dr,t-dt), bilinear\n"
    "                   samples (Larson & Sekanina 1984, AJ 89, 571). --dtheta DEG (required),\n"
    "                   --drho PX (default 0); NaN within drho of the centre\n"
    "  rvsf             radially variable spatial filter: ln B - ln(box mean), box side the odd\n"
    "                   number nearest A + B*rho^N (Larson & Slaughter 1992, Asteroids, Comets,\n"
    "                   Meteors 1991, 337). --rvsf A,B,N (required, B and N >= 0)\n"
    "  azimuthal        the coma model with another ring statistic, rings centred on the\n"
    "                   nearest pixel (Samarasinha & Larson 2014). --radius R (required),\n"
    "                   --statistic median|mean|sigma-clip (default median), --sigma K\n"
    "                   (default 3, iterated), --as ratio|residual|model (default ratio)";

// The options as typed, kept as text so that PlanRun can parse them and name the offending option
// in each UsageError; RunEnhance copies it when a region supplies the radius.
struct EnhanceOptions {
  std::string input;
  std::string method;
  CentreOptions centre;
  FrameOptionsText frame;
  std::string output;
  // Method options, empty unless given; each belongs to one method.
  std::optional<std::string> rho_min;             // rho
  std::optional<std::string> dtheta, drho;        // larson-sekanina
  std::optional<std::string> rvsf;                // rvsf: "A,B,N"
  std::optional<std::string> radius, statistic;   // azimuthal
  std::optional<std::string> sigma, output_kind;  // azimuthal
  std::optional<std::string> preview, hdu;
  DisplayOptionTexts display;
  bool force = false;
};

enum class Method { kRho, kLarsonSekanina, kRvsf, kAzimuthal };

struct MethodName {
  const char* name;
  Method method;
};
// One table serves both directions: PlanRun looks a name up to get the Method, and RequireMethod
// looks a Method up to name it in its message.
constexpr MethodName kMethods[] = {{"rho", Method::kRho},
                                   {"larson-sekanina", Method::kLarsonSekanina},
                                   {"rvsf", Method::kRvsf},
                                   {"azimuthal", Method::kAzimuthal}};

// An absent option yields `fallback` unchecked; a given one must parse, so '--drho abc' throws
// "--drho: 'abc' is not a real number" rather than falling back.
double RealOption(const char* option, const std::optional<std::string>& text, double fallback) {
  if (!text) return fallback;
  const auto value = ParseReal(*text);
  if (!value) throw UsageError(std::string(option) + ": '" + *text + "' is not a real number");
  return *value;
}

// What one run does, checked, and how its header describes it.
struct EnhanceRun {
  Method method = Method::kRho;
  std::string method_name;
  // Starts as the found position and, for azimuthal, is moved onto found.pixel by CentreRun; the
  // header, the preview and the methods all use it.
  ComaCentre centre;  // where the method is centred
  FrameCentre found;  // the pixel and how it was found
  // PlanRun sets only the fields of the chosen method; the rest keep these defaults.
  double rho_min = 1;
  double dtheta = 0;
  double drho = 0;
  RvsfKernel kernel;
  AzimuthalParameters azimuthal;
  // PlanRun adds the parameter lines, then CentreRun puts the method and centre lines in front of
  // them.
  std::vector<std::string> history;  // every parameter, defaults included
};

// Refuses an option given for another method than the one chosen.
void RequireMethod(const EnhanceRun& run, Method owner, const char* option,
                   const std::optional<std::string>& value) {
  // Silent when the option is absent or belongs to the chosen method; otherwise the owner's name
  // comes from kMethods, so --dtheta with --method rho gives '--dtheta applies to --method
  // larson-sekanina only'.
  if (!value || run.method == owner) return;
  for (const MethodName& m : kMethods) {
    if (m.method == owner) {
      throw UsageError(std::string(option) + " applies to --method " + m.name + " only");
    }
  }
}

void PlanAzimuthal(const EnhanceOptions& options, EnhanceRun& run) {
  AzimuthalParameters& p = run.azimuthal;
  if (!options.radius) throw UsageError("--method azimuthal needs --radius R");
  const auto radius = ParseInt32(*options.radius);
  // The radius must parse as a 32-bit integer, be at least 1 and pass RadiusFitsProfile; the
  // message quotes MaxModelRadius as the upper bound.
  if (!radius || *radius < 1 || !RadiusFitsProfile(*radius)) {
    throw UsageError("--radius: '" + *options.radius + "' is not an integer from 1 to " +
                     std::to_string(MaxModelRadius));
  }
  p.radius = *radius;
  const std::string statistic = options.statistic.value_or("median");
  if (statistic == "median") {
    p.statistic = RingStatistic::kMedian;
  } else if (statistic == "mean") {
    p.statistic = RingStatistic::kMean;
  } else if (statistic == "sigma-clip") {
    p.statistic = RingStatistic::kSigmaClippedMean;
  } else {
    throw UsageError("--statistic: '" + statistic + "' is not median, mean or sigma-clip");
  }
  // Refused rather than ignored, so a --sigma given with median or mean does not silently go
  // unused.
  if (options.sigma && p.statistic != RingStatistic::kSigmaClippedMean) {
    throw UsageError("--sigma applies to --statistic sigma-clip only");
  }
  p.sigma = RealOption("--sigma", options.sigma, 3.0);
  // Written as !(> 0) so that zero, negatives and NaN all fail; the default 3 always passes, so
  // the message dereferences sigma only when it was given.
  if (!(p.sigma > 0)) throw UsageError("--sigma: '" + *options.sigma + "' is not positive");
  const std::string kind = options.output_kind.value_or("ratio");
  if (kind == "ratio") {
    p.output = AzimuthalOutput::kRatio;
  } else if (kind == "residual") {
    p.output = AzimuthalOutput::kResidual;
  } else if (kind == "model") {
    p.output = AzimuthalOutput::kModel;
  } else {
    throw UsageError("--as: '" + kind + "' is not ratio, residual or model");
  }
  run.history.push_back("radius " + std::to_string(p.radius) + " px");
  run.history.push_back("statistic " + statistic);
  // The sigma line appears only for sigma-clip, the one statistic that reads it.
  if (p.statistic == RingStatistic::kSigmaClippedMean) {
    run.history.push_back("sigma " + RealText(p.sigma) + " (iterated, at most " +
                          std::to_string(kMaxClipPasses) + " passes)");
  }
  run.history.push_back("output " + kind);
}

// Checks the method's options, once, before any file is touched.
EnhanceRun PlanRun(const EnhanceOptions& options) {
  EnhanceRun run;
  // The loop does not stop at a match; the names are distinct, so at most one entry sets the
  // method.
  bool known = false;
  for (const MethodName& m : kMethods) {
    if (options.method == m.name) {
      run.method = m.method;
      known = true;
    }
  }
  if (!known) {
    throw UsageError("--method: '" + options.method +
                     "' is not rho, larson-sekanina, rvsf or azimuthal");
  }
  run.method_name = options.method;
  // Options of other methods are refused before the chosen method's own are parsed, so that
  // mistake is reported first.
  RequireMethod(run, Method::kRho, "--rho-min", options.rho_min);
  RequireMethod(run, Method::kLarsonSekanina, "--dtheta", options.dtheta);
  RequireMethod(run, Method::kLarsonSekanina, "--drho", options.drho);
  RequireMethod(run, Method::kRvsf, "--rvsf", options.rvsf);
  RequireMethod(run, Method::kAzimuthal, "--radius", options.radius);
  RequireMethod(run, Method::kAzimuthal, "--statistic", options.statistic);
  RequireMethod(run, Method::kAzimuthal, "--sigma", options.sigma);
  RequireMethod(run, Method::kAzimuthal, "--as", options.output_kind);

  switch (run.method) {
    case Method::kRho:
      run.rho_min = RealOption("--rho-min", options.rho_min, 1.0);
      // Zero is allowed and only a negative rho-min is refused; the default 1 never reaches the
      // dereference.
      if (run.rho_min < 0) throw UsageError("--rho-min: '" + *options.rho_min + "' is negative");
      run.history.push_back("rho-min " + RealText(run.rho_min) + " px");
      break;
    case Method::kLarsonSekanina:
      // --dtheta is required, so the fallback 0 passed next is never used; --drho defaults to 0
      // and must not be negative.
      if (!options.dtheta) throw UsageError("--method larson-sekanina needs --dtheta DEG");
      run.dtheta = RealOption("--dtheta", options.dtheta, 0.0);
      run.drho = RealOption("--drho", options.drho, 0.0);
      if (run.drho < 0) throw UsageError("--drho: '" + *options.drho + "' is negative");
      run.history.push_back("dtheta " + RealText(run.dtheta) + " deg");
      run.history.push_back("drho " + RealText(run.drho) + " px");
      run.history.push_back("interpolation bilinear");
      break;
    case Method::kRvsf: {
      if (!options.rvsf) throw UsageError("--method rvsf needs --rvsf A,B,N");
      // For '5,0.2,1' the kernel is A 5, B 0.2, N 1, so at rho 50 the box side is the odd number
      // nearest 5 + 0.2*50 = 15, that is 15; A itself is not range-checked, only B and N.
      const auto abn = ParseReals(*options.rvsf, 3);
      if (!abn) throw UsageError("--rvsf: '" + *options.rvsf + "' is not A,B,N (real numbers)");
      run.kernel = {(*abn)[0], (*abn)[1], (*abn)[2]};
      if (run.kernel.b < 0 || run.kernel.n < 0) {
        throw UsageError("--rvsf: '" + *options.rvsf +
                         "' has a negative B or N (the kernel grows with distance)");
      }
      run.history.push_back("rvsf A " + RealText(run.kernel.a) + " px, B " +
                            RealText(run.kernel.b) + ", N " + RealText(run.kernel.n));
      run.history.push_back("box mean of finite pixels, output ln B - ln mean");
      break;
    }
    case Method::kAzimuthal:
      PlanAzimuthal(options, run);
      break;
  }
  return run;
}

// Centres the planned run on what was found in the frame. The azimuthal rings
// are those of the coma model, around the centre's pixel.
void CentreRun(EnhanceRun& run, const FrameCentre& found) {
  run.found = found;
  // The centre starts as the found position, real-valued; only azimuthal replaces it below.
  run.centre = {found.Position().first, found.Position().second};
  std::vector<std::string> lines = {
      "comamodel enhance method " + run.method_name,
      "centre " + RealText(run.centre.x) + "," + RealText(run.centre.y) + " (0-based column, row)"};
  // The azimuthal rings take an integer centre, so cx, cy and run.centre all take found.pixel and
  // the centre line is rewritten; a position of 100.4,200.6 with pixel 100,201 records centre
  // 100,201 and adds a line naming 100.4,200.6.
  if (run.method == Method::kAzimuthal) {
    run.azimuthal.cx = found.pixel.x;
    run.azimuthal.cy = found.pixel.y;
    const ComaCentre asked = run.centre;
    run.centre = {static_cast<double>(found.pixel.x), static_cast<double>(found.pixel.y)};
    lines[1] = "centre " + RealText(run.centre.x) + "," + RealText(run.centre.y) +
               " (0-based column, row)";
    if (asked.x != run.centre.x || asked.y != run.centre.y) {
      lines.push_back("rings centred on the nearest pixel to " + RealText(asked.x) + "," +
                      RealText(asked.y));
    }
  }
  // Inserted at the front so HISTORY reads method, then centre, then the parameters PlanRun
  // recorded.
  run.history.insert(run.history.begin(), lines.begin(), lines.end());
}

// The result of the method on `image`, which it consumes: the pointwise
// methods write over the samples they have read, the others into a second
// buffer.
FloatImage Enhance(const EnhanceRun& run, FloatImage image) {
  // The view points into the image's own samples, so the in-place methods overwrite the input as
  // they go.
  const FrameView frame{image.samples.data(), image.width, image.height};
  // Rho and rvsf write into the frame they read; Larson-Sekanina and azimuthal get a separate
  // zero-filled buffer, which replaces the samples at the end.
  const bool in_place = run.method == Method::kRho || run.method == Method::kRvsf;
  FrameSamples separate;
  if (!in_place) {
    separate = SampleBuffer(frame.Count());
    std::fill(separate.begin(), separate.end(), 0.0f);
  }
  float* out = in_place ? image.samples.data() : separate.data();
  bool done = false;
  switch (run.method) {
    case Method::kRho:
      done = RhoNormalise(frame, run.centre, run.rho_min, out);
      break;
    case Method::kLarsonSekanina:
      done = LarsonSekanina(frame, run.centre, run.dtheta, run.drho, out);
      break;
    case Method::kRvsf:
      // rvsf refuses frames of 2^32 pixels or more, such as 65536 x 65536, with a DataError before
      // any filtering.
      if (frame.Count() >= (std::size_t{1} << 32)) {
        throw DataError("the image is too large for rvsf (2^32 pixels or more)");
      }
      done = RadiallyVariableFilter(frame, run.centre, run.kernel, out);
      break;
    case Method::kAzimuthal:
      done = AzimuthalEnhance(frame, run.azimuthal, out);
      break;
  }
  // A method returning false becomes a UsageError naming the method, so the failure is put down to
  // its parameters rather than to the data.
  if (!done) throw UsageError("--method " + run.method_name + ": the parameters are not accepted");
  // The result keeps the input's width and height; only the sample buffer is swapped.
  if (!in_place) image.samples = std::move(separate);
  return image;
}

// The result as BITPIX -32 with the input's header, the centre, and the
// method and every parameter in HISTORY.
FitsHeader ResultHeader(const EnhanceRun& run, const InputImage& input, const std::string& name,
                        const std::vector<std::string>& notes,
                        const std::vector<FitsKeyword>& measured) {
  // HISTORY order: the source line, then the sky and mask notes, then the run's own lines.
  std::vector<std::string> history = {MadeFrom(name, input)};
  history.insert(history.end(), notes.begin(), notes.end());
  history.insert(history.end(), run.history.begin(), run.history.end());
  std::vector<FitsKeyword> keys = ProvenanceKeywords("enhancement " + run.method_name);
  keys.insert(keys.end(), measured.begin(), measured.end());
  // Keywords go provenance, measured sky values, the found pixel, then the real-valued centre,
  // which for azimuthal equals that pixel.
  for (FitsKeyword& key : PixelKeywords(run.found.pixel)) keys.push_back(std::move(key));
  keys.push_back(Real("COMACENX", run.centre.x, "coma centre column, 0-based"));
  keys.push_back(Real("COMACENY", run.centre.y, "coma centre row, 0-based"));
  // BUNIT says what the samples are: the input's unit where they are in it,
  // that unit times pixels for 1/rho, and none for a ratio or a logarithm.
  std::vector<std::string> dropped;
  const std::optional<std::string> unit = HeaderValue(input.header, "BUNIT");
  // For rho, BUNIT 'ADU' becomes 'ADU pixel', and no BUNIT is added when the input has none or an
  // empty one; Larson-Sekanina, the residual and the model add nothing and leave the input's BUNIT
  // out of dropped.
  if (run.method == Method::kRho) {
    if (unit && !unit->empty()) {
      keys.push_back(
          Text("BUNIT", PrintableAscii(*unit) + " pixel", "the input's unit times rho in pixels"));
    }
  } else if (run.method == Method::kRvsf || (run.method == Method::kAzimuthal &&
                                             run.azimuthal.output == AzimuthalOutput::kRatio)) {
    dropped.push_back("BUNIT");
  }
  return HeaderFromInput(input.header, std::move(keys), std::move(history), std::move(dropped));
}

// The preview's panel: the method with every parameter, and its colour
// scale (signed results about 0, ratios about 1) in the result's unit.
ResultPanel PreviewPanel(const EnhanceRun& run, const std::string& unit) {
  const std::string centre =
      "centre " + RealText(run.centre.x) + "," + RealText(run.centre.y) + ", ";
  const std::string per = unit.empty() ? "" : unit;
  switch (run.method) {
    // Following the comment above, the last two fields are true with 0 for signed results and true
    // with 1 for the ratio, and false for rho and the model.
    case Method::kRho:
      return {"1/\xCF\x81: frame \xC3\x97 \xCF\x81, " + centre + "\xCF\x81-min " +
                  RealText(run.rho_min) + " px",
              per.empty() ? "pixels (no BUNIT)" : per + " \xC3\x97 pixels", false, 0};
    case Method::kLarsonSekanina:
      return {"Larson\xE2\x80\x93Sekanina: " + centre + "\xCE\x94\xCE\xB8 " + RealText(run.dtheta) +
                  "\xC2\xB0, \xCE\x94\xCF\x81 " + RealText(run.drho) + " px",
              per, true, 0};
    case Method::kRvsf:
      return {"RVSF: " + centre + "A " + RealText(run.kernel.a) + " px, B " +
                  RealText(run.kernel.b) + ", N " + RealText(run.kernel.n),
              "ln(frame \xC3\xB7 box mean)", true, 0};
    // Azimuthal breaks out to build its label below, which names the statistic, sigma when
    // clipping, the radius and the output kind.
    case Method::kAzimuthal:
      break;
  }
  const AzimuthalParameters& p = run.azimuthal;
  std::string statistic = p.statistic == RingStatistic::kMedian ? "median"
                          : p.statistic == RingStatistic::kMean ? "mean"
                                                                : "\xCF\x83-clipped mean";
  if (p.statistic == RingStatistic::kSigmaClippedMean)
    statistic += " (" + RealText(p.sigma) + "\xCF\x83)";
  const std::string label =
      "azimuthal " + statistic + ": " + centre + "R " + std::to_string(p.radius) + " px, as ";
  switch (p.output) {
    case AzimuthalOutput::kRatio:
      return {label + "ratio", "ratio", true, 1};
    case AzimuthalOutput::kResidual:
      return {label + "residual", per, true, 0};
    // The model falls through to the final return, uncentred and in the input's unit.
    case AzimuthalOutput::kModel:
      break;
  }
  return {label + "model", per, false, 0};
}

// Checks every option before any file is touched, runs the method and writes
// the outputs together, then prints a summary as `comamodel model` does.
void RunEnhance(const EnhanceOptions& typed, CommandContext& context) {
  // The centre request is read first; it may also carry a region whose circle supplies a radius.
  const CentreRequest request = ReadCentreOptions(typed.centre);
  // A --region circle gives the azimuthal model its radius.
  EnhanceOptions options = typed;
  // The region radius fills --radius only for azimuthal and only when --radius was not given, so
  // an explicit value wins and other methods never see a stray --radius.
  if (const auto radius = ReadRegionRadius(typed.centre);
      radius && !options.radius && options.method == "azimuthal") {
    options.radius = std::to_string(*radius);
  }
  // PlanRun runs before any file is opened, so a bad method option fails with nothing read or
  // written.
  EnhanceRun run = PlanRun(options);
  const FrameInput named = ReadInputOptions(options.input, options.hdu);
  const DisplayStyle display = ReadDisplayOptions(options.display);
  const FramePreparation preparation = ReadFrameOptions(options.frame);
  const InputFile file(named.path);
  // Each output is registered before the frame is read; both are committed together at the end,
  // after they have been written.
  RunOutputs outputs(named.path, options.force);
  files::Output& result_out = outputs.Add("-o", options.output);
  files::Output* const preview_out = outputs.AddIf("--preview", options.preview);

  InputImage input = ReadFrame(file, named.hdu, named.extname);
  // The mask before the centre is searched; the sky, around the centre,
  // before the method sees the frame.
  const std::size_t masked = MaskFrame(input, preparation);
  // CentreRun fixes run.centre here; the sky subtraction and everything after it use that centre.
  CentreRun(run, FindFrameCentre(input, named.path, request));
  const std::optional<SkyModel> sky =
      SubtractFrameSky(input.image, preparation.sky, run.centre, named.path);
  std::vector<std::string> notes;
  std::vector<FitsKeyword> measured;
  if (sky) {
    notes.push_back(SkyDescription(*sky, preparation.sky));
    measured = SkyKeywords(*sky);
  }
  if (preparation.mask) {
    notes.push_back("mask " + *preparation.mask + ": " + std::to_string(masked) +
                    " pixels left out");
  }
  // The header is built before Enhance because Enhance takes the image by move; input's header and
  // other fields stay usable afterwards for the caption and the warnings.
  const FitsHeader header = ResultHeader(run, input, named.path, notes, measured);
  const FloatImage result = Enhance(run, std::move(input.image));
  WriteFits(result_out, result.width, result.height, result.samples.data(), header);
  if (preview_out) {
    // The caption is taken at the run's centre, so for azimuthal the compass sits at the pixel the
    // rings use.
    const FrameCaption caption = CaptionOf(input, named.path, run.centre.x, run.centre.y);
    preview_out->Write(EncodeImagePng(result, PreviewPanel(run, caption.unit), caption, display));
  }
  // Commit comes after both writes, and the header-fix warnings and the summary come only after
  // it, so they are printed only for a run whose outputs were committed.
  outputs.Commit();
  WarnOfHeaderFixes(input);

  RunSummary summary;
  // The summary reports the found pixel rather than run.centre, and lists the preview only when
  // one was asked for.
  summary.center_x = run.found.pixel.x;
  summary.center_y = run.found.pixel.y;
  summary.given = run.found.given;
  summary.sky_pixel = run.found.sky_pixel;
  summary.centroid = run.found.centroid;
  summary.method = run.method_name;
  summary.notes = notes;
  summary.files.push_back(options.output);
  if (options.preview) summary.files.push_back(*options.preview);
  context.out << FormatSummary(summary);
}

}  // namespace

void SetupEnhanceCommand(CLI::App& app, CommandContext& context) {
  // The options live in a shared_ptr captured by the callback, so CLI11's parsed values outlive
  // this function; context is captured by reference and must outlive the app.
  const auto options = std::make_shared<EnhanceOptions>();
  CLI::App* command = app.add_subcommand(
      "enhance", "Bring out jets and shells with one of the standard coma enhancements");
  AddInputArgument(*command, options->input);
  // --method and -o are required by CLI11 itself; every method option is optional here and is
  // checked against the method in PlanRun.
  command->add_option("--method", options->method, "rho, larson-sekanina, rvsf or azimuthal")
      ->required()
      ->type_name("NAME");
  AddCentreOptions(*command, options->centre, "", true);
  AddFrameOptions(*command, options->frame);
  command->add_option("-o,--output", options->output, "Image to write (FITS, BITPIX -32)")
      ->required()
      ->type_name("OUT.fits");
  AddOptional(*command, "--rho-min", options->rho_min, "rho: smallest rho used (default 1)", "PX");
  AddOptional(*command, "--dtheta", options->dtheta, "larson-sekanina: rotation (required)", "DEG");
  AddOptional(*command, "--drho", options->drho, "larson-sekanina: radial shift (default 0)", "PX");
  AddOptional(*command, "--rvsf", options->rvsf, "rvsf: kernel size A + B*rho^N (required)",
              "A,B,N");
  AddOptional(*command, "--radius", options->radius, "azimuthal: model radius (required)", "R");
  AddOptional(*command, "--statistic", options->statistic,
              "azimuthal: median, mean or sigma-clip (default median)", "S");
  AddOptional(*command, "--sigma", options->sigma, "azimuthal sigma-clip: bound (default 3)", "K");
  AddOptional(*command, "--as", options->output_kind,
              "azimuthal: write ratio, residual or model (default ratio)", "KIND");
  AddOptional(*command, "--preview", options->preview,
              "Also write the result as a figure: method and parameters, colour bar, compass (PNG)",
              "FILE.png");
  AddDisplayOptions(*command, options->display);
  AddHduOption(*command, options->hdu);
  AddForceFlag(*command, options->force);
  command->footer(kEnhanceMethodsHelp);
  command->callback([options, &context] { RunEnhance(*options, context); });
}
