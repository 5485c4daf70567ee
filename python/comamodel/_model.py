"""The coma model, its radial profile and the nucleus centroid."""

import warnings

import numpy as np

from . import _core
from ._frame import as_frame, finite_real, nearest_pixel, position, radius_in_range

__all__ = ["ComaModel", "RingMedianProfile", "centroid"]


class RingMedianProfile:
    """The radial profile of a coma: the median of each ring of integer
    radius 1..R around a pixel.

    Ring r holds the pixels whose distance d from the centre rounds to r,
    r(r-1) < d**2 <= r(r+1); pixels outside the frame, masked or not finite
    are left out.

    Parameters
    ----------
    data : array-like, `numpy.ma.MaskedArray`, `~astropy.units.Quantity` or `~astropy.nddata.NDData`
        The 2-D image, any real dtype and byte order.
    xycen : tuple of 2 floats
        The centre as 0-based ``(x, y)``, as photutils' ``xycen``; the rings
        are centred on the nearest pixel. sbpy and numpy index ``(y, x)``:
        pass ``(x, y) = (col, row)``.
    radius : int
        The largest ring R, 1 to 39999 pixels; it may reach beyond the frame.
    mask : bool array, optional
        True marks a pixel to leave out; combined with the data's own mask.

    Attributes
    ----------
    xycen : tuple of 2 ints
        The pixel the rings are centred on.
    radius : ndarray
        The ring radii 1..R (pixels).
    profile : ndarray or Quantity
        The ring medians (float32, in the data's unit); NaN for a ring with no
        member.
    npixels : ndarray
        The number of members of each ring (int32).
    """

    def __init__(self, data, xycen, radius, *, mask=None):
        self._frame = as_frame(data, mask)
        self._run(xycen, radius, 0.0, model=None)

    def _run(self, xycen, radius, peak, model):
        frame = self._frame
        x, y = position(xycen)
        cx, cy = nearest_pixel(x, y)
        r = radius_in_range(radius)
        height, width = frame.samples.shape
        if not (0 <= cx < width and 0 <= cy < height):
            warnings.warn(f"the centre {cx},{cy} lies outside the {width}x{height} frame", stacklevel=3)
        medians, members = _core.render_model(frame.samples, cx, cy, r, peak, model)
        empty = members == 0
        if empty.any():
            # The engine's profile is 0 there, and so is the model on that ring.
            medians[empty] = np.nan
            warnings.warn(f"{int(empty.sum())} of the {r} rings have no members", stacklevel=3)
        self.xycen = (cx, cy)
        self.radius = np.arange(1, r + 1)
        self._profile = medians
        self.npixels = members

    @property
    def profile(self):
        return self._with_unit(self._profile)

    def _with_unit(self, values, unit=True):
        """values as a Quantity in the data's unit (or dimensionless when unit
        is None), or the array itself for data without a unit."""
        if self._frame.unit is None:
            return values
        import astropy.units as u

        return u.Quantity(values, self._frame.unit if unit else u.dimensionless_unscaled, copy=False)

    def plot(self, ax=None, **kwargs):
        """Plots the profile against radius on `ax` (the current axes by
        default); keyword arguments go to `matplotlib.axes.Axes.plot`.
        Returns the list of `~matplotlib.lines.Line2D`."""
        import matplotlib.pyplot as plt

        if ax is None:
            ax = plt.gca()
        lines = ax.plot(self.radius, self._profile, **kwargs)
        ax.set_xlabel("Radius (pixels)")
        unit = f" ({self._frame.unit})" if self._frame.unit is not None else ""
        ax.set_ylabel(f"Ring median{unit}")
        return lines


