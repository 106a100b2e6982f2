# SPDX-License-Identifier: MIT
"""Partitioning a catalogue by sector number on Dask.

One task per chunk reads the chunk, checks it, finds each row's sector
(tesmor.getsect of the longitude taken modulo 360) and writes the chunk
sorted by sector into a pieces folder, with an index of where each sector
starts. Then one task per range of sector numbers writes that range's
sector files from the pieces, chunk after chunk, so that each file holds its
rows in input order. No rows travel between processes, and no task holds
more than a chunk: memory per worker is bounded by the chunk size whatever
the order or the input.
"""
import json
import os
import shutil
import sys
import time
from pathlib import Path

import numpy as np

import tesmor

from . import layout
from .check import check_catalogue
from .cluster import check_workers_see, dask_client
from .errors import CatalogueError
from .readers import (
    plan_inputs,
    read_chunk,
    scan_csv_chunk,
    sectors_of,
    settle_csv_columns,
)
from .staging import Staging

DEFAULT_ORDER = 8
DEFAULT_LIMIT_DEG = 80.0
DEFAULT_CHUNK_ROWS = 2_000_000


def check_grid(order, limit):
    if isinstance(order, bool) or not isinstance(order, (int, np.integer)):
        raise CatalogueError(f"the order must be a whole number, not {order!r}")
    if not 1 <= order <= tesmor.MAX_ORDER:
        raise CatalogueError(
            f"the order must be from 1 to {tesmor.MAX_ORDER}, not {order}"
        )
    if not (0.0 <= limit < 90.0):
        # At 90 the south pole would get a raw number outside the grid.
        raise CatalogueError(
            f"the cap limit must be at least 0 and below 90 degrees, not {limit!r}"
        )


def sort_by_sector(sectors):
    """The stable order of rows by sector: a radix sort where the numbers fit
    in 16 bits (orders up to 127), a merge sort beyond."""
    if len(sectors) and 0 <= sectors.min() and sectors.max() <= np.iinfo(np.uint16).max:
        return np.argsort(sectors.astype(np.uint16), kind="stable")
    return np.argsort(sectors, kind="stable")


def take_rows(rows, order):
    """rows[order]: np.take copies whole rows, several times faster than
    indexing a structured array."""
    return np.take(rows, order)


def piece_paths(pieces, index):
    return (
        Path(pieces) / f"chunk-{index:08d}.npy",
        Path(pieces) / f"chunk-{index:08d}.index.npy",
    )


def bin_chunk(index, chunk, dtype, lon, lat, limit, order, pieces):
    """Reads chunk `index` and writes it sorted by sector, with its index of
    (sector, first row); returns its row count."""
    rows = read_chunk(chunk, dtype, lon, lat)
    sectors = sectors_of(rows, lon, lat, limit, order)
    by_sector = sort_by_sector(sectors)
    rows, sectors = take_rows(rows, by_sector), sectors[by_sector]
    starts = np.flatnonzero(np.diff(sectors)) + 1
    starts = np.concatenate([[0], starts]) if len(rows) else starts
    table = np.empty(len(starts), dtype=[("sector", "<i4"), ("start", "<i8")])
    table["sector"], table["start"] = sectors[starts], starts
    rows_path, index_path = piece_paths(pieces, index)
    np.save(rows_path, rows)
    np.save(index_path, table)
    return len(rows)


def write_range(lo, hi, chunks, dtype, pieces, out):
    """Writes the sector files of the sector numbers lo <= s < hi from the
    pieces of every chunk; returns [(sector, rows, sha256)]."""
    parts = {}
    for i in range(chunks):
        rows_path, index_path = piece_paths(pieces, i)
        table = np.load(index_path)
        a, b = np.searchsorted(table["sector"], [lo, hi])
        if a == b:
            continue
        rows = np.load(rows_path, mmap_mode="r")
        ends = np.concatenate([table["start"][1:], [len(rows)]])
        for k in range(a, b):
            parts.setdefault(int(table["sector"][k]), []).append(
                (rows, table["start"][k], ends[k])
            )
    written = []
    for sector in sorted(parts):
        pieces_of = [rows[s:e] for rows, s, e in parts.pop(sector)]
        count, sha = layout.write_sector_file(
            layout.sector_path(out, sector), dtype, pieces_of
        )
        written.append((sector, count, sha))
    return written


