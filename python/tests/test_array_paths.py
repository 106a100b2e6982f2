# SPDX-License-Identifier: MIT
"""getraws and getsect on each vector path (forced with TESMOR_ARRAY_PATH in a
child interpreter), and stereo about one centre, against the module's native
functions bit for bit."""
import ctypes
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import tesmor

INT32_MIN = -(2**31)
NAN, INF = float("nan"), float("inf")
PATHS = ["scalar", "avx2", "avx512"]
# 19: boundaries whose column quotient rounds just below the whole number.
ORDERS = [1, 2, 7, 19, 128, tesmor.MAX_ORDER]
# Orders outside the grid take the module on every path.
OUTSIDE = [0, -3, 23171, 2**31 - 1]
LIMIT = 75.0


@pytest.fixture(scope="module")
def native():
    lib = ctypes.CDLL("libtesmor.so.1")
    d, i, pd = ctypes.c_double, ctypes.c_int32, ctypes.POINTER(ctypes.c_double)
    lib.tesmor_getraws.argtypes = [d, d, i]
    lib.tesmor_getsect.argtypes = [d, d, d, i]
    lib.tesmor_getraws.restype = lib.tesmor_getsect.restype = i
    lib.tesmor_stereo.argtypes = [d] * 7 + [pd, pd]
    lib.tesmor_stereo.restype = None
    return lib


def neighbours(values, ulps):
    """Each value and its `ulps` neighbours on both sides."""
    out = [np.asarray(values, np.float64)]
    up = down = out[0]
    for _ in range(ulps):
        up, down = np.nextafter(up, INF), np.nextafter(down, -INF)
        out += [up, down]
    return np.concatenate(out)


def points():
    """lon, lat: column boundaries of every order (k * 180 / n both ways,
    +-8 ulps), band boundaries (sine j / n, +-16 ulps), poles, equator,
    signed zeros, subnormals, non-finite, huge and beyond +-90, cap limits
    and their neighbours, uniform points and random bit patterns."""
    rng = np.random.default_rng(2026)
    lons, lats = [], []
    for n in ORDERS[:5]:
        k = np.arange(0, 2 * n + 1, dtype=np.float64)
        lon = neighbours(np.concatenate([(k * 180.0) / n, k * (180.0 / n)]), 8)
        lons.append(lon)
        lats.append(np.full(lon.size, 33.3))
        j = np.arange(-n, n + 1, dtype=np.float64)
        lat = neighbours(np.degrees(np.arcsin(j / n)), 16)
        lats.append(lat)
        lons.append(np.full(lat.size, 123.4))
    special = np.array(
        [0.0, -0.0, 5e-324, -5e-324, 2.2e-308, NAN, INF, -INF, 90.0, -90.0]
        + [90.000001, -95.0, 180.0, 360.0, -1e-9, 1e12, -1e15, 1e300, 4.5e15]
    )
    lo, la = np.meshgrid(special, special)
    lons += [lo.ravel(), np.full(special.size, 10.0), special]
    lats += [la.ravel(), special, np.full(special.size, -20.0)]
    caps = neighbours([LIMIT, -LIMIT], 3)
    lons.append(np.full(caps.size, 200.0))
    lats.append(caps)
    lons.append(rng.random(20000) * 360.0)
    lats.append(np.degrees(np.arcsin(rng.random(20000) * 2.0 - 1.0)))
    bits = rng.integers(0, 2**63, (2, 5000), dtype=np.int64)
    bits[:, ::2] |= -(2**63)
    lons.append(bits[0].view(np.float64))
    lats.append(bits[1].view(np.float64))
    return np.concatenate(lons), np.concatenate(lats)


CHILD = r"""
import json, sys
import numpy as np
import tesmor
data = np.load(sys.argv[1])
lon, lat = data["lon"], data["lat"]
out = {}
for n in json.loads(sys.argv[2]):
    out[f"raws{n}"] = tesmor.getraws(lon, lat, n)
    out[f"sect{n}"] = tesmor.getsect(lon, lat, %r, n)
    # Strided and reversed runs, and an int64 order.
    out[f"strided{n}"] = tesmor.getsect(lon[::3], lat[::-1][::3], %r, np.int64(n))
out["int64_past_32_bits"] = tesmor.getraws(lon, lat, np.int64(2**32 + 7))
np.savez(sys.argv[3], **out)
print(tesmor.array_path())
""" % (
    LIMIT,
    LIMIT,
)


def run_child(path, tmp_path, lon, lat, orders):
    np.savez(tmp_path / "points.npz", lon=lon, lat=lat)
    env = dict(os.environ, TESMOR_ARRAY_PATH=path)
    result = subprocess.run(
        [sys.executable, "-c", CHILD, str(tmp_path / "points.npz"), json.dumps(orders)]
        + [str(tmp_path / "out.npz")],
        env=env,
        capture_output=True,
        text=True,
        check=True,
    )
    return result.stdout.strip(), np.load(tmp_path / "out.npz")


def native_map(function, lon, lat, *args):
    return np.array([function(a, b, *args) for a, b in zip(lon, lat)], np.int32)


