"""The standard coma enhancements, as the batch tool's ``comamodel enhance``
makes them, with the same parameters.

Every function takes the data as `ComaModel` does (array-like, masked array,
Quantity, NDData or CCDData; masked and non-finite samples left out as NaN)
and a centre ``xycen`` as 0-based ``(x, y)``, which may lie between pixels
(to start from the nucleus, pass `comamodel.centroid`'s result). The result
is float32 of the data's shape, written into ``out`` when given (a writable
native float32 C-contiguous array of that shape), and comes back as the data
came: a masked array with its mask, a Quantity, or the same NDData type with
its WCS, meta and mask.
"""

import numpy as np

from . import _core
from ._frame import as_frame, finite_real, nearest_pixel, output_array, position, radius_in_range

__all__ = ["rho_norm", "larson_sekanina", "rvsf", "azimuthal"]


def _same_unit(unit):
    return unit


def _dimensionless(unit):
    import astropy.units as u

    return u.dimensionless_unscaled


def _times_pixel(unit):
    import astropy.units as u

    return unit * u.pix


def _result(frame, values, unit_of):
    """values as the data came: NDData type, masked array, Quantity or array."""
    unit = unit_of(frame.unit) if frame.unit is not None else None
    if frame.nddata_type is not None:
        return frame.nddata_type(values, unit=unit, wcs=frame.wcs, mask=frame.mask,
                                 meta=frame.meta.copy(), copy=False)
    if frame.masked_array:
        mask = frame.mask if frame.mask is not None else np.ma.nomask
        return np.ma.MaskedArray(values, mask=mask, copy=False)
    if unit is not None:
        import astropy.units as u

        return u.Quantity(values, unit, copy=False)
    return values


def rho_norm(data, xycen, *, rho_min=1.0, mask=None, out=None):
    """1/rho normalisation: the data times rho, the distance from the centre
    in pixels, at least `rho_min` (>= 0, default 1). A coma falling as 1/rho
    becomes flat. Subtract the sky first. The unit gains pixels."""
    frame = as_frame(data, mask)
    x, y = position(xycen)
    rho_min = finite_real(rho_min, "rho_min")
    if rho_min < 0:
        raise ValueError(f"rho_min must not be negative, not {rho_min}")
    result = output_array(out, frame.samples.shape, frame)
    _core.rho_norm(frame.samples, result, x, y, rho_min)
    return _result(frame, result, _times_pixel)


def larson_sekanina(data, xycen, *, dtheta, drho=0.0, mask=None, out=None):
    """The Larson-Sekanina rotational gradient
    2B(rho, theta) - B(rho - drho, theta + dtheta) - B(rho - drho, theta - dtheta),
    the shifted samples interpolated bilinearly; `dtheta` in degrees, `drho`
    in pixels (>= 0). NaN within drho of the centre and where a shifted
    sample leaves the frame or falls on a left-out pixel."""
    frame = as_frame(data, mask)
    x, y = position(xycen)
    dtheta = finite_real(dtheta, "dtheta")
    drho = finite_real(drho, "drho")
    if drho < 0:
        raise ValueError(f"drho must not be negative, not {drho}")
    result = output_array(out, frame.samples.shape, frame)
    _core.larson_sekanina(frame.samples, result, x, y, dtheta, drho)
    return _result(frame, result, _same_unit)


def rvsf(data, xycen, *, a, b, n, mask=None, out=None):
    """Radially variable spatial filtering: ln B - ln(mean of the square box
    around the pixel whose side is the odd number nearest a + b * rho**n),
    the box cut to the frame; b and n >= 0. NaN where B or the mean is not
    positive. Dimensionless."""
    frame = as_frame(data, mask)
    x, y = position(xycen)
    a, b, n = (finite_real(v, name) for v, name in ((a, "a"), (b, "b"), (n, "n")))
    if b < 0 or n < 0:
        raise ValueError(f"b and n must not be negative (the box grows with rho), not {b}, {n}")
    if frame.samples.size >= 2**32:
        raise ValueError("the image is too large for rvsf (2**32 pixels or more)")
    result = output_array(out, frame.samples.shape, frame)
    _core.rvsf(frame.samples, result, x, y, a, b, n)
    return _result(frame, result, _dimensionless)


def azimuthal(data, xycen, radius, *, statistic="median", sigma=None, kind="ratio", mask=None,
              out=None):
    """The coma model with another ring statistic, to `radius`: the rings
    are `ComaModel`'s, around the nearest pixel to `xycen`; `statistic` is
    'median', 'mean' or 'sigma-clip' (the mean of the samples within `sigma`
    standard deviations, default 3, iterated up to 10 passes); `kind` is
    'ratio' (data / model) or 'residual', both NaN outside the model's disc,
    at its centre pixel and (the ratio) where the model is 0, or 'model'. The
    centre pixel of the model is 0. With the median, the model, ratio and
    residual equal `ComaModel`'s bit for bit."""
    frame = as_frame(data, mask)
    cx, cy = nearest_pixel(*position(xycen))
    r = radius_in_range(radius)
    if statistic not in ("median", "mean", "sigma-clip"):
        raise ValueError(f"statistic must be 'median', 'mean' or 'sigma-clip', not {statistic!r}")
    if kind not in ("ratio", "residual", "model"):
        raise ValueError(f"kind must be 'ratio', 'residual' or 'model', not {kind!r}")
    if sigma is not None and statistic != "sigma-clip":
        raise ValueError("sigma applies to statistic='sigma-clip' only")
    sigma = 3.0 if sigma is None else finite_real(sigma, "sigma")
    if not sigma > 0:
        raise ValueError(f"sigma must be positive, not {sigma}")
    result = output_array(out, frame.samples.shape, frame)
    _core.azimuthal(frame.samples, result, cx, cy, r, statistic, sigma, kind)
    return _result(frame, result, _dimensionless if kind == "ratio" else _same_unit)
