/*
 * Registers the tool's command-line options with CLI11 and turns their typed text into checked
 * requests. Each Add function binds options to fields that keep the text as typed, mostly optional
 * strings through AddOptional, so both absence and the exact wording survive parsing. Each
 * matching Read function runs after parsing, checks values and combinations, and throws UsageError
 * naming the option. Numbers go through the strict whole-text parsers. UnknownName scans the raw
 * arguments on its own so that a misspelt option or subcommand is reported as such.
 */
#include "cli/options.h"

#include <cmath>
#include <vector>

#include "cli/ds9_regions.h"
#include "cli/usage_error.h"
#include "engine/coma_core.h"
#include "imaging/centroid.h"
#include "imaging/number_text.h"
#include "measure/afrho.h"

namespace {

// The box side a bare --refine gives; it is odd, as the check on a typed side requires.
constexpr std::int32_t kDefaultCentroidBox = 11;

}  // namespace

// The callback writes into `target`, captured by reference, so `target` must outlive parsing; an
// option never given leaves it empty. The Option is returned so that callers can add required() or
// expected().
CLI::Option* AddOptional(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                         const std::string& help, const std::string& value_name) {
  return app
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = value; }, help)
      ->type_name(value_name);
}

void AddInputArgument(CLI::App& app, std::string& input) {
  app.add_option("INPUT", input,
                 "FITS image (file.fits[N] or file.fits[EXTNAME] for one HDU), or a raw .f32 "
                 "image of the host")
      ->required()
      ->type_name("INPUT.fits");
}

// The HDU comes from the name's [N] or [EXTNAME] or from --hdu, never both: "a.fits[2]" with --hdu
// 1 is refused. When the name chooses, its number replaces the one from --hdu, which is empty at
// that point.
FrameInput ReadInputOptions(const std::string& input, const std::optional<std::string>& hdu) {
  const InputName name = SplitInputName(input);
  FrameInput frame{name.path, ReadHduOption(hdu), name.extname};
  if (name.hdu || !name.extname.empty()) {
    if (hdu) throw UsageError("--hdu and " + input + " both choose the HDU; use one");
    frame.hdu = name.hdu;
  }
  return frame;
}

// `scope` is spliced into each help text. With `ds9` false the DS9-only options are never added,
// so their fields stay empty and options.ds9 stays false, which picks the shorter missing-centre
// message.
void AddCentreOptions(CLI::App& app, CentreOptions& options, const std::string& scope, bool ds9) {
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
  // expected(0, 1) lets --refine stand alone or take a value; ReadCentreOptions treats an empty
  // value as the default box.
  AddOptional(app, "--refine", options.refine,
              "Centre" + scope +
                  " on the nucleus near the given point: the brightest pixel in a BOX x BOX box "
                  "(default 11), then its centroid above the local background",
              "[=BOX]")
      ->expected(0, 1);
  if (!ds9) return;
  options.ds9 = true;
  AddOptional(app, "--center-ds9", options.center_ds9,
              "Coma centre as DS9 shows the pixel (1-based; real numbers put on the nearest pixel)",
              "X,Y");
  AddOptional(app, "--region", options.region,
              "Coma centre and radius from a DS9 circle region in image coordinates, "
              "'circle(X,Y,R)' (1-based X,Y; R rounded to a whole pixel)",
              "'circle(X,Y,R)'");
}

