"""Small fixtures shared by the package's tests."""

import os
import subprocess

import numpy as np
import pytest


def comet(width=61, height=47, centre=(30.3, 20.6), seed=7, blanks=((3, 4), (20, 31))):
    """A small deterministic comet: a 1/rho coma with a jet, sky, noise and a
    couple of blank (NaN) pixels, float32. blanks are (y, x) pairs."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[:height, :width]
    dx, dy = x - centre[0], y - centre[1]
    rho = np.hypot(dx, dy)
    jet = 300 * np.exp(-(((np.arctan2(dy, dx) - 0.6) / 0.15) ** 2)) / (rho + 3)
    frame = 2000 / (rho + 1.5) + jet + 50 + 0.3 * x + rng.normal(0, 2, (height, width))
    frame = frame.astype(np.float32)
    for yx in blanks:
        frame[yx] = np.nan
    return frame


@pytest.fixture
def frame():
    return comet()


@pytest.fixture(scope="session")
def tool():
    """The batch tool, as scripts/test-python names it in COMAMODEL_TOOL."""
    path = os.environ.get("COMAMODEL_TOOL", "")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("the batch tool is not built (COMAMODEL_TOOL names build/native/cli/comamodel)")

    def run(*args):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return done

    return run


def same_bits(a, b):
    """True when two float32 images are equal bit for bit (NaN payloads too),
    whatever their byte order."""
    a = np.ascontiguousarray(a, dtype=np.float32)
    b = np.ascontiguousarray(b, dtype=np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))
