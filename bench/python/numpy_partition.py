#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The parallel baseline of the scale run: the partitioning's own per-chunk
work (tesmor.catalogue's bin_chunk and write_range) in K independent
processes with no Dask and no communication, each on 1/K of the chunks and
of the sector ranges, then the manifest of their files, written as the
partitioning writes it (flushed to disk before it takes its name). K = 1
is the single-process rate.

usage: numpy_partition.py --synthetic N --processes K [--chunk-rows C]
                          [--order n] [--limit DEG] --out DIR
Prints the seconds from the processes' start to the manifest written.
"""
import argparse
import multiprocessing
import sys
import time
from pathlib import Path

from tesmor.catalogue import defaults, layout, readers
from tesmor.catalogue import partitioning as P


def work(args, plan, out, k, processes, barrier, results):
    pieces = out / "pieces"
    barrier.wait()
    start = time.perf_counter()
    for i in range(k, len(plan.chunks), processes):
        P.bin_chunk(
            i,
            plan.chunks[i],
            plan.columns,
            "lon",
            "lat",
            args.limit,
            args.order,
            str(pieces),
        )
    barrier.wait()
    files = []
    for lo, hi in P.sector_ranges(args.order, 2 * processes)[k::processes]:
        files += P.write_range(
            lo, hi, len(plan.chunks), plan.columns, str(pieces), str(out)
        )
    results.put((start, files))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--synthetic", type=int, required=True)
    ap.add_argument("--processes", type=int, default=1)
    ap.add_argument("--chunk-rows", type=int, default=defaults.CHUNK_ROWS)
    ap.add_argument("--order", type=int, default=defaults.ORDER)
    ap.add_argument("--limit", type=float, default=defaults.LIMIT_DEG)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    plan = readers.plan_inputs(synthetic=args.synthetic, chunk_rows=args.chunk_rows)
    out = Path(args.out)
    (out / "pieces").mkdir(parents=True)
    ctx = multiprocessing.get_context("fork")
    barrier, results = ctx.Barrier(args.processes), ctx.Queue()
    workers = [
        ctx.Process(
            target=work, args=(args, plan, out, k, args.processes, barrier, results)
        )
        for k in range(args.processes)
    ]
    for w in workers:
        w.start()
    done = [results.get() for _ in workers]
    files = sorted(f for _, part in done for f in part)
    layout.write_text_file(out / layout.MANIFEST, layout.manifest_text(files))
    # perf_counter is the system's monotonic clock, the same in every process.
    seconds = time.perf_counter() - min(start for start, _ in done)
    for w in workers:
        w.join()
    print(f"{args.synthetic} points in {args.processes} processes in {seconds:.2f} s")


if __name__ == "__main__":
    sys.exit(main())
