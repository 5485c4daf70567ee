"""One FITS frame's coma model written beside it: the function to map over a
survey's frames, serially or on a Dask cluster.

    from dask.distributed import Client
    from comamodel.batch import model_file

    client = Client("scheduler:8786")
    futures = client.map(model_file, paths, [centre] * len(paths), radius=500)
    for future in futures:
        print(future.result() if future.status != "error" else future.exception())
"""

import os
import secrets
import socket
import time

import numpy as np

from ._model import ComaModel, centroid

__all__ = ["model_file", "OUTPUTS"]

OUTPUTS = ("model", "residual", "ratio")

# Cards that describe the stored data of the input, not the sky or the
# observation: the outputs are float32 with their own.
_STORAGE_CARDS = ("BSCALE", "BZERO", "BLANK", "DATAMIN", "DATAMAX", "CHECKSUM", "DATASUM")


def _stem(path):
    name = os.path.basename(path)
    for suffix in (".gz", ".fz"):
        if name.endswith(suffix):
            name = name[: -len(suffix)]
    for suffix in (".fits", ".fit", ".fts"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def _image_hdu(hdul, hdu):
    if hdu is not None:
        if not 0 <= hdu < len(hdul):
            raise ValueError(f"HDU {hdu} does not exist ({len(hdul)} HDUs)")
        if hdul[hdu].data is None or hdul[hdu].data.ndim != 2:
            raise ValueError(f"HDU {hdu} holds no 2-D image")
        return hdul[hdu]
    for candidate in hdul:
        if candidate.is_image and candidate.data is not None and candidate.data.ndim == 2:
            return candidate
    raise ValueError("no 2-D image HDU")


def model_file(path, xycen, radius, *, peak=None, refine=None, hdu=None,
               outputs=("model", "residual"), overwrite=False):
    """Models the frame in FITS file `path` around `xycen` (0-based (x, y);
    refined to the nucleus in a `refine` x `refine` box when given) to
    `radius`, and writes the chosen `outputs` beside it as
    STEM-model.fits, STEM-residual.fits, STEM-ratio.fits with the frame's
    header (WCS included) and the centre, radius and peak. `peak` is
    `ComaModel`'s: the residual and ratio hold the centre pixel only when it
    is given.

    Outputs are written whole or not at all, each into a temporary file in
    the folder that is renamed into place once every one is written;
    existing outputs are refused unless `overwrite`.

    Returns a summary dict: file, xycen (the pixel used), centroid, radius,
    empty_rings, outputs, seconds and worker (host:pid). Raises for a file
    that cannot be read or holds no image, so that one broken frame fails
    alone.
    """
    from astropy.io import fits

    start = time.perf_counter()
    unknown = set(outputs) - set(OUTPUTS)
    if unknown or not outputs:
        raise ValueError(f"outputs must be some of {OUTPUTS}, not {tuple(outputs)}")
    folder = os.path.dirname(os.path.abspath(path))
    targets = {kind: os.path.join(folder, f"{_stem(path)}-{kind}.fits") for kind in outputs}
    if not overwrite:
        for target in targets.values():
            if os.path.lexists(target):
                raise FileExistsError(f"{target} exists (overwrite=True replaces it)")

    with fits.open(path, memmap=False) as hdul:
        image = _image_hdu(hdul, hdu)
        data = image.data
        header = image.header.copy()
    found = None
    if refine is not None:
        found = centroid(data, xycen, box_size=refine)
        if not np.isfinite(found[0]):
            raise ValueError(f"{path}: nothing stands above the background around {xycen}")
        xycen = found
    result = ComaModel(data, xycen, radius, peak=peak)

    for card in _STORAGE_CARDS:
        header.remove(card, ignore_missing=True, remove_all=True)
    header["COMA_X"] = (result.xycen[0], "coma centre column, 0-based")
    header["COMA_Y"] = (result.xycen[1], "coma centre row, 0-based")
    header["COMA_R"] = (int(radius), "model radius in pixels")
    header["COMAPEAK"] = (result.peak, "value given to the centre pixel")
    if found is not None:
        header["COMACENX"] = (float(found[0]), "refined centroid column, 0-based")
        header["COMACENY"] = (float(found[1]), "refined centroid row, 0-based")
    images = {"model": lambda: result._model, "residual": result._residual_array,
              "ratio": result._ratio_array}

    pending = {}  # output -> its temporary file, until renamed into place
    try:
        for kind in targets:
            header["COMAIMG"] = (kind, "what this image holds")
            temporary = os.path.join(folder, f".{_stem(path)}-{kind}.{secrets.token_hex(8)}.tmp")
            # Created anew (never an existing file), with the permissions the umask gives.
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            pending[kind] = temporary
            with os.fdopen(descriptor, "wb") as stream:
                fits.PrimaryHDU(images[kind](), header).writeto(stream)
        for kind in list(pending):
            os.replace(pending[kind], targets[kind])
            del pending[kind]
    finally:
        for temporary in pending.values():
            os.unlink(temporary)

    return {
        "file": path,
        "xycen": result.xycen,
        "centroid": None if found is None else (float(found[0]), float(found[1])),
        "radius": int(radius),
        "empty_rings": int((result.npixels == 0).sum()),
        "outputs": list(targets.values()),
        "seconds": time.perf_counter() - start,
        "worker": f"{socket.gethostname()}:{os.getpid()}",
    }
