# SPDX-License-Identifier: MIT
"""The ufuncs against the module's native functions, called through ctypes,
compared bit for bit; numpy's ufunc behaviour; the script function."""
import ctypes
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tesmor

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
NAN = float("nan")
INF = float("inf")


@pytest.fixture(scope="module")
def native():
    # The extension has loaded the module already; this opens the same file.
    lib = ctypes.CDLL("libtesmor.so.1")
    d, i, pd = ctypes.c_double, ctypes.c_int32, ctypes.POINTER(ctypes.c_double)
    lib.tesmor_stereo.argtypes = [d] * 7 + [pd, pd]
    lib.tesmor_stereo.restype = None
    lib.tesmor_getraws.argtypes = [d, d, i]
    lib.tesmor_getsect.argtypes = [d, d, d, i]
    lib.tesmor_getcol.argtypes = [i, i]
    lib.tesmor_getrow.argtypes = [i, i]
    lib.tesmor_round.argtypes = [d, d]
    lib.tesmor_round.restype = d
    for name in ("getraws", "getsect", "getcol", "getrow"):
        getattr(lib, "tesmor_" + name).restype = i
    return lib


def radians(degrees):
    """The script function's conversion: product with pi, then quotient."""
    return (np.asarray(degrees, dtype=np.float64) * np.pi) / 180.0


def native_stereo(lib, *columns):
    rad = [radians(c) for c in columns[:5]] + [
        np.asarray(c, np.float64) for c in columns[5:]
    ]
    rad = np.broadcast_arrays(*rad)
    x = np.empty(rad[0].shape)
    y = np.empty(rad[0].shape)
    ox, oy = ctypes.c_double(), ctypes.c_double()
    for k, args in enumerate(zip(*(a.ravel() for a in rad))):
        lib.tesmor_stereo(*(float(a) for a in args), ctypes.byref(ox), ctypes.byref(oy))
        x.flat[k], y.flat[k] = ox.value, oy.value
    return x, y


def native_map(function, *columns, dtype):
    columns = np.broadcast_arrays(*columns)
    out = np.empty(columns[0].shape, dtype=dtype)
    for k, args in enumerate(zip(*(c.ravel().tolist() for c in columns))):
        out.flat[k] = function(*args)
    return out


def assert_same_bits(got, want):
    got, want = np.asarray(got), np.asarray(want)
    assert got.dtype == want.dtype and got.shape == want.shape
    if got.dtype == np.float64:
        got, want = got.view(np.uint64), want.view(np.uint64)
    bad = np.flatnonzero(got.ravel() != want.ravel())
    assert (
        bad.size == 0
    ), f"{bad.size} differ, first at {bad[0]}: {got.ravel()[bad[0]]} != {want.ravel()[bad[0]]}"


RNG = np.random.default_rng(15)
COUNT = 40_000


def random_stereo_table():
    lon = RNG.uniform(-400, 400, COUNT)
    lat = RNG.uniform(-90, 90, COUNT)
    lon0 = RNG.uniform(-360, 360, COUNT)
    lat0 = RNG.uniform(-90, 90, COUNT)
    fov = RNG.uniform(0, 360, COUNT)
    cx = RNG.uniform(-1000, 1000, COUNT)
    cy = RNG.uniform(-1000, 1000, COUNT)
    return lon, lat, lon0, lat0, fov, cx, cy


