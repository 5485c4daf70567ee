"""The package against the batch tool on the same samples: the model, the
residual, the ratio, the profile and every enhancement, bit for bit."""

import warnings
from pathlib import Path

import numpy as np
import pytest
from astropy.io import fits

import comamodel
from comamodel import enhance
from conftest import comet, same_bits

# (name, centre, radius): inside, at an edge, a radius beyond the frame, and
# centres outside it.
MODEL_CASES = [
    ("middle", (30, 20), 15),
    ("one ring", (30, 20), 1),
    ("near a corner, beyond the frame", (2, 3), 40),
    ("last pixel, far beyond", (60, 46), 100),
    ("left of the frame", (-10, 25), 30),
    ("below and right of the frame", (70, -6), 45),
]


@pytest.fixture(scope="module")
def fits_frame(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tool")
    data = comet()
    path = folder / "frame.fits"
    fits.PrimaryHDU(data).writeto(path)
    return folder, path, data


def read_profile(path):
    """The median and members columns of the tool's CSV, after its # lines."""
    lines = [line for line in path.read_text().splitlines() if not line.startswith("#")]
    names = lines[0].split(",")
    rows = [dict(zip(names, line.split(","))) for line in lines[1:]]
    medians = np.array([float(r["median"]) if r["median"] else np.nan for r in rows],
                       dtype=np.float32)
    return medians, np.array([int(r["members"]) for r in rows])


@pytest.mark.parametrize("name,centre,radius", MODEL_CASES, ids=[c[0] for c in MODEL_CASES])
def test_model_equals_the_tool(tool, fits_frame, name, centre, radius):
    folder, path, data = fits_frame
    out = {k: folder / f"{name}-{k}.fits" for k in ("model", "residual", "ratio")}
    csv = folder / f"{name}.csv"
    tool("model", path, "--center", f"{centre[0]},{centre[1]}", "--radius", radius, "--peak", 7.5,
         "-o", out["model"], "--residual", out["residual"], "--ratio", out["ratio"],
         "--profile", csv)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # centres outside the frame, rings without members
        result = comamodel.ComaModel(data, centre, radius, peak=7.5)
    assert result.xycen == centre
    for kind, path_out in out.items():
        assert same_bits(getattr(result, kind), fits.getdata(path_out)), kind
    medians, members = read_profile(csv)
    assert np.array_equal(result.npixels, members)
    assert np.array_equal(result.profile, medians, equal_nan=True)


# The residual and ratio keep the centre pixel only for a peak given, even 0.
@pytest.mark.parametrize("peak", [None, 0.0], ids=["peak not given", "peak 0 given"])
def test_centre_pixel_follows_the_tool(tool, fits_frame, peak):
    folder, path, data = fits_frame
    out = {k: folder / f"centre-{peak}-{k}.fits" for k in ("residual", "ratio")}
    given = [] if peak is None else ["--peak", peak]
    tool("model", path, "--center", "30,20", "--radius", 15, *given, "-o",
         folder / f"centre-{peak}-model.fits", "--residual", out["residual"], "--ratio", out["ratio"])
    result = comamodel.ComaModel(data, (30, 20), 15, peak=peak)
    for kind, path_out in out.items():
        image = getattr(result, kind)
        assert same_bits(image, fits.getdata(path_out)), kind
        assert np.isnan(image[20, 30]) == (peak is None or kind == "ratio"), kind
        assert np.isnan(image[20, 45]) and not np.isnan(image[20, 44]), kind


ENHANCE_CASES = [
    ("rho", ["--center", "30.4,20.25", "--rho-min", "2"],
     lambda d: enhance.rho_norm(d, (30.4, 20.25), rho_min=2)),
    ("larson-sekanina", ["--center", "29.7,21.1", "--dtheta", "10", "--drho", "1.5"],
     lambda d: enhance.larson_sekanina(d, (29.7, 21.1), dtheta=10, drho=1.5)),
    ("rvsf", ["--center", "30.5,20.5", "--rvsf", "3,0.5,1"],
     lambda d: enhance.rvsf(d, (30.5, 20.5), a=3, b=0.5, n=1)),
    ("azimuthal", ["--center", "30,20", "--radius", "25", "--statistic", "sigma-clip",
                   "--sigma", "2.5", "--as", "residual"],
     lambda d: enhance.azimuthal(d, (30, 20), 25, statistic="sigma-clip", sigma=2.5,
                                 kind="residual")),
    ("azimuthal", ["--center", "31.2,19.8", "--radius", "60", "--statistic", "mean"],
     lambda d: enhance.azimuthal(d, (31.2, 19.8), 60, statistic="mean")),
    # --refine's centroid feeds the method: the package's centroid must be the same double.
    ("rho", ["--center", "28,22", "--refine=7"],
     lambda d: enhance.rho_norm(d, comamodel.centroid(d, (28, 22), box_size=7))),
]


@pytest.mark.parametrize("method,options,call", ENHANCE_CASES,
                         ids=[f"{c[0]} {' '.join(c[1])}" for c in ENHANCE_CASES])
def test_enhancement_equals_the_tool(tool, fits_frame, method, options, call):
    folder, path, data = fits_frame
    out = folder / "enhanced.fits"
    tool("enhance", path, "--method", method, *options, "-o", out, "--force")
    assert same_bits(call(data), fits.getdata(out))


DATA = Path(__file__).resolve().parents[2] / ".." / "shared" / "data"


@pytest.mark.parametrize("name,centre,radius", [
    ("wise_00805b089-w4.fits", (258, 344), 300),  # float32 with blank pixels, a comet
    ("photutils_M51.fits", (258, 259), 200),  # BITPIX 16
])
def test_real_frames_equal_the_tool(tool, tmp_path, name, centre, radius):
    path = DATA / name
    if not path.exists():
        pytest.skip(f"{path} is absent (the shared real frames)")
    tool("model", path, "--center", f"{centre[0]},{centre[1]}", "--radius", radius,
         "-o", tmp_path / "model.fits", "--ratio", tmp_path / "ratio.fits")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result = comamodel.ComaModel(fits.getdata(path), centre, radius)
    assert same_bits(result.model, fits.getdata(tmp_path / "model.fits"))
    assert same_bits(result.ratio, fits.getdata(tmp_path / "ratio.fits"))