@pytest.mark.parametrize("path", PATHS)
def test_each_path_equals_the_module(native, tmp_path, path):
    lon, lat = points()
    ran, got = run_child(path, tmp_path, lon, lat, ORDERS + OUTSIDE)
    if ran != path:
        pytest.skip(f"{path} path not tested: this CPU lacks it (best below: {ran})")
    print(f"path tested: {ran}")
    for n in ORDERS + OUTSIDE:
        want_raws = native_map(native.tesmor_getraws, lon, lat, n)
        want_sect = native_map(native.tesmor_getsect, lon, lat, LIMIT, n)
        np.testing.assert_array_equal(
            got[f"raws{n}"], want_raws, err_msg=f"getraws n={n}"
        )
        np.testing.assert_array_equal(
            got[f"sect{n}"], want_sect, err_msg=f"getsect n={n}"
        )
        want_strided = native_map(
            native.tesmor_getsect, lon[::3], lat[::-1][::3], LIMIT, n
        )
        np.testing.assert_array_equal(
            got[f"strided{n}"], want_strided, err_msg=f"n={n}"
        )
    assert (got["int64_past_32_bits"] == INT32_MIN).all()


def array_path_under(env):
    """The path tesmor.array_path() names in a new interpreter with `env`."""
    code = "import tesmor; print(tesmor.array_path())"
    return subprocess.run(
        [sys.executable, "-c", code],
        env=env,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()


@pytest.mark.parametrize(
    "value, expected",
    [
        ("scalar", "scalar"),  # always available
        ("AVX2", "scalar"),  # names are lower case: an unknown value
        ("fastest", "scalar"),  # no such path: the module's own loop
    ],
)
def test_path_names(tmp_path, value, expected):
    env = dict(os.environ, TESMOR_ARRAY_PATH=value)
    assert array_path_under(env) == expected


def test_unset_path_is_the_best_and_asking_for_more_gives_it(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "TESMOR_ARRAY_PATH"}
    best = array_path_under(env)
    assert best in PATHS
    env["TESMOR_ARRAY_PATH"] = "avx512"
    asked = array_path_under(env)
    assert asked == best, "avx512 gives the best path the CPU has, not above it"


def radians(degrees):
    return (np.asarray(degrees, np.float64) * np.pi) / 180.0


# Centres of view, fields and cx: plain, at the poles, on the antimeridian,
# with fov 0 and 360, cx 0 and negative zero, beyond one turn, non-finite.
CENTRES = [
    (20.0, 35.0, 90.0, 400.0),
    (0.0, 90.0, 90.0, 400.0),
    (0.0, -90.0, 60.0, 400.0),
    (180.0, 60.0, 120.0, 300.0),
    (-350.0, 0.0, 90.0, 400.0),
    (10.0, 20.0, 0.0, 400.0),
    (10.0, 20.0, 360.0, 400.0),
    (10.0, 20.0, 90.0, 0.0),
    (10.0, 20.0, 90.0, -0.0),
    (-0.0, -0.0, 90.0, 400.0),
    (NAN, 0.0, 90.0, 400.0),
    (0.0, 0.0, INF, 400.0),
]


def test_stereo_about_one_centre_equals_the_module(native):
    rng = np.random.default_rng(5)
    lon = np.concatenate(
        [rng.uniform(-400, 400, 3000), [0, 180, -0.0, 90, NAN, INF, 1e300, 5e-324]]
    )
    lat = np.concatenate(
        [np.degrees(np.arcsin(rng.uniform(-1, 1, 3000))), [90, -90, 0, 45, 0, 0, 0, 0]]
    )
    cy = rng.uniform(-500, 500, lon.size)
    x, y = ctypes.c_double(), ctypes.c_double()
    for lon0, lat0, fov, cx in CENTRES:
        # One centre for the whole run, cy varying per point.
        got_x, got_y = tesmor.stereo(lon, lat, lon0, lat0, fov, cx, cy)
        want_x, want_y = np.empty(lon.size), np.empty(lon.size)
        centre = [float(radians(v)) for v in (lon0, lat0, fov)]
        for k, (a, b) in enumerate(zip(radians(lon), radians(lat))):
            native.tesmor_stereo(
                a, b, *centre, cx, cy[k], ctypes.byref(x), ctypes.byref(y)
            )
            want_x[k], want_y[k] = x.value, y.value
        centre_text = f"centre {lon0}, {lat0}, fov {fov}, cx {cx}"
        for got, want in ((got_x, want_x), (got_y, want_y)):
            np.testing.assert_array_equal(
                got.view(np.int64), want.view(np.int64), err_msg=centre_text
            )


@pytest.mark.parametrize("path", PATHS)
def test_mixed_runs_on_each_path(path: str) -> None:
    """test_ufuncs.py's runs that mix varying and constant arguments, in a
    child interpreter on each path: a loop that wrongly takes the kernels
    for a varying limit or order gives wrong numbers on every path."""
    env = dict(os.environ, TESMOR_ARRAY_PATH=path)
    ran = array_path_under(env)
    if ran != path:
        pytest.skip(f"{path} path not tested: this CPU lacks it (best below: {ran})")
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_ufuncs.py")
    child = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider"]
        + ["-k", "mixed_runs_of_sector_numbers", tests],
        env=env,
        capture_output=True,
        text=True,
    )
    # 5: no test selected, which must fail too.
    assert child.returncode == 0, child.stdout[-4000:] + child.stderr[-2000:]
    assert " passed" in child.stdout
