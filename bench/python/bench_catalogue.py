#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Catalogue queries and cross-matches, timed.

cone:  a synthetic catalogue of --points rows (order --order) partitioned,
       then cone searches of 0.1, 1 and 10 degrees (best of 5, centres
       from a fixed seed) beside a numpy scan of every sector file.
match: two catalogues of --match-rows rows, b being a's rows moved by
       0.3 arcseconds (sigma), partitioned at --match-order; cross-matched
       at 1 arcsecond on 1 and K workers (each beside K independent
       processes doing the same per-sector work with no Dask), beside
       scipy's cKDTree and astropy's match_coordinates_sky in one process
       on the same rows, and once more on K workers with out= (the
       workers write the match files). Every result is checked against
       cKDTree's. With --out-only, only the out= runs on each K, not
       checked against cKDTree (for catalogues too large for it in one
       process). Peak memory per worker is the worker's own VmHWM: a
       spawned process's getrusage ru_maxrss starts at its parent's peak,
       here the benchmark's own gigabytes of rows and trees.

usage: bench_catalogue.py [--points N] [--match-rows M] [--workers 1,8] [--tmp DIR] [--skip-astropy] [--out-only]
"""
import argparse
import multiprocessing
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import tesmor.catalogue as tc
from tesmor.catalogue import cluster, matching
from tesmor.catalogue.geometry import angular_distance_deg, unit_vectors

ARCSEC = 1.0 / 3600.0


def best(f, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def cone_figures(args, work):
    folder = work / "cone"
    tc.partition(
        out=folder,
        synthetic=args.points,
        order=args.order,
        workers=8,
        chunk_rows=3_125_000,
        check=False,
    )
    cat = tc.open(folder)
    rng = np.random.default_rng(5)
    print(
        f"cone searches on {len(cat)} rows, order {cat.order}, {len(cat.sectors)} files"
    )
    print(
        f"{'radius':>7} {'rows':>9} {'files':>6} {'cone s':>9} {'scan s':>9} {'ratio':>7}"
    )
    for radius in (0.1, 1.0, 10.0):
        lon, lat = rng.random() * 360, np.degrees(np.arcsin(rng.random() * 2 - 1))
        found = cat.cone(lon, lat, radius)

        def scan():
            hits = 0
            for s in cat.sectors.tolist():
                t = np.load(cat.path(s))
                hits += int(
                    np.sum(angular_distance_deg(lon, lat, t["lon"], t["lat"]) <= radius)
                )
            return hits

        assert scan() == len(found)
        cone_s, scan_s = best(lambda: cat.cone(lon, lat, radius)), best(scan, 1)
        import tesmor

        files = len(
            np.intersect1d(
                tesmor.cone_sectors(lon, lat, radius, cat.limit, cat.order), cat.sectors
            )
        )
        print(
            f"{radius:>7g} {len(found):>9} {files:>6} {cone_s:>9.4f} {scan_s:>9.2f} {scan_s / cone_s:>7.0f}"
        )
    shutil.rmtree(folder)


def peak_mib():
    """This process's own peak resident memory, MiB (VmHWM)."""
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def baseline_worker(calls, results):
    start = time.perf_counter()
    matching.match_group(*calls)
    results.put(time.perf_counter() - start)


