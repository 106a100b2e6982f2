# SPDX-License-Identifier: MIT
"""The check a partitioning runs on its own output before it replaces
anything.

- Every row in exactly one file, the file of its own sector: each input
  chunk is read again and, sector by sector, its row count and the sum of a
  64-bit hash of each row's bytes are taken; each file's rows are hashed the
  same way and every row's sector is computed again. Per sector the files'
  counts and sums must equal the inputs'. The files are read in batches of
  about a fixed number of rows, one task each, so that the tasks are bounded
  by the rows, never by the files: a high order's many tiny files cost a
  file read each, not a task each.
- Each file's SHA-256 equals the manifest's, its columns the catalogue's.
- For the synthetic catalogue, the counts agree with equal areas: exact
  binomial tests of every sector, every band, every column and the two
  hemispheres, each at the false-alarm rate divided by the number of tests,
  so that a correct partition fails with probability at most the stated
  rate, for any number of rows and any order.
"""
import hashlib
import os
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

from . import layout
from .cluster import run_tasks, worker_count
from .readers import Chunk, Plan
from .sectors import sectors_of, south_cap

if TYPE_CHECKING:
    from dask.distributed import Client

U64Array = npt.NDArray[np.uint64]
I64Array = npt.NDArray[np.int64]
# Per sector present: (sectors, row counts, sums of row hashes mod 2^64).
SectorSums = tuple[I64Array, I64Array, U64Array]
# What the check finds in one sector file: (rows, sum of row hashes mod 2^64,
# SHA-256, faults).
FileReport = tuple[int, int, str, list[str]]

FALSE_ALARM_RATE = 1e-6
# Rows a task hashes at once, and so at most holds.
BLOCK_ROWS = 1 << 20
# The files are checked in batches of about total rows / (BATCHES_PER_WORKER
# x workers) rows, so that every worker gets a few and the progress line
# moves, but never fewer than MIN_BATCH_ROWS, where a task's own cost would
# tell, nor more than BLOCK_ROWS.
BATCHES_PER_WORKER = 4
MIN_BATCH_ROWS = 4096
MIX1, MIX2, GOLDEN = (
    np.uint64(0xBF58476D1CE4E5B9),
    np.uint64(0x94D049BB133111EB),
    np.uint64(0x9E3779B97F4A7C15),
)


def mix(x: U64Array) -> U64Array:
    """splitmix64's finaliser, on uint64 arrays (wrapping arithmetic)."""
    x = (x ^ (x >> np.uint64(30))) * MIX1
    x = (x ^ (x >> np.uint64(27))) * MIX2
    return x ^ (x >> np.uint64(31))


