#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The array kernels against their references, on uniform points at order 128:
tesmor.getsect (out=) on the process's path and on AVX2, beside the C loop
over tesmor_getsect, numpy's multiply on the same arrays (the memory floor's
stand-in: it reads 16 bytes and writes 8 a point, getsect writes 4), healpy's
ang2pix at about as many cells and the plain numpy closed form; getsect where
every lane falls back (points on column boundaries); tesmor.stereo about one
centre beside the per-element loop (the same call with the centre given as
arrays, which the hoisting does not take).

usage: bench_array_kernels.py --loops LIBRARY --paths LIBRARY [--points N ...]

Each size runs its cases interleaved, R rounds (7 for up to 10^7 points, 3
beyond); each figure is the best round, in ns per point. Every result is
checked against the C loop's before it is timed.
"""
import argparse
import ctypes
import time

import numpy as np

import tesmor

ORDER, LIMIT, NSIDE = 128, 80.0, 74
LON0, LAT0, FOV, CX, CY = 20.0, 35.0, 90.0, 400.0, 300.0


def timed(function):
    start = time.perf_counter_ns()
    function()
    return time.perf_counter_ns() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--loops", required=True, help="libtesmor_bench_native_loops.so")
    ap.add_argument("--paths", required=True, help="libtesmor_bench_kernel_paths.so")
    ap.add_argument("--points", type=int, nargs="+", default=[10**6, 10**8])
    ap.add_argument("--stereo-points", type=int, default=10**6)
    args = ap.parse_args()
    p, d, i, n = ctypes.c_void_p, ctypes.c_double, ctypes.c_int32, ctypes.c_size_t
    loops = ctypes.CDLL(args.loops)
    loops.loop_getsect.argtypes = [p, p, d, i, n, p]
    paths = ctypes.CDLL(args.paths)
    paths.kernel_getsect.argtypes = [i, p, p, d, i, n, p]
    best_path = paths.kernel_best_path()
    try:
        import healpy
    except ImportError:
        healpy = None
        print("HEALPix skipped: no healpy (scripts/install-deps --all installs it)")
    print(f"tesmor.array_path(): {tesmor.array_path()}")

    for count in args.points:
        rng = np.random.default_rng(2026)
        lon = rng.random(count) * 360.0
        lat = np.degrees(np.arcsin(rng.random(count) * 2.0 - 1.0))
        out = np.empty(count, np.int32)
        ref = np.empty(count, np.int32)
        prod = np.empty(count)
        # Every lane falls back: longitudes on column boundaries k * 180 / n.
        edge_lon = (rng.integers(0, 2 * ORDER, count) * 180.0) / ORDER
        ptr = lambda a: a.ctypes.data  # noqa: E731
        cases = {
            "C loop over tesmor_getsect": lambda: loops.loop_getsect(
                ptr(lon), ptr(lat), LIMIT, ORDER, count, ptr(ref)
            ),
            "tesmor.getsect, out=": lambda: tesmor.getsect(
                lon, lat, LIMIT, ORDER, out=out
            ),
            "numpy multiply, out=": lambda: np.multiply(lon, lat, out=prod),
            "numpy closed form": lambda: (
                (ORDER + np.floor(np.sin(np.radians(lat)) * -ORDER)) * (2 * ORDER)
                + np.ceil(lon * ORDER / 180.0)
            ),
            "all lanes fall back: C loop": lambda: loops.loop_getsect(
                ptr(edge_lon), ptr(lat), LIMIT, ORDER, count, ptr(ref)
            ),
            "all lanes fall back: getsect": lambda: tesmor.getsect(
                edge_lon, lat, LIMIT, ORDER, out=out
            ),
        }
        if best_path >= 1:
            cases["AVX2 path"] = lambda: paths.kernel_getsect(
                1, ptr(lon), ptr(lat), LIMIT, ORDER, count, ptr(out)
            )
        if healpy is not None:
            cases["healpy ang2pix, nside 74"] = lambda: healpy.ang2pix(
                NSIDE, lon, lat, lonlat=True
            )
        if count <= args.stereo_points:
            x, y = np.empty(count), np.empty(count)
            same = [np.full(count, v) for v in (LON0, LAT0, FOV, CX)]
            cases["stereo, one centre"] = lambda: tesmor.stereo(
                lon, lat, LON0, LAT0, FOV, CX, CY, out=(x, y)
            )
            cases["stereo, centre as arrays"] = lambda: tesmor.stereo(
                lon, lat, *same, CY, out=(prod, x)
            )

        # Every fast result against the C loop's before timing.
        for points_lon, name in ((lon, "uniform"), (edge_lon, "boundaries")):
            loops.loop_getsect(ptr(points_lon), ptr(lat), LIMIT, ORDER, count, ptr(ref))
            tesmor.getsect(points_lon, lat, LIMIT, ORDER, out=out)
            assert np.array_equal(out, ref), name
            if best_path >= 1:
                paths.kernel_getsect(
                    1, ptr(points_lon), ptr(lat), LIMIT, ORDER, count, ptr(out)
                )
                assert np.array_equal(out, ref), name
        if count <= args.stereo_points:
            a = tesmor.stereo(lon, lat, LON0, LAT0, FOV, CX, CY)
            b = tesmor.stereo(lon, lat, *same, CY)
            assert all(
                np.array_equal(u.view(np.int64), v.view(np.int64)) for u, v in zip(a, b)
            )

        rounds = 7 if count <= 10**7 else 3
        best = {name: float("inf") for name in cases}
        for _ in range(rounds):
            for name, function in cases.items():
                best[name] = min(best[name], timed(function) / count)
        print(
            f"\n{count} uniform points, order {ORDER}, limit {LIMIT}: best of {rounds}, ns a point"
        )
        for name, ns in best.items():
            print(f"  {name:<30} {ns:8.3f}")
        loop, fast = best["C loop over tesmor_getsect"], best["tesmor.getsect, out="]
        print(f"  getsect speed-up over the C loop: {loop / fast:.1f} (goal >= 20)")
        print(
            f"  getsect / numpy multiply: {fast / best['numpy multiply, out=']:.2f} (goal <= 2)"
        )
        fb = best["all lanes fall back: getsect"] / best["all lanes fall back: C loop"]
        print(f"  all lanes fall back, getsect / C loop: {fb:.3f} (goal <= 1.15)")
        if healpy is not None:
            print(
                f"  speed-up over healpy: {best['healpy ang2pix, nside 74'] / fast:.1f}"
            )
        if "stereo, one centre" in best:
            ratio = best["stereo, one centre"] / best["stereo, centre as arrays"]
            print(f"  stereo one centre / per element: {ratio:.3f} (goal <= 0.75)")


if __name__ == "__main__":
    main()
