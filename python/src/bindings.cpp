// The Python face of the imaging library: the engine, the enhancements and the
// centroid, bound over numpy arrays. The Python layer hands every function a
// frame that is already native float32, C-contiguous and two-dimensional, with
// excluded samples set to NaN, and output arrays it allocated; this file checks
// that again, so a wrong array is a Python exception, never a stray write.
// Each call takes its own workspace and runs with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/coma_core.h"
#include "enhance/azimuthal_model.h"
#include "enhance/frame_view.h"
#include "enhance/larson_sekanina.h"
#include "enhance/radially_variable_filter.h"
#include "enhance/rho_normalisation.h"
#include "enhance/ring_statistics.h"
#include "imaging/centroid.h"
#include "imaging/disc_residuals.h"
#include "platform/unique.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float>;

bool IsNativeFloat32(const py::array& a) {
  return py::isinstance<FloatArray>(a) && (a.flags() & py::array::c_style) != 0;
}

// The frame an array holds, checked: 2-D, native float32, C-contiguous,
// sides from 1 to INT32_MAX.
FrameView FrameOf(const py::array& a) {
  if (a.ndim() != 2 || !IsNativeFloat32(a)) {
    throw py::type_error("the frame must be a 2-D C-contiguous native float32 array");
  }
  const auto height = a.shape(0), width = a.shape(1);
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (width < 1 || height < 1 || width > kMax || height > kMax) {
    throw py::value_error("the frame must have 1 to 2147483647 columns and rows");
  }
  return {static_cast<const float*>(a.data()), static_cast<std::int32_t>(width),
          static_cast<std::int32_t>(height)};
}

// An output of the frame's shape that the call may write: anything else is
// refused before any work.
float* OutputFor(const FrameView& frame, py::array& out) {
  if (out.ndim() != 2 || !IsNativeFloat32(out)) {
    throw py::type_error("out must be a 2-D C-contiguous native float32 array");
  }
  if (out.shape(0) != frame.height || out.shape(1) != frame.width) {
    throw py::value_error("out must have the frame's shape");
  }
  if (!out.writeable()) throw py::value_error("out is read-only");
  auto* const target = static_cast<float*>(out.mutable_data());
  // The methods read the frame while they write: never into the frame itself.
  const auto overlaps = [&](const float* a, const float* b) {
    const auto start = reinterpret_cast<std::uintptr_t>(a);
    const auto at = reinterpret_cast<std::uintptr_t>(b);
    return start <= at && at < start + frame.Count() * sizeof(float);
  };
  if (overlaps(target, frame.pixels) || overlaps(frame.pixels, target)) {
    throw py::value_error("out shares memory with the frame");
  }
  return target;
}

void CheckRadius(std::int32_t radius) {
  if (radius < 1 || !RadiusFitsProfile(radius)) {
    throw py::value_error("radius must be an integer from 1 to " + std::to_string(MaxModelRadius));
  }
}

// The engine's model and profile: rings 1 .. radius around pixel (cx, cy).
// The model (when given, zeroed by the caller) is painted inside the disc.
// Returns the ring medians and member counts of rings 1 .. radius.
std::tuple<FloatArray, py::object> RenderModel(const py::array& frame_array, std::int32_t cx,
                                               std::int32_t cy, std::int32_t radius, float peak,
                                               std::optional<py::array> model) {
  const FrameView frame = FrameOf(frame_array);
  CheckRadius(radius);
  float* model_data = model ? OutputFor(frame, *model) : nullptr;
  const auto rings = static_cast<std::size_t>(radius);
  FloatArray profile(static_cast<py::ssize_t>(rings));
  py::array_t<std::int32_t> members(static_cast<py::ssize_t>(rings) + 1);
  float* profile_data = profile.mutable_data();
  std::int32_t* members_data = members.mutable_data();
  bool done = false;
  {
    py::gil_scoped_release release;
    const auto work = std::make_unique_for_overwrite<EngineWorkspace>();
    const SourceImage source{frame.pixels, frame.width, frame.height};
    const std::span<std::int32_t> counts(members_data, rings + 1);
    done = RenderComaModel(source, model_data, cx, cy, radius, peak, *work, counts);
    for (std::size_t r = 1; r <= rings; ++r) profile_data[r - 1] = work->profile[r];
  }
  if (!done) throw py::value_error("the engine refused radius " + std::to_string(radius));
  // Entry 0 is not a ring: the members of rings 1 .. radius, without a copy.
  py::object ring_members = members[py::slice(1, static_cast<py::ssize_t>(rings) + 1, 1)];
  return {profile, ring_members};
}

