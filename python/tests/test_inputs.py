"""Every kind of input the package takes, with whether it was copied on the
way in, and every input it refuses."""

import astropy.units as u
import numpy as np
import pytest
from astropy.nddata import CCDData, NDData
from astropy.wcs import WCS

import comamodel
from comamodel import enhance
from comamodel._frame import as_frame
from conftest import comet, same_bits

CENTRE, RADIUS = (30, 20), 25

# A 3 x 3 block of excluded pixels near the nucleus, where it changes rings.
MASK = np.zeros((47, 61), dtype=bool)
MASK[18:21, 33:36] = True


def blanked(frame, mask):
    out = frame.copy()
    out[mask] = np.nan
    return out


def big_endian(f):
    return f.astype(">f4")


def inside(f):
    """f as a window of a larger frame: rows are contiguous, the window is not."""
    big = np.zeros((f.shape[0] + 4, f.shape[1] + 6), dtype=np.float32)
    big[2:-2, 3:-3] = f
    return big[2:-2, 3:-3]


def rows_of(f):
    """f as a run of whole rows of a larger frame: C-contiguous, no copy needed."""
    big = np.zeros((f.shape[0] + 5, f.shape[1]), dtype=np.float32)
    big[2:-3] = f
    return big[2:-3]


def strided(f):
    """f as every other pixel of a larger frame."""
    big = np.zeros((f.shape[0] * 2, f.shape[1] * 2), dtype=np.float32)
    big[::2, ::2] = f
    return big[::2, ::2]


def read_only(f):
    f = f.copy()
    f.flags.writeable = False
    return f


def wcs():
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [211.0, 29.4]
    w.wcs.crpix = [31, 21]
    w.wcs.cdelt = [-1e-4, 1e-4]
    return w


# (name, input made from the float32 frame with NaNs, mask= argument, the
# samples the engine must see, copied). Integer inputs are made from whole
# numbers, so that they convert exactly.
def cases():
    f = comet()
    whole = np.nan_to_num(np.round(f), nan=0.0).astype(np.float32)
    with_inf = f.copy()
    with_inf[10, 10] = np.inf
    with_inf[11, 12] = -np.inf
    nothing = np.zeros_like(MASK)
    return [
        ("float32", f, None, f, False),
        ("float32 read-only", read_only(f), None, f, False),
        ("float32 whole rows of a larger array", rows_of(f), None, f, False),
        ("float32 big-endian (astropy's FITS data)", big_endian(f), None, f, True),
        ("float64", f.astype(np.float64), None, f, True),
        ("float16", f.astype(np.float16), None, f.astype(np.float16).astype(np.float32), True),
        ("int16 big-endian", whole.astype(">i2"), None, whole, True),
        ("uint8", np.clip(whole, 0, 255).astype(np.uint8), None,
         np.clip(whole, 0, 255).astype(np.float32), True),
        ("int64", whole.astype(np.int64), None, whole, True),
        ("Fortran order", np.asfortranarray(f), None, f, True),
        ("window of a larger array", inside(f), None, f, True),
        ("strided view", strided(f), None, f, True),
        ("nested lists", f.tolist(), None, f, True),
        ("mask=", f, MASK, blanked(f, MASK), True),
        ("mask= with nothing excluded", f, nothing, f, False),
        ("mask= on float64: one copy for both", f.astype(np.float64), MASK, blanked(f, MASK), True),
        ("infinite samples left out", with_inf, None, blanked(with_inf, ~np.isfinite(with_inf)), True),
        ("MaskedArray", np.ma.MaskedArray(f, mask=MASK), None, blanked(f, MASK), True),
        ("MaskedArray without a mask", np.ma.MaskedArray(f), None, f, False),
        ("MaskedArray and mask=", np.ma.MaskedArray(f, mask=MASK.T[::-1].T), MASK,
         blanked(f, MASK | MASK.T[::-1].T), True),
        ("Quantity", f * u.adu, None, f, False),
        ("NDData with a mask", NDData(f, mask=MASK, unit="electron", wcs=wcs()), None,
         blanked(f, MASK), True),
        ("CCDData big-endian", CCDData(big_endian(f), unit="adu", wcs=wcs()), None, f, True),
    ]


CASES = cases()


@pytest.mark.parametrize("name,data,mask,seen,copied", CASES, ids=[c[0] for c in CASES])
def test_input_kind(name, data, mask, seen, copied):
    frame = as_frame(data, mask)
    assert frame.samples.dtype == np.dtype("=f4") and frame.samples.flags.c_contiguous
    assert same_bits(frame.samples, seen)
    assert frame.copied == copied
    if not copied:
        assert np.shares_memory(frame.samples, np.asarray(getattr(data, "value", data)))
    # The whole call sees the same samples: the same model as the plain frame.
    result = comamodel.ComaModel(data, CENTRE, RADIUS, mask=mask)
    reference = comamodel.ComaModel(seen, CENTRE, RADIUS)
    assert same_bits(np.ma.getdata(getattr(result.model, "value", result.model)), reference.model)
    assert np.array_equal(result.npixels, reference.npixels)


