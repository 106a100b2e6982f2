# SPDX-License-Identifier: MIT
"""tesmor's grid queries: the same results as the C library, ValueError
naming the argument outside the domain, and covers that hold the module's
own sector of every point. Run with Debian's /usr/bin/python3."""
import ctypes
import os

import numpy as np
import pytest

import tesmor

NO_CAPS = float("nan")


@pytest.fixture(scope="module")
def clib():
    lib = ctypes.CDLL(os.environ["TESMOR_GRID_LIBRARY"])
    i32p = ctypes.POINTER(ctypes.c_int32)
    d = ctypes.c_double
    lib.tesmor_grid_cone_sectors.argtypes = [
        d,
        d,
        d,
        d,
        ctypes.c_int32,
        i32p,
        ctypes.c_int64,
    ]
    lib.tesmor_grid_box_sectors.argtypes = [
        d,
        d,
        d,
        d,
        d,
        ctypes.c_int32,
        i32p,
        ctypes.c_int64,
    ]
    dp = ctypes.POINTER(d)
    lib.tesmor_grid_polygon_sectors.argtypes = [
        dp,
        dp,
        ctypes.c_int64,
        d,
        ctypes.c_int32,
        i32p,
        ctypes.c_int64,
    ]
    lib.tesmor_grid_sector_neighbours.argtypes = [
        ctypes.c_int32,
        d,
        ctypes.c_int32,
        i32p,
        ctypes.c_int64,
    ]
    i64p = ctypes.POINTER(ctypes.c_int64)
    lib.tesmor_grid_polygon_parts_sectors.argtypes = [
        dp,
        dp,
        i64p,
        ctypes.c_int64,
        d,
        ctypes.c_int32,
        i32p,
        ctypes.c_int64,
    ]
    lib.tesmor_grid_polygon_contains.argtypes = [
        dp,
        dp,
        i64p,
        ctypes.c_int64,
        dp,
        dp,
        ctypes.c_int64,
        ctypes.POINTER(ctypes.c_uint8),
    ]
    lib.tesmor_grid_polygon_contains.restype = ctypes.c_int64
    for name in ("cone", "box", "polygon", "polygon_parts"):
        getattr(lib, f"tesmor_grid_{name}_sectors").restype = ctypes.c_int64
    lib.tesmor_grid_sector_neighbours.restype = ctypes.c_int64
    lib.tesmor_grid_sector_bounds.argtypes = [ctypes.c_int32, d, ctypes.c_int32, dp]
    lib.tesmor_grid_sector_centre.argtypes = [ctypes.c_int32, d, ctypes.c_int32, dp, dp]
    return lib


def c_cover(fn, *args):
    count = fn(*args, None, 0)
    assert count >= 0
    out = (ctypes.c_int32 * max(count, 1))()
    assert fn(*args, out, count) == count
    return np.array(out[:count], dtype=np.int32)


def c_limit(limit):
    return NO_CAPS if limit is None else limit


def test_python_and_c_agree_result_for_result(clib):
    rng = np.random.default_rng(11)
    dp = ctypes.POINTER(ctypes.c_double)
    for _ in range(300):
        n = int(rng.choice([1, 2, 7, 128, 1000]))
        limit = [None, 75.0, 0.0][int(rng.integers(3))]
        lon, lat = rng.uniform(-400, 400), rng.uniform(-90, 90)
        r = float(rng.choice([0.0, 0.01, 1.0, 30.0]))
        got = tesmor.cone_sectors(lon, lat, r, limit, n)
        assert got.dtype == np.int32
        want = c_cover(clib.tesmor_grid_cone_sectors, lon, lat, r, c_limit(limit), n)
        np.testing.assert_array_equal(got, want)
        la, lb = sorted(rng.uniform(-90, 90, 2))
        lo, hi = rng.uniform(-360, 360, 2)
        got = tesmor.box_sectors(lo, hi, la, lb, limit, n)
        want = c_cover(clib.tesmor_grid_box_sectors, lo, hi, la, lb, c_limit(limit), n)
        np.testing.assert_array_equal(got, want)
        lons = lon + rng.uniform(0, 5, 4) * [1, 1, -1, -1]
        lats = np.clip(lat + rng.uniform(0, 5, 4) * [1, -1, -1, 1], -90, 90)
        got = tesmor.polygon_sectors(lons, lats, limit, n)
        lons_c = (ctypes.c_double * 4)(*lons)
        lats_c = (ctypes.c_double * 4)(*lats)
        want = c_cover(
            clib.tesmor_grid_polygon_sectors,
            ctypes.cast(lons_c, dp),
            ctypes.cast(lats_c, dp),
            4,
            c_limit(limit),
            n,
        )
        np.testing.assert_array_equal(got, want)
        sector = (
            int(tesmor.getsect(lon % 360, lat, c_limit(limit), n))
            if limit is not None
            else int(tesmor.getraws(lon % 360, lat, n))
        )
        got = tesmor.sector_neighbours(sector, limit, n)
        want = c_cover(clib.tesmor_grid_sector_neighbours, sector, c_limit(limit), n)
        np.testing.assert_array_equal(got, want)
        b = (ctypes.c_double * 4)()
        assert clib.tesmor_grid_sector_bounds(sector, c_limit(limit), n, b) == 0
        assert tesmor.sector_bounds(sector, limit, n) == tuple(b)
        x, y = ctypes.c_double(), ctypes.c_double()
        assert (
            clib.tesmor_grid_sector_centre(
                sector, c_limit(limit), n, ctypes.byref(x), ctypes.byref(y)
            )
            == 0
        )
        assert tesmor.sector_centre(sector, limit, n) == (x.value, y.value)


