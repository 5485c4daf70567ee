/*
 * Estimates the sky about a coma centre from an annulus of pixels and subtracts a sky model from
 * an image. AnnulusSamples gathers the finite samples with their offsets from the centre.
 * SkyFromAnnulus takes a flat level from sigma-clipped statistics, and SkyPlaneFromAnnulus fits a
 * tilted plane by iteratively clipped least squares. Both record the centre as the model's origin.
 * SkyOfValue builds a fixed level whose scatter is unmeasured.
 */
#include "measure/sky.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "measure/clipped_stats.h"

namespace {

struct SkySample {
  double dx;
  double dy;
  double value;
};

// The annulus's finite samples; only the rows and columns it can reach are
// visited.
std::vector<SkySample> AnnulusSamples(FrameView frame, ComaCentre c, SkyAnnulus a) {
  std::vector<SkySample> samples;
  // An outer radius that is negative or NaN yields no samples.
  if (!frame.Valid() || !(a.outer >= 0)) return samples;
  // ceil and floor bound the whole-pixel centres within `outer` of the centre along each axis,
  // clamped to the frame.
  const double y0 = std::max(std::ceil(c.y - a.outer), 0.0);
  const double y1 = std::min(std::floor(c.y + a.outer), static_cast<double>(frame.height - 1));
  const double x0 = std::max(std::ceil(c.x - a.outer), 0.0);
  const double x1 = std::min(std::floor(c.x + a.outer), static_cast<double>(frame.width - 1));
  const double inner2 = a.inner * a.inner;
  const double outer2 = a.outer * a.outer;
  for (double y = y0; y <= y1; ++y) {
    for (double x = x0; x <= x1; ++x) {
      const double dx = x - c.x;
      const double dy = y - c.y;
      const double d2 = dx * dx + dy * dy;
      // Both bounds are inclusive: with inner 10 and outer 20, pixels at distance exactly 10 or 20
      // are kept.
      if (d2 < inner2 || d2 > outer2) continue;
      const float v = frame.At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      if (std::isfinite(v)) samples.push_back({dx, dy, static_cast<double>(v)});
    }
  }
  return samples;
}

struct Plane {
  double a, b, c;  // a + b dx + c dy
};

// Least squares over the kept samples, by the normal equations solved with
// Cramer's rule on sums taken about the samples' mean position (so that the
// system is well conditioned far from the centre). Empty when the samples
// lie on one line.
std::optional<Plane> FitPlane(const std::vector<SkySample>& s, const std::vector<bool>& kept) {
  double n = 0, mx = 0, my = 0, mz = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!kept[i]) continue;
    n += 1;
    mx += s[i].dx;
    my += s[i].dy;
    mz += s[i].value;
  }
  // At least three samples are needed to fix a plane.
  if (n < 3) return std::nullopt;
  mx /= n;
  my /= n;
  mz /= n;
  double sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!kept[i]) continue;
    const double x = s[i].dx - mx;
    const double y = s[i].dy - my;
    const double z = s[i].value - mz;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
    sxz += x * z;
    syz += y * z;
  }
  const double det = sxx * syy - sxy * sxy;
  // The test is relative to sxx x syy, so near-collinear samples are refused at any scale; the
  // 1e-300 floor keeps the threshold positive when the sums vanish.
  if (!(det > 1e-12 * std::max(sxx * syy, 1e-300))) return std::nullopt;
  // Cramer's rule on [sxx sxy; sxy syy] [b c] = [sxz syz].
  const double b = (sxz * syy - syz * sxy) / det;
  const double c = (syz * sxx - sxz * sxy) / det;
  // Moving back from mean-centred coordinates makes a the plane's value at dx = dy = 0, the coma
  // centre.
  return Plane{mz - b * mx - c * my, b, c};
}

}  // namespace

SkyModel SkyOfValue(double level) {
  SkyModel sky;
  sky.level = level;
  // A NaN sigma marks the scatter as unmeasured; FluxErrorFromSky turns that into a NaN error.
  sky.sigma = std::numeric_limits<double>::quiet_NaN();
  return sky;
}

std::optional<SkyModel> SkyFromAnnulus(FrameView frame, ComaCentre centre, SkyAnnulus annulus) {
  const std::vector<SkySample> samples = AnnulusSamples(frame, centre, annulus);
  std::vector<double> values;
  values.reserve(samples.size());
  for (const SkySample& s : samples) values.push_back(s.value);
  // Uses the default clipping: 3 sigma, at most 5 passes.
  const ClippedStats stats = SigmaClippedStats(std::move(values));
  if (stats.kept == 0) return std::nullopt;
  SkyModel sky;
  // The level is the clipped median, not the clipped mean.
  sky.level = stats.median;
  sky.x0 = centre.x;
  sky.y0 = centre.y;
  sky.sigma = stats.stddev;
  sky.samples = stats.kept;
  return sky;
}

std::optional<SkyModel> SkyPlaneFromAnnulus(FrameView frame, ComaCentre centre,
                                            SkyAnnulus annulus) {
  const std::vector<SkySample> samples = AnnulusSamples(frame, centre, annulus);
  std::vector<bool> kept(samples.size(), true);
  std::optional<Plane> plane;
  double stddev = 0;
  std::size_t count = 0;
  // Running to kSkyClipPasses inclusive allows up to five clipping rounds and always refits after
  // the last one.
  for (int pass = 0; pass <= kSkyClipPasses; ++pass) {
    plane = FitPlane(samples, kept);
    // If clipping leaves too few samples, or samples on one line, the whole estimate fails rather
    // than keep an earlier plane.
    if (!plane) return std::nullopt;
    double squares = 0;
    count = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!kept[i]) continue;
      const double r =
          samples[i].value - (plane->a + plane->b * samples[i].dx + plane->c * samples[i].dy);
      squares += r * r;
      ++count;
    }
    // count is at least 3 here because FitPlane succeeded on the same kept set.
    stddev = std::sqrt(squares / static_cast<double>(count));
    if (pass == kSkyClipPasses) break;
    // Set aside the samples now farther than 3 sigma from the plane.
    bool changed = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!kept[i]) continue;
      const double r =
          samples[i].value - (plane->a + plane->b * samples[i].dx + plane->c * samples[i].dy);
      // The residual uses the current pass's plane and RMS, so a sample dropped here is gone for
      // every later fit.
      if (std::abs(r) > kSkyClipSigma * stddev) {
        kept[i] = false;
        changed = true;
      }
    }
    if (!changed) break;
  }
  SkyModel sky;
  // Because offsets are measured from the centre, the level is the plane's value there, and gx and
  // gy are its slopes per pixel.
  sky.level = plane->a;
  sky.gx = plane->b;
  sky.gy = plane->c;
  sky.x0 = centre.x;
  sky.y0 = centre.y;
  sky.sigma = stddev;
  sky.samples = count;
  return sky;
}

void SubtractSky(float* pixels, std::int32_t width, std::int32_t height, const SkyModel& sky) {
  for (std::int32_t y = 0; y < height; ++y) {
    float* line = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (std::int32_t x = 0; x < width; ++x) {
      // The subtraction is done in double and rounded back to float once per pixel.
      line[x] = static_cast<float>(static_cast<double>(line[x]) - sky.At(x, y));
    }
  }
}
