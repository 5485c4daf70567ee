"""comamodel.batch.model_file mapped over FITS files on a two-process Dask
cluster: the same outputs as a serial run, both workers used, and a broken
file failing alone."""

import shutil

import numpy as np
import pytest
from astropy.io import fits

from comamodel.batch import model_file
from conftest import comet, same_bits

distributed = pytest.importorskip("distributed")

CENTRE, RADIUS = (60, 50), 70


def make_frames(folder, count):
    folder.mkdir()
    paths = []
    for seed in range(count):
        path = folder / f"frame{seed}.fits"
        header = fits.Header({"OBJECT": "12P", "EXPTIME": 30.0})
        data = comet(width=130, height=110, centre=(59.6 + seed / 10, 50.2), seed=seed)
        fits.PrimaryHDU(data.astype(np.float64) if seed % 2 else data, header).writeto(path)
        paths.append(str(path))
    broken = folder / "broken.fits"
    broken.write_bytes(b"SIMPLE  =                    T" + b" " * 50)
    return paths, str(broken)


def outputs_of(summary):
    return {s[len(summary["file"]) - len(".fits"):]: fits.getdata(s) for s in summary["outputs"]}


@pytest.mark.filterwarnings("ignore::UserWarning")
def test_cluster_equals_serial_and_a_broken_file_fails_alone(tmp_path):
    serial_paths, _ = make_frames(tmp_path / "serial", 8)
    paths, broken = make_frames(tmp_path / "cluster", 8)
    serial = [model_file(p, CENTRE, RADIUS, refine=11) for p in serial_paths]

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, local_directory=str(tmp_path),
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        futures = client.map(model_file, [*paths, broken], [CENTRE] * 9, radius=RADIUS, refine=11)
        distributed.wait(futures, timeout=120)
        statuses = [f.status for f in futures]
        error = futures[-1].exception()
        results = client.gather(futures[:-1])
    assert statuses == ["finished"] * 8 + ["error"]
    assert isinstance(error, OSError), error

    assert len({r["worker"] for r in results}) == 2, "both workers did work"
    for mine, theirs in zip(serial, results):
        for key in ("xycen", "centroid", "radius", "empty_rings"):
            assert mine[key] == theirs[key], key
        assert [o.replace("/serial/", "/cluster/") for o in mine["outputs"]] == theirs["outputs"]
        for a, b in zip(mine["outputs"], theirs["outputs"]):
            assert same_bits(fits.getdata(a), fits.getdata(b))
    # Nothing beside the broken file: no output, no temporary.
    assert sorted(p.name for p in (tmp_path / "cluster").iterdir() if "broken" in p.name or
                  p.name.startswith(".")) == ["broken.fits"]


def test_outputs_carry_the_header_and_are_refused_when_they_exist(tmp_path):
    paths, broken = make_frames(tmp_path / "frames", 1)
    summary = model_file(paths[0], CENTRE, RADIUS, outputs=("model", "ratio"))
    header = fits.getheader(summary["outputs"][1])
    assert header["OBJECT"] == "12P" and header["COMAIMG"] == "ratio" and header["COMA_R"] == RADIUS
    model = fits.getdata(summary["outputs"][0])
    before = model.copy()
    with pytest.raises(FileExistsError):
        model_file(paths[0], CENTRE, RADIUS)
    assert same_bits(fits.getdata(summary["outputs"][0]), before)
    assert not (tmp_path / "frames" / "frame0-residual.fits").exists()
    # A frame that loses its nucleus writes nothing.
    shutil.copy(paths[0], tmp_path / "frames" / "flat.fits")
    with fits.open(tmp_path / "frames" / "flat.fits", mode="update") as hdul:
        hdul[0].data[:] = 1
    with pytest.raises(ValueError, match="nothing stands above"):
        model_file(str(tmp_path / "frames" / "flat.fits"), CENTRE, RADIUS, refine=11)
    assert sorted(p.name for p in (tmp_path / "frames").iterdir()) == [
        "broken.fits", "flat.fits", "frame0-model.fits", "frame0-ratio.fits", "frame0.fits"]