def test_cover_holds_the_modules_sector_of_every_point():
    # Points in a cone of 10 degrees about Betelgeuse (88.79, 7.41) and on
    # its edge; order 128 with caps at 75.
    rng = np.random.default_rng(3)
    lon0, lat0, r = 88.79, 7.41, 10.0
    cover = tesmor.cone_sectors(lon0, lat0, r, 75.0, 128)
    d = np.radians(np.concatenate([r * np.sqrt(rng.random(5000)), np.full(1000, r)]))
    az = rng.random(d.size) * 2 * np.pi
    p0 = np.radians(lat0)
    lat = np.arcsin(np.sin(p0) * np.cos(d) + np.cos(p0) * np.sin(d) * np.cos(az))
    lon = np.radians(lon0) + np.arctan2(
        np.sin(az) * np.sin(d) * np.cos(p0), np.cos(d) - np.sin(p0) * np.sin(lat)
    )
    sectors = tesmor.getsect(np.degrees(lon) % 360.0, np.degrees(lat), 75.0, 128)
    assert np.isin(sectors, cover).all()
    assert np.all(np.diff(cover) > 0)


@pytest.mark.parametrize(
    "call, argument",
    [
        (lambda: tesmor.cone_sectors(float("nan"), 0, 1, None, 2), "lon"),
        (lambda: tesmor.cone_sectors(0, 91, 1, None, 2), "lat"),
        (lambda: tesmor.cone_sectors(0, float("nan"), 1, None, 2), "lat"),
        (lambda: tesmor.cone_sectors(0, 0, -1, None, 2), "radius"),
        (lambda: tesmor.cone_sectors(0, 0, 180, None, 2), "radius"),
        (lambda: tesmor.cone_sectors(0, 0, 1, None, 0), "n"),
        (lambda: tesmor.cone_sectors(0, 0, 1, None, tesmor.MAX_ORDER + 1), "n"),
        (lambda: tesmor.cone_sectors(0, 0, 1, float("nan"), 2), "limit"),
        (lambda: tesmor.box_sectors(0, 10, 20, 10, None, 2), "lat_min"),
        (lambda: tesmor.box_sectors(0, float("inf"), 0, 10, None, 2), "lon_max"),
        (lambda: tesmor.polygon_sectors([0, 10], [0, 0], None, 2), "lons"),
        (
            lambda: tesmor.polygon_sectors([0, 180, 90], [0, 0, 45], None, 2),
            "180-degree",
        ),
        (lambda: tesmor.polygon_sectors([0, 10, 20], [0, 0], None, 2), "same length"),
        (lambda: tesmor.polygon_contains(0, 0, [0, 10], [0, 0]), "lons"),
        (lambda: tesmor.polygon_contains(np.nan, 0, SQUARE[0], SQUARE[1]), "lon "),
        (lambda: tesmor.polygon_contains(0, -91, SQUARE[0], SQUARE[1]), "lat "),
        (lambda: tesmor.polygon_contains(0, 0, [0, 10, np.inf], [0, 0, 9]), "lons"),
        (lambda: tesmor.polygon_contains(0, 0, [[0, 1, 1]], [0, 0, 1]), "same rings"),
        (
            lambda: tesmor.polygon_sectors(
                [[0, 1, 1], [5, 6]], [[0, 0, 1], [5, 5, 5]], None, 2
            ),
            "same rings",
        ),
        (
            lambda: tesmor.polygon_sectors(
                [[0, 1, 1], [5, 6, 5]], [[0, 0, 1], [5, 5, 5]], None, 2
            ),
            "3 distinct",
        ),
        (lambda: tesmor.sector_bounds(17, None, 2), "sector"),
        (lambda: tesmor.sector_neighbours(0, None, 2), "sector"),
        (lambda: tesmor.sector_centre(2**40, None, 2), "sector"),
    ],
)
def test_arguments_outside_the_domain_raise_value_error_naming_them(call, argument):
    with pytest.raises(ValueError, match=argument):
        call()


