#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The scale run: `python3 -m tesmor.catalogue partition --synthetic N` on
1, 2, 4 and 8 local workers, each beside the machine's own parallel
baseline measured just before it: the same per-chunk work in K independent
processes with no Dask (numpy_partition.py). Prints seconds (the best of
--rounds rounds of both, taken in turn), points per second, the speed-up
over one worker and the ratio to the baseline; first,
the disk's time for the same bytes (dd of the catalogue's size, with
fdatasync). Output goes to a temporary folder under --tmp, removed
afterwards.

Each command starts --pause-s seconds after the last removal. On a
virtual machine, writing into the page cache can be several times faster
on pages the guest freed a moment ago than on pages freed a few seconds
earlier (as if the host took back what the guest frees): a command
started at once would run on the warm pages of the folder just removed,
the more so the sooner its timing starts (the baseline's after its
imports, the partitioning's after its cluster has started). The pause
starts both alike.

usage: scale_partition.py [--points N] [--workers 1,2,4,8] [--chunk-rows C]
                          [--rounds R] [--pause-s S] [--tmp DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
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
    ap.add_argument("--pause-s", type=float, default=5.0)
    ap.add_argument("--rounds", type=int, default=3)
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
            free, bases, dasks = [], [], []
            # Rounds in turn, so that a slow spell of the shared machine
            # falls on both alike; the line gives each one's best round.
            for _ in range(args.rounds):
                time.sleep(args.pause_s)
                free.append(free_cores())
                bases.append(
                    run(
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
                )
                shutil.rmtree(work / "base")
                time.sleep(args.pause_s)
                dasks.append(
                    run(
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
                )
                shutil.rmtree(work / "dask")
            base, seconds = min(bases), min(dasks)
            one = one or seconds
            print(
                f"{k:>7} {base:>10.2f} {seconds:>8.2f} {args.points / seconds:>12.0f} {one / seconds:>9.2f} {seconds / base:>14.2f} {min(free):>11.1f}"
            )
            print(
                f"{'':>7} rounds: baseline {' '.join(f'{b:.2f}' for b in bases)}; "
                f"Dask {' '.join(f'{d:.2f}' for d in dasks)}"
            )
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