# lon, lat, lon0, lat0, fov, cx, cy: centres, poles, the antipode, the frame
# zenith and nadir, the tie near azimuth 3*pi/2, degenerate fields and
# non-finite values.
STEREO_EDGES = np.array(
    [
        (45, 0, 0, 0, 90, 400, 300),
        (10, 20, 0, 0, 90, 400, 300),
        (0, 0, 0, 0, 90, 400, 300),
        (180, 0, 0, 0, 90, 400, 300),
        (0, 90, 0, 0, 90, 400, 300),
        (0, -90, 0, 0, 90, 400, 300),
        (0, 45, 0, 90, 90, 400, 300),
        (90, 45, 0, 90, 90, 400, 300),
        (90, -45, 0, -90, 90, 400, 300),
        (-90.00057, 17.188733, 0, 0, 90, 400, 300),
        (-89.99943, 17.188733, 0, 0, 90, 400, 300),
        (89.99943, 17.188733, 0, 0, 90, 400, 300),
        (90.00057, 17.188733, 0, 0, 90, 400, 300),
        (180, 30, 0, 60, 90, 400, 300),
        (0, 30, 180, 60, 90, 400, 300),
        (10, 20, 0, 0, 0, 400, 300),
        (10, 20, 0, 0, 360, 400, 300),
        (10, 20, 0, 0, 90, 0, 300),
        (10, 20, 0, 0, 90, -0.0, -0.0),
        (-0.0, -0.0, -0.0, -0.0, 90, 400, 300),
        (370, 20, 10, 0, 90, 400, 300),
        (10, 20, -350, 0, 90, 400, 300),
        (NAN, 0, 0, 0, 90, 400, 300),
        (0, NAN, 0, 0, 90, 400, 300),
        (0, 0, NAN, 0, 90, 400, 300),
        (0, 0, 0, 0, NAN, 400, 300),
        (0, 0, 0, 0, 90, NAN, 300),
        (INF, 0, 0, 0, 90, 400, 300),
        (0, -INF, 0, 0, 90, 400, 300),
        (0, 0, 0, 0, INF, 400, 300),
        (0, 0, 0, 0, 90, INF, -INF),
        (1e300, 0, 0, 0, 90, 400, 300),
        (5e-324, 5e-324, 0, 0, 90, 400, 300),
    ],
    dtype=np.float64,
).T


@pytest.mark.parametrize("table", ["random", "edges"])
def test_stereo_equals_native_bit_for_bit(native, table):
    columns = random_stereo_table() if table == "random" else tuple(STEREO_EDGES)
    x, y = tesmor.stereo(*columns)
    want_x, want_y = native_stereo(native, *columns)
    assert_same_bits(x, want_x)
    assert_same_bits(y, want_y)


