"""Times the Python package's profile and model of a 2048 x 2048 float32 frame
at R = 1000 side by side, in one run, with what a Python user has otherwise
for the same rings and the same samples, and prints the ratios:

- comamodel.ComaModel (profile and model);
- the C++ library called directly, in C++ (a zeroed model and a workspace
  allocated per call, as the batch tool does);
- scipy.ndimage.median over the ring labels (profile only);
- a numpy sort-and-split: one lexsort by ring and value, medians picked at
  each ring's middle (profile only);
- photutils' exact annuli with the rings' inner and outer radii,
  sqrt(r(r-1)) and sqrt(r(r+1)), mean only: a full run takes about half a
  minute, so every STRIDE-th annulus is timed and the time scaled by STRIDE
  (the subset spans the radii evenly);
- two frames on two Python threads against the same two frames on one.

The ring labels are computed once, outside the timings of scipy and numpy.
Run with bench/python-bench.
"""

import os
import subprocess
import sys
import threading
import time

import numpy as np
import scipy.ndimage

import comamodel
from comamodel import _core

SIZE, RADIUS, CENTRE = 2048, 1000, (1030, 1010)
STRIDE = 10


def frame(seed):
    """A comet: a 1/rho coma, a jet, stars, sky and noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[:SIZE, :SIZE].astype(np.float32)
    dx, dy = x - CENTRE[0], y - CENTRE[1]
    rho = np.hypot(dx, dy)
    data = 5e4 / (rho + 2) + 300 + 40 * np.exp(-(((np.arctan2(dy, dx) - 0.8) / 0.2) ** 2))
    data += rng.normal(0, 5, data.shape)
    for sx, sy in rng.integers(0, SIZE, (300, 2)):
        data[max(sy - 2, 0):sy + 3, max(sx - 2, 0):sx + 3] += 2000
    return data.astype(np.float32)


def best(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def ring_labels(shape, cx, cy, radius):
    y, x = np.indices(shape, dtype=np.int64)
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    r = np.floor(np.sqrt(d2)).astype(np.int64)
    r = np.where(r * (r + 1) < d2, r + 1, r)
    r = np.where((r > 0) & (r * (r - 1) >= d2), r - 1, r)
    return np.where(r <= radius, r, 0)


def sort_and_split(data, labels, radius):
    inside = labels > 0
    ring, value = labels[inside], data[inside]
    order = np.lexsort((value, ring))
    ordered = value[order]
    counts = np.bincount(ring, minlength=radius + 1)[1:]
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    low = ordered[starts + (counts - 1) // 2].astype(np.float64)
    high = ordered[starts + counts // 2].astype(np.float64)
    return ((low + high) / 2).astype(np.float32)


def photutils_means(data, radii):
    from photutils.aperture import CircularAnnulus

    means = []
    for r in radii:
        annulus = CircularAnnulus(CENTRE, r_in=np.sqrt(r * (r - 1.0)), r_out=np.sqrt(r * (r + 1.0)))
        total, _ = annulus.do_photometry(data, method="exact")
        means.append(total[0] / annulus.area)
    return means


def main():
    cpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    model_name = next((line.split(":", 1)[1].strip() for line in cpu.splitlines()
                       if line.startswith("Model name")), "unknown")
    print(f"machine: {model_name}, {os.cpu_count()} cores")
    print(f"frame: {SIZE} x {SIZE} float32, R = {RADIUS}, centre {CENTRE}")
    print("load average at the start: %.1f %.1f %.1f" % os.getloadavg())
    data, other = frame(1), frame(2)
    labels = ring_labels(data.shape, *CENTRE, RADIUS)

    # The same rings and samples: the medians agree before anything is timed.
    engine = comamodel.ComaModel(data, CENTRE, RADIUS)
    index = np.arange(1, RADIUS + 1)
    scipy_medians = np.asarray(scipy.ndimage.median(data, labels, index)).astype(np.float32)
    numpy_medians = sort_and_split(data, labels, RADIUS)
    assert np.array_equal(engine.profile, scipy_medians), "scipy's medians differ"
    assert np.array_equal(engine.profile, numpy_medians), "numpy's medians differ"
    print(f"rings 1..{RADIUS}: {int(engine.npixels.sum())} members; scipy and numpy give the same medians")

    # Interleaved, best of many: the machine may be shared, and a busy moment
    # then slows both alike.
    t_python = t_cpp = float("inf")
    for _ in range(15):
        t_python = min(t_python, best(lambda: comamodel.ComaModel(data, CENTRE, RADIUS), 1))
        t_cpp = min(t_cpp, _core.time_render_model(data, *CENTRE, RADIUS, 0.0, 1))

    def two_threads():
        threads = [threading.Thread(target=comamodel.ComaModel, args=(f, CENTRE, RADIUS))
                   for f in (data, other)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    def one_thread():
        comamodel.ComaModel(data, CENTRE, RADIUS)
        comamodel.ComaModel(other, CENTRE, RADIUS)

    t_one = t_two = float("inf")
    for _ in range(8):  # interleaved too
        t_one = min(t_one, best(one_thread, 1))
        t_two = min(t_two, best(two_threads, 1))

    t_scipy = best(lambda: scipy.ndimage.median(data, labels, index), 2)
    t_numpy = best(lambda: sort_and_split(data, labels, RADIUS), 3)
    subset = range(STRIDE // 2, RADIUS + 1, STRIDE)
    t_photutils = best(lambda: photutils_means(data, subset), 1) * RADIUS / len(subset)

    rows = [
        ("comamodel.ComaModel (profile and model)", t_python, "1.00x", ""),
        ("C++ library called directly", t_cpp, f"Python / C++ = {t_python / t_cpp:.2f}",
         "at most 1.1"),
        ("scipy.ndimage.median over ring labels", t_scipy, f"{t_scipy / t_python:.1f}x",
         "at least 25x"),
        ("numpy sort-and-split", t_numpy, f"{t_numpy / t_python:.1f}x", "at least 8x"),
        (f"photutils exact annuli, mean (1 in {STRIDE} timed, scaled)", t_photutils,
         f"{t_photutils / t_python:.0f}x", "at least 200x"),
        ("two frames, one Python thread", t_one, "", ""),
        ("two frames, two Python threads", t_two, f"{t_one / t_two:.2f}x one thread",
         "at least 1.6x"),
    ]
    print(f"{'run':58} {'seconds':>9}  {'comamodel faster by':24} target")
    for name, seconds, ratio, target in rows:
        print(f"{name:58} {seconds:9.4f}  {ratio:24} {target}")
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg())
    sys.stdout.flush()


if __name__ == "__main__":
    main()
