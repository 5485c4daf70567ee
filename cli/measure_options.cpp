/*
 * Turns the measurement options' typed text into the checked SkyRequest, ProfileRequest,
 * PhotometryRequest and TrackRequest values. ParseFiniteDouble is the one number parser; ParsePair
 * splits "A,B" at the first comma and PositiveOption adds a check that the value is above 0. Each
 * *RequestOptions function starts from the struct's defaults and overwrites only the fields whose
 * options were given. Bad text throws UsageError naming the option and quoting the text, and
 * checks that options exclude each other run before their values are parsed.
 */
#include "measure_options.h"

#include <charconv>
#include <cmath>

#include "imaging/tool_error.h"
#include "measure/afrho.h"

// Succeeds only when from_chars consumes the whole text: "1e3" gives 1000, while "2.5x", " 1" (no
// whitespace is skipped) and out-of-range text give nullopt.
std::optional<double> ParseFiniteDouble(const std::string& text) {
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes no leading '+'; a sign is the user's to give.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  // begin == end catches both "" and a lone "+"; isfinite refuses "inf" and "nan", which
  // from_chars parses.
  if (begin == end || error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

namespace {

// "A,B" as two real numbers.
std::optional<std::pair<double, double>> ParsePair(const std::string& text) {
  // Only the first comma splits, so in "1,2,3" the second half is "2,3", which fails to parse, and
  // the whole pair is refused.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto a = ParseFiniteDouble(text.substr(0, comma));
  const auto b = ParseFiniteDouble(text.substr(comma + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

double PositiveOption(const char* option, const std::string& text, const char* what) {
  const auto value = ParseFiniteDouble(text);
  // Zero and negative values are refused along with text that does not parse.
  if (!value || !(*value > 0)) {
    throw UsageError(std::string(option) + ": '" + text + "' is not " + what);
  }
  return *value;
}

}  // namespace

SkyRequest SkyRequestOptions(const std::optional<std::string>& value,
                             const std::optional<std::string>& annulus, bool plane) {
  SkyRequest sky;
  // Checked before either value is parsed, so giving both options reports the conflict even when a
  // value is malformed.
  if (value && annulus) throw UsageError("--sky and --sky-annulus exclude each other");
  // --sky-plane fits its plane to the annulus, so it is refused without one, even when --sky is
  // given.
  if (plane && !annulus) throw UsageError("--sky-plane needs --sky-annulus RIN,ROUT");
  if (value) {
    const auto level = ParseFiniteDouble(*value);
    if (!level) throw UsageError("--sky: '" + *value + "' is not a finite number");
    sky.kind = SkyRequest::Kind::kValue;
    sky.value = *level;
  }
  if (annulus) {
    const auto radii = ParsePair(*annulus);
    // RIN may be 0 but must be strictly below ROUT: "0,10" passes, "5,5" and "-1,4" are refused.
    if (!radii || !(radii->first >= 0) || !(radii->first < radii->second)) {
      throw UsageError("--sky-annulus: '" + *annulus +
                       "' is not RIN,ROUT (pixels, 0 <= RIN < ROUT)");
    }
    sky.kind = plane ? SkyRequest::Kind::kPlane : SkyRequest::Kind::kAnnulus;
    sky.annulus = {radii->first, radii->second};
  }
  // With neither --sky nor --sky-annulus, kind stays kNone.
  return sky;
}

ProfileRequest ProfileRequestOptions(const std::optional<std::string>& statistic,
                                     const std::optional<std::string>& empty,
                                     const std::optional<std::string>& slope) {
  ProfileRequest request;
  // "median" is accepted and leaves the default kMedian; only "sigma-clip" changes it.
  if (statistic) {
    if (*statistic == "sigma-clip") {
      request.statistic = ProfileStatistic::kSigmaClippedMean;
    } else if (*statistic != "median") {
      throw UsageError("--statistic: '" + *statistic + "' is not median or sigma-clip");
    }
  }
  if (empty) {
    if (*empty == "interpolate") {
      request.interpolate_empty = true;
    } else if (*empty != "zero") {
      throw UsageError("--empty: '" + *empty + "' is not zero or interpolate");
    }
  }
  if (slope) {
    const auto range = ParsePair(*slope);
    // Unlike the sky annulus, RMIN must be above 0: "0,5" is refused, "1,5" passes.
    if (!range || !(range->first > 0) || !(range->first < range->second)) {
      throw UsageError("--slope: '" + *slope + "' is not RMIN,RMAX (pixels, 0 < RMIN < RMAX)");
    }
    request.slope = range;
  }
  return request;
}

PhotometryRequest PhotometryRequestOptions(const std::string& apertures, bool arcsec,
                                           const std::optional<std::string>& zeropoint,
                                           const std::optional<std::string>& rh,
                                           const std::optional<std::string>& delta,
                                           const std::optional<std::string>& sun_mag,
                                           const std::optional<std::string>& filter) {
  PhotometryRequest request;
  request.arcsec = arcsec;
  // Splits at every comma; for the last item comma is npos and substr stops at the end. "2,4,8"
  // gives {2, 4, 8}, while "2," or "" yields an empty item, which is refused. Radii are neither
  // sorted nor deduplicated.
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = apertures.find(',', start);
    const std::string item = apertures.substr(start, comma - start);
    const auto radius = ParseFiniteDouble(item);
    if (!radius || !(*radius > 0)) {
      throw UsageError("--apertures: '" + item + "' is not a radius (a number above 0)");
    }
    request.apertures.push_back(*radius);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (zeropoint) {
    request.zeropoint = ParseFiniteDouble(*zeropoint);
    if (!request.zeropoint) {
      throw UsageError("--zeropoint: '" + *zeropoint + "' is not a finite number");
    }
  }
  if (rh) request.rh_au = PositiveOption("--rh", *rh, "a heliocentric distance in au above 0");
  if (delta) {
    request.delta_au = PositiveOption("--delta", *delta, "a geocentric distance in au above 0");
  }
  // Tested after the apertures, zeropoint and distances, so errors in those are reported first.
  if (sun_mag && filter) throw UsageError("--sun-mag and --filter exclude each other");
  if (sun_mag) {
    request.sun_magnitude = ParseFiniteDouble(*sun_mag);
    if (!request.sun_magnitude) {
      throw UsageError("--sun-mag: '" + *sun_mag + "' is not a finite number");
    }
    request.sun_source = "--sun-mag";
  }
  if (filter) {
    // An empty result from SunMagnitude means the filter name is not known.
    request.sun_magnitude = SunMagnitude(*filter);
    if (!request.sun_magnitude) {
      throw UsageError("--filter: '" + *filter + "' is none of " + std::string(SunFilterNames()));
    }
    request.sun_source = *filter;
  }
  return request;
}

TrackRequest TrackRequestOptions(const std::optional<std::string>& rate,
                                 const std::optional<std::string>& max_jump) {
  TrackRequest request;
  // Set before --rate is read, so the default holds whenever --max-jump is absent.
  request.max_jump = kDefaultMaxJump;
  if (rate) {
    const auto r = ParsePair(*rate);
    // Any finite pair is a rate, zero and negative components included.
    if (!r) throw UsageError("--rate: '" + *rate + "' is not DX,DY (pixels per hour)");
    request.rate = TrackRate{r->first, r->second};
  }
  if (max_jump) request.max_jump = PositiveOption("--max-jump", *max_jump, "a distance above 0");
  return request;
}
