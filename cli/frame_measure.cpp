/*
 * Prepares a frame for measuring by turning a mask file into per-pixel exclusion flags and
 * subtracting the requested sky in place, then reports that sky as header keywords and as a text
 * line. Figure gives every number in these texts, and in the errors, a compact form.
 */
#include "cli/frame_measure.h"

#include <cmath>
#include <cstdio>

#include "cli/usage_error.h"
#include "imaging/data_error.h"

namespace {

// %.7g gives at most seven significant digits, so 40 prints as "40" and 0.1234567891 as
// "0.1234568"; 32 bytes hold any such output.
std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

}  // namespace

std::vector<std::uint8_t> ReadMask(const std::string& path, std::int32_t width,
                                   std::int32_t height) {
  const InputImage mask = InputFile(path).Read(std::nullopt);
  // The flags are matched to the frame by index, so any size mismatch is refused rather than
  // misaligned.
  if (mask.image.width != width || mask.image.height != height) {
    throw UsageError("--mask: " + path + " is " + std::to_string(mask.image.width) + "x" +
                     std::to_string(mask.image.height) + ", the frame " + std::to_string(width) +
                     "x" + std::to_string(height));
  }
  // One flag per sample, in the frame's row-major order, so flag i belongs to frame pixel i.
  std::vector<std::uint8_t> excluded(mask.image.samples.size());
  for (std::size_t i = 0; i < excluded.size(); ++i) {
    // NaN != 0 holds: a blank mask pixel excludes, as is safe.
    excluded[i] = mask.image.samples[i] != 0.0f ? 1 : 0;
  }
  return excluded;
}

std::optional<SkyModel> SubtractFrameSky(FloatImage& image, const SkyRequest& request,
                                         ComaCentre centre, const std::string& name) {
  std::optional<SkyModel> sky;
  const FrameView view{image.samples.data(), image.width, image.height};
  // Built before the switch so that both errors can name the annulus, e.g. "40..60".
  const std::string annulus = Figure(request.annulus.inner) + ".." + Figure(request.annulus.outer);
  switch (request.kind) {
    case SkyRequest::Kind::kNone:
      // No sky option: the image is left as it is and the result is empty.
      return sky;
    case SkyRequest::Kind::kValue:
      sky = SkyOfValue(request.value);
      break;
    case SkyRequest::Kind::kAnnulus:
      sky = SkyFromAnnulus(view, centre, request.annulus);
      if (!sky) {
        throw DataError("--sky-annulus: " + name + " has no sample in the annulus " + annulus +
                        " px around the centre");
      }
      break;
    case SkyRequest::Kind::kPlane:
      sky = SkyPlaneFromAnnulus(view, centre, request.annulus);
      if (!sky) {
        throw DataError("--sky-plane: " + name + " has too few samples in the annulus " + annulus +
                        " px to fit a plane");
      }
      break;
  }
  // Every case that reaches here has set `sky` or thrown.
  SubtractSky(image.samples.data(), image.width, image.height, *sky);
  return sky;
}

std::vector<FitsKeyword> SkyKeywords(const SkyModel& sky) {
  std::vector<FitsKeyword> keys{Real("SKYLEVEL", sky.level, "sky subtracted, at the centre")};
  // A flat sky gets SKYLEVEL alone; the gradient cards appear only when either gradient is
  // non-zero.
  if (sky.gx != 0 || sky.gy != 0) {
    keys.push_back(Real("SKYGRADX", sky.gx, "sky plane: change per column"));
    keys.push_back(Real("SKYGRADY", sky.gy, "sky plane: change per row"));
  }
  // A sigma that is not finite, as when none was measured, leaves SKYSIGMA out.
  if (std::isfinite(sky.sigma)) {
    keys.push_back(Real("SKYSIGMA", sky.sigma, "scatter of one sky sample"));
  }
  return keys;
}

std::string SkyDescription(const SkyModel& sky, const SkyRequest& request) {
  const std::string annulus = Figure(request.annulus.inner) + ".." + Figure(request.annulus.outer) +
                              " px, " + std::to_string(sky.samples) + " samples";
  switch (request.kind) {
    case SkyRequest::Kind::kNone:
      return "";
    case SkyRequest::Kind::kValue:
      return "sky " + Figure(sky.level) + " (given)";
    case SkyRequest::Kind::kAnnulus:
      return "sky " + Figure(sky.level) + " (sigma-clipped median of the annulus " + annulus +
             "), sigma " + Figure(sky.sigma);
    case SkyRequest::Kind::kPlane:
      return "sky " + Figure(sky.level) + " at the centre, " + Figure(sky.gx) + " per column, " +
             Figure(sky.gy) + " per row (plane fitted to the annulus " + annulus + "), sigma " +
             Figure(sky.sigma);
  }
  // Reached only for a kind outside the enumerators.
  return "";
}
