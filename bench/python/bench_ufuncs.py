#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Time per element of the tesmor ufuncs beside a C loop over the native
functions, and of tesmor.stereo and tesmor.getsect beside PROJ's (pyproj) and
HEALPix's (healpy) Python bindings, all on the same points.

usage: bench_ufuncs.py --loops LIBRARY [--points N] [--repeat R]

Every figure is the best of R runs over all N points (uniform on the sphere,
fixed seed), in ns per point. The ufuncs write into arrays given by out=, as
the C loops do. PROJ and HEALPix are skipped, with a note, where pyproj or
healpy is missing.
"""
import argparse
import ctypes
import time

import numpy as np

import tesmor

LON0, LAT0, FOV, CX, CY = 20.0, 35.0, 90.0, 400.0, 300.0
ORDER, LIMIT = 128, 90.0  # 65536 sectors
NSIDE = 74  # 65712 HEALPix cells


def best_ns(function, count, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter_ns()
        function()
        best = min(best, time.perf_counter_ns() - start)
    return best / count


def load_loops(path):
    lib = ctypes.CDLL(path)
    d, i, n, p = ctypes.c_double, ctypes.c_int32, ctypes.c_size_t, ctypes.c_void_p
    lib.loop_stereo.argtypes = [p, p, d, d, d, d, d, n, p, p]
    lib.loop_getraws.argtypes = [p, p, i, n, p]
    lib.loop_getsect.argtypes = [p, p, d, i, n, p]
    lib.loop_getcol.argtypes = [p, i, n, p]
    lib.loop_getrow.argtypes = [p, i, n, p]
    lib.loop_round.argtypes = [p, d, n, p]
    return lib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument(
        "--loops",
        required=True,
        help="the C loops library (libtesmor_bench_native_loops.so)",
    )
    ap.add_argument("--points", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=7)
    args = ap.parse_args()
    count, repeat = args.points, args.repeat
    loops = load_loops(args.loops)

    rng = np.random.default_rng(2026)
    lon = rng.random(count) * 360.0
    lat = np.degrees(np.arcsin(rng.random(count) * 2.0 - 1.0))
    x, y = np.empty(count), np.empty(count)
    cx_, cy_ = np.empty(count), np.empty(count)
    sect = np.empty(count, np.int32)
    sect_c = np.empty(count, np.int32)
    index = tesmor.getsect(lon, lat, 80.0, ORDER)
    value = rng.normal(0.0, 1000.0, count)
    real = np.empty(count)
    real_c = np.empty(count)
    ptr = lambda a: a.ctypes.data  # noqa: E731

    cases = [
        (
            "stereo",
            lambda: tesmor.stereo(lon, lat, LON0, LAT0, FOV, CX, CY, out=(x, y)),
            lambda: loops.loop_stereo(
                ptr(lon), ptr(lat), LON0, LAT0, FOV, CX, CY, count, ptr(cx_), ptr(cy_)
            ),
            lambda: np.array_equal(x.view(np.uint64), cx_.view(np.uint64))
            and np.array_equal(y.view(np.uint64), cy_.view(np.uint64)),
        ),
        (
            "getraws",
            lambda: tesmor.getraws(lon, lat, ORDER, out=sect),
            lambda: loops.loop_getraws(ptr(lon), ptr(lat), ORDER, count, ptr(sect_c)),
            lambda: np.array_equal(sect, sect_c),
        ),
        (
            "getsect",
            lambda: tesmor.getsect(lon, lat, LIMIT, ORDER, out=sect),
            lambda: loops.loop_getsect(
                ptr(lon), ptr(lat), LIMIT, ORDER, count, ptr(sect_c)
            ),
            lambda: np.array_equal(sect, sect_c),
        ),
        (
            "getcol",
            lambda: tesmor.getcol(index, ORDER, out=sect),
            lambda: loops.loop_getcol(ptr(index), ORDER, count, ptr(sect_c)),
            lambda: np.array_equal(sect, sect_c),
        ),
        (
            "getrow",
            lambda: tesmor.getrow(index, ORDER, out=sect),
            lambda: loops.loop_getrow(ptr(index), ORDER, count, ptr(sect_c)),
            lambda: np.array_equal(sect, sect_c),
        ),
        (
            "round",
            lambda: tesmor.round(value, 4.0, out=real),
            lambda: loops.loop_round(ptr(value), 4.0, count, ptr(real_c)),
            lambda: np.array_equal(real.view(np.uint64), real_c.view(np.uint64)),
        ),
    ]
    print(f"{count} points uniform on the sphere, best of {repeat} runs, ns per point")
    print(f"{'function':<10} {'ufunc':>8} {'C loop':>8} {'ratio':>7}  (goal <= 1.15)")
    for name, ufunc, native, same in cases:
        # Interleaved, so that a slow spell of a shared machine hits both.
        u = n = float("inf")
        for _ in range(repeat):
            u = min(u, best_ns(ufunc, count, 1))
            n = min(n, best_ns(native, count, 1))
        if not same():
            raise SystemExit(f"{name}: the ufunc and the C loop disagree")
        print(f"{name:<10} {u:8.2f} {n:8.2f} {u / n:7.3f}")

    tesmor.stereo(lon, lat, LON0, LAT0, FOV, CX, CY, out=(x, y))
    try:
        import pyproj
    except ImportError:
        print(
            "PROJ skipped: no pyproj (scripts/install-deps --all installs python3-pyproj)"
        )
    else:
        # tesmor.stereo maps a point at angular distance d from the centre to
        # R tan(d/2) from (cx, cy), R = cx / tan(fov/4); PROJ's spherical stere
        # puts it 2 r k0 tan(d/2) from the origin: r = R / 2, k0 = 1, y upward.
        big_r = CX / np.tan(np.radians(FOV) / 4.0)
        sphere = f"+R={big_r / 2.0!r} +no_defs"
        transformer = pyproj.Transformer.from_crs(
            f"+proj=longlat {sphere}",
            f"+proj=stere +lat_0={LAT0} +lon_0={LON0} +k_0=1 {sphere}",
            always_xy=True,
        )
        px, py = transformer.transform(lon, lat)
        # Compared within 170 degrees of the centre, and outside the two places
        # where tesmor.stereo departs from the plain projection by design: the
        # tie band just below frame azimuth 3 pi / 2 (mirrored to just above
        # it) and the neighbourhood of the frame zenith and nadir.
        rl, rb, rl0, rb0 = (
            np.radians(lon),
            np.radians(lat),
            np.radians(LON0),
            np.radians(LAT0),
        )
        p = np.stack([np.cos(rb) * np.cos(rl), np.cos(rb) * np.sin(rl), np.sin(rb)])
        centre = np.array(
            [np.cos(rb0) * np.cos(rl0), np.cos(rb0) * np.sin(rl0), np.sin(rb0)]
        )
        east = np.array([-np.sin(rl0), np.cos(rl0), 0.0])
        zenith = np.array(
            [-np.sin(rb0) * np.cos(rl0), -np.sin(rb0) * np.sin(rl0), np.cos(rb0)]
        )
        azimuth = np.mod(np.arctan2(east @ p, centre @ p), 2 * np.pi)
        front = ((centre @ p) > np.cos(np.radians(170.0))) & (
            np.abs(zenith @ p) < 1 - 1e-7
        )
        front &= np.abs(azimuth - 1.5 * np.pi) > 3e-5
        scale = np.maximum(big_r, np.hypot(px[front], py[front]))
        dev = (
            np.maximum(
                np.abs(px[front] - (x[front] - CX)), np.abs(py[front] - (CY - y[front]))
            )
            / scale
        )
        print(
            f"tesmor.stereo and PROJ agree to {dev.max():.1e} x max(R, distance from the centre) "
            f"on {front.sum()} points within 170 degrees of the centre (all but "
            f"{count - front.sum()}: behind, in the tie band or next to the frame poles)"
        )
        if dev.max() > 1e-9:
            raise SystemExit("tesmor.stereo and PROJ disagree")
        t = best_ns(lambda: transformer.transform(lon, lat), count, repeat)
        s = best_ns(
            lambda: tesmor.stereo(lon, lat, LON0, LAT0, FOV, CX, CY), count, repeat
        )
        print(
            f"stereo, new arrays: tesmor.stereo {s:.2f}, pyproj Transformer +proj=stere {t:.2f}, "
            f"ratio {s / t:.3f} (goal <= 1)"
        )
    try:
        import healpy
    except ImportError:
        print(
            "HEALPix skipped: no healpy (scripts/install-deps --all installs python3-healpy)"
        )
    else:
        h = best_ns(lambda: healpy.ang2pix(NSIDE, lon, lat, lonlat=True), count, repeat)
        g = best_ns(lambda: tesmor.getsect(lon, lat, LIMIT, ORDER), count, repeat)
        print(
            f"cells, new arrays: tesmor.getsect n={ORDER} ({4 * ORDER * ORDER} sectors) {g:.2f}, "
            f"healpy.ang2pix ring nside={NSIDE} ({12 * NSIDE * NSIDE} cells, lonlat=True) {h:.2f}, "
            f"ratio {g / h:.3f} (goal < 1)"
        )


if __name__ == "__main__":
    main()
