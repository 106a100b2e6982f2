#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The self-check's cost beside the partitioning's own: `python3 -m
tesmor.catalogue partition --synthetic N` with its check, at each order
and on each number of local workers asked for, printing the files written,
the seconds of reading, sorting and writing, and the seconds of the check
(as the command reports them). At a high order the files are many and
small, which is what the check must not pay for file by file. Output goes
to a temporary folder under --tmp, removed afterwards.

usage: check_partition.py [--points N] [--orders 64,8] [--workers 1,4] [--tmp DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

FILES = re.compile(r"^\d+ rows into (\d+) files", re.M)
PARTITIONED = re.compile(r"^partitioned in ([0-9.]+) s", re.M)
CHECKED = re.compile(r"^checked in ([0-9.]+) s", re.M)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--points", type=int, default=126_000)
    ap.add_argument("--orders", default="64,8")
    ap.add_argument("--workers", default="1,4")
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    args = ap.parse_args()
    work = Path(tempfile.mkdtemp(prefix="tesmor-check-", dir=args.tmp))
    try:
        print(
            f"{args.points} synthetic points; {os.cpu_count()} cores, "
            f"load average {os.getloadavg()[0]:.1f} at the start"
        )
        print(
            f"{'order':>5} {'workers':>7} {'files':>7} {'partition s':>11} {'check s':>8} {'check/partition':>15}"
        )
        for order in (int(o) for o in args.orders.split(",")):
            for workers in (int(w) for w in args.workers.split(",")):
                command = [
                    sys.executable,
                    "-m",
                    "tesmor.catalogue",
                    "partition",
                    "--synthetic",
                    str(args.points),
                    "--order",
                    str(order),
                    "--workers",
                    str(workers),
                    "--out",
                    str(work / "c"),
                ]
                done = subprocess.run(command, capture_output=True, text=True)
                if done.returncode != 0:
                    sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
                shutil.rmtree(work / "c")
                files = int(FILES.search(done.stdout).group(1))
                partitioned = float(PARTITIONED.search(done.stdout).group(1))
                checked = float(CHECKED.search(done.stdout).group(1))
                print(
                    f"{order:>5} {workers:>7} {files:>7} {partitioned:>11.2f} {checked:>8.2f} {checked / partitioned:>15.2f}"
                )
        print(f"load average {os.getloadavg()[0]:.1f} at the end")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