def test_results_carry_the_unit_mask_wcs_and_meta():
    f = comet()
    q = comamodel.ComaModel(f * u.electron, CENTRE, RADIUS)
    assert q.profile.unit == u.electron and q.model.unit == u.electron
    assert q.residual.unit == u.electron and q.ratio.unit == u.dimensionless_unscaled
    assert np.shares_memory(q.model.value, q._model)  # no copy on the way out

    m = comamodel.ComaModel(np.ma.MaskedArray(f, mask=MASK), CENTRE, RADIUS)
    assert isinstance(m.residual, np.ma.MaskedArray) and np.array_equal(m.residual.mask, MASK)

    ccd = CCDData(f, unit="adu", wcs=wcs(), mask=MASK, meta={"OBJECT": "12P"})
    result = comamodel.ComaModel(ccd, CENTRE, RADIUS)
    for kind, unit in (("model", u.adu), ("residual", u.adu), ("ratio", u.dimensionless_unscaled)):
        out = result.to_nddata(kind)
        assert type(out) is CCDData and out.unit == unit
        assert out.wcs.wcs.crval[0] == 211.0 and np.array_equal(out.mask, MASK)
        assert out.meta["OBJECT"] == "12P" and out.meta["COMAIMG"] == kind
        assert out.meta["COMA_X"] == 30 and out.meta["COMA_R"] == RADIUS
    assert np.shares_memory(result.to_nddata("model").data, result._model)
    plain = comamodel.ComaModel(f, CENTRE, RADIUS).to_nddata("ratio")
    assert type(plain) is NDData and plain.unit is None

    ls = enhance.larson_sekanina(ccd, (30.2, 20.1), dtheta=10)
    assert type(ls) is CCDData and ls.unit == u.adu and ls.wcs is not None
    assert enhance.rho_norm(f * u.adu, CENTRE).unit == u.adu * u.pix
    assert enhance.rvsf(f * u.adu, CENTRE, a=3, b=0, n=0).unit == u.dimensionless_unscaled


def test_out_is_written_and_returned():
    f = comet()
    out = np.full(f.shape, 99, dtype=np.float32)
    result = enhance.azimuthal(f, CENTRE, RADIUS, kind="residual", out=out)
    assert result is out
    assert same_bits(out, comamodel.ComaModel(f, CENTRE, RADIUS).residual)


@pytest.mark.filterwarnings("ignore:the centre")
def test_sub_pixel_centres_take_the_nearest_pixel():
    f = comet()
    for given, used in (((30.49, 19.5), (30, 20)), ((29.5, 20.51), (30, 21)), ((-0.5, -1.5), (0, -1))):
        assert comamodel.RingMedianProfile(f, given, 10).xycen == used
        assert comamodel.ComaModel(f, given, 10).xycen == used


def f32():
    return comet()


def readonly_out():
    out = np.empty((47, 61), dtype=np.float32)
    out.flags.writeable = False
    return out


def model(**kw):
    args = {"data": f32(), "xycen": CENTRE, "radius": RADIUS, **kw}
    return comamodel.ComaModel(args.pop("data"), args.pop("xycen"), args.pop("radius"), **args)


_shared = f32()

