#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Partitions a star catalogue by sector number into one .npy file per sector.

The catalogue is either the Bright Star Catalogue that the sky chart ships or
a synthetic catalogue of points uniform on the sphere, of any size, made
chunk by chunk inside the workers from a fixed seed, so that no process ever
holds all of it. The work runs on Dask: a local cluster of worker processes
by default, or any running scheduler given by --scheduler (the output folder
must then be the same shared folder on every worker).

Each file sector-NNNNNN.npy holds one structured array with the fields id
(the point's number in the catalogue), lon and lat (degrees), and for the
Bright Star Catalogue mag, sorted by id. manifest.tsv lists every file with
its count and SHA-256.

After partitioning, the program checks its own output: every point of the
catalogue is in the file of its sector exactly once and in no other, with
the same coordinates; for the synthetic catalogue the counts agree with equal
areas (chi-square test, false-alarm rate 1e-6); and when the folder holds the
manifest of an earlier run with the same options, every file is identical.
"""
import argparse
import hashlib
import io
import logging
import math
import os
import statistics
import sys
import time
from bisect import bisect_left
from pathlib import Path

import numpy as np
import pandas as pd
import tesmor

FALSE_ALARM_RATE = 1e-6
BRIGHT_STARS = (
    Path(__file__).resolve().parents[1] / "skychart" / "data" / "bright-stars.txt"
)
POINT_FIELDS = [("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]
STAR_FIELDS = POINT_FIELDS + [("mag", "<f8")]


# --- the catalogue, chunk by chunk -------------------------------------------


def synthetic_chunk(seed, index, start, size):
    """Chunk `index` of the synthetic catalogue: `size` points uniform on the
    sphere, numbered from `start`. Its own generator, seeded by (seed, index),
    makes every chunk the same whichever worker makes it."""
    rng = np.random.default_rng([seed, index])
    lon = rng.random(size) * 360.0
    lat = np.degrees(np.arcsin(rng.random(size) * 2.0 - 1.0))
    ids = np.arange(start, start + size, dtype=np.int64)
    return pd.DataFrame({"id": ids, "lon": lon, "lat": lat})


def bright_star_chunk(path):
    """The Bright Star Catalogue: right ascension in hours (longitude is 15
    times it), declination and magnitude; lines starting with # are
    comments. Stars are numbered in the order of the file."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            ra_hours, dec, mag = (float(v) for v in line.split()[:3])
            rows.append((ra_hours * 15.0, dec, mag))
    table = np.array(rows, dtype=np.float64).reshape(-1, 3)
    return pd.DataFrame(
        {
            "id": np.arange(len(table), dtype=np.int64),
            "lon": table[:, 0],
            "lat": table[:, 1],
            "mag": table[:, 2],
        }
    )


class Catalogue:
    """Which catalogue, and how it splits into chunks."""

    def __init__(self, args):
        self.synthetic = args.synthetic is not None
        if self.synthetic:
            self.size = args.synthetic
            self.seed = args.seed
            step = args.chunk_size
            self.chunks = [
                (self.seed, i, start, min(step, self.size - start))
                for i, start in enumerate(range(0, self.size, step))
            ]
            self.fields = POINT_FIELDS
            self.name = f"synthetic {self.size} seed {self.seed} in chunks of {step}"
        else:
            self.path = str(Path(args.bright_stars).resolve())
            self.chunks = [(self.path,)]
            self.fields = STAR_FIELDS
            self.size = None
            self.name = f"bright stars {Path(self.path).name}"

    def chunk(self, args):
        return synthetic_chunk(*args) if self.synthetic else bright_star_chunk(*args)


# --- partitioning ------------------------------------------------------------


def with_sector(df, limit, order):
    """Adds the sector number of every row. pandas refuses a ufunc that mixes
    two Series with scalars, so the columns go in as numpy arrays."""
    return df.assign(
        sector=tesmor.getsect(df["lon"].to_numpy(), df["lat"].to_numpy(), limit, order)
    )


def sector_file(out, sector):
    return Path(out) / f"sector-{sector:06d}.npy"


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def save_pieces(path, pieces):
    """Writes the rows of `pieces` (structured arrays of one dtype), one
    after another, as one .npy file, the same bytes np.save writes for
    their concatenation; returns the file's SHA-256 and row count. The
    pieces go to the file as they are, with no joined copy."""
    count = sum(len(piece) for piece in pieces)
    header = {
        "descr": np.lib.format.dtype_to_descr(pieces[0].dtype),
        "fortran_order": False,
        "shape": (count,),
    }
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        head = io.BytesIO()
        np.lib.format.write_array_header_1_0(head, header)
        for data in [head.getbuffer()] + [
            memoryview(np.ascontiguousarray(p)).cast("B") for p in pieces
        ]:
            digest.update(data)
            f.write(data)
    return digest.hexdigest(), count


def sector_groups(order, count):
    """The first sector number of each of `count` groups of consecutive
    sector numbers 0 .. 4n^2 + 1. The first group also takes any number
    below (a point with a non-finite coordinate has sector number
    INT32_MIN), the last any above."""
    numbers = 4 * order * order + 2
    count = max(1, min(count, numbers))
    return np.array(
        [np.iinfo(np.int32).min] + [numbers * g // count for g in range(1, count)],
        dtype=np.int32,
    )


def sort_by_sector(sectors):
    """The stable order of the rows by sector number: a radix sort where the
    numbers fit in 16 bits (orders up to 127), a merge sort beyond."""
    if len(sectors) and 0 <= sectors.min() and sectors.max() <= np.iinfo(np.uint16).max:
        return np.argsort(sectors.astype(np.uint16), kind="stable")
    return np.argsort(sectors, kind="stable")


def bin_chunk(catalogue, chunk_args, limit, order, group_starts):
    """Makes a chunk and sorts its rows by sector (stably, so each sector's
    rows stay in id order) into a table of the output's fields. Returns one
    piece of it for each group of sectors: the rows, the sector numbers in
    them, and where each sector's rows start, with the end after the last."""
    df = catalogue.chunk(chunk_args)
    sectors = tesmor.getsect(df["lon"].to_numpy(), df["lat"].to_numpy(), limit, order)
    by_sector = sort_by_sector(sectors)
    table = np.empty(len(by_sector), dtype=catalogue.fields)
    for name, _ in catalogue.fields:
        table[name] = df[name].to_numpy()[by_sector]
    sectors = sectors[by_sector]
    cuts = np.concatenate([np.searchsorted(sectors, group_starts), [len(sectors)]])
    pieces = []
    for a, b in zip(cuts[:-1], cuts[1:]):
        starts = np.flatnonzero(np.diff(sectors[a:b])) + a + 1
        bounds = np.concatenate([[a], starts, [b]]) if b > a else np.array([a])
        pieces.append((table[a:b], sectors[bounds[:-1]].astype(np.int64), bounds - a))
    return pieces


def write_sectors(out, *pieces):
    """Writes the file of every sector of a group from the chunks' pieces,
    given in chunk order, which is id order; returns sector, count and
    digest of each file."""
    rows_of = {}
    for table, sectors, bounds in pieces:
        for k, sector in enumerate(sectors.tolist()):
            rows_of.setdefault(sector, []).append(table[bounds[k] : bounds[k + 1]])
    written = []
    for sector in sorted(rows_of):
        digest, count = save_pieces(sector_file(out, sector), rows_of.pop(sector))
        written.append((sector, count, digest))
    return pd.DataFrame(written, columns=["sector", "count", "sha256"]).astype(
        {"sector": np.int64, "count": np.int64}
    )


def partition(client, catalogue, limit, order, out):
    """Each chunk task sorts its own chunk by sector and cuts it into one
    piece per group of sectors; then one task per group fetches the group's
    pieces straight from the workers that made them and writes the group's
    sector files. Each point moves between processes at most once, as a
    plain array. Two groups per worker, dealt out to the workers in turn,
    share the writing out evenly."""
    from operator import getitem

    from dask.distributed import progress

    workers = sorted(client.scheduler_info()["workers"])
    group_starts = sector_groups(order, 2 * max(1, len(workers)))
    binned = [
        client.submit(
            bin_chunk, catalogue, chunk_args, limit, order, group_starts, pure=False
        )
        for chunk_args in catalogue.chunks
    ]
    written = []
    for g in range(len(group_starts)):
        place = (
            {"workers": workers[g % len(workers)], "allow_other_workers": True}
            if workers
            else {}
        )
        pieces = [client.submit(getitem, chunk, g) for chunk in binned]
        written.append(
            client.submit(write_sectors, str(out), *pieces, pure=False, **place)
        )
    progress(binned + written)
    print()
    files = pd.concat(client.gather(written), ignore_index=True)
    return files.sort_values("sector").reset_index(drop=True)


# --- checks ------------------------------------------------------------------


def check_chunk(catalogue, chunk_args, limit, order, out, sectors):
    """Every point of one chunk is in the file of its sector, once, with the
    same fields, and no other file holds a point of the chunk's id range.
    Returns the faults found (none when all is well) and the chunk's size."""
    df = with_sector(catalogue.chunk(chunk_args), limit, order)
    lo, hi = int(df["id"].iloc[0]), int(df["id"].iloc[-1]) + 1
    expected = {int(s): rows for s, rows in df.groupby("sector")}
    faults = []
    for sector in sectors:
        table = np.load(sector_file(out, sector), mmap_mode="r")
        ids = table["id"]
        got = table[bisect_left(ids, lo) : bisect_left(ids, hi)]
        want = expected.pop(sector, None)
        if want is None:
            if len(got):
                faults.append(
                    f"sector {sector}: holds ids {lo}..{hi - 1} of other sectors"
                )
            continue
        for name, _ in catalogue.fields:
            same = np.array_equal(
                np.ascontiguousarray(got[name]).view(np.uint64),
                want[name].to_numpy().view(np.uint64),
            )
            if not same:
                faults.append(
                    f"sector {sector}: {name} of ids {lo}..{hi - 1} differ "
                    "from the catalogue"
                )
                break
    for sector in expected:
        faults.append(f"sector {sector}: points of ids {lo}..{hi - 1} but no file")
    return faults, len(df)


def check_file(path, sector, fields):
    """A file holds the fields in order, ids strictly increasing."""
    table = np.load(path, mmap_mode="r")
    if table.dtype != np.dtype(fields):
        return [f"{path.name}: fields {table.dtype} instead of {np.dtype(fields)}"]
    if len(table) > 1 and not np.all(np.diff(table["id"]) > 0):
        return [f"{path.name}: ids not strictly increasing"]
    return []


def sector_probabilities(limit, order):
    """Share of the sphere of each sector number 0 .. 4n^2 + 1 for points
    uniform on the sphere, with caps beyond `limit` degrees (0 to 90)."""
    s = 1.0 if limit >= 90 else math.sin(math.radians(limit))
    p = np.zeros(4 * order * order + 2)
    p[0] = p[-1] = (1.0 - s) / 2.0
    for band in range(2 * order):
        top, bottom = (order - band) / order, (order - band - 1) / order
        inside = max(0.0, min(top, s) - max(bottom, -s))
        p[1 + 2 * order * band : 1 + 2 * order * (band + 1)] = (
            inside / 2.0 / (2 * order)
        )
    return p


def chi_square_bound(dof, rate):
    """The chi-square value that `dof` degrees of freedom exceed with
    probability `rate` (Wilson and Hilferty's approximation)."""
    z = statistics.NormalDist().inv_cdf(1.0 - rate)
    c = 2.0 / (9.0 * dof)
    return dof * (1.0 - c + z * math.sqrt(c)) ** 3


def check_equal_areas(files, total, limit, order):
    p = sector_probabilities(limit, order)
    counts = np.zeros(len(p))
    counts[files["sector"].to_numpy()] = files["count"].to_numpy()
    if np.any(counts[p == 0] > 0):
        return [
            f"points in sectors that lie inside a cap: {np.flatnonzero((p == 0) & (counts > 0))}"
        ], None
    live = p > 0
    expected = total * p[live]
    statistic = float(np.sum((counts[live] - expected) ** 2 / expected))
    bound = chi_square_bound(int(live.sum()) - 1, FALSE_ALARM_RATE)
    line = (
        f"chi-square {statistic:.1f} over {int(live.sum()) - 1} degrees of freedom, "
        f"bound {bound:.1f} at false-alarm rate {FALSE_ALARM_RATE:g}"
    )
    return (
        [] if statistic <= bound else [f"counts disagree with equal areas: {line}"]
    ), line


def check(client, catalogue, files, limit, order, out):
    sectors = files["sector"].tolist()
    file_jobs = [
        client.submit(check_file, sector_file(out, s), s, catalogue.fields, pure=False)
        for s in sectors
    ]
    chunk_jobs = [
        client.submit(
            check_chunk,
            catalogue,
            chunk_args,
            limit,
            order,
            str(out),
            sectors,
            pure=False,
        )
        for chunk_args in catalogue.chunks
    ]
    faults = [fault for job in file_jobs for fault in job.result()]
    size = 0
    for job in chunk_jobs:
        more, count = job.result()
        faults += more
        size += count
    total = int(files["count"].sum())
    if total != size:
        faults.append(f"{total} points in the files, {size} in the catalogue")
    chi_line = None
    if catalogue.synthetic:
        more, chi_line = check_equal_areas(files, total, limit, order)
        faults += more
    return faults, chi_line


# --- manifest ----------------------------------------------------------------


def manifest_text(catalogue, limit, order, files):
    lines = [f"# {catalogue.name}; order {order}; cap limit {limit!r}"]
    lines += [
        f"{r.sector}\t{r.count}\t{r.sha256}\t{sector_file('.', r.sector).name}"
        for r in files.itertuples()
    ]
    return "\n".join(lines) + "\n"


def clear_output(out):
    """Removes an earlier run's files from the output folder, which must hold
    nothing else; returns that run's manifest, or None."""
    out.mkdir(parents=True, exist_ok=True)
    manifest = out / "manifest.tsv"
    previous = manifest.read_text() if manifest.exists() else None
    others = [
        p
        for p in out.iterdir()
        if p.name != "manifest.tsv"
        and not (p.name.startswith("sector-") and p.suffix == ".npy")
    ]
    if others:
        sys.exit(
            f"{out}: holds files other than sector files and manifest.tsv: {others[0].name}"
        )
    for p in out.iterdir():
        p.unlink()
    return previous


# --- the program -------------------------------------------------------------


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    src = ap.add_mutually_exclusive_group()
    src.add_argument(
        "--synthetic",
        type=int,
        metavar="N",
        help="a synthetic catalogue of N points uniform on the sphere",
    )
    src.add_argument(
        "--bright-stars",
        metavar="FILE",
        default=str(BRIGHT_STARS),
        help="the Bright Star Catalogue file (default: the sky chart's)",
    )
    ap.add_argument(
        "--seed", type=int, default=2026, help="seed of the synthetic catalogue"
    )
    ap.add_argument(
        "--chunk-size",
        type=int,
        default=2_000_000,
        help="points per chunk of the synthetic catalogue",
    )
    ap.add_argument(
        "--order", type=int, default=8, help=f"grid order n, 1 to {tesmor.MAX_ORDER}"
    )
    ap.add_argument(
        "--cap-limit",
        type=float,
        default=80.0,
        help="latitude of the polar caps in degrees, 0 to 90 (90: no caps)",
    )
    ap.add_argument("--out", default="sectors", help="output folder")
    ap.add_argument(
        "--workers",
        type=int,
        default=min(8, os.cpu_count() or 1),
        help="worker processes of the local cluster",
    )
    ap.add_argument(
        "--scheduler",
        metavar="tcp://HOST:PORT",
        help="use this running Dask scheduler instead of a local cluster",
    )
    ap.add_argument("--no-check", action="store_true", help="skip checking the output")
    args = ap.parse_args(argv)
    if not 1 <= args.order <= tesmor.MAX_ORDER:
        ap.error(f"--order must be from 1 to {tesmor.MAX_ORDER}")
    if not 0 <= args.cap_limit <= 90:
        ap.error("--cap-limit must be from 0 to 90")
    if args.synthetic is not None and args.synthetic < 1:
        ap.error("--synthetic needs at least one point")
    if args.chunk_size < 1 or args.workers < 1:
        ap.error("--chunk-size and --workers must be positive")
    return args


def main(argv=None):
    args = parse_args(argv)
    from contextlib import ExitStack

    import dask
    from dask.distributed import Client, LocalCluster

    catalogue = Catalogue(args)
    out = Path(args.out)
    previous = clear_output(out)
    faults = []
    with ExitStack() as stack:
        if args.scheduler:
            client = stack.enter_context(Client(args.scheduler))
            where = f"the scheduler {args.scheduler}"
        else:
            # Messages between local processes gain nothing from compression,
            # and random coordinates do not compress.
            stack.enter_context(
                dask.config.set({"distributed.comm.compression": False})
            )
            cluster = stack.enter_context(
                LocalCluster(
                    n_workers=args.workers,
                    threads_per_worker=1,
                    processes=True,
                    dashboard_address=None,
                    silence_logs=logging.CRITICAL,
                )
            )
            client = stack.enter_context(Client(cluster))
            where = f"a local cluster of {args.workers} worker processes"
        print(
            f"partitioning {catalogue.name} by sector (order {args.order}, caps beyond "
            f"{args.cap_limit:g} degrees) on {where}",
            file=sys.stderr,
        )
        start = time.perf_counter()
        files = partition(client, catalogue, args.cap_limit, args.order, out)
        seconds = time.perf_counter() - start
        total = int(files["count"].sum())
        print(
            f"{total} points into {len(files)} files in {out} in {seconds:.2f} s "
            f"({total / seconds:.0f} points/s)"
        )
        manifest = manifest_text(catalogue, args.cap_limit, args.order, files)
        (out / "manifest.tsv").write_text(manifest)
        if not args.no_check:
            start = time.perf_counter()
            faults, chi_line = check(
                client, catalogue, files, args.cap_limit, args.order, out
            )
            if not faults:
                print(
                    f"checked in {time.perf_counter() - start:.2f} s: every point is in "
                    "exactly one sector file, the file of its sector, with its own fields"
                )
            if chi_line:
                print(chi_line)
    if previous is not None and previous.splitlines()[0] == manifest.splitlines()[0]:
        if previous == manifest:
            print("identical to the previous run")
        else:
            faults.append("the files differ from the previous run's")
    for fault in faults:
        print(f"check failed: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