def baseline(calls, processes):
    """The per-sector work in `processes` independent processes."""
    ctx = multiprocessing.get_context("fork")
    results = ctx.Queue()
    a, b, jobs, radius = calls
    cuts = [len(jobs) * g // processes for g in range(processes + 1)]
    procs = [
        ctx.Process(
            target=baseline_worker, args=((a, b, jobs[lo:hi], radius, 1), results)
        )
        for lo, hi in zip(cuts[:-1], cuts[1:])
    ]
    for p in procs:
        p.start()
    out = [results.get() for _ in procs]
    for p in procs:
        p.join()
    return max(out)


def out_run(cat_a, cat_b, radius, client, k, work, rows, kd_s):
    """The cross-match written by the workers (out=); returns its rows."""
    start = time.perf_counter()
    summary = tc.crossmatch(cat_a, cat_b, radius, out=work / "m", client=client)
    out_s = time.perf_counter() - start
    against = f"{kd_s / out_s:.2f}x cKDTree; " if kd_s else ""
    print(
        f"tesmor.catalogue, {k} workers, out=: {out_s:8.2f} s  "
        f"{2 * rows / out_s:12.0f} input rows/s, {2 * rows / out_s / k:10.0f} per core; "
        f"{against}peak worker memory {max(client.run(peak_mib).values()):.0f} MiB; "
        f"{summary['rows']} matches"
    )
    shutil.rmtree(work / "m")
    return summary["rows"]


def match_figures(args, work):
    rows = args.match_rows
    rng = np.random.default_rng(11)
    a = np.empty(rows, dtype=[("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")])
    a["id"] = np.arange(rows)
    a["lon"] = rng.random(rows) * 360
    a["lat"] = np.degrees(np.arcsin(rng.random(rows) * 2 - 1))
    b = a.copy()
    step = rng.normal(0, 0.3 * ARCSEC, (rows, 2))
    b["lat"] = np.clip(a["lat"] + step[:, 1], -90, 90)
    b["lon"] = (
        a["lon"] + step[:, 0] / np.maximum(np.cos(np.radians(a["lat"])), 1e-3)
    ) % 360
    np.save(work / "a.npy", a)
    np.save(work / "b.npy", b)
    with cluster.dask_client(workers=8) as client:
        for name in ("a", "b"):
            tc.partition(
                [work / f"{name}.npy"],
                work / name,
                order=args.match_order,
                client=client,
                check=False,
            )
    cat_a, cat_b = tc.open(work / "a"), tc.open(work / "b")
    radius = 1.0 * ARCSEC
    print(
        f"cross-match of {rows} rows against {rows} at 1 arcsec, order {args.match_order} ({len(cat_a.sectors)} sectors)"
    )

    if args.out_only:
        del a, b, step
        for k in (int(w) for w in args.workers.split(",")):
            with cluster.dask_client(workers=k) as client:
                client.run(lambda: None)
                out_run(cat_a, cat_b, radius, client, k, work, rows, None)
        return

    from scipy.spatial import cKDTree

    start = time.perf_counter()
    tree = cKDTree(unit_vectors(b["lon"], b["lat"]))
    dist, idx = tree.query(
        unit_vectors(a["lon"], a["lat"]),
        k=1,
        distance_upper_bound=2 * np.sin(np.radians(radius) / 2),
    )
    kd_s = time.perf_counter() - start
    found = idx < rows
    want = set(zip(a["id"][found].tolist(), b["id"][idx[found]].tolist()))
    print(
        f"{'scipy cKDTree, one process':<40} {kd_s:8.2f} s  {2 * rows / kd_s:12.0f} input rows/s"
    )
    if not args.skip_astropy:
        from astropy import units as u
        from astropy.coordinates import SkyCoord, match_coordinates_sky

        start = time.perf_counter()
        ca, cb = SkyCoord(a["lon"] * u.deg, a["lat"] * u.deg), SkyCoord(
            b["lon"] * u.deg, b["lat"] * u.deg
        )
        i, sep, _ = match_coordinates_sky(ca, cb)
        astro_s = time.perf_counter() - start
        print(
            f"{'astropy match_coordinates_sky':<40} {astro_s:8.2f} s  {2 * rows / astro_s:12.0f} input rows/s"
        )
    import tesmor

    jobs = [
        (
            s,
            tesmor.sector_bounds(s, cat_a.limit, cat_a.order),
            set(matching.grown_cover(s, radius, cat_a, cat_b).tolist()),
        )
        for s in cat_a.sectors.tolist()
    ]
    calls = (matching.Side(cat_a), matching.Side(cat_b), jobs, radius)
    for k in (int(w) for w in args.workers.split(",")):
        base_s = baseline(calls, k)
        with cluster.dask_client(workers=k) as client:
            client.run(lambda: None)
            start = time.perf_counter()
            got = tc.crossmatch(cat_a, cat_b, radius, client=client)
            dask_s = time.perf_counter() - start
            peak = max(client.run(peak_mib).values())
            if k == max(int(w) for w in args.workers.split(",")):
                assert out_run(
                    cat_a, cat_b, radius, client, k, work, rows, kd_s
                ) == len(want)
        assert (
            set(zip(got["id_a"].tolist(), got["id_b"].tolist())) == want
        ), "the matches equal cKDTree's"
        per_core = 2 * rows / dask_s / k
        print(
            f"tesmor.catalogue, {k} workers: {dask_s:8.2f} s  {2 * rows / dask_s:12.0f} input rows/s, "
            f"{per_core:10.0f} per core; baseline {base_s:.2f} s (Dask/baseline {dask_s / base_s:.2f}); "
            f"{kd_s / dask_s:.2f}x cKDTree; peak worker memory {peak:.0f} MiB; {len(got)} matches"
        )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=100_000_000)
    ap.add_argument("--order", type=int, default=8)
    ap.add_argument("--match-rows", type=int, default=10_000_000)
    ap.add_argument("--match-order", type=int, default=16)
    ap.add_argument("--workers", default="1,8")
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    ap.add_argument("--skip-astropy", action="store_true")
    ap.add_argument("--only", choices=["cone", "match"])
    ap.add_argument("--out-only", action="store_true")
    args = ap.parse_args()
    work = Path(tempfile.mkdtemp(prefix="tesmor-bench-", dir=args.tmp))
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    try:
        if args.only != "match":
            cone_figures(args, work)
        if args.only != "cone":
            match_figures(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
