// The options several subcommands share, each declared here once: a
// subcommand's setup binds the ones it takes, and each option's text is
// turned into its value by the one function here that reads it, before any
// file is touched.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/frame_run.h"
#include "measure/afrho.h"
#include "measure/profile_model.h"
#include "measure/track_predictor.h"
#include "report/figure_style.h"

// Binds an option whose presence matters: `target` stays empty unless the
// option is given.
CLI::Option* AddOptional(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                         const std::string& help, const std::string& value_name);

// INPUT, the image a subcommand reads.
void AddInputArgument(CLI::App& app, std::string& input);
// INPUT as typed, which may name one HDU as DS9 does (file.fits[N] or
// file.fits[EXTNAME]), and --hdu N. Throws UsageError when both choose one.
FrameInput ReadInputOptions(const std::string& input, const std::optional<std::string>& hdu);

// --center X,Y, --center-sky RA,DEC and --refine[=BOX], as typed; for one
// frame also what DS9 hands over: --center-ds9 X,Y (1-based) and --region
// 'circle(X,Y,R)' (DS9's image coordinates), which gives R too.
struct CentreOptions {
  std::optional<std::string> center;
  std::optional<std::string> center_sky;
  std::optional<std::string> center_ds9;
  std::optional<std::string> region;
  std::optional<std::string> refine;  // the box side; "" for the default
  bool ds9 = false;                   // --center-ds9 and --region are bound
};
// `scope` ends each help text ("" or " of every frame"); `ds9` binds
// --center-ds9 and --region as well.
void AddCentreOptions(CLI::App& app, CentreOptions& options, const std::string& scope,
                      bool ds9 = false);
// Exactly one way of giving the centre must be used unless `optional`.
// Throws UsageError.
CentreRequest ReadCentreOptions(const CentreOptions& options, bool optional = false);
// The radius of the --region circle, rounded to a whole pixel; empty
// without --region. Throws UsageError when that is not 1 to 39999.
std::optional<std::int32_t> ReadRegionRadius(const CentreOptions& options);

// --radius R (required unless a --region circle gives it), --peak V and --full-rings.
struct ModelOptionsText {
  std::optional<std::string> radius;
  std::optional<std::string> peak;  // default 0; given, the centre pixel is data
  bool preview_full = false;
  bool full_rings = false;
};
void AddModelOptions(CLI::App& app, ModelOptionsText& options);
// `region_radius` is ReadRegionRadius's. Throws UsageError.
ModelSettings ReadModelOptions(const ModelOptionsText& options,
                               std::optional<std::int32_t> region_radius = std::nullopt);

// --stretch, --limits LO,HI, --percentile P and --residual-limit L: how
// the figures show the samples.
struct DisplayOptionTexts {
  std::optional<std::string> stretch, limits, percentile, residual_limit;
};
void AddDisplayOptions(CLI::App& app, DisplayOptionTexts& options);
DisplayStyle ReadDisplayOptions(const DisplayOptionTexts& options);  // throws UsageError

// --sky VALUE, --sky-annulus RIN,ROUT, --sky-plane and --mask FILE.fits:
// what is done to a frame before it is measured.
struct FrameOptionsText {
  std::optional<std::string> sky, sky_annulus, mask;
  bool sky_plane = false;
};
void AddFrameOptions(CLI::App& app, FrameOptionsText& options);
FramePreparation ReadFrameOptions(const FrameOptionsText& options);  // throws UsageError

// --statistic median|sigma-clip, --empty zero|interpolate, --slope RMIN,RMAX.
struct ProfileOptionsText {
  std::optional<std::string> statistic, empty, slope;
};
void AddProfileOptions(CLI::App& app, ProfileOptionsText& options);
ProfileRequest ReadProfileOptions(const ProfileOptionsText& options);  // throws UsageError

// --apertures R1,R2,... (required when `required`), --arcsec, --zeropoint,
// --rh, --delta, --sun-mag, --filter.
struct PhotometryOptionsText {
  std::optional<std::string> apertures, zeropoint, rh, delta, sun_mag, filter;
  bool arcsec = false;
};
void AddPhotometryOptions(CLI::App& app, PhotometryOptionsText& options, bool required);
// Empty without --apertures. Throws UsageError.
std::optional<PhotometryRequest> ReadPhotometryOptions(const PhotometryOptionsText& options);

// --rate DX,DY (pixels per hour) and --max-jump PX.
struct TrackOptionsText {
  std::optional<std::string> rate, max_jump;
};
void AddTrackOptions(CLI::App& app, TrackOptionsText& options);
TrackRequest ReadTrackOptions(const TrackOptionsText& options);  // throws UsageError

// --hdu N.
void AddHduOption(CLI::App& app, std::optional<std::string>& hdu);
std::optional<std::int32_t> ReadHduOption(const std::optional<std::string>& hdu);

// --force.
void AddForceFlag(CLI::App& app, bool& force);

// A command line CLI11 would misreport: an unknown subcommand (reported as a
// missing one) or an unknown long option (reported as a missing required
// one). The message, or empty when there is none.
std::string UnknownName(CLI::App& app, int argc, char** argv);