# (name, call, exception, words in its message)
REFUSALS = [
    ("1-D data", lambda: model(data=np.ones(10)), ValueError, "2-D"),
    ("3-D data", lambda: model(data=np.ones((3, 4, 5))), ValueError, "2-D"),
    ("empty data", lambda: model(data=np.ones((0, 5), np.float32)), ValueError, "empty"),
    ("complex data", lambda: model(data=np.ones((4, 4), complex)), TypeError, "real numbers"),
    ("boolean data", lambda: model(data=np.ones((4, 4), bool)), TypeError, "real numbers"),
    ("text data", lambda: model(data=[["a", "b"], ["c", "d"]]), TypeError, "real numbers"),
    ("a string as data", lambda: model(data="frame.fits"), TypeError, "string"),
    ("one number as centre", lambda: model(xycen=5), TypeError, "two numbers"),
    ("three numbers as centre", lambda: model(xycen=(1, 2, 3)), TypeError, "two numbers"),
    ("text centre", lambda: model(xycen="30,20"), TypeError, "two numbers"),
    ("centre of strings", lambda: model(xycen=("30", "20")), TypeError, "two numbers"),
    ("no centre", lambda: model(xycen=None), TypeError, "two numbers"),
    ("NaN centre", lambda: model(xycen=(np.nan, 3)), ValueError, "finite"),
    ("centre far away", lambda: model(xycen=(1e12, 3)), ValueError, "far outside"),
    ("radius 0", lambda: model(radius=0), ValueError, "from 1 to 39999"),
    ("radius 40000", lambda: model(radius=40000), ValueError, "from 1 to 39999"),
    ("fractional radius", lambda: model(radius=2.5), TypeError, "integer"),
    ("radius True", lambda: model(radius=True), TypeError, "integer"),
    ("text radius", lambda: model(radius="5"), TypeError, "integer"),
    ("NaN peak", lambda: model(peak=np.nan), ValueError, "finite"),
    ("peak beyond float32", lambda: model(peak=1e39), ValueError, "single precision"),
    ("mask of another shape", lambda: model(mask=np.zeros((4, 4), bool)), ValueError, "shape"),
    ("mask of integers", lambda: model(mask=np.zeros((47, 61), int)), TypeError, "boolean"),
    ("to_nddata of an unknown kind", lambda: model().to_nddata("sky"), ValueError, "kind"),
    ("even box", lambda: comamodel.centroid(f32(), CENTRE, box_size=10), ValueError, "odd"),
    ("box too small", lambda: comamodel.centroid(f32(), CENTRE, box_size=1), ValueError, "odd"),
    ("box too large", lambda: comamodel.centroid(f32(), CENTRE, box_size=203), ValueError, "odd"),
    ("box not an integer", lambda: comamodel.centroid(f32(), CENTRE, box_size=11.0), TypeError, "odd"),
    ("out float64", lambda: enhance.rho_norm(f32(), CENTRE, out=np.empty((47, 61))), TypeError,
     "float32"),
    ("out big-endian", lambda: enhance.rho_norm(f32(), CENTRE, out=np.empty((47, 61), ">f4")),
     TypeError, "float32"),
    ("out of another shape",
     lambda: enhance.rho_norm(f32(), CENTRE, out=np.empty((61, 47), np.float32)), ValueError, "shape"),
    ("out in Fortran order",
     lambda: enhance.rho_norm(f32(), CENTRE, out=np.empty((47, 61), np.float32, order="F")),
     ValueError, "C-contiguous"),
    ("out read-only", lambda: enhance.rho_norm(f32(), CENTRE, out=readonly_out()), ValueError,
     "read-only"),
    ("out a masked array", lambda: enhance.rho_norm(f32(), CENTRE, out=np.ma.zeros((47, 61), np.float32)),
     TypeError, "ndarray"),
    ("out the data itself", lambda: enhance.larson_sekanina(_shared, CENTRE, dtheta=5, out=_shared),
     ValueError, "shares memory"),
    ("negative rho_min", lambda: enhance.rho_norm(f32(), CENTRE, rho_min=-1), ValueError, "negative"),
    ("infinite dtheta", lambda: enhance.larson_sekanina(f32(), CENTRE, dtheta=np.inf), ValueError,
     "finite"),
    ("negative drho", lambda: enhance.larson_sekanina(f32(), CENTRE, dtheta=5, drho=-1), ValueError,
     "negative"),
    ("negative rvsf b", lambda: enhance.rvsf(f32(), CENTRE, a=3, b=-1, n=1), ValueError, "negative"),
    ("unknown statistic", lambda: enhance.azimuthal(f32(), CENTRE, 10, statistic="mode"), ValueError,
     "statistic"),
    ("unknown kind", lambda: enhance.azimuthal(f32(), CENTRE, 10, kind="sky"), ValueError, "kind"),
    ("sigma with the median", lambda: enhance.azimuthal(f32(), CENTRE, 10, sigma=2), ValueError,
     "applies to"),
    ("sigma 0", lambda: enhance.azimuthal(f32(), CENTRE, 10, statistic="sigma-clip", sigma=0),
     ValueError, "positive"),
    # The adapter checks what reaches it again.
    ("float64 frame into the C++", lambda: comamodel._core.render_model(np.ones((4, 4)), 1, 1, 2, 0.0, None),
     TypeError, "float32"),
    ("a list as out into the C++", lambda: comamodel._core.rho_norm(f32(), [[0.0] * 61] * 47, 30, 20, 1.0),
     TypeError, "incompatible"),
    ("the frame as out into the C++", lambda: comamodel._core.larson_sekanina(_shared, _shared, 30, 20, 5.0, 0.0),
     ValueError, "shares memory"),
    ("radius 0 into the C++", lambda: comamodel._core.render_model(f32(), 1, 1, 0, 0.0, None),
     ValueError, "radius"),
]


@pytest.mark.parametrize("name,call,error,words", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused(name, call, error, words):
    before = _shared.copy()
    with pytest.raises(error, match=words):
        call()
    assert same_bits(_shared, before)


def test_outside_centre_and_empty_rings_warn_and_still_model():
    f = comet()
    with pytest.warns(UserWarning, match="outside"):
        far = comamodel.ComaModel(f, (-50, 20), 60)
    assert (far.npixels[:20] == 0).all() and np.isnan(far.profile[:20]).all()
    assert far.model[20, 0] != 0  # ring 50 reaches the frame's left column
