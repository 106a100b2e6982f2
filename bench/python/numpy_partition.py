#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The parallel baseline of the scale run: the partitioning's own per-chunk
work (tesmor.catalogue's bin_chunk and write_range) in K independent
processes with no Dask and no communication, each on 1/K of the chunks and
of the sector ranges. K = 1 is the single-process rate.

usage: numpy_partition.py --synthetic N --processes K [--chunk-rows C]
                          [--order n] [--limit DEG] --out DIR
Prints the seconds of the slowest process, sorting and writing.
"""
import argparse
import multiprocessing
import sys
import time
from pathlib import Path

from tesmor.catalogue import defaults, readers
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
    for lo, hi in P.sector_ranges(args.order, 2 * processes)[k::processes]:
        P.write_range(lo, hi, len(plan.chunks), plan.columns, str(pieces), str(out))
    results.put(time.perf_counter() - start)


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
    seconds = max(results.get() for _ in workers)
    for w in workers:
        w.join()
    print(f"{args.synthetic} points in {args.processes} processes in {seconds:.2f} s")


if __name__ == "__main__":
    sys.exit(main())