def test_large_covers_come_back_whole():
    # At the largest order band 0 holds 2n = 46340 sectors, far past the first guess.
    cover = tesmor.box_sectors(0, 360, 89.999, 90, None, tesmor.MAX_ORDER)
    np.testing.assert_array_equal(
        cover, np.arange(1, 2 * tesmor.MAX_ORDER + 1, dtype=np.int32)
    )


SQUARE = [80, 90, 90, 80], [0, 0, 10, 10]


def oracle_inside(lon, lat, rings):
    """Even-odd in the gnomonic plane about the mean of the vertices, for
    rings already free of repeated and closing vertices."""

    def unit(lon_deg, lat_deg):
        lo, la = np.radians(lon_deg), np.radians(lat_deg)
        return np.stack(
            [np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)], -1
        )

    vertices = [unit(*np.asarray(r, float).T) for r in rings]
    c = np.concatenate(vertices).sum(0)
    c /= np.linalg.norm(c)
    u = np.cross(c, [0.0, 0.0, 1.0] if abs(c[2]) < 0.9 else [1.0, 0.0, 0.0])
    u /= np.linalg.norm(u)
    v = np.cross(c, u)

    def plane(p):
        d = p @ c
        return p @ u / d, p @ v / d, d

    x, y, d = plane(unit(lon, lat))
    inside = np.zeros(x.shape, bool)
    for ring in vertices:
        xs, ys, _ = plane(ring)
        for xa, ya, xb, yb in zip(xs, ys, np.roll(xs, -1), np.roll(ys, -1)):
            with np.errstate(divide="ignore", invalid="ignore"):
                cut = xa + (y - ya) * (xb - xa) / (yb - ya)
            inside ^= ((ya > y) != (yb > y)) & (x < cut)
    return inside & (d > 0)


def closed(ring):
    return ring + ring[:1]


POLE_SLIT = [(lon, 70.0) for lon in range(0, 361, 15)] + [(360, 90), (0, 90)]
OCTANS = [(lon, -82.5) for lon in range(0, 360, 24)]


@pytest.mark.parametrize(
    "why, given, cleaned",
    [
        ("an open ring", [list(zip(*SQUARE))], [list(zip(*SQUARE))]),
        (
            "closed by its first vertex",
            [closed(list(zip(*SQUARE)))],
            [list(zip(*SQUARE))],
        ),
        (
            "a self-crossing step of 1.05e-5 degrees",
            [
                [
                    (0, 0),
                    (10, 0),
                    (10, 10),
                    (5, 10),
                    (5.0000105, 9.999995),
                    (5.0000105, 10.000005),
                    (0, 10),
                ]
            ],
            None,
        ),
        ("a slit to the north pole, closed", [closed(POLE_SLIT)], [POLE_SLIT[:-1]]),
        ("a ring holding the south pole", [OCTANS[::-1]], None),
        (
            "a ring and a hole in it",
            [
                [(0, 0), (30, 0), (30, 30), (0, 30)],
                [(10, 10), (20, 10), (20, 20), (10, 20)],
            ],
            None,
        ),
    ],
)
def test_polygon_contains_is_the_even_odd_region_about_the_mean(why, given, cleaned):
    rng = np.random.default_rng(len(why))
    rings = cleaned or given
    centre = np.concatenate([np.asarray(r, float) for r in rings])
    lon = rng.uniform(-30, 30, 20000) + centre[:, 0].mean()
    lat = np.clip(rng.uniform(-25, 25, lon.size) + centre[:, 1].mean(), -90, 90)
    lons = [[p[0] for p in r] for r in given]
    lats = [[p[1] for p in r] for r in given]
    got = tesmor.polygon_contains(
        lon.reshape(100, 200), lat.reshape(100, 200), lons, lats
    )
    assert got.shape == (100, 200) and got.dtype == bool
    want = oracle_inside(lon, lat, rings)
    assert want.sum() > 100, why
    np.testing.assert_array_equal(got.ravel(), want, err_msg=why)
    # The cover holds the module's sector of every point inside.
    cover = tesmor.polygon_sectors(lons, lats, 89.5, 64)
    assert np.isin(tesmor.getsect(lon[want] % 360, lat[want], 89.5, 64), cover).all()