// The frame against its model inside the model's disc, as the batch tool
// writes them: source - model (ratio false) or source / model (ratio true),
// NaN outside the disc, at the centre pixel unless its value was given, and
// for the ratio where the model is 0.
FloatArray AgainstModel(const py::array& frame_array, const py::array& model_array, std::int32_t cx,
                        std::int32_t cy, std::int32_t radius, bool peak_given, bool ratio) {
  const FrameView frame = FrameOf(frame_array);
  const FrameView model = FrameOf(model_array);
  if (model.width != frame.width || model.height != frame.height) {
    throw py::value_error("the model must have the frame's shape");
  }
  CheckRadius(radius);
  FloatArray out({static_cast<py::ssize_t>(frame.height), static_cast<py::ssize_t>(frame.width)});
  float* const target = out.mutable_data();
  {
    py::gil_scoped_release release;
    const DiscGeometry disc{frame.width, frame.height, cx, cy, radius, !peak_given};
    if (ratio) {
      DiscRatio(frame.pixels, model.pixels, disc, target);
    } else {
      DiscResidual(frame.pixels, model.pixels, disc, target);
    }
  }
  return out;
}

void FreeSamples(float* samples) { std::free(samples); }

// The engine's model call timed in C++ alone, best of `repeats`, each with a
// fresh model and workspace allocated as the Python call allocates them (the
// model from calloc, as numpy.zeros does): the reference against which the
// Python call's overhead is measured.
double TimeRenderModel(const py::array& frame_array, std::int32_t cx, std::int32_t cy,
                       std::int32_t radius, float peak, std::int32_t repeats) {
  const FrameView frame = FrameOf(frame_array);
  CheckRadius(radius);
  if (repeats < 1) throw py::value_error("repeats must be at least 1");
  py::gil_scoped_release release;
  double best = std::numeric_limits<double>::infinity();
  for (std::int32_t i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const platform::Unique<float*, FreeSamples> model(
        static_cast<float*>(std::calloc(frame.Count(), sizeof(float))));
    if (!model) throw std::bad_alloc();
    std::vector<std::int32_t> members(static_cast<std::size_t>(radius) + 1);
    std::vector<float> profile(static_cast<std::size_t>(radius));
    const auto work = std::make_unique_for_overwrite<EngineWorkspace>();
    const SourceImage source{frame.pixels, frame.width, frame.height};
    RenderComaModel(source, model.Get(), cx, cy, radius, peak, *work, members);
    std::copy_n(work->profile.begin() + 1, profile.size(), profile.begin());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// The number of samples that are +-infinity, from their bits (exponent all
// ones, mantissa 0): an integer test the compiler vectorises, so that the
// scan runs at the speed of memory.
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"))) std::size_t CountInfinities(
    const float* samples, std::size_t count) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    found += (std::bit_cast<std::uint32_t>(samples[i]) & 0x7fffffffu) == 0x7f800000u;
  }
  return found;
}

// True when a sample is +-infinity: the Python layer then leaves those out
// as it does NaN, which costs a copy only for frames that have them.
bool HasInfinity(const py::array& frame_array) {
  const FrameView frame = FrameOf(frame_array);
  py::gil_scoped_release release;
  return CountInfinities(frame.pixels, frame.Count()) > 0;
}

// The nucleus near pixel (x, y): the sub-pixel centroid, or None.
std::optional<std::tuple<double, double>> FindCentroid(const py::array& frame_array, std::int32_t x,
                                                       std::int32_t y, std::int32_t side) {
  const FrameView frame = FrameOf(frame_array);
  if (side < kMinCentroidBox || side > kMaxCentroidBox || side % 2 == 0) {
    throw py::value_error("box_size must be odd, from " + std::to_string(kMinCentroidBox) + " to " +
                          std::to_string(kMaxCentroidBox));
  }
  py::gil_scoped_release release;
  const auto found = RefineCentroid(frame.pixels, frame.width, frame.height, x, y, side);
  if (!found) return std::nullopt;
  return std::tuple{found->x, found->y};
}