def row_hashes(rows: np.ndarray) -> U64Array:
    """A 64-bit hash of each row's bytes."""
    size = rows.dtype.itemsize
    words = -(-size // 8)
    raw = np.zeros((len(rows), words * 8), dtype=np.uint8)
    raw[:, :size] = np.ascontiguousarray(rows).view(np.uint8).reshape(len(rows), size)
    raw = raw.view(np.uint64)
    h = np.full(len(rows), np.uint64(size), dtype=np.uint64)
    with np.errstate(over="ignore"):
        for k in range(words):
            h = mix(h ^ mix(raw[:, k] + GOLDEN * np.uint64(k + 1)))
    return h


def sector_sums(sectors: npt.NDArray[np.integer], hashes: U64Array) -> SectorSums:
    """Per sector present: (sectors, counts, sums of hashes mod 2^64)."""
    order = np.argsort(sectors, kind="stable")
    sectors, hashes = sectors[order], hashes[order]
    starts = (
        np.flatnonzero(np.r_[True, np.diff(sectors) != 0])
        if len(sectors)
        else np.array([], dtype=np.int64)
    )
    counts = np.diff(np.r_[starts, len(sectors)])
    sums = (
        np.add.reduceat(hashes, starts)
        if len(starts)
        else np.array([], dtype=np.uint64)
    )
    return (
        sectors[starts].astype(np.int64),
        counts.astype(np.int64),
        sums.astype(np.uint64),
    )


def chunk_sums(
    chunk: Chunk, dtype: np.dtype, lon: str, lat: str, limit: float, order: int
) -> SectorSums:
    """The sector sums of one input chunk, read again."""
    rows = chunk.read(dtype, lon, lat)
    return sector_sums(sectors_of(rows, lon, lat, limit, order), row_hashes(rows))


def inspect_file(
    path: Path,
    sector: int,
    dtype: np.dtype,
    lon: str,
    lat: str,
    limit: float,
    order: int,
) -> tuple[int, int, str, list[str]]:
    """(rows, sum of row hashes, SHA-256, faults) of one sector file."""
    faults = []
    table = layout.load_own_npy(path, dtype, mmap_mode="r")
    if table.dtype != dtype or table.ndim != 1:
        return 0, 0, "", [f"{path.name}: columns {table.dtype} instead of {dtype}"]
    total = np.uint64(0)
    for start in range(0, len(table), BLOCK_ROWS):
        rows = np.array(table[start : start + BLOCK_ROWS])
        with np.errstate(over="ignore"):
            total = total + np.add.reduce(row_hashes(rows), dtype=np.uint64)
        got = sectors_of(rows, lon, lat, limit, order)
        if np.any(got != sector):
            faults.append(
                f"{path.name}: holds rows of sector {int(got[got != sector][0])}"
            )
    return len(table), int(total), layout.file_sha256(path), faults


def batch_rows(total_rows: int, workers: int) -> int:
    """The rows a batch of files gathers before it is closed."""
    share = -(-total_rows // (BATCHES_PER_WORKER * max(1, workers)))
    return max(MIN_BATCH_ROWS, min(BLOCK_ROWS, share))


def batch_cuts(rows: Sequence[int], per_batch: int) -> list[int]:
    """Cuts 0 = c0 < c1 < ... = len(rows) of the files, in manifest order,
    into batches files[c_k : c_k+1]: a batch is closed once it holds
    `per_batch` rows or more, so that every batch but the last holds at least
    that many and there are at most total // per_batch + 1 of them, however
    many the files."""
    cuts, held = [0], 0
    for i, r in enumerate(rows):
        held += r
        if held >= per_batch:
            cuts.append(i + 1)
            held = 0
    if cuts[-1] != len(rows):
        cuts.append(len(rows))
    return cuts


def own_npy_rows(
    data: bytes, dtype: np.dtype, headers: dict[int, bytes]
) -> np.ndarray | None:
    """The rows of a .npy file's bytes when they are exactly what
    layout.write_sector_file writes for `dtype` (its header, then the rows);
    None for any other bytes. `headers`: those made so far, by row count."""
    if len(data) < 10:
        return None
    start = 10 + int.from_bytes(data[8:10], "little")
    rows, extra = divmod(len(data) - start, dtype.itemsize)
    if rows < 0 or extra:
        return None
    header = headers.get(rows)
    if header is None:
        header = headers[rows] = layout.npy_header(dtype, rows)
    if len(header) != start or not data.startswith(header):
        return None
    return np.frombuffer(data, dtype=dtype, count=rows, offset=start)


def inspect_batch(
    folder: str,
    sectors: Sequence[int],
    dtype: np.dtype,
    lon: str,
    lat: str,
    limit: float,
    order: int,
    block_rows: int = BLOCK_ROWS,
) -> list[FileReport]:
    """inspect_file's report for each sector file of `sectors` in `folder`.
    A file of no more bytes than a block's rows is read once, whole: its
    SHA-256 taken from those bytes, its rows gathered with the other files'
    into blocks of at most `block_rows` rows, each block hashed and its
    sectors computed in one pass. A larger file, or one whose bytes are not
    the header and rows layout.write_sector_file writes, is left to
    inspect_file. So a task holds at most a block whatever the batch, and a
    tiny file costs one read."""
    reports: dict[int, FileReport] = {}
    # The catalogue's own headers are taken as they are only when numpy
    # reads the columns they name back as `dtype`.
    descr = np.lib.format.dtype_to_descr(dtype)
    own = np.lib.format.descr_to_dtype(descr) == dtype
    headers: dict[int, bytes] = {}
    held: list[tuple[int, np.ndarray, str]] = []
    held_rows = 0

    def hash_held() -> None:
        nonlocal held_rows
        held_rows = 0
        if not held:
            return
        counts = np.array([len(t) for _, t, _ in held], dtype=np.int64)
        starts = np.concatenate([[0], np.cumsum(counts)[:-1]])
        rows = np.concatenate([t for _, t, _ in held])
        with np.errstate(over="ignore"):
            sums = np.add.reduceat(row_hashes(rows), starts, dtype=np.uint64)
        want = np.repeat([sectors[i] for i, _, _ in held], counts)
        got = sectors_of(rows, lon, lat, limit, order)
        wrong = np.flatnonzero(got != want)
        owners, first = np.unique(
            np.searchsorted(starts, wrong, side="right") - 1, return_index=True
        )
        # The first row of another sector in each file that holds one.
        faults: dict[int, str] = {}
        for k, f in zip(owners.tolist(), first.tolist()):
            name = layout.sector_name(sectors[held[k][0]])
            faults[k] = f"{name}: holds rows of sector {int(got[wrong[f]])}"
        for k, (i, _, sha) in enumerate(held):
            more = [faults[k]] if k in faults else []
            reports[i] = (int(counts[k]), int(sums[k]), sha, more)
        held.clear()

    largest = block_rows * dtype.itemsize
    for i, sector in enumerate(sectors):
        path = layout.sector_path(folder, sector)
        with open(path, "rb") as f:
            data = f.read() if os.fstat(f.fileno()).st_size <= largest else None
        table = None if data is None or not own else own_npy_rows(data, dtype, headers)
        if data is None or table is None:
            # Larger than a block, or any other .npy than the catalogue's
            # own: read on its own, as numpy reads it.
            hash_held()
            reports[i] = inspect_file(path, sector, dtype, lon, lat, limit, order)
            continue
        sha = hashlib.sha256(data).hexdigest()
        if not len(table):
            reports[i] = (0, 0, sha, [])
            continue
        if held_rows + len(table) > block_rows:
            hash_held()
        held.append((i, table, sha))
        held_rows += len(table)
    hash_held()
    return [reports[i] for i in range(len(sectors))]


def check_catalogue(
    client: "Client",
    folder: Path,
    plan: Plan,
    files: Sequence[tuple[int, int, str]],
    limit: float,
    order: int,
    progress: bool = False,
) -> tuple[list[str], list[str]]:
    """Faults found (none when all is well) and the report's lines; `files`:
    the manifest's (sector, rows, sha256)."""
    start = time.perf_counter()
    dtype = plan.settled_columns()
    sectors = [s for s, _, _ in files]
    cuts = batch_cuts(
        [r for _, r, _ in files],
        batch_rows(sum(r for _, r, _ in files), worker_count(client)),
    )
    file_jobs = [
        client.submit(
            inspect_batch,
            str(folder),
            sectors[a:b],
            dtype,
            plan.lon,
            plan.lat,
            limit,
            order,
            pure=False,
        )
        for a, b in zip(cuts[:-1], cuts[1:])
    ]
    chunk_jobs = [
        client.submit(
            chunk_sums, c, dtype, plan.lon, plan.lat, limit, order, pure=False
        )
        for c in plan.chunks
    ]
    results = run_tasks(client, file_jobs + chunk_jobs, "checking", progress)
    faults: list[str] = []
    want_rows: dict[int, int] = {}
    want_sums: dict[int, int] = {}
    for chunk_sectors, counts, sums in results[len(file_jobs) :]:
        for s, c, h in zip(chunk_sectors.tolist(), counts.tolist(), sums.tolist()):
            want_rows[s] = want_rows.get(s, 0) + c
            want_sums[s] = (want_sums.get(s, 0) + h) % (1 << 64)
    reports = [r for batch in results[: len(file_jobs)] for r in batch]
    for (sector, rows, sha), (got_rows, got_sum, got_sha, more) in zip(
        files, reports, strict=True
    ):
        faults += more
        if got_sha != sha:
            faults.append(
                f"{layout.sector_name(sector)}: SHA-256 differs from the manifest's"
            )
        if got_rows != rows:
            faults.append(
                f"{layout.sector_name(sector)}: {got_rows} rows, the manifest says {rows}"
            )
        if want_rows.pop(sector, 0) != got_rows or want_sums.pop(sector, 0) != got_sum:
            faults.append(
                f"{layout.sector_name(sector)}: its rows are not the input's rows of sector {sector}"
            )
    for sector in want_rows:
        faults.append(f"sector {sector}: {want_rows[sector]} input rows but no file")
    total = sum(rows for _, rows, _ in files)
    report = [
        f"checked in {time.perf_counter() - start:.2f} s: every row is in exactly one sector file, "
        "the file of its sector, and every file matches its SHA-256"
    ]
    if plan.kind == "synthetic":
        more, line = equal_area_faults(files, total, limit, order)
        faults += more
        report.append(line)
    return faults, report


# --- equal areas -------------------------------------------------------------


def band_shares(limit: float, order: int) -> tuple[npt.NDArray[np.float64], float]:
    """Share of the sphere of each grid sector of each band (outside the caps)
    and of each cap, for points uniform on the sphere."""
    s = np.sin(np.radians(limit))
    k = np.arange(2 * order)
    top, bottom = (order - k) / order, (order - k - 1) / order
    inside = np.clip(np.minimum(top, s) - np.maximum(bottom, -s), 0.0, None)
    return inside / 2.0 / (2 * order), (1.0 - s) / 2.0


def binomial_bounds(
    total: int, share: npt.ArrayLike, q: float
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """(lo, hi): a count below lo or above hi has a binomial tail (total
    tries, chance `share`) of at most q on its side. Arrays of shares."""
    from scipy.stats import binom

    # Most sectors share one of a few shares: the bounds once for each.
    shares, back = np.unique(np.asarray(share, dtype=np.float64), return_inverse=True)
    positive = np.maximum(shares, 1e-300)
    hi = np.where(shares > 0, binom.isf(q, total, positive), 0)
    lo = np.where(shares > 0, binom.ppf(q, total, positive), 0)
    return lo[back], hi[back]


def first_outlier(
    labels: Callable[[int], str],
    counts: npt.NDArray[np.int64],
    total: int,
    shares: npt.NDArray[np.float64],
    q: float,
) -> str | None:
    """A message for the first count outside its bounds, or None."""
    lo, hi = binomial_bounds(total, shares, q)
    bad = np.flatnonzero((counts > hi) | (counts < lo))
    if not len(bad):
        return None
    i = bad[0]
    if shares[i] <= 0:
        return f"{labels(i)}: {counts[i]} rows in a sector of no area"
    return f"{labels(i)}: {counts[i]} rows, expected {total * shares[i]:.1f} (outside {lo[i]:.0f}..{hi[i]:.0f})"


def equal_area_faults(
    files: Sequence[tuple[int, int] | tuple[int, int, str]],
    total: int,
    limit: float,
    order: int,
    rate: float = FALSE_ALARM_RATE,
) -> tuple[list[str], str]:
    """Whether the counts [(sector, rows, ...)] agree with equal areas; a
    correct partition fails with probability at most `rate`. Time and memory
    grow with the number of files and bands, never with 4n^2."""
    n = order
    grid, cap = band_shares(limit, order)
    sectors = np.array([f[0] for f in files], dtype=np.int64)
    counts = np.array([f[1] for f in files], dtype=np.int64)
    south = south_cap(order)
    in_grid = (sectors >= 1) & (sectors < south)
    g_sectors, g_counts = sectors[in_grid], counts[in_grid]
    band = (g_sectors - 1) // (2 * n)
    column = (g_sectors - 1) % (2 * n)
    live = grid > 0
    tests = int(live.sum()) * 2 * n + 2 + int(live.sum()) + 2 * n + 1
    q = rate / tests / 2.0
    cap_counts = np.array([counts[sectors == 0].sum(), counts[sectors == south].sum()])
    bands = np.bincount(band, weights=g_counts, minlength=2 * n).astype(np.int64)
    columns = np.bincount(column, weights=g_counts, minlength=2 * n).astype(np.int64)
    empty = 2 * n - np.bincount(band, minlength=2 * n)
    north = int(cap_counts[0] + bands[:n].sum())
    found = [
        first_outlier(
            lambda i: f"sector {g_sectors[i]}", g_counts, total, grid[band], q
        ),
        # The empty sectors of each band, all of one share.
        first_outlier(
            lambda i: f"an empty sector of band {i}",
            np.zeros(2 * n, np.int64),
            total,
            np.where(empty > 0, grid, 0.0),
            q,
        ),
        first_outlier(
            lambda i: ("the north cap", "the south cap")[i],
            cap_counts,
            total,
            np.array([cap, cap]),
            q,
        ),
        first_outlier(lambda i: f"band {i}", bands, total, 2 * n * grid, q),
        first_outlier(
            lambda i: f"column {i + 1}", columns, total, np.full(2 * n, grid.sum()), q
        ),
        first_outlier(
            lambda i: "the northern hemisphere",
            np.array([north]),
            total,
            np.array([0.5]),
            q,
        ),
    ]
    line = (
        f"equal areas: {tests} exact binomial tests (every sector, band and column, "
        f"the caps and the hemispheres), false-alarm rate at most {rate:g}"
    )
    return [f"counts disagree with equal areas: {f}" for f in found if f], line
