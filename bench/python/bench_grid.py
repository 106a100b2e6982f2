#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Time per call and per returned cell of tesmor.cone_sectors beside
healpy.query_disc(..., inclusive=True) at about as many cells: order 128
(65536 sectors, no caps) against nside 74 (65712 cells), for radii of 0.1,
1 and 10 degrees.

usage: bench_grid.py [--centres N] [--repeat R]

Each figure is the best of R runs over the same N cone centres (uniform on
the sphere, fixed seed), in microseconds per call; the cells column is the
mean number returned. healpy is skipped, with a note, where it is missing.
"""
import argparse
import time

import numpy as np

import tesmor

ORDER = 128
NSIDE = 74


def best_per_call_us(function, centres, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter_ns()
        total = 0
        for lon, lat in centres:
            total += len(function(lon, lat))
        best = min(best, time.perf_counter_ns() - start)
    return best / 1000.0 / len(centres), total / len(centres)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--centres", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(20261224)
    lons = rng.uniform(0.0, 360.0, args.centres)
    lats = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, args.centres)))
    centres = list(zip(lons.tolist(), lats.tolist()))
    try:
        import healpy
    except ImportError:
        healpy = None
        print("healpy is not installed (python3-healpy): its column is left out")
    else:
        # The centres as healpy's unit vectors, made once beforehand.
        vecs = [healpy.ang2vec(lon, lat, lonlat=True) for lon, lat in centres]

    print(
        f"{'radius':>8} {'tesmor us':>10} {'cells':>8} {'us/cell':>8}"
        f" {'healpy us':>10} {'cells':>8} {'us/cell':>8} {'ratio':>6}"
    )
    for radius in (0.1, 1.0, 10.0):
        t_us, t_cells = best_per_call_us(
            lambda lon, lat: tesmor.cone_sectors(lon, lat, radius, None, ORDER),
            centres,
            args.repeat,
        )
        line = f"{radius:>8} {t_us:>10.2f} {t_cells:>8.1f} {t_us / t_cells:>8.3f}"
        if healpy is not None:
            r_rad = np.radians(radius)
            h_us, h_cells = best_per_call_us(
                lambda x, _: healpy.query_disc(NSIDE, x, r_rad, inclusive=True),
                [(v, None) for v in vecs],
                args.repeat,
            )
            line += f" {h_us:>10.2f} {h_cells:>8.1f} {h_us / h_cells:>8.3f} {t_us / h_us:>6.2f}"
        print(line)


if __name__ == "__main__":
    main()
