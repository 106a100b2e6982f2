#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Peak resident memory per worker of a partitioning: --points synthetic
rows in chunks of --chunk-rows on K local workers, with the self-check;
then each worker's own VmHWM (a spawned process's getrusage starts at its
parent's peak, VmHWM does not). Output goes to a temporary folder under
--tmp, removed afterwards.

usage: partition_memory.py [--points N] [--workers K] [--chunk-rows C] [--tmp DIR]
"""
import argparse
import shutil
import tempfile
from pathlib import Path

import tesmor.catalogue as tc
from tesmor.catalogue import cluster


def peak_mib() -> float:
    """This process's own peak resident memory, MiB (VmHWM)."""
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=10_000_000)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--chunk-rows", type=int, default=3_125_000)
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    args = ap.parse_args()
    work = Path(tempfile.mkdtemp(prefix="tesmor-memory-", dir=args.tmp))
    try:
        with cluster.dask_client(workers=args.workers) as client:
            summary = tc.partition(
                out=work / "cat",
                synthetic=args.points,
                chunk_rows=args.chunk_rows,
                client=client,
            )
            peaks = client.run(peak_mib).values()
        print(
            f"{summary['rows']} rows, chunks of {args.chunk_rows}, {args.workers} workers: "
            f"peak memory per worker {min(peaks):.0f} to {max(peaks):.0f} MiB"
        )
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