// At most one centre option may be given. With `optional` true none is needed, and the request
// then holds neither a position nor a sky position; --refine combines with any of them.
CentreRequest ReadCentreOptions(const CentreOptions& options, bool optional) {
  std::vector<std::string> given;
  if (options.center) given.push_back("--center");
  if (options.center_sky) given.push_back("--center-sky");
  if (options.center_ds9) given.push_back("--center-ds9");
  if (options.region) given.push_back("--region");
  if (given.size() > 1) {
    std::string names;
    for (std::size_t i = 0; i < given.size(); ++i) {
      // Names are joined as in prose: for three options, i = 0 adds nothing, i = 1 adds ", " and i
      // = 2 adds " and ", giving "--center, --center-sky and --region all give the centre; use
      // one".
      names += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    }
    throw UsageError(names + (given.size() == 2 ? " both" : " all") + " give the centre; use one");
  }
  if (!optional && given.empty()) {
    throw UsageError(options.ds9 ? "--center, --center-sky, --center-ds9 or --region is required"
                                 : "--center or --center-sky is required");
  }
  CentreRequest request;
  // DS9's pixels count from 1; the position is put on a pixel by the same
  // rule as --center's, which must find one.
  const auto ds9_position = [&](const char* option, std::pair<double, double> position) {
    // NearestPixel serves only as the check here; the real position is stored unrounded. Since at
    // most one centre option passed the count above, no later branch overwrites it.
    if (!NearestPixel(position.first, position.second)) {
      throw UsageError(std::string(option) + ": the centre is beyond the 32-bit pixel range");
    }
    request.position = position;
  };
  if (options.center_ds9) {
    ds9_position("--center-ds9", Ds9CentreOption("--center-ds9", *options.center_ds9));
  }
  if (options.region) {
    const CircleRegion circle = Ds9CircleOption("--region", *options.region);
    ds9_position("--region", {circle.x, circle.y});
  }
  if (options.center) {
    // Integers or real numbers, put on a pixel by the one rule, which must
    // find one within the 32-bit coordinates.
    const auto xy = ParseReals(*options.center, 2);
    // Count 2 accepts "12,-3" and "12.4,7.6" but not "12" or "1,2,3". One message covers both bad
    // text and a position beyond the 32-bit range.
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
    // A bare --refine gives the default box. A typed side must parse as an int32, lie in
    // kMinCentroidBox..kMaxCentroidBox and be odd, so "10" is refused.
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

std::optional<std::int32_t> ReadRegionRadius(const CentreOptions& options) {
  if (!options.region) return std::nullopt;
  // The region is parsed again here, independently of ReadCentreOptions. std::round takes halves
  // away from zero, so 2.5 becomes 3 and 0.4 becomes 0, which is refused; the negated test would
  // also refuse NaN.
  const double r = std::round(Ds9CircleOption("--region", *options.region).radius);
  if (!(r >= 1 && r <= MaxModelRadius)) {
    throw UsageError("--region: the radius rounds to " + RealText(r) + ", not 1 to " +
                     std::to_string(MaxModelRadius));
  }
  return static_cast<std::int32_t>(r);
}

void AddModelOptions(CLI::App& app, ModelOptionsText& options) {
  AddOptional(app, "--radius", options.radius,
              "Model radius R in pixels, at most 39999 (required unless --region gives it)", "R");
  AddOptional(app, "--peak", options.peak,
              "Value V given to the centre pixel (default 0); given, the residual and ratio keep "
              "the centre pixel",
              "V");
  app.add_flag("--full-rings", options.full_rings,
               "Measure rings of 40000 members or more (r above about 6300) whole; the plug-in, "
               "and the tool without this, leave them at 0");
}

ModelSettings ReadModelOptions(const ModelOptionsText& options,
                               std::optional<std::int32_t> region_radius) {
  if (options.radius && region_radius) {
    throw UsageError("--radius and --region both give the radius; use one");
  }
  if (!options.radius && !region_radius) throw UsageError("--radius is required");
  // Exactly one radius source remains at this point. A region radius is turned back into text so
  // that both sources meet the same ParseInt32 and RadiusFitsProfile checks and messages.
  const std::string radius = options.radius.value_or(std::to_string(region_radius.value_or(0)));
  const auto r = ParseInt32(radius);
  if (!r) throw UsageError("--radius: '" + radius + "' is not a 32-bit integer");
  if (!RadiusFitsProfile(*r)) {
    throw UsageError("--radius " + radius + " is beyond the largest radius, " +
                     std::to_string(MaxModelRadius));
  }
  ModelSettings settings;
  settings.radius = *r;
  settings.preview_full = options.preview_full;
  settings.full_rings = options.full_rings;
  // Without --peak, the peak keeps ModelSettings' default and peak_given stays false. "inf" and
  // "1e39" are refused as beyond the float range.
  if (options.peak) {
    const auto p = ParseFiniteFloat(*options.peak);
    if (!p) throw UsageError("--peak: '" + *options.peak + "' is not a finite number");
    settings.peak = *p;
    settings.peak_given = true;
  }
  return settings;
}

void AddDisplayOptions(CLI::App& app, DisplayOptionTexts& options) {
  AddOptional(app, "--stretch", options.stretch,
              "Figures: linear, sqrt, log or asinh for the frame and model (default asinh)",
              "NAME");
  AddOptional(app, "--limits", options.limits,
              "Figures: the grey range of the frame and model (default: --percentile)", "LO,HI");
  AddOptional(app, "--percentile", options.percentile,
              "Figures: the range holds the central P % of the samples (default 99.5)", "P");
  AddOptional(app, "--residual-limit", options.residual_limit,
              "Figures: signed panels (the residual) run from -L to +L (default: --percentile)",
              "L");
}

DisplayStyle ReadDisplayOptions(const DisplayOptionTexts& texts) {
  DisplayStyle style;
  if (texts.stretch) {
    const auto stretch = StretchNamed(*texts.stretch);
    if (!stretch) {
      throw UsageError("--stretch: '" + *texts.stretch + "' is not linear, sqrt, log or asinh");
    }
    style.stretch = *stretch;
  }
  // Both options set the display range. Each setting left out keeps DisplayStyle's default.
  if (texts.limits && texts.percentile) {
    throw UsageError("--limits and --percentile both set the display range; use one");
  }
  if (texts.limits) {
    const auto lo_hi = ParseReals(*texts.limits, 2);
    // LO must be strictly below HI, so "5,5" and "10,2" are refused; ParseReal has already refused
    // any non-finite bound.
    if (!lo_hi || !((*lo_hi)[1] > (*lo_hi)[0])) {
      throw UsageError("--limits: '" + *texts.limits + "' is not LO,HI with LO below HI");
    }
    style.limits = std::pair{(*lo_hi)[0], (*lo_hi)[1]};
  }
  if (texts.percentile) {
    const auto p = ParseReal(*texts.percentile);
    // The range is (0, 100]: "0" is refused and "100" is accepted.
    if (!p || !(*p > 0 && *p <= 100)) {
      throw UsageError("--percentile: '" + *texts.percentile +
                       "' is not a percentage above 0 and at most 100");
    }
    style.percentile = *p;
  }
  if (texts.residual_limit) {
    const auto l = ParseReal(*texts.residual_limit);
    if (!l || !(*l > 0)) {
      throw UsageError("--residual-limit: '" + *texts.residual_limit +
                       "' is not a positive number");
    }
    style.residual_limit = *l;
  }
  return style;
}

namespace {

// "A,B" as two real numbers.
std::optional<std::pair<double, double>> RealPair(const std::string& text) {
  const auto pair = ParseReals(text, 2);
  if (!pair) return std::nullopt;
  return std::pair{(*pair)[0], (*pair)[1]};
}

// `what` completes the message, as in "--rh: '0' is not a distance in au above 0"; zero and
// negatives are refused.
double PositiveReal(const char* option, const std::string& text, const char* what) {
  const auto value = ParseReal(text);
  if (!value || !(*value > 0)) {
    throw UsageError(std::string(option) + ": '" + text + "' is not " + what);
  }
  return *value;
}

double FiniteReal(const char* option, const std::string& text) {
  const auto value = ParseReal(text);
  if (!value) throw UsageError(std::string(option) + ": '" + text + "' is not a finite number");
  return *value;
}

}  // namespace

void AddFrameOptions(CLI::App& app, FrameOptionsText& options) {
  AddOptional(app, "--sky", options.sky, "Subtract this sky level first", "VALUE");
  AddOptional(app, "--sky-annulus", options.sky_annulus,
              "Subtract the sky first: the sigma-clipped median of the pixels RIN to ROUT px "
              "from the centre",
              "RIN,ROUT");
  app.add_flag("--sky-plane", options.sky_plane,
               "With --sky-annulus: fit a plane to the annulus instead of one level");
  AddOptional(app, "--mask", options.mask,
              "Leave out the pixels where this image (same size, any BITPIX) is not 0",
              "FILE.fits");
}

FramePreparation ReadFrameOptions(const FrameOptionsText& options) {
  FramePreparation prepare;
  prepare.mask = options.mask;
  SkyRequest& sky = prepare.sky;
  // --sky-plane is only a variant of the annulus, so it needs --sky-annulus. The mask path is
  // copied as typed and is not opened here.
  if (options.sky && options.sky_annulus) {
    throw UsageError("--sky and --sky-annulus both give the sky; use one");
  }
  if (options.sky_plane && !options.sky_annulus) {
    throw UsageError("--sky-plane fits the annulus of --sky-annulus RIN,ROUT; give it too");
  }
  if (options.sky) {
    sky.kind = SkyRequest::Kind::kValue;
    sky.value = FiniteReal("--sky", *options.sky);
  }
  if (options.sky_annulus) {
    const auto radii = RealPair(*options.sky_annulus);
    // RIN may be 0 but must be below ROUT, so "0,10" is accepted while "10,10" and "-1,5" are
    // refused. The plane flag picks kPlane over kAnnulus for the same radii.
    if (!radii || !(radii->first >= 0) || !(radii->first < radii->second)) {
      throw UsageError("--sky-annulus: '" + *options.sky_annulus +
                       "' is not RIN,ROUT (pixels, 0 <= RIN < ROUT)");
    }
    sky.kind = options.sky_plane ? SkyRequest::Kind::kPlane : SkyRequest::Kind::kAnnulus;
    sky.annulus = {radii->first, radii->second};
  }
  return prepare;
}

void AddProfileOptions(CLI::App& app, ProfileOptionsText& options) {
  AddOptional(app, "--statistic", options.statistic,
              "Each ring's value: median (default, the plug-in's) or sigma-clip (3-sigma "
              "clipped mean)",
              "S");
  AddOptional(app, "--empty", options.empty,
              "A ring with no members: zero (default, the plug-in's) or interpolate from the "
              "nearest rings with members",
              "RULE");
  AddOptional(app, "--slope", options.slope,
              "Fit the profile's log-log slope over RMIN..RMAX px (summary, PROFSLOP, PROFSLOE)",
              "RMIN,RMAX");
}

ProfileRequest ReadProfileOptions(const ProfileOptionsText& options) {
  ProfileRequest request;
  // "median" and "zero" name the defaults, so they leave the request unchanged; any other word is
  // refused.
  if (options.statistic) {
    if (*options.statistic == "sigma-clip") {
      request.statistic = ProfileStatistic::kSigmaClippedMean;
    } else if (*options.statistic != "median") {
      throw UsageError("--statistic: '" + *options.statistic + "' is not median or sigma-clip");
    }
  }
  if (options.empty) {
    if (*options.empty == "interpolate") {
      request.interpolate_empty = true;
    } else if (*options.empty != "zero") {
      throw UsageError("--empty: '" + *options.empty + "' is not zero or interpolate");
    }
  }
  if (options.slope) {
    const auto range = RealPair(*options.slope);
    // A log-log fit has no point at radius 0, so RMIN must be above 0 and below RMAX: "5,100" is
    // accepted, while "0,100" and "100,5" are refused.
    if (!range || !(range->first > 0) || !(range->first < range->second)) {
      throw UsageError("--slope: '" + *options.slope +
                       "' is not RMIN,RMAX (pixels, 0 < RMIN < RMAX)");
    }
    request.slope = range;
  }
  return request;
}

void AddPhotometryOptions(CLI::App& app, PhotometryOptionsText& options, bool required) {
  CLI::Option* apertures = AddOptional(
      app, "--apertures", options.apertures,
      "Aperture radii around the centre, in pixels (arcsec with --arcsec)", "R1,R2,...");
  if (required) apertures->required();
  app.add_flag("--arcsec", options.arcsec,
               "The apertures are in arcsec, through the frame's celestial WCS");
  AddOptional(app, "--zeropoint", options.zeropoint,
              "Magnitude zeropoint: m = ZP - 2.5 log10 flux (default: the MAGZP card)", "ZP");
  AddOptional(app, "--rh", options.rh, "Afrho: the comet's distance from the Sun", "AU");
  AddOptional(app, "--delta", options.delta, "Afrho: the comet's distance from the observer", "AU");
  AddOptional(app, "--sun-mag", options.sun_mag, "Afrho: the Sun's magnitude in the filter", "M");
  AddOptional(app, "--filter", options.filter,
              "Afrho: the Sun's magnitude from the filter: " + std::string(SunFilterNames()),
              "NAME");
}

std::optional<PhotometryRequest> ReadPhotometryOptions(const PhotometryOptionsText& options) {
  // Without --apertures, none of the other photometry options is read or checked, even when given.
  if (!options.apertures) return std::nullopt;
  PhotometryRequest request;
  request.arcsec = options.arcsec;
  const std::string& text = *options.apertures;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, comma is npos and substr takes the rest. Order and duplicates are kept,
    // and an empty item, as in "2,,5", is refused.
    const std::string item = text.substr(start, comma - start);
    const auto radius = ParseReal(item);
    if (!radius || !(*radius > 0)) {
      throw UsageError("--apertures: '" + item + "' is not a radius (a number above 0)");
    }
    request.apertures.push_back(*radius);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (options.zeropoint) request.zeropoint = FiniteReal("--zeropoint", *options.zeropoint);
  if (options.rh) request.rh_au = PositiveReal("--rh", *options.rh, "a distance in au above 0");
  if (options.delta) {
    request.delta_au = PositiveReal("--delta", *options.delta, "a distance in au above 0");
  }
  // The Sun's magnitude has one source, and sun_source records which one it was.
  if (options.sun_mag && options.filter) {
    throw UsageError("--sun-mag and --filter both give the Sun's magnitude; use one");
  }
  if (options.sun_mag) {
    request.sun_magnitude = FiniteReal("--sun-mag", *options.sun_mag);
    request.sun_source = "--sun-mag";
  }
  if (options.filter) {
    request.sun_magnitude = SunMagnitude(*options.filter);
    if (!request.sun_magnitude) {
      throw UsageError("--filter: '" + *options.filter + "' is none of " +
                       std::string(SunFilterNames()));
    }
    request.sun_source = "filter " + *options.filter;
  }
  return request;
}

void AddTrackOptions(CLI::App& app, TrackOptionsText& options) {
  AddOptional(app, "--rate", options.rate,
              "--track: the comet's motion in pixels per hour (frames need DATE-OBS); default: "
              "fitted to the track so far",
              "DX,DY");
  AddOptional(app, "--max-jump", options.max_jump,
              "--track: a centroid farther than PX from the prediction is refused and the frame "
              "logged lost (default 3)",
              "PX");
}

TrackRequest ReadTrackOptions(const TrackOptionsText& options) {
  TrackRequest request;
  if (options.rate) {
    const auto rate = RealPair(*options.rate);
    if (!rate) throw UsageError("--rate: '" + *options.rate + "' is not DX,DY (pixels per hour)");
    request.rate = TrackRate{rate->first, rate->second};
  }
  if (options.max_jump) {
    request.max_jump = PositiveReal("--max-jump", *options.max_jump, "a distance above 0");
  }
  return request;
}

void AddHduOption(CLI::App& app, std::optional<std::string>& hdu) {
  AddOptional(app, "--hdu", hdu, "Read HDU N (0 = primary) instead of the first 2-D image", "N");
}

std::optional<std::int32_t> ReadHduOption(const std::optional<std::string>& hdu) {
  if (!hdu) return std::nullopt;
  const auto n = ParseInt32(*hdu);
  // 0 is the primary HDU, so only negatives and non-integers are refused.
  if (!n || *n < 0) throw UsageError("--hdu: '" + *hdu + "' is not an HDU number (0 = primary)");
  return n;
}

void AddForceFlag(CLI::App& app, bool& force) {
  app.add_flag("--force", force, "Replace outputs that exist");
}

// Returns a message for the first unknown subcommand or long option in argv, or "" when there is
// none; the scan stops at "--".
std::string UnknownName(CLI::App& app, int argc, char** argv) {
  const auto subcommands = app.get_subcommands([](CLI::App*) { return true; });
  CLI::App* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    // The first argument not starting with '-' is taken as the subcommand. The list of names is
    // built in the same loop, as "a, b or c". Later arguments without a dash are passed over once
    // command is set.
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
    // Single-dash options are not checked. The name is cut at '=', so "--radius=5" is looked up as
    // "--radius". It counts as known when the chosen subcommand or the top-level app has it.
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::App* scope = command ? command : &app;
    if (scope->get_option_no_throw(name) == nullptr && app.get_option_no_throw(name) == nullptr) {
      return "unknown option '" + name + "' (see comamodel --help)";
    }
  }
  return "";
}
