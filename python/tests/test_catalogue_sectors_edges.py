# SPDX-License-Identifier: MIT
"""Cone edges (pole cones as the exact latitude cut, rows at exactly the
radius elsewhere), cones' separations, to_dask's sector index and info's
rows per file."""
import math
import statistics
from fractions import Fraction

import mpmath
import numpy as np
import pandas as pd
import pytest
from catalogue_support import cli

from tesmor import catalogue
from tesmor.catalogue.query import CONE_SLACK_DEG

mpmath.mp.prec = 200
# The formula's rounding is below this for longitudes from -360 to 720.
ROUNDING_DEG = 1e-13


def exact_separation(lon1, lat1, lon2, lat2):
    """The separation of two points given as doubles, in 200-bit arithmetic."""
    d = mpmath.pi / 180
    a, b, c, e = (mpmath.mpf(float(x)) * d for x in (lon1, lat1, lon2, lat2))
    p = [mpmath.cos(b) * mpmath.cos(a), mpmath.cos(b) * mpmath.sin(a), mpmath.sin(b)]
    q = [mpmath.cos(e) * mpmath.cos(c), mpmath.cos(e) * mpmath.sin(c), mpmath.sin(e)]
    cross = [
        p[1] * q[2] - p[2] * q[1],
        p[2] * q[0] - p[0] * q[2],
        p[0] * q[1] - p[1] * q[0],
    ]
    dot = sum(x * y for x, y in zip(p, q))
    return mpmath.atan2(mpmath.sqrt(sum(x * x for x in cross)), dot) / d


def write(tmp_path, lon, lat, order=4, name="cat"):
    rows = np.empty(len(lon), dtype=[("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")])
    rows["id"], rows["lon"], rows["lat"] = np.arange(len(lon)), lon, lat
    np.save(tmp_path / f"{name}.npy", rows)
    catalogue.partition([tmp_path / f"{name}.npy"], tmp_path / name, order=order)
    return catalogue.open(tmp_path / name), rows


@pytest.fixture(scope="module")
def polar(tmp_path_factory):
    """Rows at latitudes that are exactly 90 - r for the radii r tried, on
    both sides of each, and elsewhere at random."""
    rng = np.random.default_rng(3)
    tmp = tmp_path_factory.mktemp("polar")
    steps = np.array([45.0, 60.0, 89.0, 89.999, 60.123456789, 75.0 + 2**-40])
    edges = np.concatenate([steps, np.nextafter(steps, 0), np.nextafter(steps, 90)])
    lat = np.concatenate([edges, -edges, rng.uniform(-90, 90, 3000)])
    lon = rng.uniform(0, 360, len(lat))
    return write(tmp, lon, lat)


# (pole, |lat| of the edge, reason); the radius is 90 - |lat|, exact here.
POLE_CONES = [
    (-90.0, 60.0, "the issue's case: a star at dec -60 in cone(0, -90, 30)"),
    (90.0, 60.0, "the same about the north pole"),
    (-90.0, 45.0, "the widest radius that is exact for every |lat| >= 45"),
    (90.0, 89.999, "a small radius, rounded"),
    (-90.0, 60.123456789, "a latitude of many digits"),
    (90.0, 75.0 + 2**-40, "a latitude one bit from a round number"),
]


@pytest.mark.parametrize("pole,edge,reason", POLE_CONES, ids=[c[2] for c in POLE_CONES])
def test_pole_cone_is_the_latitude_cut(polar, pole, edge, reason):
    cat, rows = polar
    radius = 90.0 - edge
    assert Fraction(radius) == 90 - Fraction(edge), "the radius is exact"
    lat = [Fraction(x) for x in rows["lat"].tolist()]
    if pole < 0:
        want = {i for i, x in enumerate(lat) if x <= -90 + Fraction(radius)}
    else:
        want = {i for i, x in enumerate(lat) if x >= 90 - Fraction(radius)}
    got = cat.cone(123.0, pole, radius)
    assert set(got["id"].tolist()) == want, reason
    # The row at the edge itself is in, and its separation is the radius.
    at_edge = np.flatnonzero(rows["lat"] == math.copysign(edge, pole))
    assert set(at_edge.tolist()) <= set(got["id"].tolist())
    seps = got.set_index("id")["separation_deg"]
    assert (seps.loc[at_edge] == radius).all()
    assert (seps <= radius).all()


def rotated(lon0, lat0, radius, bearings):
    """Points at `radius` from (lon0, lat0) along the bearings, rotated in
    numpy and so rounded: each within an ulp or so of the radius."""
    la, lo, r, t = (np.radians(x) for x in (lat0, lon0, radius, bearings))
    lat = np.arcsin(np.sin(la) * np.cos(r) + np.cos(la) * np.sin(r) * np.cos(t))
    lon = lo + np.arctan2(
        np.sin(t) * np.sin(r) * np.cos(la), np.cos(r) - np.sin(la) * np.sin(lat)
    )
    return np.degrees(lon) % 360, np.degrees(lat)


NEAR_CONES = [
    (10.0, 20.0, 5.0, "an ordinary cone"),
    (359.5, -30.0, 2.0, "across longitude 0"),
    (200.0, 88.0, 7.0, "across the north pole"),
    (45.0, 45.0, 1e-6, "a tiny radius"),
    (300.0, 10.0, 120.0, "a wide radius"),
]


