"""What every call takes in: a frame of float32 samples the engine can read,
with the samples to leave out set to NaN, and what to carry to the results
(mask, unit, WCS, meta, the input's type).

At most one copy is made: none for a native float32 C-contiguous array with
nothing to leave out; otherwise one, into which the conversion, the mask and
the non-finite samples all go.
"""

import math
import numbers
import operator
import sys
from dataclasses import dataclass, field

import numpy as np

from . import _core


@dataclass
class Frame:
    samples: np.ndarray  # 2-D native float32, C-contiguous; left-out samples NaN
    copied: bool  # False when samples is the caller's own memory
    mask: object = None  # the combined mask (True = excluded), or None
    unit: object = None  # astropy unit of the data, or None
    wcs: object = None
    meta: object = field(default_factory=dict)  # the NDData's meta, a dict or a FITS header
    nddata_type: type = None  # the NDData subclass given, or None
    masked_array: bool = False  # the input was a numpy.ma.MaskedArray


def _astropy(module):
    """The astropy module when the caller has imported it, else None: an
    object can only be an astropy type if astropy is loaded, and the package
    does not need astropy otherwise."""
    return sys.modules.get(module)


def as_frame(data, mask=None):
    """The frame of `data` (array-like, MaskedArray, Quantity, NDData or
    CCDData) with `mask` (True = excluded) combined with its own mask."""
    unit = wcs = nddata_type = None
    meta = {}
    own_mask = None
    masked_array = False
    nddata = _astropy("astropy.nddata")
    units = _astropy("astropy.units")
    if nddata is not None and isinstance(data, nddata.NDData):
        nddata_type = type(data)
        unit, wcs = data.unit, data.wcs
        meta = data.meta if data.meta is not None else {}
        own_mask = data.mask
        data = data.data
    if units is not None and isinstance(data, units.Quantity):
        unit = data.unit if unit is None else unit
        data = data.value
    if isinstance(data, np.ma.MaskedArray):
        masked_array = True
        own_mask = np.ma.getmask(data) if own_mask is None else own_mask
        data = np.ma.getdata(data)
    if isinstance(data, (str, bytes)):
        raise TypeError("data must be a 2-D array of real numbers, not a string")
    array = np.asarray(data)
    if array.dtype == bool or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"data must hold real numbers, not {array.dtype}")
    if array.ndim != 2:
        raise ValueError(f"data must be a 2-D image, not {array.ndim}-D")
    if array.size == 0:
        raise ValueError(f"data is empty (shape {array.shape})")
    limit = np.iinfo(np.int32).max
    if max(array.shape) > limit:
        raise ValueError(f"data has more than {limit} rows or columns")

    excluded = _combined_mask(array.shape, own_mask, mask)
    samples = np.asarray(array, dtype=np.float32, order="C")
    if samples.dtype.byteorder not in "=|":
        samples = samples.astype(samples.dtype.newbyteorder("="))
    copied = not np.may_share_memory(samples, array)
    # Infinite samples are left out as NaN is; a frame without any needs no copy.
    infinite = _core.has_infinity(samples)
    if (excluded is not None or infinite) and not copied:
        samples = samples.copy()
        copied = True
    if excluded is not None:
        samples[excluded] = np.nan
    if infinite:
        samples[np.isinf(samples)] = np.nan
    return Frame(samples, copied, excluded, unit, wcs, meta, nddata_type, masked_array)


def _combined_mask(shape, *masks):
    """The union of the masks given (None or numpy.ma.nomask for none), as a
    boolean array of `shape`, or None when nothing is excluded."""
    combined = None
    for m in masks:
        if m is None or m is np.ma.nomask:
            continue
        m = np.asarray(m)
        if m.shape != shape:
            raise ValueError(f"the mask's shape {m.shape} is not the data's {shape}")
        if m.dtype != bool:
            raise TypeError(f"a mask must be boolean (True = excluded), not {m.dtype}")
        combined = m.copy() if combined is None else combined | m
    if combined is None or not combined.any():
        return None
    return combined


def position(xycen, name="xycen"):
    """(x, y) as two finite floats: 0-based column and row."""
    if isinstance(xycen, (str, bytes)):
        raise TypeError(f"{name} must be two numbers (x, y), not a string")
    try:
        values = np.asarray(xycen)
    except Exception as error:
        raise TypeError(f"{name} must be two numbers (x, y)") from error
    if values.shape != (2,) or not (
        np.issubdtype(values.dtype, np.integer) or np.issubdtype(values.dtype, np.floating)
    ):
        raise TypeError(f"{name} must be two numbers (x, y), not {xycen!r}")
    x, y = (float(v) for v in values)
    if not (math.isfinite(x) and math.isfinite(y)):
        raise ValueError(f"{name} must be finite, not ({x}, {y})")
    return x, y


def nearest_pixel(x, y, name="xycen"):
    """The pixel whose centre is nearest (x, y), halves rounded up, as the
    batch tool takes a sub-pixel centre; refused beyond any 32-bit coordinate
    (the tool's limit is 1e9)."""
    if not (abs(x) < 1e9 and abs(y) < 1e9):
        raise ValueError(f"{name} ({x}, {y}) is far outside the frame")
    return int(math.floor(x + 0.5)), int(math.floor(y + 0.5))


def radius_in_range(radius):
    """The radius as an int from 1 to the engine's largest."""
    if isinstance(radius, bool):
        raise TypeError("radius must be an integer number of pixels")
    try:
        r = operator.index(radius)
    except TypeError:
        if isinstance(radius, numbers.Real) and float(radius).is_integer():
            r = int(radius)
        else:
            raise TypeError(f"radius must be an integer number of pixels, not {radius!r}") from None
    if not 1 <= r <= _core.MAX_RADIUS:
        raise ValueError(f"radius must be from 1 to {_core.MAX_RADIUS} pixels, not {r}")
    return r


def finite_real(value, name):
    """A real number that is finite (bools refused)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {value!r}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, not {value}")
    return value


def output_array(out, shape, frame):
    """A fresh float32 result of `shape`, or `out` once it is checked: a
    writable native float32 C-contiguous array of that shape that is not
    the frame it reads."""
    if out is None:
        return np.empty(shape, dtype=np.float32)
    if not isinstance(out, np.ndarray) or isinstance(out, np.ma.MaskedArray):
        raise TypeError("out must be a numpy.ndarray")
    if out.dtype != np.float32 or out.dtype.byteorder not in "=|":
        raise TypeError(f"out must be native float32, not {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"out has shape {out.shape}, the data {shape}")
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    if np.may_share_memory(out, frame.samples):
        raise ValueError("out shares memory with the data it is computed from")
    return out
