"""Builds the Python package comamodel: the imaging library's C++ sources and
their pybind11 adapter compiled into one extension, comamodel._core. The
metadata is in pyproject.toml."""

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

# The C++ the package compiles: the engine, the enhancements, the centroid and
# the residual and ratio over the model's disc.
# None of them uses a FITS, WCS or drawing library. This is the one list of
# them: a file that moves is renamed here and nowhere else.
LIBRARY_SOURCES = [
    "engine/ring_median.cpp",
    "engine/model_rendering.cpp",
    "enhance/rho_normalisation.cpp",
    "enhance/larson_sekanina.cpp",
    "enhance/radially_variable_filter.cpp",
    "enhance/ring_statistics.cpp",
    "enhance/azimuthal_model.cpp",
    "imaging/huge_pages.cpp",
    "imaging/centroid.cpp",
    "imaging/disc_residuals.cpp",
]

# The adapter between the library's headers and Python: the one file to
# change when the library's interface changes.
ADAPTER = "python/src/bindings.cpp"

ParallelCompile("NPY_NUM_BUILD_JOBS", default=2).install()

setup(
    ext_modules=[
        Pybind11Extension(
            "comamodel._core",
            [ADAPTER, *LIBRARY_SOURCES],
            include_dirs=[".", "engine"],
            cxx_std=20,
            # The results are fixed to the bit, as in the CMake builds: no
            # fused multiply-adds, no fast-math.
            extra_compile_args=["-O2", "-ffp-contract=off"],
        )
    ],
    cmdclass={"build_ext": build_ext},
    # Beside the CMake builds, out of the sources.
    options={"build": {"build_base": "build/python-package"}},
)