@pytest.mark.parametrize(
    "lon,lat,radius,reason", NEAR_CONES, ids=[c[3] for c in NEAR_CONES]
)
def test_cone_keeps_rows_at_exactly_the_radius(tmp_path, lon, lat, radius, reason):
    """Every row whose exact separation is at most the radius is in; every
    row in is within the radius, the slack and the rounding; rows 1e-9
    degrees beyond the radius are out."""
    bearings = np.linspace(0, 360, 400, endpoint=False)
    on_lon, on_lat = rotated(lon, lat, radius, bearings)
    out_lon, out_lat = rotated(lon, lat, radius + 1e-9, bearings[::8])
    cat, rows = write(tmp_path, np.r_[on_lon, out_lon], np.r_[on_lat, out_lat], order=8)
    got = cat.cone(lon, lat, radius).set_index("id")
    exact = [exact_separation(lon, lat, x, y) for x, y in zip(rows["lon"], rows["lat"])]
    want = {i for i, d in enumerate(exact) if d <= radius}
    assert want <= set(got.index), reason
    assert len(want) > 50, "the case has rows at or within the radius"
    for i in got.index:
        assert exact[i] <= radius + CONE_SLACK_DEG + ROUNDING_DEG, (reason, i)
        assert abs(float(exact[i]) - got.loc[i, "separation_deg"]) < ROUNDING_DEG
    assert not set(range(len(on_lon), len(rows))) & set(got.index), "beyond: out"


def test_cone_separation_is_astropys(polar):
    """separation_deg against astropy's SkyCoord.separation (Vincenty's
    formula too, an independent implementation)."""
    from astropy import units as u
    from astropy.coordinates import SkyCoord

    cat, _ = polar
    for lon, lat, radius in ((10.0, 20.0, 40.0), (250.0, -70.0, 100.0)):
        got = cat.cone(lon, lat, radius)
        assert list(got.columns) == ["id", "lon", "lat", "separation_deg"]
        want = (
            SkyCoord(lon * u.deg, lat * u.deg)
            .separation(SkyCoord(got["lon"].values * u.deg, got["lat"].values * u.deg))
            .deg
        )
        assert len(got) > 100
        np.testing.assert_allclose(got["separation_deg"], want, rtol=0, atol=1e-12)


def test_box_and_polygon_have_no_separation(polar):
    cat, _ = polar
    assert list(cat.box(0, 90, -10, 10).columns) == ["id", "lon", "lat"]
    assert list(cat.polygon([0, 20, 20], [0, 0, 20]).columns) == ["id", "lon", "lat"]


def test_a_catalogue_with_a_separation_column_gets_another_name(tmp_path):
    rows = np.zeros(
        3, dtype=[("lon", "<f8"), ("lat", "<f8"), ("separation_deg", "<f8")]
    )
    rows["lon"], rows["lat"], rows["separation_deg"] = [1.0, 2.0, 50.0], 0.0, 7.0
    np.save(tmp_path / "m.npy", rows)
    catalogue.partition([tmp_path / "m.npy"], tmp_path / "m", order=2)
    got = catalogue.open(tmp_path / "m").cone(0, 0, 3)
    assert list(got.columns) == ["lon", "lat", "separation_deg", "separation_deg_cone"]
    assert got["separation_deg"].tolist() == [7.0, 7.0], "the catalogue's own, kept"
    assert got["separation_deg_cone"].tolist() == pytest.approx([1.0, 2.0], abs=1e-12)


def test_to_dask_is_indexed_by_sector(polar):
    cat, rows = polar
    frame = cat.to_dask()
    assert frame.known_divisions and frame.index.name == "sector"
    sectors = cat.sectors.tolist()
    assert frame.divisions == tuple(sectors) + (sectors[-1],)
    assert frame.npartitions == len(sectors)
    got = frame.compute()
    want = pd.concat(
        [
            cat.read([s]).set_index(pd.Index([s] * cat.rows_of[s], name="sector"))
            for s in sectors
        ]
    )
    pd.testing.assert_frame_equal(got, want)
    assert got.reset_index(drop=True).equals(cat.read())


def info_lines(folder):
    result = cli("info", folder)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines(), result.stderr


def manifest_counts(folder):
    return [int(n) for n in pd.read_csv(folder / "manifest.csv")["rows"]]


@pytest.mark.parametrize(
    "rows,order,warned,reason",
    [
        (3000, 4, True, "order 4 with 3000 rows: a few dozen rows a file"),
        (60_000, 1, False, "order 1, six files of about 10 000 rows"),
        (300, 1, False, "order 1: no lower order to take"),
    ],
)
def test_info_gives_rows_per_file(tmp_path, rows, order, warned, reason):
    rng = np.random.default_rng(rows)
    lat = np.degrees(np.arcsin(rng.uniform(-1, 1, rows)))
    write(tmp_path, rng.uniform(0, 360, rows), lat, order=order)
    counts = manifest_counts(tmp_path / "cat")
    out, err = info_lines(tmp_path / "cat")
    median = statistics.median(counts)
    median_text = f"{median:.0f}" if median == int(median) else f"{median:.1f}"
    assert (
        f"rows per file: min {min(counts)}, median {median_text}, max {max(counts)}"
        in out
    ), reason
    if warned:
        assert err.count("\n") == 1 and "few rows" in err, reason
        assert "Choosing the order and the cap limit" in err
    else:
        assert err == "", reason
