// The measurement options the model, enhance, sequence and photometry
// subcommands share, turned from the text typed into checked values once:
// the sky, the mask, the ring statistic, empty rings and the slope's range;
// and photometry's apertures and Afρ inputs, and the tracker's rate and jump.
// Each refuses nonsense with UsageError (exit 2), before any file is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "measure/ring_profile.h"
#include "measure/sky.h"
#include "measure/track_predictor.h"

// How the sky is taken: not at all (the plug-in's), a value, the
// sigma-clipped median of an annulus, or a plane fitted to the annulus.
struct SkyRequest {
  enum class Kind { kNone, kValue, kAnnulus, kPlane };
  Kind kind = Kind::kNone;
  double value = 0;
  SkyAnnulus annulus;
};

// --sky VALUE, --sky-annulus RIN,ROUT and --sky-plane as typed.
SkyRequest SkyRequestOptions(const std::optional<std::string>& value,
                             const std::optional<std::string>& annulus, bool plane);

struct ProfileRequest {
  ProfileStatistic statistic = ProfileStatistic::kMedian;
  bool interpolate_empty = false;
  std::optional<std::pair<double, double>> slope;  // RMIN, RMAX
  // True when any option changes the model from the plug-in's.
  bool ChangesModel() const { return statistic != ProfileStatistic::kMedian || interpolate_empty; }
};

// --statistic median|sigma-clip, --empty zero|interpolate, --slope RMIN,RMAX.
ProfileRequest ProfileRequestOptions(const std::optional<std::string>& statistic,
                                     const std::optional<std::string>& empty,
                                     const std::optional<std::string>& slope);

// What photometry needs besides the centre, the sky and the mask.
struct PhotometryRequest {
  std::vector<double> apertures;  // radii as given, ascending order kept as typed
  bool arcsec = false;            // the radii are arcsec, through the WCS's scale
  std::optional<double> zeropoint;
  std::optional<double> rh_au, delta_au;
  std::optional<double> sun_magnitude;
  std::string sun_source;  // "--sun-mag" or the filter's name
};

PhotometryRequest PhotometryRequestOptions(const std::string& apertures, bool arcsec,
                                           const std::optional<std::string>& zeropoint,
                                           const std::optional<std::string>& rh,
                                           const std::optional<std::string>& delta,
                                           const std::optional<std::string>& sun_mag,
                                           const std::optional<std::string>& filter);

struct TrackRequest {
  std::optional<TrackRate> rate;  // pixels per hour
  double max_jump = 0;
};

// Default --max-jump: a comet's centroid wanders by a pixel or two between
// frames with the seeing; a field star passing is several pixels away.
inline constexpr double kDefaultMaxJump = 3;

// --rate DX,DY (pixels per hour) and --max-jump PX.
TrackRequest TrackRequestOptions(const std::optional<std::string>& rate,
                                 const std::optional<std::string>& max_jump);

// A decimal real number, the whole text, finite; empty otherwise.
std::optional<double> ParseFiniteDouble(const std::string& text);