def test_polygon_functions_are_the_c_librarys(clib):
    dp, i64 = ctypes.POINTER(ctypes.c_double), ctypes.c_int64
    rings = [
        [(0, 0), (30, 0), (30, 30), (0, 30)],
        [(10, 10), (20, 10), (20, 20), (10, 20)],
    ]
    lons = np.array([p[0] for r in rings for p in r], float)
    lats = np.array([p[1] for r in rings for p in r], float)
    counts = np.array([4, 4], np.int64)
    args = (lons.ctypes.data_as(dp), lats.ctypes.data_as(dp))
    counts_c = counts.ctypes.data_as(ctypes.POINTER(i64))
    ring_lists = [[p[0] for p in r] for r in rings], [[p[1] for p in r] for r in rings]
    for limit, n in [(None, 8), (75.0, 128)]:
        want = c_cover(
            clib.tesmor_grid_polygon_parts_sectors,
            *args,
            counts_c,
            2,
            c_limit(limit),
            n,
        )
        np.testing.assert_array_equal(
            tesmor.polygon_sectors(*ring_lists, limit, n), want
        )
    rng = np.random.default_rng(5)
    px, py = rng.uniform(-5, 35, 1000), rng.uniform(-5, 35, 1000)
    flags = np.zeros(1000, np.uint8)
    count = clib.tesmor_grid_polygon_contains(
        *args,
        counts_c,
        2,
        px.ctypes.data_as(dp),
        py.ctypes.data_as(dp),
        1000,
        flags.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8)),
    )
    got = tesmor.polygon_contains(px, py, *ring_lists)
    assert count == got.sum()
    np.testing.assert_array_equal(got, flags == 1)
    assert tesmor.polygon_contains(15.0, 5.0, *ring_lists) is np.True_
    np.testing.assert_array_equal(
        tesmor.polygon_contains([5.0, 15.0], 15.0, *ring_lists), [True, False]
    )


def test_larger_polygons_get_their_smaller_part():
    # Stars about a centre, reaching 60 to 130 degrees from it, so that their
    # vertices fit in no hemisphere about their mean: the fan of triangles
    # (centre, vertex, next vertex) tiles the star, and the region is the
    # star where its area (the triangles' sum) is under 2 pi, else the rest.
    rng = np.random.default_rng(3)

    def unit(lon, lat):
        lo, la = np.radians(lon), np.radians(lat)
        return np.stack(
            [np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)], -1
        )

    def degrees(p):
        return np.degrees(np.arctan2(p[..., 1], p[..., 0])) % 360, np.degrees(
            np.arcsin(np.clip(p[..., 2], -1, 1))
        )

    larger = 0
    for _ in range(60):
        c = unit(rng.uniform(0, 360), np.degrees(np.arcsin(rng.uniform(-1, 1))))
        e1 = np.cross(c, [0.3, 0.5, 0.8])
        e1 /= np.linalg.norm(e1)
        e2 = np.cross(c, e1)
        az = np.sort(rng.uniform(0, 2 * np.pi, int(rng.integers(5, 12))))
        if np.max(np.diff(np.append(az, az[0] + 2 * np.pi))) > np.radians(120):
            continue
        r = np.radians(rng.uniform(60, 130, az.size))[:, None]
        v = np.cos(r) * c + np.sin(r) * (
            np.cos(az)[:, None] * e1 + np.sin(az)[:, None] * e2
        )
        w = np.roll(v, -1, 0)
        if np.min(np.einsum("ij,ij->i", v, w)) < -0.99:
            continue
        area = np.sum(
            2
            * np.arctan2(
                np.abs(
                    np.einsum("ij,ij->i", np.cross(v, w), np.broadcast_to(c, v.shape))
                ),
                1 + v @ c + np.einsum("ij,ij->i", v, w) + w @ c,
            )
        )
        p = rng.normal(size=(4000, 3))
        p /= np.linalg.norm(p, axis=1)[:, None]
        in_star = np.zeros(len(p), bool)
        for a, b in zip(v, w):
            sides = [p @ np.cross(c, a), p @ np.cross(a, b), p @ np.cross(b, c)]
            in_star |= (sides[0] > 0) & (sides[1] > 0) & (sides[2] > 0)
        want = in_star if area < 2 * np.pi else ~in_star
        larger += area > 2 * np.pi
        lons, lats = degrees(v)
        for order in (1, -1):
            got = tesmor.polygon_contains(*degrees(p), lons[::order], lats[::order])
            np.testing.assert_array_equal(got, want)
    assert larger > 5
