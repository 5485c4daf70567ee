"""Coma models of comet images, on the same C++ library as the batch tool
``comamodel``.

- `ComaModel`: the ring-median profile around the nucleus and the circular
  coma model painted from it, with the residual and the ratio;
- `RingMedianProfile`: the profile alone;
- `centroid`: the nucleus near a position;
- `comamodel.enhance`: 1/rho, Larson-Sekanina, RVSF and azimuthal models;
- `comamodel.batch`: one FITS frame's outputs written beside it, to map over
  many frames (serially or on a Dask cluster).

Positions are 0-based ``(x, y)`` = (column, row) as photutils' ``xycen``;
numpy and sbpy index ``[y, x]``. Radii are in pixels. The GIL is released
while the C++ works, and nothing is shared between calls, so threads may
model frames at once.
"""

from . import enhance
from ._model import ComaModel, RingMedianProfile, centroid

__all__ = ["ComaModel", "RingMedianProfile", "centroid", "enhance"]
__version__ = "1.0.0"
