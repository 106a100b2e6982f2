#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The scale run: `python3 -m tesmor.catalogue partition --synthetic N` on
1, 2, 4 and 8 local workers, each beside the machine's own parallel
baseline measured just before it: the same per-chunk work in K independent
processes with no Dask (numpy_partition.py). Prints seconds, points per
second, the speed-up over one worker and the ratio to the baseline; first,
the disk's time for the same bytes (dd of the catalogue's size, with
fdatasync). Output goes to a temporary folder under --tmp, removed
afterwards.

usage: scale_partition.py [--points N] [--workers 1,2,4,8] [--chunk-rows C] [--tmp DIR]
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
DASK = re.compile(r"^partitioned in ([0-9.]+) s", re.M)
BASE = re.compile(r"in \d+ processes in ([0-9.]+) s")


def free_cores():
    return os.cpu_count() - os.getloadavg()[0]


def run(command, pattern):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    return float(pattern.search(done.stdout).groups()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=100_000_000)
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--chunk-rows", type=int, default=3_125_000)
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    args = ap.parse_args()
    work = Path(tempfile.mkdtemp(prefix="tesmor-scale-", dir=args.tmp))
    common = ["--synthetic", str(args.points), "--chunk-rows", str(args.chunk_rows)]
    try:
        print(
            f"{args.points} synthetic points, chunks of {args.chunk_rows}; {os.cpu_count()} cores"
        )
        # The synthetic rows are 24 bytes: lon, lat and id.
        blocks = -(-args.points * 24 // (1 << 20))
        dd = subprocess.run(
            [
                "dd",
                "if=/dev/zero",
                f"of={work / 'dd'}",
                "bs=1M",
                f"count={blocks}",
                "conv=fdatasync",
            ],
            capture_output=True,
            text=True,
            check=True,
        )
        (work / "dd").unlink()
        print(f"dd, {blocks} MiB with fdatasync: " + dd.stderr.strip().splitlines()[-1])
        print(
            f"{'workers':>7} {'baseline s':>10} {'Dask s':>8} {'points/s':>12} {'speed-up':>9} {'Dask/baseline':>14} {'free cores':>11}"
        )
        one = None
        for k in (int(w) for w in args.workers.split(",")):
            free = free_cores()
            base = run(
                [
                    sys.executable,
                    str(HERE / "numpy_partition.py"),
                    *common,
                    "--processes",
                    str(k),
                    "--out",
                    str(work / "base"),
                ],
                BASE,
            )
            shutil.rmtree(work / "base")
            seconds = run(
                [
                    sys.executable,
                    "-m",
                    "tesmor.catalogue",
                    "partition",
                    *common,
                    "--workers",
                    str(k),
                    "--no-check",
                    "--out",
                    str(work / "dask"),
                ],
                DASK,
            )
            shutil.rmtree(work / "dask")
            one = one or seconds
            print(
                f"{k:>7} {base:>10.2f} {seconds:>8.2f} {args.points / seconds:>12.0f} {one / seconds:>9.2f} {seconds / base:>14.2f} {free:>11.1f}"
            )
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
