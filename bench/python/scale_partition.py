#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The scale run: examples/partition_catalogue on a synthetic catalogue on 1,
2, 4 and 8 local worker processes, beside the same partitioning in one
process with plain numpy (numpy_partition.py), with points per second per
worker. Output goes to a temporary folder under --tmp, removed afterwards.

usage: scale_partition.py [--points N] [--workers 1,2,4,8] [--tmp DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
EXAMPLE = (
    HERE.parents[1] / "examples" / "partition_catalogue" / "partition_catalogue.py"
)
SECONDS = re.compile(r"^(\d+) points into \d+ files.*? in ([0-9.]+) s", re.M)


def free_cores():
    return os.cpu_count() - os.getloadavg()[0]


def timed(command):
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{run.stderr}")
    points, seconds = SECONDS.search(run.stdout).groups()
    return int(points), float(seconds)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=100_000_000)
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--chunk-size", type=int, default=2_000_000)
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    args = ap.parse_args()
    work = Path(tempfile.mkdtemp(prefix="tesmor-scale-", dir=args.tmp))
    try:
        print(
            f"{args.points} synthetic points; {os.cpu_count()} cores; "
            f"about {free_cores():.1f} free before the first run"
        )
        points, numpy_s = timed(
            [
                sys.executable,
                str(HERE / "numpy_partition.py"),
                "--synthetic",
                str(args.points),
                "--chunk-size",
                str(args.chunk_size),
                "--out",
                str(work / "numpy"),
            ]
        )
        print(
            f"{'run':<26} {'seconds':>8} {'points/s':>12} {'per worker':>12} {'speed-up':>9} {'free cores':>11}"
        )
        print(
            f"{'numpy, one process':<26} {numpy_s:8.2f} {points / numpy_s:12.0f} {points / numpy_s:12.0f} {'':>9} {'':>11}"
        )
        manifest = (work / "numpy" / "manifest.tsv").read_text()
        shutil.rmtree(work / "numpy")
        base = None
        for workers in (int(w) for w in args.workers.split(",")):
            free = free_cores()
            out = work / f"dask-{workers}"
            points, seconds = timed(
                [
                    sys.executable,
                    str(EXAMPLE),
                    "--synthetic",
                    str(args.points),
                    "--chunk-size",
                    str(args.chunk_size),
                    "--workers",
                    str(workers),
                    "--no-check",
                    "--out",
                    str(out),
                ]
            )
            if (out / "manifest.tsv").read_text() != manifest:
                sys.exit(
                    f"{workers} workers: files differ from the single-process run's"
                )
            shutil.rmtree(out)
            base = base or seconds * workers
            print(
                f"{f'Dask, {workers} workers':<26} {seconds:8.2f} {points / seconds:12.0f} "
                f"{points / seconds / workers:12.0f} {base / seconds:9.2f} {free:11.1f}"
            )
        print("every run wrote the same files as the single-process run")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
