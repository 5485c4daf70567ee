"""The engine's ring medians against an independent oracle, the GIL released
while it works, the profile's plot and the centroid."""

import threading
import time

import numpy as np
import pytest
import scipy.ndimage

import comamodel
from conftest import comet


def ring_labels(shape, cx, cy, radius, finite):
    """Ring r (1..radius) of each pixel, r(r-1) < d^2 <= r(r+1); 0 for the
    centre, pixels beyond the radius and non-finite samples."""
    y, x = np.indices(shape, dtype=np.int64)
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    r = np.floor(np.sqrt(d2)).astype(np.int64)
    r = np.where(r * (r + 1) < d2, r + 1, r)
    r = np.where((r > 0) & (r * (r - 1) >= d2), r - 1, r)
    return np.where(finite & (r <= radius), r, 0)


# (frame, centre, radius): odd and even ring sizes, NaNs, centres on an edge
# and outside, integer-valued samples with many ties.
ORACLE_CASES = [
    ("comet", comet(), (30, 20), 40),
    ("centre on the edge", comet(), (0, 20), 70),
    ("centre outside", comet(), (-5, 50), 80),
    ("ties", np.random.default_rng(3).integers(0, 6, (50, 70)).astype(np.float32), (33, 24), 45),
    ("noise with blanks", np.where(np.random.default_rng(4).random((90, 80)) < 0.2, np.nan,
                                   np.random.default_rng(5).normal(0, 1, (90, 80))).astype(np.float32),
     (41, 47), 60),
]


@pytest.mark.filterwarnings("ignore:the centre", "ignore:.* rings have no members")
@pytest.mark.parametrize("name,data,centre,radius", ORACLE_CASES, ids=[c[0] for c in ORACLE_CASES])
def test_ring_medians_equal_scipy(name, data, centre, radius):
    result = comamodel.RingMedianProfile(data, centre, radius)
    labels = ring_labels(data.shape, *centre, radius, np.isfinite(data))
    index = np.arange(1, radius + 1)
    counts = np.bincount(labels.ravel(), minlength=radius + 1)[1:]
    with np.errstate(invalid="ignore"):
        medians = np.asarray(scipy.ndimage.median(data, labels=labels, index=index))
    expected = np.where(counts > 0, medians, np.nan).astype(np.float32)
    assert np.array_equal(result.npixels, counts)
    assert np.array_equal(result.profile, expected, equal_nan=True)


def test_gil_is_released_during_the_engine_call():
    """A Python thread keeps running while the engine works: it must record
    iterations in the middle half of a long call."""
    data = np.random.default_rng(1).normal(100, 10, (3000, 3000)).astype(np.float32)
    stamps = []
    stop = threading.Event()

    def spin():
        # Short sleeps keep the record small; each wake-up needs the GIL back.
        while not stop.is_set():
            stamps.append(time.perf_counter())
            time.sleep(1e-4)

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        time.sleep(0.02)
        start = time.perf_counter()
        comamodel.RingMedianProfile(data, (1500, 1500), 2100)
        end = time.perf_counter()
    finally:
        stop.set()
        spinner.join()
    quarter = (end - start) / 4
    assert end - start > 0.05, "the call is too short to show anything"
    during = [s for s in stamps if start + quarter < s < end - quarter]
    assert len(during) > 10, f"{len(during)} iterations of the other thread in the call's middle"


def test_threads_on_different_frames_give_each_frame_its_own_result():
    frames = [comet(seed=s, centre=(20 + s, 25)) for s in range(6)]
    serial = [comamodel.ComaModel(f, (25, 25), 30).model for f in frames]
    results = [None] * len(frames)

    def run(i):
        results[i] = comamodel.ComaModel(frames[i], (25, 25), 30).model

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(frames))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(a, b) for a, b in zip(serial, results))


def test_plot_draws_the_profile():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    profile = comamodel.RingMedianProfile(comet(), (30, 20), 25)
    fig, ax = plt.subplots()
    lines = profile.plot(ax=ax, color="C1", label="median")
    x, y = lines[0].get_data()
    assert np.array_equal(x, np.arange(1, 26)) and np.array_equal(y, profile.profile)
    assert lines[0].get_label() == "median" and ax.get_xlabel() == "Radius (pixels)"
    plt.close(fig)


CENTROID_CASES = [
    # (name, nucleus position, start, found within)
    ("from 3 px off", (30.3, 20.6), (27, 23), 0.1),
    ("from the nearest pixel", (30.3, 20.6), (30, 21), 0.1),
]


@pytest.mark.parametrize("name,truth,start,tolerance", CENTROID_CASES,
                         ids=[c[0] for c in CENTROID_CASES])
def test_centroid_finds_the_nucleus(name, truth, start, tolerance):
    y, x = np.mgrid[:47, :61]
    data = (100 + 2000 * np.exp(-((x - truth[0]) ** 2 + (y - truth[1]) ** 2) / 4.5)).astype(np.float32)
    found = comamodel.centroid(data, start)
    assert np.hypot(found[0] - truth[0], found[1] - truth[1]) < tolerance


def test_centroid_is_nan_where_nothing_stands_out():
    flat = np.full((20, 20), 5, dtype=np.float32)
    assert np.isnan(comamodel.centroid(flat, (10, 10))).all()
    blank = comet()
    mask = np.ones(blank.shape, dtype=bool)
    assert np.isnan(comamodel.centroid(blank, (30, 20), mask=mask)).all()
    assert np.isnan(comamodel.centroid(blank, (-100, 20))).all()