// Runs an enhancement into `out` with the GIL released; false from the
// library is a parameter it does not accept.
template <class Method>
void Enhance(const py::array& frame_array, py::array& out, const char* name, Method method) {
  const FrameView frame = FrameOf(frame_array);
  float* const target = OutputFor(frame, out);
  bool done = false;
  {
    py::gil_scoped_release release;
    done = method(frame, target);
  }
  if (!done) throw py::value_error(std::string(name) + ": the parameters are not accepted");
}

RingStatistic StatisticNamed(const std::string& name) {
  if (name == "median") return RingStatistic::kMedian;
  if (name == "mean") return RingStatistic::kMean;
  if (name == "sigma-clip") return RingStatistic::kSigmaClippedMean;
  throw py::value_error("statistic must be 'median', 'mean' or 'sigma-clip', not '" + name + "'");
}

AzimuthalOutput OutputNamed(const std::string& name) {
  if (name == "ratio") return AzimuthalOutput::kRatio;
  if (name == "residual") return AzimuthalOutput::kResidual;
  if (name == "model") return AzimuthalOutput::kModel;
  throw py::value_error("output must be 'ratio', 'residual' or 'model', not '" + name + "'");
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The coma engine, enhancements and centroid over float32 frames (internal).";
  m.attr("MAX_RADIUS") = MaxModelRadius;
  m.attr("MIN_BOX") = kMinCentroidBox;
  m.attr("MAX_BOX") = kMaxCentroidBox;
  m.def("render_model", &RenderModel, py::arg("frame"), py::arg("cx"), py::arg("cy"),
        py::arg("radius"), py::arg("peak"), py::arg("model").none(true).noconvert());
  m.def("time_render_model", &TimeRenderModel, py::arg("frame"), py::arg("cx"), py::arg("cy"),
        py::arg("radius"), py::arg("peak"), py::arg("repeats"));
  m.def("against_model", &AgainstModel, py::arg("frame"), py::arg("model"), py::arg("cx"),
        py::arg("cy"), py::arg("radius"), py::arg("peak_given"), py::arg("ratio"));
  m.def("has_infinity", &HasInfinity, py::arg("frame"));
  m.def("centroid", &FindCentroid, py::arg("frame"), py::arg("x"), py::arg("y"), py::arg("side"));
  m.def(
      "rho_norm",
      [](const py::array& frame, py::array& out, double x, double y, double rho_min) {
        Enhance(frame, out, "rho_norm", [&](FrameView f, float* o) {
          return RhoNormalise(f, ComaCentre{x, y}, rho_min, o);
        });
      },
      py::arg("frame"), py::arg("out").noconvert(), py::arg("x"), py::arg("y"), py::arg("rho_min"));
  m.def(
      "larson_sekanina",
      [](const py::array& frame, py::array& out, double x, double y, double dtheta, double drho) {
        Enhance(frame, out, "larson_sekanina", [&](FrameView f, float* o) {
          return LarsonSekanina(f, ComaCentre{x, y}, dtheta, drho, o);
        });
      },
      py::arg("frame"), py::arg("out").noconvert(), py::arg("x"), py::arg("y"), py::arg("dtheta"),
      py::arg("drho"));
  m.def(
      "rvsf",
      [](const py::array& frame, py::array& out, double x, double y, double a, double b, double n) {
        Enhance(frame, out, "rvsf", [&](FrameView f, float* o) {
          if (f.Count() >= (std::size_t{1} << 32)) return false;
          return RadiallyVariableFilter(f, ComaCentre{x, y}, RvsfKernel{a, b, n}, o);
        });
      },
      py::arg("frame"), py::arg("out").noconvert(), py::arg("x"), py::arg("y"), py::arg("a"),
      py::arg("b"), py::arg("n"));
  m.def(
      "azimuthal",
      [](const py::array& frame, py::array& out, std::int32_t cx, std::int32_t cy,
         std::int32_t radius, const std::string& statistic, double sigma,
         const std::string& output) {
        CheckRadius(radius);
        AzimuthalParameters p;
        p.cx = cx;
        p.cy = cy;
        p.radius = radius;
        p.statistic = StatisticNamed(statistic);
        p.sigma = sigma;
        p.output = OutputNamed(output);
        Enhance(frame, out, "azimuthal",
                [&](FrameView f, float* o) { return AzimuthalEnhance(f, p, o); });
      },
      py::arg("frame"), py::arg("out").noconvert(), py::arg("cx"), py::arg("cy"), py::arg("radius"),
      py::arg("statistic"), py::arg("sigma"), py::arg("output"));
}
