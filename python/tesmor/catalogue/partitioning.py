# SPDX-License-Identifier: MIT
"""Partitioning a catalogue by sector number on Dask.

The inputs are planned here first (readers.plan_inputs: files, headers and
chunks, refused at once where they are wrong). Then, on the cluster: for a
CSV input one task per chunk scans it for its columns' types
(csv_reader); one task per chunk reads the chunk, checks it, finds each
row's sector (tesmor.getsect of the longitude taken modulo 360) and writes
the chunk sorted by sector into a pieces folder, with an index of where
each sector starts; then one task per range of sector numbers writes that
range's sector files from the pieces, chunk after chunk, so that each file
holds its rows in input order. No rows travel between processes, and no
task holds more than a chunk: memory per worker is bounded by the chunk
size whatever the order or the input.
"""
import json
import os
import shutil
import threading
import time
from collections.abc import Sequence
from dataclasses import replace
from pathlib import Path
from typing import TYPE_CHECKING, TypedDict

import numpy as np
import numpy.typing as npt

from .. import _partition
from . import defaults, layout
from .layout import STAGED_TABLES
from .angles import AngleLike, to_degrees
from .check import check_catalogue
from .cluster import check_workers_see, dask_client, run_tasks, worker_count
from .csv_reader import CsvChunk, csv_columns, fit_chunks, scan_csv_chunk
from .errors import CatalogueError
from .output_checks import refuse_output_over_inputs
from .pieces import PiecesFolder
from .readers import BRIGHT_STARS, Chunk, Plan, plan_inputs, staged_plan
from .sector_writing import SectorWriter
from .sectors import check_grid, sectors_of, south_cap
from .staging import Staging, put_back_earlier_copy

if TYPE_CHECKING:
    from dask.distributed import Client
    from distributed.security import Security

PathLike = str | os.PathLike[str]


class PartitionSummary(TypedDict):
    """What partition returns."""

    rows: int
    files: int
    folder: str
    # Reading, sorting and writing; `seconds` is all of it.
    partition_seconds: float
    seconds: float
    # The self-check's report.
    report: list[str]


# Each thread's buffer for a chunk's gathered rows, kept from task to task:
# a buffer new for every chunk costs the system's zeroing of its pages, more
# than the gathering itself. It holds the largest chunk gathered so far.
_gathered = threading.local()


def gather_by_sector(
    rows: np.ndarray, sectors: npt.NDArray[np.int32]
) -> tuple[np.ndarray, npt.NDArray[np.int32], npt.NDArray[np.int64]]:
    """(the rows ordered by sector, the distinct sectors ascending, the first
    row of each): a stable counting sort of whole rows in one pass, in native
    code, each sector's rows in input order. The rows returned live in this
    thread's buffer, valid until its next call."""
    buffer = getattr(_gathered, "buffer", None)
    if buffer is None or len(buffer) < rows.nbytes:
        _gathered.buffer = None
        buffer = _gathered.buffer = np.empty(rows.nbytes, dtype=np.uint8)
    numbers, starts = _partition.gather_by_sector(rows, sectors, buffer)
    return buffer[: rows.nbytes].view(rows.dtype), numbers, starts


def piece_paths(pieces: PathLike, index: int) -> tuple[Path, Path]:
    """The rows and the index of chunk `index`'s piece."""
    return (
        Path(pieces) / f"chunk-{index:08d}.npy",
        Path(pieces) / f"chunk-{index:08d}.index.npy",
    )


def bin_chunk(
    index: int,
    chunk: Chunk,
    dtype: np.dtype,
    lon: str,
    lat: str,
    limit: float,
    order: int,
    pieces: str,
) -> int:
    """Reads chunk `index` and writes it sorted by sector, with its index of
    (sector, first row); returns its row count."""
    rows = chunk.read(dtype, lon, lat)
    sectors = sectors_of(rows, lon, lat, limit, order)
    rows, numbers, starts = gather_by_sector(rows, sectors)
    table = np.empty(len(starts), dtype=[("sector", "<i4"), ("start", "<i8")])
    table["sector"], table["start"] = numbers, starts
    rows_path, index_path = piece_paths(pieces, index)
    np.save(rows_path, rows)
    np.save(index_path, table)
    return len(rows)