class ComaModel(RingMedianProfile):
    """The circular coma model of a frame, bit for bit what ``comamodel
    model`` writes for the same samples.

    Every pixel closer than R to the centre pixel gets the ring-median
    profile interpolated linearly at its distance; the centre pixel gets
    `peak`; the rest is 0.

    Parameters are those of `RingMedianProfile`, and:

    peak : float, optional
        The value of the centre pixel (0 when not given), as the tool's
        ``--peak``.

    Attributes
    ----------
    model : ndarray or Quantity
        The model (float32, the data's unit).
    residual : ndarray or Quantity
        data - model inside the model's disc; NaN outside it, at the centre
        pixel unless `peak` was given (it holds that value, not data), and
        where a sample was left out.
    ratio : ndarray or Quantity
        data / model (dimensionless), NaN where the residual is and where the
        model is 0.

    The residual and the ratio are made when first read. With a masked array
    as data, the three images are masked arrays with its mask.
    """

    def __init__(self, data, xycen, radius, *, mask=None, peak=None):
        self._frame = as_frame(data, mask)
        # The centre pixel holds data in the residual and ratio only when its
        # value was chosen, as with the tool's --peak.
        self._peak_given = peak is not None
        with np.errstate(over="ignore"):
            peak32 = np.float32(finite_real(peak, "peak") if self._peak_given else 0.0)
        if not np.isfinite(peak32):
            raise ValueError(f"peak {peak} is beyond single precision")
        self.peak = float(peak32)
        self._model = np.zeros(self._frame.samples.shape, dtype=np.float32)
        self._run(xycen, radius, self.peak, self._model)
        self._residual = self._ratio = None

    @property
    def model(self):
        return self._image(self._model, unit=True)

    @property
    def residual(self):
        return self._image(self._residual_array(), unit=True)

    @property
    def ratio(self):
        return self._image(self._ratio_array(), unit=None)

    def _residual_array(self):
        if self._residual is None:
            self._residual = self._against_model(ratio=False)
        return self._residual

    def _ratio_array(self):
        if self._ratio is None:
            self._ratio = self._against_model(ratio=True)
        return self._ratio

    def _against_model(self, ratio):
        cx, cy = self.xycen
        return _core.against_model(self._frame.samples, self._model, cx, cy, int(self.radius[-1]),
                                   self._peak_given, ratio)

    def _image(self, values, unit):
        if self._frame.masked_array:
            mask = self._frame.mask if self._frame.mask is not None else np.ma.nomask
            return np.ma.MaskedArray(values, mask=mask, copy=False)
        return self._with_unit(values, unit)

    def to_nddata(self, kind="model"):
        """One result ('model', 'residual' or 'ratio') as the data's NDData
        type (NDData for other inputs), sharing its array, with the data's
        WCS, meta, mask and unit (dimensionless for the ratio). The meta gains
        the centre, radius and peak as the tool's header keywords."""
        import astropy.units as u
        from astropy.nddata import NDData

        arrays = {"model": lambda: self._model, "residual": self._residual_array,
                  "ratio": self._ratio_array}
        if kind not in arrays:
            raise ValueError(f"kind must be 'model', 'residual' or 'ratio', not {kind!r}")
        frame = self._frame
        unit = frame.unit
        if kind == "ratio" and unit is not None:
            unit = u.dimensionless_unscaled
        # A FITS header stays a header, with its HISTORY and COMMENT cards.
        meta = frame.meta.copy()
        for key, value in (("COMAIMG", kind), ("COMA_X", self.xycen[0]), ("COMA_Y", self.xycen[1]),
                           ("COMA_R", int(self.radius[-1])), ("COMAPEAK", self.peak)):
            meta[key] = value
        cls = frame.nddata_type or NDData
        return cls(arrays[kind](), unit=unit, wcs=frame.wcs, mask=frame.mask, meta=meta, copy=False)


def centroid(data, xycen, *, box_size=11, mask=None):
    """The nucleus near `xycen`, as the batch tool's ``--refine``: the
    brightest pixel in the box_size x box_size box around the nearest pixel,
    then its Gaussian-weighted centroid above the local background, iterated
    until it moves less than 0.01 px.

    Returns ``(x, y)`` 0-based; ``(nan, nan)`` when the box holds no finite
    sample or nothing stands above the background, as photutils'
    ``centroid_sources`` gives NaN.
    """
    frame = as_frame(data, mask)
    if isinstance(box_size, bool) or not isinstance(box_size, (int, np.integer)):
        raise TypeError(f"box_size must be an odd integer, not {box_size!r}")
    x, y = nearest_pixel(*position(xycen))
    found = _core.centroid(frame.samples, x, y, int(box_size))
    return found if found is not None else (np.nan, np.nan)
