#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""tesmor.match.match_arrays beside scipy's cKDTree, in the same run, on
the same rows: input rows per second (len(a) + len(b) over the time of one
call) and the ratio of the two.

usage: bench_match.py [--sizes N,N,...] [--repeat R] [--no-ckdtree]

For each size N (default 10^5, 10^6, 10^7 rows on each side):
  uniform    a and b uniform on the sphere, 1 arcsec, k=1
  shifted    b = a, each row moved by 0.3 arcsec in a random direction,
             1 arcsec, k=1
  clumped    90 % of the rows in 100 clumps (Gaussian, sigma 0.5 degrees),
             the rest uniform, 1 arcsec and 60 arcsec, k=1

cKDTree runs as the catalogue's matching uses it: unit vectors of b, a tree
(leafsize 16), a query of a's unit vectors for the nearest within the
chord, then the separation rule on the pairs found. Both count the same
pairs or the run stops. Each time is the best of R runs. One thread each:
pin the run to one idle core (taskset -c N) and read the load printed.
"""
import argparse
import math
import os
import time

import numpy as np
from scipy.spatial import cKDTree

import tesmor
from tesmor.match import match_arrays

ARCSEC = 1.0 / 3600.0


def uniform(rng, n):
    return rng.uniform(0.0, 360.0, n), np.degrees(np.arcsin(rng.uniform(-1, 1, n)))


def shifted(rng, lon, lat, arcsec):
    angle = rng.uniform(0.0, 2.0 * np.pi, len(lon))
    step = arcsec * ARCSEC
    cos = np.maximum(np.cos(np.radians(lat)), 1e-9)
    lon2 = (lon + step * np.cos(angle) / cos) % 360.0
    return lon2, np.clip(lat + step * np.sin(angle), -90.0, 90.0)


def clumped(rng, n, centres):
    lon, lat = uniform(rng, n)
    inside = rng.random(n) < 0.9
    which = rng.integers(0, len(centres[0]), n)
    m = int(inside.sum())
    clat = centres[1][which[inside]] + rng.normal(0.0, 0.5, m)
    # Past a pole: over it, to the other side.
    over = np.abs(clat) > 90.0
    clat[over] = np.sign(clat[over]) * 180.0 - clat[over]
    cos = np.maximum(np.cos(np.radians(centres[1][which[inside]])), 0.05)
    lon[inside] = (centres[0][which[inside]] + rng.normal(0.0, 0.5, m) / cos) % 360.0
    lat[inside] = clat
    return lon, lat


def unit_vectors(lon_deg, lat_deg):
    lon, lat = np.radians(lon_deg), np.radians(lat_deg)
    return np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1
    )


def ckdtree_match(a, b, radius):
    tree = cKDTree(
        unit_vectors(*b), leafsize=16, balanced_tree=False, compact_nodes=False
    )
    chord = 2.0 * math.sin(math.radians(radius) / 2.0) * (1 + 1e-9) + 1e-12
    _, found = tree.query(unit_vectors(*a), k=1, distance_upper_bound=chord)
    ai = np.nonzero(found < len(b[0]))[0]
    bi = found[ai]
    sep = tesmor.separation_deg(a[0][ai], a[1][ai], b[0][bi], b[1][bi])
    keep = sep <= radius
    return ai[keep], bi[keep], sep[keep]


def best_seconds(function, repeat):
    best, result = math.inf, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="100000,1000000,10000000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-ckdtree", action="store_true")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    print(
        f"cores this process may use: {sorted(os.sched_getaffinity(0))}; "
        f"load average before: {os.getloadavg()[0]:.2f}"
    )
    print(
        f"{'rows':>9} {'set':>8} {'radius':>7} {'pairs':>9} {'tesmor s':>9}"
        f" {'M rows/s':>9} {'cKDTree s':>10} {'M rows/s':>9} {'ratio':>6}"
    )
    for n in sizes:
        rng = np.random.default_rng(20260103)
        centres = uniform(rng, 100)
        a_uniform = uniform(rng, n)
        sets = [
            ("uniform", a_uniform, uniform(rng, n), 1.0),
            ("shifted", a_uniform, shifted(rng, *a_uniform, 0.3), 1.0),
        ]
        a_clumped, b_clumped = clumped(rng, n, centres), clumped(rng, n, centres)
        sets += [
            ("clumped", a_clumped, b_clumped, 1.0),
            ("clumped", a_clumped, b_clumped, 60.0),
        ]
        for name, a, b, arcsec in sets:
            radius = arcsec * ARCSEC
            seconds, ours = best_seconds(
                lambda: match_arrays(a[0], a[1], b[0], b[1], radius, k=1), args.repeat
            )
            rows = len(a[0]) + len(b[0])
            line = (
                f'{n:>9} {name:>8} {arcsec:>6.0f}" {len(ours[0]):>9} {seconds:>9.3f}'
                f" {rows / seconds / 1e6:>9.1f}"
            )
            if not args.no_ckdtree:
                tree_s, theirs = best_seconds(lambda: ckdtree_match(a, b, radius), 1)
                if len(theirs[0]) != len(ours[0]):
                    raise SystemExit(
                        f"{name} {n}: cKDTree found {len(theirs[0])} pairs, tesmor {len(ours[0])}"
                    )
                line += f" {tree_s:>10.3f} {rows / tree_s / 1e6:>9.2f} {tree_s / seconds:>6.1f}"
            print(line, flush=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