def write_range(
    lo: int, hi: int, chunks: int, dtype: np.dtype, pieces: str, out: str
) -> list[layout.SectorFile]:
    """Writes the sector files of the sector numbers lo <= s < hi from the
    pieces of every chunk."""
    parts: dict[int, list[tuple[np.ndarray, int, int]]] = {}
    for i in range(chunks):
        rows_path, index_path = piece_paths(pieces, i)
        table = np.load(index_path)
        a, b = np.searchsorted(table["sector"], [lo, hi])
        if a == b:
            continue
        rows = layout.load_own_npy(rows_path, dtype, mmap_mode="r")
        ends = np.concatenate([table["start"][1:], [len(rows)]])
        for k in range(a, b):
            parts.setdefault(int(table["sector"][k]), []).append(
                (rows, table["start"][k], ends[k])
            )
    with SectorWriter() as writer:
        for sector in sorted(parts):
            writer.write(
                sector,
                layout.sector_path(out, sector),
                dtype,
                [rows[s:e] for rows, s, e in parts[sector]],
            )
        return writer.files()


def sector_ranges(order: int, count: int) -> list[tuple[int, int]]:
    """`count` ranges of consecutive sector numbers covering every sector of
    the grid, 0 to the south cap's."""
    numbers = south_cap(order) + 1
    count = max(1, min(count, numbers))
    edges = [numbers * g // count for g in range(count + 1)]
    return list(zip(edges[:-1], edges[1:]))


def settle_columns(client: "Client", plan: Plan, progress: bool) -> Plan:
    """The plan with its columns' types: as planned, or for CSV from the
    fields of every chunk, scanned on the workers."""
    if plan.columns is not None:
        return plan
    chunks = [c for c in plan.chunks if isinstance(c, CsvChunk)]
    scans = [
        client.submit(scan_csv_chunk, c, plan.lon, plan.lat, pure=False) for c in chunks
    ]
    found = run_tasks(client, scans, "reading", progress)
    columns = csv_columns(chunks[0].names, plan.lon, plan.lat, found)
    # Chunks whose rows would take too much memory in these types are cut.
    return replace(
        plan, columns=columns, chunks=tuple(fit_chunks(chunks, found, columns))
    )


def partition_on(
    client: "Client",
    plan: Plan,
    folder: Path,
    order: int,
    limit: float,
    progress: bool,
    check: bool,
    pieces: PiecesFolder | None = None,
) -> tuple[list[layout.SectorFile], list[str], float]:
    """Writes the catalogue into `folder` (the staging folder) on `client`,
    checked unless told not to; returns the manifest's files, the check's
    report lines and the seconds of reading, sorting and writing. The chunks
    go through `pieces` (a PiecesFolder in `folder`), whose removal starts
    once the sector files are written and is the caller's to wait for;
    without one, a folder of its own, gone on return."""
    if pieces is None:
        with PiecesFolder(folder) as own:
            done = partition_on(
                client, plan, folder, order, limit, progress, check, own
            )
            own.remove()
        return done
    check_workers_see(client, str(folder), plan.files)
    plan = settle_columns(client, plan, progress)
    dtype = plan.settled_columns()
    start = time.perf_counter()
    binned = [
        client.submit(
            bin_chunk,
            i,
            c,
            dtype,
            plan.lon,
            plan.lat,
            limit,
            order,
            str(pieces.path),
            pure=False,
        )
        for i, c in enumerate(plan.chunks)
    ]
    run_tasks(client, binned, "sorting", progress)
    written = [
        client.submit(
            write_range,
            lo,
            hi,
            len(plan.chunks),
            dtype,
            str(pieces.path),
            str(folder),
            pure=False,
        )
        for lo, hi in sector_ranges(order, 2 * worker_count(client))
    ]
    files = [
        f for part in run_tasks(client, written, "writing", progress) for f in part
    ]
    # Beside the self-check and the cluster's shutdown.
    pieces.remove_soon()
    layout.write_text_file(folder / layout.MANIFEST, layout.manifest_text(files))
    seconds = time.perf_counter() - start
    report: list[str] = []
    if check:
        faults, report = check_catalogue(
            client, folder, plan, files, limit, order, progress
        )
        if faults:
            raise CatalogueError(
                "the new catalogue failed its check:\n  " + "\n  ".join(faults[:20])
            )
    props = layout.properties_dict(
        order,
        limit,
        plan.lon,
        plan.lat,
        dtype,
        sum(f.rows for f in files),
        len(files),
        plan.inputs,
    )
    layout.write_text_file(
        folder / layout.PROPERTIES, json.dumps(props, indent=2) + "\n"
    )
    return files, report, seconds


def partition(
    inputs: PathLike | object | Sequence[PathLike | object] = (),
    out: PathLike | None = None,
    *,
    lon: str = defaults.LON_COLUMN,
    lat: str = defaults.LAT_COLUMN,
    order: int = defaults.ORDER,
    limit: AngleLike = defaults.LIMIT_DEG,
    bright_stars: bool = False,
    synthetic: int | None = None,
    seed: int = defaults.SEED,
    chunk_rows: int = defaults.CHUNK_ROWS,
    hdu: int | None = None,
    client: "Client | None" = None,
    workers: int | None = None,
    scheduler: str | None = None,
    dashboard: bool = False,
    security: "Security | None" = None,
    check: bool = True,
    progress: bool = False,
) -> PartitionSummary:
    """Partitions a catalogue into the folder `out`, replacing an earlier
    catalogue there only once the new one is complete and checked; an `out`
    that is an input, lies inside one or holds one is refused.

    inputs: a file or table, or a list of them: CSV files (header row; one
        row a line), .npy structured arrays, FITS binary tables, VOTables,
        pandas DataFrames, astropy Tables or numpy structured arrays (CSV
        only with CSV; the others all of the same columns); or
        bright_stars=True (the bundled Bright Star Catalogue), or
        synthetic=N rows uniform on the sphere from `seed`.
    hdu: the HDU read of each FITS file (0 the primary); by default its
        first binary table with both coordinate columns.
    lon, lat: the coordinate columns, degrees; rows with a non-finite
        coordinate or |lat| > 90 are refused; longitudes are taken modulo 360.
    order: grid order n, 1 to tesmor.MAX_ORDER; limit: cap limit in degrees
        (or an astropy Quantity), 0 <= limit < 90 degrees.
    client: a dask.distributed Client; else a local cluster of `workers`
        processes on 127.0.0.1 (TLS with credentials of its own), or the
        running `scheduler`, whose tls:// address needs `security` (a
        distributed.security.Security with the client's certificate).
    Returns a dict: rows, files, folder, partition_seconds (reading, sorting
    and writing), seconds (all of it), report (the check's lines).
    Raises CatalogueError with the whole message on any failure.
    """
    if out is None:
        raise CatalogueError("no output folder given")
    put_back_earlier_copy(out)
    limit = to_degrees(limit, "limit")
    # One input, or a list (or tuple) of them.
    given = list(inputs) if isinstance(inputs, (list, tuple)) else [inputs]
    paths = [p for p in given if isinstance(p, (str, os.PathLike))]
    refuse_output_over_inputs(out, [*paths, *([BRIGHT_STARS] if bright_stars else [])])
    check_grid(order, limit)
    plan = plan_inputs(
        given, lon, lat, chunk_rows, bright_stars, synthetic, seed, hdu=hdu
    )
    start = time.perf_counter()
    staging = Staging(out)
    with staging as folder:
        # Tables in memory go to the workers as files in the staging folder.
        plan = staged_plan(plan, folder)
        with PiecesFolder(folder) as pieces:
            if client is not None:
                files, report, partition_seconds = partition_on(
                    client, plan, folder, order, limit, progress, check, pieces
                )
            else:
                with dask_client(
                    scheduler, workers, dashboard, security=security
                ) as own:
                    files, report, partition_seconds = partition_on(
                        own, plan, folder, order, limit, progress, check, pieces
                    )
            pieces.remove()
        shutil.rmtree(folder / STAGED_TABLES, ignore_errors=True)
        staging.commit()
        seconds = time.perf_counter() - start
    return {
        "rows": sum(f.rows for f in files),
        "files": len(files),
        "folder": str(Path(out).absolute()),
        "partition_seconds": partition_seconds,
        "seconds": seconds,
        "report": report,
    }
