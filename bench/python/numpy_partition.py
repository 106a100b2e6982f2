#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The catalogue partitioning of examples/partition_catalogue in one process
with plain numpy and no Dask: the single-process rate that the scale run's
rates per worker stand beside. It makes the same chunks, writes the same
files and the same manifest.tsv, so the two outputs can be compared.

usage: numpy_partition.py --synthetic N [--chunk-size C] [--order n]
                          [--cap-limit DEG] [--seed S] --out DIR
"""
import argparse
import runpy
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import tesmor

EXAMPLE = (
    Path(__file__).resolve().parents[2]
    / "examples"
    / "partition_catalogue"
    / "partition_catalogue.py"
)


def load_example():
    """The example program's functions, without running its main."""
    return argparse.Namespace(
        **runpy.run_path(str(EXAMPLE), run_name="partition_catalogue")
    )


def main():
    ex = load_example()
    ap = argparse.ArgumentParser()
    ap.add_argument("--synthetic", type=int, required=True)
    ap.add_argument("--chunk-size", type=int, default=2_000_000)
    ap.add_argument("--order", type=int, default=8)
    ap.add_argument("--cap-limit", type=float, default=80.0)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    catalogue = ex.Catalogue(
        argparse.Namespace(
            synthetic=args.synthetic,
            seed=args.seed,
            chunk_size=args.chunk_size,
            bright_stars=None,
        )
    )
    out = Path(args.out)
    ex.clear_output(out)

    start = time.perf_counter()
    pieces = {}
    for chunk_args in catalogue.chunks:
        chunk = catalogue.chunk(chunk_args)
        lon, lat, ids = (
            chunk["lon"].to_numpy(),
            chunk["lat"].to_numpy(),
            chunk["id"].to_numpy(),
        )
        sectors = tesmor.getsect(lon, lat, args.cap_limit, args.order)
        by_sector = ex.sort_by_sector(sectors)
        sectors = sectors[by_sector]
        cuts = np.flatnonzero(np.diff(sectors)) + 1
        starts = np.concatenate([[0], cuts])
        for a, b in zip(starts, np.concatenate([cuts, [len(sectors)]])):
            rows = by_sector[a:b]
            pieces.setdefault(int(sectors[a]), []).append(
                (ids[rows], lon[rows], lat[rows])
            )
    written = []
    for sector in sorted(pieces):
        parts = pieces.pop(sector)
        table = np.empty(sum(len(p[0]) for p in parts), dtype=catalogue.fields)
        for k, (name, _) in enumerate(catalogue.fields):
            table[name] = np.concatenate([p[k] for p in parts])
        path = ex.sector_file(out, sector)
        np.save(path, table)
        written.append((sector, len(table), ex.file_digest(path)))
    seconds = time.perf_counter() - start
    files = pd.DataFrame(written, columns=["sector", "count", "sha256"])
    (out / "manifest.tsv").write_text(
        ex.manifest_text(catalogue, args.cap_limit, args.order, files)
    )
    total = int(files["count"].sum())
    print(
        f"{total} points into {len(files)} files in {seconds:.2f} s in one process "
        f"({total / seconds:.0f} points/s)"
    )


if __name__ == "__main__":
    sys.exit(main())
