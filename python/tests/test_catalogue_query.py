# SPDX-License-Identifier: MIT
"""Cone, box and polygon searches against a brute-force scan of every row,
and cross-matches against scipy's cKDTree over all rows, on catalogues with
rows packed about sector borders, longitude 0 and the poles."""
import numpy as np
import pytest
from scipy.spatial import cKDTree

from tesmor import catalogue

ORDER, LIMIT = 6, 75.0
EDGE = 1e-9  # rows this close to a region's edge, in degrees, are left out


def unit(lon_deg, lat_deg):
    lon, lat = np.radians(lon_deg), np.radians(lat_deg)
    return np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1
    )


def separation_deg(p, q):
    """Angle between unit vectors: atan2 of the cross product's length and
    the dot product."""
    return np.degrees(
        np.arctan2(np.linalg.norm(np.cross(p, q), axis=-1), np.sum(p * q, axis=-1))
    )


def rows_table(rng, size, first_id):
    """Uniform rows, plus rows packed near the poles, longitude 0 and the
    sector borders of the grid."""
    lon = np.concatenate(
        [
            rng.random(size) * 360,
            rng.normal(0, 0.5, size // 4) % 360,
            rng.random(size // 4) * 360,
        ]
    )
    lat = np.concatenate(
        [
            np.degrees(np.arcsin(rng.random(size) * 2 - 1)),
            rng.uniform(-89, 89, size // 4),
            np.clip(
                rng.choice([-1, 1], size // 4)
                * (90 - np.abs(rng.normal(0, 0.3, size // 4))),
                -90,
                90,
            ),
        ]
    )
    table = np.empty(
        len(lon), dtype=[("id", "<i8"), ("lon", "<f8"), ("lat", "<f8"), ("mag", "<f4")]
    )
    table["id"] = np.arange(first_id, first_id + len(lon))
    table["lon"], table["lat"], table["mag"] = (
        lon,
        lat,
        rng.random(len(lon)).astype(np.float32),
    )
    return table


@pytest.fixture(scope="module")
def catalogues(tmp_path_factory):
    """Catalogue a, and b: rows of a moved by up to 0.02 degrees (many across
    a sector border), and rows of its own."""
    rng = np.random.default_rng(7)
    folder = tmp_path_factory.mktemp("q")
    a = rows_table(rng, 40_000, 0)
    near = a[rng.random(len(a)) < 0.5].copy()
    step = rng.normal(0, 0.01, (len(near), 2))
    near["lat"] = np.clip(near["lat"] + step[:, 1], -90, 90)
    near["lon"] = (near["lon"] + step[:, 0]) % 360
    near["id"] += 10_000_000
    b = np.concatenate([near, rows_table(rng, 20_000, 20_000_000)])
    np.save(folder / "a.npy", a)
    np.save(folder / "b.npy", b)
    from tesmor.catalogue import cluster

    with cluster.dask_client(workers=2) as client:
        for name in ("a", "b"):
            catalogue.partition(
                [folder / f"{name}.npy"],
                folder / name,
                order=ORDER,
                limit=LIMIT,
                client=client,
            )
    return catalogue.open(folder / "a"), catalogue.open(folder / "b"), a, b


CONES = [
    # (lon, lat, radius, reason)
    (10.0, 20.0, 5.0, "an ordinary cone"),
    (0.0, 90.0, 3.0, "about the north pole, inside the cap"),
    (123.0, -88.0, 10.0, "across the south pole"),
    (359.9, -5.0, 2.0, "across longitude 0"),
    (-0.05, 60.0, 0.3, "a negative longitude, across 0"),
    (200.0, 74.9, 1.0, "across the cap limit"),
    (45.0, 45.0, 1e-4, "tiny"),
    (300.0, 10.0, 120.0, "large"),
    (30.0, 0.0, 0.0, "radius 0: only rows at the point"),
]


@pytest.mark.parametrize("lon,lat,radius,reason", CONES, ids=[c[3] for c in CONES])
def test_cone_equals_a_scan_of_every_row(catalogues, lon, lat, radius, reason):
    cat, _, a, _ = catalogues
    got = cat.cone(lon, lat, radius)
    d = separation_deg(unit(a["lon"], a["lat"]), unit(lon, lat))
    clear = np.abs(d - radius) > EDGE
    want = set(a["id"][(d <= radius) & clear].tolist())
    assert set(got["id"].tolist()) & set(a["id"][clear].tolist()) == want, reason
    assert (
        list(got.columns) == ["id", "lon", "lat", "mag", "separation_deg"]
        and str(got["mag"].dtype) == "float32"
    )
    if radius > 0.5:
        assert len(want) > 0, "the case has rows to find"


def test_cone_finds_a_row_at_radius_zero_and_a_tiny_radius(catalogues):
    cat, _, a, _ = catalogues
    row = a[12345]
    assert cat.cone(row["lon"], row["lat"], 0.0)["id"].tolist() == [row["id"]]
    assert row["id"] in cat.cone(row["lon"] + 360, row["lat"], 1e-9)["id"].tolist()


BOXES = [
    (10.0, 30.0, -20.0, 5.0, "an ordinary box"),
    (350.0, 10.0, -5.0, 5.0, "across longitude 0"),
    (0.0, 360.0, 70.0, 90.0, "full longitude, the north cap"),
]


@pytest.mark.parametrize(
    "lon_min,lon_max,lat_min,lat_max,reason", BOXES, ids=[b[4] for b in BOXES]
)
def test_box_equals_a_scan(catalogues, lon_min, lon_max, lat_min, lat_max, reason):
    cat, _, a, _ = catalogues
    lon = a["lon"] % 360
    if lon_max - lon_min >= 360:
        along = np.ones(len(a), bool)
    elif lon_min <= lon_max:
        along = (lon >= lon_min) & (lon <= lon_max)
    else:
        along = (lon >= lon_min) | (lon <= lon_max)
    want = a["id"][along & (a["lat"] >= lat_min) & (a["lat"] <= lat_max)]
    got = cat.box(lon_min, lon_max, lat_min, lat_max)
    assert sorted(got["id"].tolist()) == sorted(want.tolist()), reason


def test_polygon_equals_a_scan_in_either_order(catalogues):
    """A concave polygon across longitude 0; inside by the winding of its
    edges in the gnomonic view about its centre, where edges are straight."""
    cat, _, a, _ = catalogues
    lons = np.array([350.0, 10.0, 10.0, 0.0, 350.0])
    lats = np.array([-10.0, -10.0, 10.0, 0.0, 10.0])
    centre = unit(0.0, 0.0)
    p = unit(a["lon"], a["lat"])
    front = p @ centre > 0
    x, y = p[:, 1] / p[:, 0], p[:, 2] / p[:, 0]
    v = unit(lons, lats)
    vx, vy = v[:, 1] / v[:, 0], v[:, 2] / v[:, 0]
    inside = np.zeros(len(a), bool)
    for i in range(len(lons)):  # crossing number of a ray toward +x
        (x1, y1), (x2, y2) = (vx[i], vy[i]), (vx[i - 1], vy[i - 1])
        crosses = (y1 > y) != (y2 > y)
        with np.errstate(divide="ignore", invalid="ignore"):
            at = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
        inside ^= crosses & (x < at)
    want = sorted(a["id"][front & inside].tolist())
    assert len(want) > 100
    assert sorted(cat.polygon(lons, lats)["id"].tolist()) == want
    assert sorted(cat.polygon(lons[::-1], lats[::-1])["id"].tolist()) == want


def gnomonic_even_odd(a, lons, lats, centre_lon, centre_lat):
    """Rows inside a ring by the crossing number in the gnomonic view about
    a centre, where great-circle edges are straight lines."""
    c = unit(centre_lon, centre_lat)
    east = np.cross([0.0, 0.0, 1.0], c)
    east /= np.linalg.norm(east)
    north = np.cross(c, east)
    p = unit(a["lon"], a["lat"])
    d = p @ c
    x, y = (p @ east) / d, (p @ north) / d
    v = unit(np.asarray(lons, float), np.asarray(lats, float))
    vx, vy = (v @ east) / (v @ c), (v @ north) / (v @ c)
    inside = np.zeros(len(a), bool)
    for i in range(len(vx)):
        (x1, y1), (x2, y2) = (vx[i], vy[i]), (vx[i - 1], vy[i - 1])
        crosses = (y1 > y) != (y2 > y)
        with np.errstate(divide="ignore", invalid="ignore"):
            at = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
        inside ^= crosses & (x < at)
    return (d > 0) & inside


SQUARE = ([80.0, 90.0, 90.0, 80.0], [0.0, 0.0, 10.0, 10.0])
TRIANGLE = ([100.0, 110.0, 110.0], [0.0, 0.0, 10.0])


@pytest.mark.parametrize(
    "lons, lats, reason",
    [
        (*SQUARE, "an open ring"),
        (SQUARE[0] + [80.0], SQUARE[1] + [0.0], "the ring closed, as files write it"),
        (SQUARE[0][::-1], SQUARE[1][::-1], "the other orientation"),
        (
            [80.0, 90.0, 90.0, 90.0, 80.0],
            [0.0, 0.0, 10.0, 10.0, 10.0],
            "a repeated vertex",
        ),
        ([SQUARE[0], TRIANGLE[0]], [SQUARE[1], TRIANGLE[1]], "two parts"),
    ],
)
def test_polygon_rings_as_real_files_write_them(catalogues, lons, lats, reason):
    """Closing and repeated vertices count once, and the parts of a ring list
    add their rows: the rows equal a scan of every row by the crossing
    number of each distinct ring about its own centre."""
    cat, _, a, _ = catalogues
    want = gnomonic_even_odd(a, *SQUARE, 85.0, 5.0)
    if reason == "two parts":
        want |= gnomonic_even_odd(a, *TRIANGLE, 106.0, 3.0)
    assert want.sum() > 0, reason
    got = cat.polygon(lons, lats)
    assert sorted(got["id"].tolist()) == sorted(a["id"][want].tolist()), reason


def file_order(cat):
    """{id: (sector, row in its file)}: the order the tie rule ranks rows of
    b at equal separations by."""
    order = {}
    for s in cat.sectors.tolist():
        for row, i in enumerate(cat.reader.load(s)["id"].tolist()):
            order[i] = (s, row)
    return order


def brute_force_matches(a, b, radius, k, cat_b):
    """{a id: [b ids, nearest first]} and {(a id, b id): separation}: every
    row of b near each row of a (a k-d tree's ball, a little wider than the
    radius), kept by the separation rule tesmor.separation_deg <= radius,
    ranked by separation, then by b's sector and row in its file."""
    import tesmor

    tree = cKDTree(unit(b["lon"], b["lat"]))
    chord = 2 * np.sin(np.radians(radius) / 2)
    balls = tree.query_ball_point(unit(a["lon"], a["lat"]), chord * (1 + 1e-6) + 1e-12)
    order = file_order(cat_b)
    want, sep = {}, {}
    for i, near in enumerate(balls):
        near = np.asarray(near, dtype=np.intp)
        s = tesmor.separation_deg(
            a["lon"][i], a["lat"][i], b["lon"][near], b["lat"][near]
        )
        ranked = sorted(
            (float(d), order[int(b["id"][j])], int(b["id"][j]))
            for d, j in zip(s, near)
            if d <= radius
        )[:k]
        for d, _, ib in ranked:
            want.setdefault(int(a["id"][i]), []).append(ib)
            sep[(int(a["id"][i]), ib)] = d
    return want, sep


@pytest.mark.parametrize(
    "radius,k", [(0.01, 1), (0.03, 3), (2.0, 2)], ids=["36 arcsec", "k=3", "2 degrees"]
)
def test_crossmatch_equals_a_k_d_tree_over_all_rows(catalogues, radius, k):
    cat_a, cat_b, a, b = catalogues
    got = catalogue.crossmatch(cat_a, cat_b, radius, k=k)
    want, sep = brute_force_matches(a, b, radius, k, cat_b)
    pairs = {}
    for ia, ib in zip(got["id_a"].tolist(), got["id_b"].tolist()):
        pairs.setdefault(ia, []).append(ib)
    assert pairs.keys() == want.keys()
    for ia, ibs in want.items():
        assert pairs[ia] == ibs, f"row {ia}: the nearest rows, nearest first"
    # The separation column is the rule's own value, bit for bit.
    assert got["separation_deg"].tolist() == [
        sep[(x, y)] for x, y in zip(got["id_a"], got["id_b"])
    ]
    assert list(got.columns) == [
        "id_a",
        "lon_a",
        "lat_a",
        "mag_a",
        "id_b",
        "lon_b",
        "lat_b",
        "mag_b",
        "separation_deg",
    ]


def test_crossmatch_pairs_cross_sector_borders_and_poles(catalogues):
    """The fixture's pairs do reach across borders and near the poles, and
    the matches found there equal the brute-force ones."""
    import tesmor

    cat_a, cat_b, a, b = catalogues
    got = catalogue.crossmatch(cat_a, cat_b, 0.05)
    sa = tesmor.getsect(
        got["lon_a"].to_numpy() % 360, got["lat_a"].to_numpy(), LIMIT, ORDER
    )
    sb = tesmor.getsect(
        got["lon_b"].to_numpy() % 360, got["lat_b"].to_numpy(), LIMIT, ORDER
    )
    assert np.sum(sa != sb) > 50, "pairs across sector borders"
    assert np.sum(np.abs(got["lat_a"]) > 89.5) > 50, "pairs near the poles"
    want, _ = brute_force_matches(a, b, 0.05, 1, cat_b)
    assert dict(zip(got["id_a"].tolist(), got["id_b"].tolist())) == {
        x: v[0] for x, v in want.items()
    }


def test_crossmatch_on_dask_writes_a_catalogue(catalogues, tmp_path):
    from tesmor.catalogue import cluster
    from catalogue_support import read_folder

    cat_a, cat_b, _, _ = catalogues
    here = catalogue.crossmatch(cat_a, cat_b, 0.02)
    with cluster.dask_client(workers=2) as client:
        summary = catalogue.crossmatch(
            cat_a, cat_b, 0.02, out=tmp_path / "m", client=client
        )
    props, _, files = read_folder(tmp_path / "m")
    rows = np.concatenate(list(files.values()))
    assert summary["rows"] == props["rows"] == len(rows) == len(here)
    assert (props["lon_column"], props["lat_column"], props["order"]) == (
        "lon_a",
        "lat_a",
        ORDER,
    )
    assert sorted(zip(rows["id_a"].tolist(), rows["id_b"].tolist())) == sorted(
        zip(here["id_a"], here["id_b"])
    )


def test_crossmatch_on_dask_equals_one_process(catalogues):
    """The columns joined from the workers' groups give the same DataFrame,
    dtypes and order included, as one process does."""
    import pandas as pd
    from tesmor.catalogue import cluster

    cat_a, cat_b, _, _ = catalogues
    here = catalogue.crossmatch(cat_a, cat_b, 0.03, k=2)
    with cluster.dask_client(workers=3) as client:
        there = catalogue.crossmatch(cat_a, cat_b, 0.03, k=2, client=client)
        none = catalogue.crossmatch(cat_a, cat_b, 0.0, client=client)
    assert len(here) > 1000
    pd.testing.assert_frame_equal(there, here)
    assert len(none) == 0 and list(none.columns) == list(here.columns)
    assert none.dtypes.tolist() == here.dtypes.tolist()


@pytest.mark.parametrize("how", ["inner", "left"])
def test_crossmatch_to_dask_equals_crossmatch(catalogues, how):
    """The lazy DataFrame, computed here and on workers, holds crossmatch's
    rows in its order, dtypes included, indexed by a's sector with known
    divisions: one sector's matches are found by .loc."""
    import pandas as pd
    import tesmor
    from tesmor.catalogue import cluster

    cat_a, cat_b, _, _ = catalogues
    here = catalogue.crossmatch(cat_a, cat_b, 0.03, k=2, how=how)
    lazy = catalogue.crossmatch_to_dask(cat_a, cat_b, 0.03, k=2, how=how)
    assert lazy.known_divisions and lazy.npartitions > 1
    got = lazy.compute(scheduler="sync")
    sectors = tesmor.getsect(
        got["lon_a"].to_numpy() % 360, got["lat_a"].to_numpy(), LIMIT, ORDER
    )
    assert got.index.name == "sector" and (got.index.to_numpy() == sectors).all()
    pd.testing.assert_frame_equal(got.reset_index(drop=True), here)
    with cluster.dask_client(workers=2) as client:
        on_workers = catalogue.crossmatch_to_dask(
            cat_a, cat_b, 0.03, k=2, how=how, client=client
        )
        one = int(got.index[len(got) // 2])
        pd.testing.assert_frame_equal(on_workers.loc[one].compute(), got.loc[[one]])
        pd.testing.assert_frame_equal(on_workers.compute(), got)


@pytest.mark.parametrize("how", ["inner", "left"])
def test_crossmatch_in_small_groups_equals_one_group(catalogues, tmp_path, how):
    """Runs of a few hundred rows of a (cut inside bands, each with its own
    pool of b) give the DataFrame and the written catalogue one run gives:
    rows of a, pairs and each sector's file cut where the sector ends."""
    import pandas as pd
    from tesmor.catalogue import matching
    from catalogue_support import read_folder

    cat_a, cat_b, _, _ = catalogues
    whole = catalogue.crossmatch(cat_a, cat_b, 0.03, k=2, how=how)
    whole_out = tmp_path / "whole"
    catalogue.crossmatch(cat_a, cat_b, 0.03, k=2, how=how, out=whole_out)
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(matching, "GROUP_ROWS", 997)
        assert len(matching.group_cuts([len(cat_a)], 1)) == 2  # the bound applies
        cuts = matching.group_cuts([cat_a.rows_of[s] for s in cat_a.sectors], 1)
        assert len(cuts) > 40, "many runs"
        small = catalogue.crossmatch(cat_a, cat_b, 0.03, k=2, how=how)
        small_out = tmp_path / "small"
        catalogue.crossmatch(cat_a, cat_b, 0.03, k=2, how=how, out=small_out)
    pd.testing.assert_frame_equal(small, whole)
    _, _, files_whole = read_folder(whole_out)
    _, _, files_small = read_folder(small_out)
    assert files_small.keys() == files_whole.keys()
    for name, rows in files_whole.items():
        assert files_small[name].tobytes() == rows.tobytes(), name


@pytest.mark.parametrize(
    "rows,groups,most,cuts",
    [
        ([], 4, 10, [0]),  # no sectors: no runs
        ([5] * 8, 4, 100, [0, 2, 4, 6, 8]),  # equal rows: the runs asked for
        ([30, 1, 1, 1], 2, 100, [0, 1, 4]),  # a sector over a share runs alone
        ([50, 50, 50], 1, 60, [0, 1, 2, 3]),  # no run over `most` rows
        ([200], 4, 10, [0, 1]),  # one sector over `most`: still one run
        ([0, 0, 0], 4, 10, [0, 3]),  # empty sectors join one run
    ],
)
def test_crossmatch_runs_of_sectors(rows, groups, most, cuts):
    from tesmor.catalogue.matching import group_cuts

    assert group_cuts(rows, groups, most) == cuts


@pytest.mark.parametrize(
    "radius,k,words",
    [
        (-1.0, 1, "radius"),
        (180.0, 1, "radius"),
        (float("nan"), 1, "radius"),
        (1.0, 0, "k must"),
    ],
)
def test_crossmatch_refuses_bad_arguments(catalogues, radius, k, words):
    cat_a, cat_b, _, _ = catalogues
    with pytest.raises(catalogue.CatalogueError, match=words):
        catalogue.crossmatch(cat_a, cat_b, radius, k=k)


def test_to_dask_has_one_partition_per_file(catalogues):
    cat, _, a, _ = catalogues
    frame = cat.to_dask()
    assert frame.npartitions == len(cat.sectors)
    assert sorted(frame["id"].compute().tolist()) == sorted(a["id"].tolist())


def test_crossmatch_gives_byte_string_columns_as_pandas_does(tmp_path):
    """A byte-string column comes out as the Python bytes a DataFrame of the
    rows holds, on both sides, and in a's order."""
    import pandas as pd

    rows = np.empty(40, dtype=[("lon", "<f8"), ("lat", "<f8"), ("name", "S4")])
    rows["lon"] = np.arange(40) * 9.0  # 9 degrees apart: no two rows near
    rows["lat"] = np.linspace(-70.0, 70.0, 40)
    rows["name"] = [b"s%d" % i for i in range(40)]
    np.save(tmp_path / "t.npy", rows)
    catalogue.partition([tmp_path / "t.npy"], tmp_path / "cat", order=2)
    cat = catalogue.open(tmp_path / "cat")
    got = catalogue.crossmatch(cat, cat, 0.001)
    want = pd.DataFrame(rows)["name"]
    assert got["name_a"].dtype == want.dtype == object
    # Each row matches only itself; the result is ordered by a's sector.
    assert sorted(got["name_a"].tolist()) == sorted(want.tolist())
    assert got["name_b"].tolist() == got["name_a"].tolist()
    assert all(type(v) is bytes for v in got["name_b"])


def test_crossmatch_all_pairs_equal_astropy(catalogues):
    """k=None gives every pair within the radius: the pairs of astropy's
    search_around_sky, each row of a's nearest first."""
    import astropy.units as u
    from astropy.coordinates import SkyCoord

    cat_a, cat_b, a, b = catalogues
    radius = 0.05
    got = catalogue.crossmatch(cat_a, cat_b, radius, k=None)
    sky_a = SkyCoord(a["lon"] * u.deg, a["lat"] * u.deg)
    sky_b = SkyCoord(b["lon"] * u.deg, b["lat"] * u.deg)
    ib, ia, sep, _ = sky_a.search_around_sky(sky_b, radius * u.deg)
    want = dict(zip(zip(a["id"][ia].tolist(), b["id"][ib].tolist()), sep.deg))
    pairs = dict(zip(zip(got["id_a"], got["id_b"]), got["separation_deg"]))
    # Only a pair at the radius itself, to rounding, may be in one and not
    # the other.
    differ = pairs.keys() ^ want.keys()
    assert all(abs({**pairs, **want}[p] - radius) < 1e-9 for p in differ), differ
    shared = sorted(pairs.keys() & want.keys())
    assert np.allclose([pairs[p] for p in shared], [want[p] for p in shared])
    per_a = got.groupby("id_a").size()
    assert (per_a > 1).sum() > 100, "rows of a with several matches"
    assert len(got) == len(want) > len(per_a)
    ordered = got.groupby("id_a", sort=False)["separation_deg"].apply(
        lambda s: bool(np.all(np.diff(s.to_numpy()) >= 0))
    )
    assert ordered.all(), "each row of a's matches nearest first"


@pytest.mark.parametrize("k", [1, 3, None], ids=["k=1", "k=3", "all"])
def test_crossmatch_left_keeps_rows_of_a_without_a_match(catalogues, k):
    """how="left" is the inner join plus one row for each row of a without a
    match, in a's order, with NaN separation and empty b columns."""
    import pandas as pd

    cat_a, cat_b, a, _ = catalogues
    inner = catalogue.crossmatch(cat_a, cat_b, 0.02, k=k)
    left = catalogue.crossmatch(cat_a, cat_b, 0.02, k=k, how="left")
    alone = np.isnan(left["separation_deg"].to_numpy())
    assert 1000 < alone.sum() < len(a) - 1000, "both kinds of rows of a"
    unmatched = set(a["id"].tolist()) - set(inner["id_a"].tolist())
    assert sorted(left["id_a"][alone]) == sorted(unmatched)
    assert len(left) == len(inner) + len(unmatched)
    if k == 1:
        assert len(left) == len(a)
    assert left["id_b"].dtype == "Int64" and left["mag_b"].dtype == np.float32
    assert left["id_b"].isna().to_numpy().tolist() == alone.tolist()
    assert left["lon_b"].isna().to_numpy().tolist() == alone.tolist()
    # a's order: the same rows of a, in the same order, as without a join.
    by_row = catalogue.crossmatch(cat_a, cat_a, 0.0, how="left")
    assert left["id_a"].drop_duplicates().tolist() == by_row["id_a"].tolist()
    kept = left[~alone].reset_index(drop=True).astype({"id_b": np.int64})
    pd.testing.assert_frame_equal(kept, inner)


@pytest.fixture(scope="module")
def duplicates(tmp_path_factory):
    """b: 200 places, each held by 3 rows with their own ids (shuffled, so a
    place's rows lie apart in its file); a: each place moved by 1e-4 deg,
    so that its 3 rows of b are at exactly one separation."""
    rng = np.random.default_rng(11)
    folder = tmp_path_factory.mktemp("dup")
    dtype = [("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]
    places = np.empty(200, dtype=dtype)
    places["lon"] = rng.random(200) * 360
    places["lat"] = np.degrees(np.arcsin(rng.random(200) * 2 - 1))
    places["id"] = np.arange(200)
    b = np.concatenate([places] * 3)
    b["id"] = np.arange(len(b))  # place i: ids i, 200 + i and 400 + i
    b = b[rng.permutation(len(b))]
    a = places.copy()
    a["lat"] = np.clip(a["lat"] + 1e-4, -90, 90)
    for name, rows in (("a", a), ("b", b)):
        np.save(folder / f"{name}.npy", rows)
        catalogue.partition([folder / f"{name}.npy"], folder / name, order=3)
    return folder


@pytest.mark.parametrize("k", [1, 2])
def test_crossmatch_breaks_ties_by_sector_then_row_of_b(duplicates, k):
    """Rows of b at equal separations come by b's sector, then by row in its
    sector file: for k=1 and k=2 always the first of each place's three, in
    that order, on every run and on Dask."""
    from catalogue_support import read_folder
    from tesmor.catalogue import cluster

    _, _, files = read_folder(duplicates / "b")
    # Each id of b's (sector, row in its file).
    where = {
        int(i): (s, r) for s, rows in files.items() for r, i in enumerate(rows["id"])
    }
    first = {
        place: sorted([place, 200 + place, 400 + place], key=where.__getitem__)
        for place in range(200)
    }
    assert any(f[0] != min(f) for f in first.values()), "the rule is not by id"
    want = {place: f[:k] for place, f in first.items()}
    runs = [catalogue.crossmatch(duplicates / "a", duplicates / "b", 0.001, k=k)]
    runs.append(catalogue.crossmatch(duplicates / "a", duplicates / "b", 0.001, k=k))
    with cluster.dask_client(workers=2) as client:
        runs.append(
            catalogue.crossmatch(
                duplicates / "a", duplicates / "b", 0.001, k=k, client=client
            )
        )
    for got in runs:
        pairs: dict[int, list[int]] = {}
        for ia, ib in zip(got["id_a"].tolist(), got["id_b"].tolist()):
            pairs.setdefault(ia, []).append(ib)
        assert pairs == want


def test_crossmatch_left_all_pairs_written_as_a_catalogue(catalogues, tmp_path):
    """With out, a left join's rows without a match are written with NaN
    separation and floating b columns, zero in the others."""
    from catalogue_support import read_folder

    cat_a, cat_b, _, _ = catalogues
    here = catalogue.crossmatch(cat_a, cat_b, 0.02, k=None, how="left")
    catalogue.crossmatch(cat_a, cat_b, 0.02, k=None, how="left", out=tmp_path / "m")
    props, _, files = read_folder(tmp_path / "m")
    rows = np.concatenate(list(files.values()))
    alone = np.isnan(rows["separation_deg"])
    assert len(rows) == len(here) and alone.sum() == here["id_b"].isna().sum() > 0
    assert np.isnan(rows["lon_b"][alone]).all() and (rows["id_b"][alone] == 0).all()
    assert (props["inputs"][0]["k"], props["inputs"][0]["how"]) == (None, "left")
    assert len(catalogue.open(tmp_path / "m")) == len(here)


@pytest.mark.parametrize(
    "options,k,how",
    [
        ([], 1, "inner"),  # the library's defaults
        (["--k", "all"], None, "inner"),  # every pair
        (["--k", "3", "--how", "left"], 3, "left"),
    ],
)
def test_crossmatch_command_line_k_and_how(options, k, how):
    from tesmor.catalogue.cli import parser

    args = parser().parse_args(["crossmatch", "a", "b", "--radius", "1", *options])
    assert (args.k, args.how) == (k, how)


@pytest.mark.parametrize("options", [["--k", "some"], ["--how", "outer"]])
def test_crossmatch_command_line_refuses_other_k_and_how(options, capsys):
    from tesmor.catalogue.cli import parser

    with pytest.raises(SystemExit):
        parser().parse_args(["crossmatch", "a", "b", "--radius", "1", *options])
    assert options[0] in capsys.readouterr().err


def moved(lon_deg, lat_deg, distance_deg, bearing_deg):
    """The point `distance_deg` from (lon, lat) along the great circle of
    `bearing_deg` east of north."""
    lon, lat = np.radians(lon_deg), np.radians(lat_deg)
    d, b = np.radians(distance_deg), np.radians(bearing_deg)
    lat2 = np.arcsin(np.sin(lat) * np.cos(d) + np.cos(lat) * np.sin(d) * np.cos(b))
    lon2 = lon + np.arctan2(
        np.sin(b) * np.sin(d) * np.cos(lat), np.cos(d) - np.sin(lat) * np.sin(lat2)
    )
    return np.degrees(lon2) % 360, np.degrees(lat2)


RADIUS_DEG = 0.5
BAND_EDGE_DEG = float(np.degrees(np.arcsin(1 / ORDER)))  # between bands 5 and 6
# Places of a whose pairs at the radius straddle what the grown sector
# bounds must reach across: (lon, lat, reason).
EDGE_PLACES = [
    (10.0, BAND_EDGE_DEG + 0.2, "a band border in the north"),
    (10.0, -BAND_EDGE_DEG - 0.2, "a band border in the south"),
    (180.0 / ORDER * 2 + 0.2, 30.0, "a column border"),
    (0.2, -40.0, "longitude 0 from the east, in the south"),
    (359.8, 40.0, "longitude 0 from the west"),
    (50.0, LIMIT - 0.2, "the north cap's edge"),
    (250.0, -LIMIT + 0.2, "the south cap's edge"),
    (123.0, -89.7, "across the south pole"),
    (300.0, -60.0, "a southern sector's widest latitude"),
]


@pytest.fixture(scope="module")
def pairs_at_the_radius(tmp_path_factory):
    """a: the places; b: for each, 16 rows at exactly RADIUS_DEG from it in
    every direction (and 16 a hair inside and outside), so that the pairs
    cross every border about the place."""
    folder = tmp_path_factory.mktemp("edge")
    dtype = [("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]
    a = np.zeros(len(EDGE_PLACES), dtype=dtype)
    a["id"] = np.arange(len(a))
    a["lon"] = [p[0] for p in EDGE_PLACES]
    a["lat"] = [p[1] for p in EDGE_PLACES]
    bearings = np.arange(0.0, 360.0, 22.5)
    lons, lats = [], []
    for lon, lat, _ in EDGE_PLACES:
        for distance in (
            RADIUS_DEG,
            RADIUS_DEG * (1 - 1e-12),
            RADIUS_DEG * (1 + 1e-12),
        ):
            x, y = moved(lon, lat, distance, bearings)
            lons.append(x)
            lats.append(y)
    b = np.zeros(sum(len(x) for x in lons), dtype=dtype)
    b["id"] = np.arange(len(b))
    b["lon"], b["lat"] = np.concatenate(lons), np.concatenate(lats)
    for name, rows in (("a", a), ("b", b)):
        np.save(folder / f"{name}.npy", rows)
        catalogue.partition(
            [folder / f"{name}.npy"], folder / name, order=ORDER, limit=LIMIT
        )
    return folder, a, b


@pytest.mark.parametrize(
    "group_rows",
    [2_000_000, 1],
    ids=["one group", "a group a sector, b's rows cut to its grown bounds"],
)
def test_crossmatch_keeps_pairs_at_the_radius_across_borders(
    pairs_at_the_radius, monkeypatch, group_rows
):
    """Every pair the separation rule puts within the radius is found, at
    every border kind, whichever side of the radius rounding puts it: the
    expected pairs are all (a, b) with angular_distance_deg <= radius. With
    a group a sector, b's files about each group are cut to the sector's
    bounds grown by the radius: the cut keeps every pair too."""
    from tesmor.catalogue import matching

    monkeypatch.setattr(matching, "GROUP_ROWS", group_rows)
    folder, a, b = pairs_at_the_radius
    sep = catalogue.angular_distance_deg(
        a["lon"][:, None], a["lat"][:, None], b["lon"][None, :], b["lat"][None, :]
    )
    ai, bi = np.nonzero(sep <= RADIUS_DEG)
    want = {(int(a["id"][i]), int(b["id"][j])) for i, j in zip(ai, bi)}
    got = catalogue.crossmatch(folder / "a", folder / "b", RADIUS_DEG, k=None)
    found = set(zip(got["id_a"].tolist(), got["id_b"].tolist()))
    for index, (_, _, reason) in enumerate(EDGE_PLACES):
        mine = {p for p in want if p[0] == index}
        assert len(mine) >= 16, reason
        assert {p for p in found if p[0] == index} == mine, reason