def sector_ranges(order, count):
    """`count` ranges of consecutive sector numbers covering 0 .. 4n^2 + 1."""
    numbers = 4 * order * order + 2
    count = max(1, min(count, numbers))
    edges = [numbers * g // count for g in range(count + 1)]
    return list(zip(edges[:-1], edges[1:]))


def run_tasks(client, futures, label, progress):
    """The tasks' results in the order of `futures`, each fetched once, as it
    completes; fails at the first error. Shows a progress line on standard
    error when it is a terminal."""
    from dask.distributed import as_completed

    show = progress and sys.stderr.isatty()
    results = {}
    try:
        for future, result in as_completed(futures, with_results=True):
            results[future.key] = result
            # The worker needs to keep it no longer.
            future.release()
            if show:
                print(
                    f"\r{label}: {len(results)}/{len(futures)}",
                    end="",
                    file=sys.stderr,
                    flush=True,
                )
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        if show:
            print(file=sys.stderr)
    return [results[f.key] for f in futures]


def partition_on(client, plan, folder, order, limit, progress, check):
    """Partitions into `folder` (the staging folder) on `client`; returns the
    manifest's files and the check's report lines."""
    files_seen = [c[1] for c in plan.chunks if c[0] in ("csv", "npy")]
    check_workers_see(client, str(folder), sorted(set(files_seen)))
    if plan.dtype is None:
        scans = [
            client.submit(scan_csv_chunk, c, plan.lon, plan.lat, pure=False)
            for c in plan.chunks
        ]
        settle_csv_columns(plan, run_tasks(client, scans, "reading", progress))
    pieces = folder / "pieces"
    pieces.mkdir()
    start = time.perf_counter()
    binned = [
        client.submit(
            bin_chunk,
            i,
            c,
            plan.dtype,
            plan.lon,
            plan.lat,
            limit,
            order,
            str(pieces),
            pure=False,
        )
        for i, c in enumerate(plan.chunks)
    ]
    run_tasks(client, binned, "sorting", progress)
    workers = max(1, len(client.scheduler_info()["workers"]))
    written = [
        client.submit(
            write_range,
            lo,
            hi,
            len(plan.chunks),
            plan.dtype,
            str(pieces),
            str(folder),
            pure=False,
        )
        for lo, hi in sector_ranges(order, 2 * workers)
    ]
    files = [
        f for part in run_tasks(client, written, "writing", progress) for f in part
    ]
    shutil.rmtree(pieces)
    layout.write_text_file(folder / layout.MANIFEST, layout.manifest_text(files))
    seconds = time.perf_counter() - start
    report = []
    if check:
        faults, report = check_catalogue(
            client, folder, plan, files, limit, order, progress
        )
        if faults:
            raise CatalogueError(
                "the new catalogue failed its check:\n  " + "\n  ".join(faults[:20])
            )
    return files, report, seconds


def partition(
    inputs=(),
    out=None,
    *,
    lon="lon",
    lat="lat",
    order=DEFAULT_ORDER,
    limit=DEFAULT_LIMIT_DEG,
    bright_stars=False,
    synthetic=None,
    seed=2026,
    chunk_rows=DEFAULT_CHUNK_ROWS,
    client=None,
    workers=None,
    scheduler=None,
    dashboard=False,
    check=True,
    progress=False,
):
    """Partitions a catalogue into the folder `out`, replacing an earlier
    catalogue there only once the new one is complete and checked.

    inputs: CSV files (header row; one row a line) or .npy structured arrays;
        or bright_stars=True (the bundled Bright Star Catalogue), or
        synthetic=N rows uniform on the sphere from `seed`.
    lon, lat: the coordinate columns, degrees; rows with a non-finite
        coordinate or |lat| > 90 are refused; longitudes are taken modulo 360.
    order: grid order n, 1 to tesmor.MAX_ORDER; limit: cap limit in degrees,
        0 <= limit < 90.
    client: a dask.distributed Client; else a local cluster of `workers`
        processes on 127.0.0.1, or the running `scheduler`.
    Returns a dict: rows, files, folder, partition_seconds (reading, sorting
    and writing), seconds (all of it), report (the check's lines).
    Raises CatalogueError with the whole message on any failure.
    """
    if out is None:
        raise CatalogueError("no output folder given")
    check_grid(order, limit)
    if isinstance(inputs, (str, os.PathLike)):
        inputs = [inputs]
    plan = plan_inputs(inputs, lon, lat, chunk_rows, bright_stars, synthetic, seed)
    start = time.perf_counter()
    staging = Staging(out)
    with staging as folder:
        if client is not None:
            files, report, partition_seconds = partition_on(
                client, plan, folder, order, limit, progress, check
            )
        else:
            with dask_client(scheduler, workers, dashboard) as own:
                files, report, partition_seconds = partition_on(
                    own, plan, folder, order, limit, progress, check
                )
        rows = sum(f[1] for f in files)
        props = layout.properties_dict(
            order, limit, plan.lon, plan.lat, plan.dtype, rows, len(files), plan.inputs
        )
        layout.write_text_file(
            folder / layout.PROPERTIES, json.dumps(props, indent=2) + "\n"
        )
        staging.commit()
        seconds = time.perf_counter() - start
    return {
        "rows": rows,
        "files": len(files),
        "folder": str(Path(out).absolute()),
        "partition_seconds": partition_seconds,
        "seconds": seconds,
        "report": report,
    }
