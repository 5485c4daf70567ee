// Feeds a frame read by the tool's FITS reader from arbitrary bytes, with
// arbitrary parameters, through the enhancements, as `comamodel enhance` and
// the Python package call them. The first kParamBytes bytes are the method
// and its parameters, the rest is the FITS file. A refused frame or parameter
// is the expected outcome for most inputs; a crash, a sanitizer report, or a
// refusal that wrote into the output stops the fuzzer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/coma_core.h"
#include "enhance/azimuthal_model.h"
#include "enhance/larson_sekanina.h"
#include "enhance/radially_variable_filter.h"
#include "enhance/rho_normalisation.h"
#include "fits/fits_image.h"
#include "imaging/data_error.h"

namespace {

// method, statistic, output, one spare byte; the ring centre and radius as
// int32; the centre and three method parameters as double.
constexpr std::size_t kParamBytes = 4 + 3 * 4 + 5 * 8;
// Larger frames and radii only cost time: they reach no other code.
constexpr std::size_t kMaxPixels = std::size_t{1} << 16;
constexpr std::int32_t kMaxRingRadius = 512;

template <typename T>
T Take(const std::uint8_t*& p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kParamBytes) return 0;
  const std::uint8_t* p = data;
  const std::uint8_t method = Take<std::uint8_t>(p) % 4;
  const std::uint8_t statistic = Take<std::uint8_t>(p) % 3;
  const std::uint8_t output = Take<std::uint8_t>(p) % 3;
  p += 1;
  const auto icx = Take<std::int32_t>(p);
  const auto icy = Take<std::int32_t>(p);
  const auto radius = Take<std::int32_t>(p);
  const ComaCentre centre{Take<double>(p), Take<double>(p)};
  const auto a = Take<double>(p);
  const auto b = Take<double>(p);
  const auto c = Take<double>(p);

  InputImage input;
  try {
    input = ReadFitsMemory(data + kParamBytes, size - kParamBytes, "input", std::nullopt);
  } catch (const DataError&) {
    return 0;
  }
  const FloatImage& image = input.image;
  if (image.samples.size() > kMaxPixels) return 0;
  const FrameView frame{image.samples.data(), image.width, image.height};
  // A pattern no method writes: a refusal must leave it whole.
  constexpr std::uint32_t kUntouched = 0x7fa5a5a5u;
  float untouched;
  std::memcpy(&untouched, &kUntouched, sizeof untouched);
  std::vector<float> out(frame.Count(), untouched);
  bool done = false;
  switch (method) {
    case 0:
      done = RhoNormalise(frame, centre, a, out.data());
      break;
    case 1:
      done = LarsonSekanina(frame, centre, a, b, out.data());
      break;
    case 2:
      done = RadiallyVariableFilter(frame, centre, RvsfKernel{a, b, c}, out.data());
      break;
    default: {
      if (radius > kMaxRingRadius && radius <= MaxModelRadius) return 0;
      AzimuthalParameters parameters;
      parameters.cx = icx;
      parameters.cy = icy;
      parameters.radius = radius;
      parameters.statistic = static_cast<RingStatistic>(statistic);
      parameters.sigma = a;
      parameters.output = static_cast<AzimuthalOutput>(output);
      done = AzimuthalEnhance(frame, parameters, out.data());
      break;
    }
  }
  if (!done) {
    for (const float v : out) {
      if (std::memcmp(&v, &untouched, sizeof v) != 0) std::abort();
    }
  }
  return 0;
}