def sector_tables():
    lon = np.concatenate([RNG.uniform(-30, 390, COUNT), np.arange(0, 361, 7.5)])
    lat = np.concatenate(
        [
            RNG.uniform(-91, 91, COUNT),
            np.tile([90, -90, 0, -0.0, 30, -30, 19.47122063449069], 7)[:49],
        ]
    )
    n = np.concatenate(
        [
            RNG.integers(1, tesmor.MAX_ORDER + 1, COUNT // 2),
            RNG.integers(1, 9, COUNT - COUNT // 2),
            np.full(49, 2),
        ]
    ).astype(np.int32)
    limit = np.concatenate([RNG.uniform(-10, 100, COUNT), np.full(49, 75.0)])
    # lon, lat, limit, n: boundaries, caps and their limits, poles, non-finite
    # values, numbers past 32 bits and out-of-range orders.
    edges = np.array(
        [
            (0, 45, 75, 2),
            (90, 10, 75, 2),
            (-0.0, 10, 75, 2),
            (0, 0, 75, 2),
            (45, 90, 75, 2),
            (300, -90, 75, 2),
            (300, -90, 90, 2),
            (360, 45, 75, 2),
            (-10, 45, 75, 2),
            (180, 45, 75, 7),
            (360, 45, 75, 7),
            (45, 75, 75, 2),
            (45, -75, 75, 2),
            (45, 80, 75, 2),
            (45, -80, 75, 2),
            (45, 10, -5, 2),
            (45, 0, 0, 2),
            (45, 10, NAN, 2),
            (NAN, 10, 75, 2),
            (10, NAN, 75, 2),
            (INF, 10, 75, 2),
            (10, INF, 75, 2),
            (10, -INF, 75, 2),
            (1e300, 10, 75, 2),
            (-1e300, 10, 75, 2),
            (10, 10, 75, 0),
            (10, 10, 75, -3),
            (10, -80, 75, INT32_MAX),
            (10, -80, 75, INT32_MIN),
            (10, 10, 75, tesmor.MAX_ORDER),
            (359.9999, -89.9999, 75, tesmor.MAX_ORDER),
            (10, 10, 75, tesmor.MAX_ORDER + 1),
        ]
    )
    lon = np.concatenate([lon, edges[:, 0]])
    lat = np.concatenate([lat, edges[:, 1]])
    limit = np.concatenate([limit, edges[:, 2]])
    n = np.concatenate([n, edges[:, 3].astype(np.int32)])
    return lon, lat, limit, n


def test_sector_numbers_equal_native(native):
    lon, lat, limit, n = sector_tables()
    assert_same_bits(
        tesmor.getraws(lon, lat, n),
        native_map(native.tesmor_getraws, lon, lat, n, dtype=np.int32),
    )
    got = tesmor.getsect(lon, lat, limit, n)
    assert_same_bits(
        got, native_map(native.tesmor_getsect, lon, lat, limit, n, dtype=np.int32)
    )
    assert (got == INT32_MIN).any(), "the table reaches the INT32_MIN results"


def index_table():
    # Orders across the whole int32 range: outside 1 to MAX_ORDER the native
    # functions give INT32_MIN, and -1 with INT32_MIN must not overflow.
    n = np.concatenate(
        [
            RNG.integers(1, tesmor.MAX_ORDER + 1, COUNT),
            RNG.integers(INT32_MIN, INT32_MAX, COUNT, endpoint=True),
            [
                1,
                1,
                2,
                2,
                2,
                2,
                3,
                7,
                tesmor.MAX_ORDER,
                tesmor.MAX_ORDER,
                tesmor.MAX_ORDER,
                5,
                5,
                0,
                -1,
                -1,
                tesmor.MAX_ORDER + 1,
                INT32_MIN,
                INT32_MAX,
            ],
        ]
    )
    index = np.concatenate(
        [
            RNG.integers(INT32_MIN, INT32_MAX, 2 * COUNT, endpoint=True)
            // RNG.integers(1, 2**20, 2 * COUNT),
            [
                0,
                5,
                0,
                4,
                16,
                17,
                37,
                0,
                4 * tesmor.MAX_ORDER**2 + 1,
                INT32_MAX,
                INT32_MIN,
                -1,
                -10,
                5,
                INT32_MIN,
                7,
                5,
                5,
                5,
            ],
        ]
    )
    return index.astype(np.int32), n.astype(np.int32)


def test_columns_and_rows_outside_the_orders_are_int32_min():
    index = np.array([5, INT32_MIN, 7, 5, 5], dtype=np.int32)
    n = np.array([0, -1, tesmor.MAX_ORDER + 1, INT32_MIN, INT32_MAX], dtype=np.int32)
    assert (tesmor.getcol(index, n) == INT32_MIN).all()
    assert (tesmor.getrow(index, n) == INT32_MIN).all()


def test_columns_and_rows_equal_native(native):
    index, n = index_table()
    assert_same_bits(
        tesmor.getcol(index, n),
        native_map(native.tesmor_getcol, index, n, dtype=np.int32),
    )
    assert_same_bits(
        tesmor.getrow(index, n),
        native_map(native.tesmor_getrow, index, n, dtype=np.int32),
    )


def test_round_equals_native(native):
    value = np.concatenate(
        [
            RNG.normal(0, 1e3, COUNT),
            RNG.uniform(-3, 3, COUNT) * 10.0 ** RNG.integers(-300, 300, COUNT),
            [
                2.5,
                -2.5,
                -0.5,
                0.125,
                -0.125,
                567,
                NAN,
                INF,
                -INF,
                -0.0,
                5e-324,
                1.7e308,
            ],
        ]
    )
    places = np.concatenate(
        [
            RNG.integers(-5, 9, COUNT),
            RNG.uniform(-400, 400, COUNT),
            [0, 0, 0, 2, 2, -1, 0, 0, 0, 0, 330, -308],
        ]
    ).astype(np.float64)
    places[:50] = [NAN, INF, -INF, 0.5, -0.0] * 10
    assert_same_bits(
        tesmor.round(value, places),
        native_map(native.tesmor_round, value, places, dtype=np.float64),
    )


def test_documented_degenerate_results_raise_no_floating_point_errors():
    lon, lat, limit, n = sector_tables()
    with np.errstate(all="raise"):
        x, _ = tesmor.stereo(*STEREO_EDGES)
        tesmor.getsect(lon, lat, limit, n)
        tesmor.round(np.array([NAN, INF, 1e308]), np.array([1.0, 0.0, 10.0]))
    assert np.isinf(x).any() and np.isnan(x).any()


def test_int64_arguments_match_int32_and_past_32_bits_give_int32_min():
    lon, lat, limit, n = sector_tables()
    assert_same_bits(
        tesmor.getsect(lon, lat, limit, n.astype(np.int64)),
        tesmor.getsect(lon, lat, limit, n),
    )
    assert_same_bits(
        tesmor.getraws(lon, lat, n.astype(np.int64)), tesmor.getraws(lon, lat, n)
    )
    index, order = index_table()
    assert_same_bits(
        tesmor.getcol(index.astype(np.int64), order.astype(np.int64)),
        tesmor.getcol(index, order),
    )
    beyond = np.array([2**31, -(2**31) - 1, 2**40])
    for got in (
        tesmor.getraws(10.0, 10.0, beyond),
        tesmor.getsect(10.0, 10.0, 75.0, beyond),
        tesmor.getcol(beyond, 2),
        tesmor.getrow(5, beyond),
    ):
        assert_same_bits(got, np.full(3, INT32_MIN, np.int32))


def test_broadcasting_out_and_where():
    lon = np.arange(0.0, 360.0, 45.0)[:, None]
    lat = np.array([-80.0, -10.0, 10.0, 80.0])[None, :]
    grid = tesmor.getsect(lon, lat, 75.0, 2)
    assert grid.shape == (8, 4) and grid.dtype == np.int32
    assert [
        [tesmor.getsect(a, b, 75.0, 2) for b in lat[0]] for a in lon[:, 0]
    ] == grid.tolist()
    assert grid[2].tolist() == [
        17,
        10,
        6,
        0,
    ]  # lon 90: south cap, bands 2 and 1, north cap

    out = np.full((8, 4), -7, np.int32)
    mask = np.zeros((8, 4), bool)
    mask[::2] = True
    result = tesmor.getsect(lon, lat, 75.0, 2, out=out, where=mask)
    assert result is out
    assert (out[::2] == grid[::2]).all() and (out[1::2] == -7).all()

    x, y = np.zeros(3), np.zeros(3)
    rx, ry = tesmor.stereo(
        [45.0, 10.0, 0.0], [0.0, 20.0, 0.0], 0, 0, 90, 400, 300, out=(x, y)
    )
    assert rx is x and ry is y
    assert_same_bits(
        x, tesmor.stereo([45.0, 10.0, 0.0], [0.0, 20.0, 0.0], 0, 0, 90, 400, 300)[0]
    )
    assert x[:2].tolist() == [800.0, 481.8402629769688]


def test_scalars_in_scalars_out():
    sector = tesmor.getraws(100, 45, 2)
    assert type(sector) is np.int32 and sector == 2
    x, y = tesmor.stereo(45, 0, 0, 0, 90, 400, 300)
    assert type(x) is np.float64 and (x, y) == (800.0, 300.0)
    assert tesmor.getcol(17, 2) == 1 and tesmor.getrow(17, 2) == 5
    assert tesmor.round(2.5, 0) == 3.0 and type(tesmor.round(2.5, 0)) is np.float64


def test_float32_and_integer_inputs_cast_by_numpy_rules():
    lon32 = np.array([0.1, 90.0, 359.9], np.float32)
    assert_same_bits(
        tesmor.getraws(lon32, 45.0, 2),
        tesmor.getraws(lon32.astype(np.float64), 45.0, 2),
    )
    lon_int = np.array([0, 45, 90, 300], np.int64)
    x, _ = tesmor.stereo(lon_int, 10, 0, 0, 90, 400, 300)
    assert_same_bits(
        x, tesmor.stereo(lon_int.astype(np.float64), 10.0, 0, 0, 90, 400, 300)[0]
    )
    assert tesmor.getcol(np.array([16], np.int8), np.uint16(2)).tolist() == [4]
    assert tesmor.round(np.float32(0.125), 2).dtype == np.float64


@pytest.mark.parametrize(
    "call",
    [
        lambda: tesmor.getraws(100.0, 45.0, 2.5),
        lambda: tesmor.getraws(100.0, 45.0, 2.0),
        lambda: tesmor.getraws(np.ones(3), 45.0, np.full(3, 2.0)),
        lambda: tesmor.getsect(100.0, 45.0, 75.0, np.float32(2)),
        lambda: tesmor.getcol(5.0, 2),
        lambda: tesmor.getrow(5, 2.5),
        lambda: tesmor.getraws(100.0, 45.0, np.uint64(2)),
        lambda: tesmor.stereo(1j, 0, 0, 0, 90, 400, 300),
    ],
    ids=[
        "float-n",
        "whole-float-n",
        "float-n-array",
        "float32-n",
        "float-index",
        "float-n-col",
        "uint64-n",
        "complex-angle",
    ],
)
def test_refused_arguments(call):
    with pytest.raises((TypeError, ValueError)):
        call()


def test_same_kind_out_cast_refused():
    with pytest.raises(TypeError):
        tesmor.round(1.5, 0, out=np.zeros(1, np.int32))


def test_loops_release_the_gil():
    """Another thread makes real progress all through long ufunc calls: it
    ticks many times, in the calls' first and in their last quarter, which
    it cannot while a loop holds the GIL (even one that holds it for a
    part)."""
    lon = np.linspace(0, 360, 4_000_000)
    tick_times = []
    done = threading.Event()
    started = threading.Event()

    def count():
        started.set()
        while not done.is_set():
            tick_times.append(time.perf_counter())
            time.sleep(0)  # hands the GIL back at once to a thread that waits for it

    old = sys.getswitchinterval()
    # No forced hand-over: only released GILs change hands.
    sys.setswitchinterval(1000.0)
    try:
        counter = threading.Thread(target=count)
        counter.start()
        started.wait()
        start = time.perf_counter()
        # Several calls back to back, so that the window is long enough for
        # the other thread to tick often even on a machine busy with other
        # tests; a loop that held the GIL would still allow it no tick.
        for _ in range(4):
            tesmor.stereo(lon, 10.0, 0.0, 0.0, 90.0, 400.0, 300.0)
        end = time.perf_counter()
        done.set()
    finally:
        sys.setswitchinterval(old)
    counter.join()
    during = [t for t in tick_times if start <= t <= end]
    quarter = (end - start) / 4
    assert len(during) >= 1000, f"{len(during)} ticks in {end - start:.3f} s"
    assert (
        during[0] <= start + quarter
    ), "the other thread waited through the call's start"
    assert during[-1] >= end - quarter, "the other thread waited through the call's end"


def test_docstrings_give_units_and_ranges():
    assert "degrees" in tesmor.stereo.__doc__ and "pi / 180" in tesmor.stereo.__doc__
    assert (
        f"1 to {tesmor.MAX_ORDER}" in tesmor.getsect.__doc__
        and "int32" in tesmor.getsect.__doc__
    )
    assert tesmor.stereo.nin == 7 and tesmor.stereo.nout == 2


@pytest.mark.skipif(
    "TESMOR_RUN" not in os.environ and os.environ.get("CI") != "true",
    reason="the build has no command-line host",
)
def test_equals_the_script_functions():
    """The ufuncs give the script calls' results, bit for bit (the host prints
    each double in the shortest form that reads back to it)."""
    rng = np.random.default_rng(7)
    rows = np.column_stack(
        [
            rng.uniform(-360, 360, 300),
            rng.uniform(-90, 90, 300),
            rng.uniform(0, 360, 300),
            rng.uniform(-90, 90, 300),
            rng.uniform(1, 359, 300),
            rng.uniform(1, 800, 300),
            rng.uniform(-500, 500, 300),
        ]
    )
    rows = np.vstack([rows, STEREO_EDGES.T[np.isfinite(STEREO_EDGES.T).all(axis=1)]])
    lines = [f"tesmor.stereo({', '.join(repr(float(v)) for v in r)})" for r in rows]
    sect = np.column_stack(
        [rows[:, 0], rows[:, 1], rows[:, 2] % 90, rng.integers(1, 200, len(rows))]
    )
    lines += [
        f"tesmor.getsect({r[0]!r}, {r[1]!r}, {r[2]!r}, {int(r[3])})" for r in sect
    ]
    lines += [f"tesmor.getraws({r[0]!r}, {r[1]!r}, {int(r[3])})" for r in sect]
    run = subprocess.run(
        [os.environ["TESMOR_RUN"], "-"],
        input="\n".join(lines) + "\n",
        capture_output=True,
        text=True,
        check=True,
    )
    printed = [[float(v) for v in line.split()] for line in run.stdout.splitlines()]
    k = len(rows)
    x, y = tesmor.stereo(*rows.T)
    assert_same_bits(x, np.array([p[0] for p in printed[:k]]))
    assert_same_bits(y, np.array([p[1] for p in printed[:k]]))
    n = sect[:, 3].astype(np.int32)
    assert tesmor.getsect(sect[:, 0], sect[:, 1], sect[:, 2], n).tolist() == [
        p[0] for p in printed[k : 2 * k]
    ]
    assert tesmor.getraws(sect[:, 0], sect[:, 1], n).tolist() == [
        p[0] for p in printed[2 * k :]
    ]


def test_dask_arrays_stay_lazy_and_equal_numpy():
    import dask.array as da

    lon, lat, lon0, lat0, fov, cx, cy = random_stereo_table()
    dlon, dlat = da.from_array(lon, chunks=7000), da.from_array(lat, chunks=7000)
    sect = tesmor.getsect(dlon, dlat, 75.0, 8)
    assert isinstance(sect, da.Array) and sect.dtype == np.int32
    assert_same_bits(sect.compute(), tesmor.getsect(lon, lat, 75.0, 8))
    with pytest.raises(TypeError):  # Dask passes on no foreign two-output ufunc
        tesmor.stereo(dlon, dlat, 0, 0, 90, 400, 300)
    x, y = tesmor.stereo_dask(
        dlon, dlat, da.from_array(lon0, chunks=5000), lat0, fov, cx, cy
    )
    assert isinstance(x, da.Array) and x.dtype == np.float64
    want_x, want_y = tesmor.stereo(lon, lat, lon0, lat0, fov, cx, cy)
    assert_same_bits(x.compute(), want_x)
    assert_same_bits(y.compute(), want_y)


def test_max_order_is_the_largest_order_whose_south_cap_fits_int32():
    n = tesmor.MAX_ORDER
    assert 4 * n * n + 1 <= np.iinfo(np.int32).max < 4 * (n + 1) ** 2 + 1


# Runs that mix arguments varying along the array with constant ones. The
# loops take a faster path where an argument is the same for the whole run
# (getraws and getsect the array kernels for one order and one limit,
# stereo one centre for one lon0, lat0, fov and cx): an argument that varies
# must keep them off it. The runs are longer than the kernels' blocks of
# 1024 strided points and no multiple of a vector's lanes, and the varying
# argument changes halfway, only in the first or the last element, or in
# one element inside the second block.
MIXED_RUN = 2 * 1024 + 517
MIXED_PATTERNS = ["halfway", "first", "last", "one"]


def mixed_column(base, other, pattern, dtype=np.float64):
    column = np.full(MIXED_RUN, base, dtype=dtype)
    if pattern == "halfway":
        column[MIXED_RUN // 2 :] = other
    elif pattern == "first":
        column[0] = other
    elif pattern == "last":
        column[-1] = other
    else:
        column[1234] = other
    return column


def mixed_points(seed):
    """lon, lat: uniform on the sphere, so that every limit and order below
    changes many of the points' sectors."""
    rng = np.random.default_rng(seed)
    lon = rng.uniform(0, 360, MIXED_RUN)
    lat = np.degrees(np.arcsin(rng.uniform(-1, 1, MIXED_RUN)))
    return lon, lat


def laid_out(layout, columns, varying):
    """The call's arguments in one of the layouts numpy hands the loops, the
    constant ones (all but lon, lat and the varying one) as scalars, so with
    a step of 0: contiguous; every other element of longer arrays; reversed
    (negative steps); the constants as 1-d views of one element (a step of 0
    too, from arrays); 2-d, the varying argument broadcast over three rows of
    points; 2-d, one value of the varying argument per row (its first,
    middle and last). numpy buffers the 2-d calls, handing the loops runs in
    which every argument has a step."""
    if layout == "strided":
        columns = [np.repeat(c, 2)[::2] for c in columns]
    elif layout == "reversed":
        columns = [c[::-1].copy()[::-1] for c in columns]
    elif layout == "broadcast":
        columns = [
            c if k == varying else np.stack([np.roll(c, 7 * r) for r in range(3)])
            for k, c in enumerate(columns)
        ]
    elif layout == "per-row":
        rows = [0, MIXED_RUN // 2, MIXED_RUN - 1]
        columns = [
            c[rows][:, None] if k == varying else np.stack([c, c[::-1], np.roll(c, 11)])
            for k, c in enumerate(columns)
        ]
    constant = [k for k in range(len(columns)) if k not in (0, 1, varying)]
    for k in constant:
        value = columns[k].ravel()[0]
        if layout == "one-element views":
            columns[k] = np.broadcast_to(value, (MIXED_RUN,))
        else:
            columns[k] = value  # a numpy scalar: int32 stays int32
    return columns


MIXED_LAYOUTS = [
    "contiguous",
    "strided",
    "reversed",
    "one-element views",
    "broadcast",
    "per-row",
]

# function, varying argument, its value in the rest of the run, the other
# value, and the reason.
MIXED_SECTOR_CASES = [
    ("getsect", "limit", 75.0, 15.0, "a lower limit moves points into the caps"),
    ("getsect", "limit", 15.0, NAN, "a NaN limit leaves no caps"),
    ("getsect", "limit", 60.0, -5.0, "a negative limit puts every point in a cap"),
    ("getsect", "limit", 90.0, 0.0, "no caps against caps at the equator"),
    ("getsect", "n", 8, 3, "another order, one limit"),
    ("getsect", "n", 128, 0, "an order outside the grid"),
    ("getraws", "n", 8, 3, "another order"),
    ("getraws", "n", 2, tesmor.MAX_ORDER, "the largest order"),
]


@pytest.mark.parametrize("layout", MIXED_LAYOUTS)
@pytest.mark.parametrize("pattern", MIXED_PATTERNS)
@pytest.mark.parametrize(
    "name, varying, base, other",
    [c[:4] for c in MIXED_SECTOR_CASES],
    ids=[c[4] for c in MIXED_SECTOR_CASES],
)
def test_mixed_runs_of_sector_numbers_equal_native(
    native,
    name: str,
    varying: str,
    base: float,
    other: float,
    pattern: str,
    layout: str,
) -> None:
    lon, lat = mixed_points(3)
    if name == "getsect":
        limit, n = np.full(MIXED_RUN, 45.0), np.full(MIXED_RUN, 8, np.int32)
    else:
        limit, n = None, np.full(MIXED_RUN, 8, np.int32)
    if varying == "limit":
        limit = mixed_column(base, other, pattern)
    else:
        n = mixed_column(base, other, pattern, np.int32)
    columns = [lon, lat, n] if limit is None else [lon, lat, limit, n]
    k = 2 if varying == "limit" or name == "getraws" else 3
    args = laid_out(layout, columns, k)
    # The constant arguments as numpy hands them when a caller passes
    # scalars: a step of 0.
    args = [a if j in (0, 1, k) else a.ravel()[0].item() for j, a in enumerate(args)]
    got = getattr(tesmor, name)(*args)
    want = native_map(getattr(native, "tesmor_" + name), *args, dtype=np.int32)
    assert_same_bits(got, want)


# The centre argument that varies (its index among the seven), its value in
# the rest of the run, the other value, and the reason.
MIXED_STEREO_CASES = [
    (2, 20.0, 200.0, "lon0: the centre moves to the other side"),
    (3, 35.0, -60.0, "lat0: the centre moves south"),
    (4, 90.0, 30.0, "fov: another scale"),
    (5, 400.0, 123.0, "cx: another scale and x of the centre"),
    (5, 0.0, -0.0, "cx: a negative zero changes signs of zero only"),
]


@pytest.mark.parametrize("layout", MIXED_LAYOUTS)
@pytest.mark.parametrize("pattern", MIXED_PATTERNS)
@pytest.mark.parametrize(
    "varying, base, other",
    [c[:3] for c in MIXED_STEREO_CASES],
    ids=[c[3] for c in MIXED_STEREO_CASES],
)
def test_mixed_runs_of_stereo_equal_native(
    native, varying: int, base: float, other: float, pattern: str, layout: str
) -> None:
    lon, lat = mixed_points(4)
    centre = [20.0, 35.0, 90.0, 400.0, 300.0]
    columns = [lon, lat] + [np.full(MIXED_RUN, v) for v in centre]
    columns[varying] = mixed_column(base, other, pattern)
    args = laid_out(layout, columns, varying)
    x, y = tesmor.stereo(*args)
    want_x, want_y = native_stereo(native, *args)
    assert_same_bits(x, want_x)
    assert_same_bits(y, want_y)
