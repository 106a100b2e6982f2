# SPDX-License-Identifier: MIT
"""tesmor's grid queries: the same results as the C library, ValueError
naming the argument outside the domain, and covers that hold the module's
own sector of every point. Run with Debian's /usr/bin/python3."""
import ctypes
import math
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
    for name in ("cone", "box", "polygon"):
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
