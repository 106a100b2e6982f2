# SPDX-License-Identifier: MIT
"""The parallel baseline of the catalogue cross-match: scipy's cKDTree in K
plain processes (multiprocessing, no Dask), each matching a band of
declination zones of a against b's rows in that band grown by the radius.

The rows are the catalogues' .npy inputs, read through memory maps (the
pages the system already holds). The bands are cut at quantiles of a
sample of both sides' latitudes, so that each process holds about as many
rows of a and of b; each builds one tree of its rows of b and queries its
rows of a in chunks, nearest within the radius, then the separation rule.
Each gives the columns of the catalogue's cross-match (id, lon, lat of
both, separation_deg) back to the parent, which joins them into a
DataFrame, or with `out` writes them as .npy files there, one a chunk.
"""
import multiprocessing
import queue
from pathlib import Path

import numpy as np

from crossmatch_cases import ckdtree, nearest_in_tree

# Rows of a queried at once: what bounds a process's matches in memory.
CHUNK_ROWS = 1_000_000
# Rows of each side's latitudes the band cuts are taken from.
CUT_SAMPLE_ROWS = 1_000_000
COLUMNS = ("id", "lon", "lat")
SEPARATION = "separation_deg"


def match_dtype():
    return np.dtype(
        [(f"{n}_a", "<f8" if n != "id" else "<i8") for n in COLUMNS]
        + [(f"{n}_b", "<f8" if n != "id" else "<i8") for n in COLUMNS]
        + [(SEPARATION, "<f8")]
    )


def band_cuts(a_lat, b_lat, bands):
    """bands + 1 latitudes from -90 to 90 between which lie about equal
    rows of a and b together."""
    sample = np.concatenate(
        [
            np.asarray(lat[:: max(1, len(lat) // CUT_SAMPLE_ROWS)])
            for lat in (a_lat, b_lat)
        ]
    )
    cuts = np.quantile(sample, np.linspace(0.0, 1.0, bands + 1))
    cuts[0], cuts[-1] = -90.0, 90.0
    return cuts


def match_band(a_npy, b_npy, lat_lo, lat_hi, radius_deg, out, band, results):
    """One process's band: rows of a with lat_lo <= lat < lat_hi (up to 90
    included in the last band) against b's rows within the radius of it."""
    a = np.load(a_npy, mmap_mode="r")
    b = np.load(b_npy, mmap_mode="r")
    a_lat = a["lat"]
    inside = (a_lat >= lat_lo) & ((a_lat < lat_hi) | (lat_hi >= 90.0))
    rows_a = np.flatnonzero(inside)
    grow = radius_deg * (1 + 1e-9) + 1e-9
    b_lat = b["lat"]
    near = b[(b_lat >= lat_lo - grow) & (b_lat <= lat_hi + grow)]
    b_lon, b_lat = near["lon"], near["lat"]
    tree = ckdtree(b_lon, b_lat)
    parts, written = [], 0
    for start in range(0, len(rows_a), CHUNK_ROWS):
        chunk = a[rows_a[start : start + CHUNK_ROWS]]
        a_lon, a_lat = chunk["lon"], chunk["lat"]
        ai, bi, sep = nearest_in_tree(tree, b_lon, b_lat, a_lon, a_lat, radius_deg)
        if out is None:
            part = {f"{n}_a": chunk[n][ai] for n in COLUMNS}
            part.update({f"{n}_b": near[n][bi] for n in COLUMNS})
            part[SEPARATION] = sep
            parts.append(part)
        else:
            matches = np.empty(len(ai), dtype=match_dtype())
            for n in COLUMNS:
                matches[f"{n}_a"] = chunk[n][ai]
                matches[f"{n}_b"] = near[n][bi]
            matches[SEPARATION] = sep
            np.save(Path(out) / f"band-{band:03d}-{start:012d}.npy", matches)
            written += len(matches)
    if out is not None:
        results.put((band, written))
        return
    names = match_dtype().names
    results.put(
        (
            band,
            {
                n: (
                    np.concatenate([p[n] for p in parts])
                    if parts
                    else np.empty(0, dtype=match_dtype()[n])
                )
                for n in names
            },
        )
    )


def gather(procs, results):
    """Each process's result, in band order; stops the run if one failed."""
    got = []
    while len(got) < len(procs):
        try:
            got.append(results.get(timeout=1.0))
        except queue.Empty:
            failed = [p.exitcode for p in procs if p.exitcode not in (None, 0)]
            if failed:
                for p in procs:
                    p.kill()
                raise SystemExit(f"a zone baseline process failed ({failed})")
    for p in procs:
        p.join()
    return [r for _, r in sorted(got, key=lambda g: g[0])]


def zone_match(a_npy, b_npy, radius_deg, processes, out=None):
    """The matches as a DataFrame, or with `out` (a folder) the number of
    matches written there."""
    import pandas as pd

    ctx = multiprocessing.get_context("fork")
    results = ctx.Queue()
    cuts = band_cuts(
        np.load(a_npy, mmap_mode="r")["lat"],
        np.load(b_npy, mmap_mode="r")["lat"],
        processes,
    )
    procs = [
        ctx.Process(
            target=match_band,
            args=(a_npy, b_npy, cuts[p], cuts[p + 1], radius_deg, out, p, results),
        )
        for p in range(processes)
    ]
    for p in procs:
        p.start()
    got = gather(procs, results)
    if out is not None:
        return sum(got)
    return pd.DataFrame(
        {n: np.concatenate([g[n] for g in got]) for n in match_dtype().names},
        copy=False,
    )


def written_files(out):
    return sorted(Path(out).glob("band-*.npy"))
