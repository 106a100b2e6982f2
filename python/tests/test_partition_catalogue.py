# SPDX-License-Identifier: MIT
"""The catalogue partitioning example on a local Dask cluster of two workers
against the same partition computed in memory with numpy."""
import argparse
import os
import runpy
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import tesmor

EXAMPLE = (
    Path(
        os.environ.get(
            "TESMOR_EXAMPLES_DIR", Path(__file__).resolve().parents[2] / "examples"
        )
    )
    / "partition_catalogue"
    / "partition_catalogue.py"
)


@pytest.fixture(scope="module")
def example():
    """The example program's functions, without running its main."""
    return argparse.Namespace(
        **runpy.run_path(str(EXAMPLE), run_name="partition_catalogue")
    )


def run(*args):
    return subprocess.run(
        [sys.executable, str(EXAMPLE), "--workers", "2", *args],
        capture_output=True,
        text=True,
        timeout=300,
    )


def in_memory_partition(table, limit, order):
    """sector -> the rows of that sector, in id order, by plain numpy."""
    sectors = tesmor.getsect(table["lon"], table["lat"], limit, order)
    order_by = np.lexsort((table["id"], sectors))
    table, sectors = table[order_by], sectors[order_by]
    cuts = np.flatnonzero(np.diff(sectors)) + 1
    return {
        int(part_sectors[0]): part
        for part, part_sectors in zip(np.split(table, cuts), np.split(sectors, cuts))
    }


def read_files(out):
    files = sorted(out.glob("sector-*.npy"))
    return {int(f.stem.split("-")[1]): np.load(f) for f in files}


def assert_same_partition(got, want):
    assert sorted(got) == sorted(want)
    for sector, rows in want.items():
        assert got[sector].dtype == rows.dtype, sector
        assert got[sector].tobytes() == rows.tobytes(), f"sector {sector} differs"


def test_synthetic_catalogue_equals_in_memory_partition_and_repeats(example, tmp_path):
    out = tmp_path / "sectors"
    args = [
        "--synthetic",
        "120001",
        "--chunk-size",
        "25000",
        "--order",
        "4",
        "--cap-limit",
        "70",
        "--seed",
        "99",
        "--out",
        str(out),
    ]
    first = run(*args)
    assert first.returncode == 0, first.stderr
    assert "every point is in exactly one sector file" in first.stdout
    assert "chi-square" in first.stdout

    chunks = [
        example.synthetic_chunk(99, i, start, min(25000, 120001 - start))
        for i, start in enumerate(range(0, 120001, 25000))
    ]
    table = np.empty(120001, dtype=example.POINT_FIELDS)
    for name, _ in example.POINT_FIELDS:
        table[name] = np.concatenate([c[name].to_numpy() for c in chunks])
    assert np.array_equal(table["id"], np.arange(120001))
    assert_same_partition(read_files(out), in_memory_partition(table, 70.0, 4))

    second = run(*args)
    assert second.returncode == 0, second.stderr
    assert "identical to the previous run" in second.stdout

    # The checks find a point moved into another sector's file.
    options = example.parse_args(args)
    catalogue = example.Catalogue(options)
    sectors = sorted(read_files(out))
    first = catalogue.chunks[0]
    assert example.check_chunk(catalogue, first, 70.0, 4, str(out), sectors)[0] == []
    a, b = example.sector_file(out, sectors[1]), example.sector_file(out, sectors[2])
    rows_a, rows_b = np.load(a), np.load(b)
    np.save(a, rows_a[1:])
    np.save(b, np.sort(np.concatenate([rows_b, rows_a[:1]]), order="id"))
    faults, size = example.check_chunk(catalogue, first, 70.0, 4, str(out), sectors)
    assert size == 25000 and len(faults) == 2, faults
    # A run whose files differ from the previous run's fails.
    manifest = (out / "manifest.tsv").read_text().splitlines()
    sector, count, digest, name = manifest[1].split("\t")
    manifest[1] = "\t".join([sector, count, "0" * len(digest), name])
    (out / "manifest.tsv").write_text("\n".join(manifest) + "\n")
    third = run(*args)
    assert third.returncode == 1 and "differ from the previous run" in third.stderr


def test_equal_area_check_refuses_skewed_counts(example):
    import pandas as pd

    p = example.sector_probabilities(70.0, 4)
    assert p.sum() == pytest.approx(1.0) and len(p) == 4 * 16 + 2
    counts = np.round(p * 1e6).astype(np.int64)
    fair = pd.DataFrame({"sector": np.arange(len(p)), "count": counts})
    assert example.check_equal_areas(fair, int(counts.sum()), 70.0, 4)[0] == []
    counts[1:33] = np.round(
        counts[1:33] * 1.02
    )  # 2 % more in the north, 2 % less in the south
    counts[33:65] = np.round(counts[33:65] * 0.98)
    skewed = pd.DataFrame({"sector": np.arange(len(p)), "count": counts})
    assert example.check_equal_areas(skewed, int(counts.sum()), 70.0, 4)[0] != []


def test_bright_stars_equal_in_memory_partition(example, tmp_path):
    out = tmp_path / "stars"
    result = run("--order", "3", "--cap-limit", "85", "--out", str(out))
    assert result.returncode == 0, result.stderr
    stars = example.bright_star_chunk(example.BRIGHT_STARS)
    # Comment lines are skipped: every star line is a row.
    lines = [
        l
        for l in example.BRIGHT_STARS.read_text().splitlines()
        if l.strip() and not l.startswith("#")
    ]
    assert len(stars) == len(lines) > 9000
    table = np.empty(len(stars), dtype=example.STAR_FIELDS)
    for name, _ in example.STAR_FIELDS:
        table[name] = stars[name].to_numpy()
    assert_same_partition(read_files(out), in_memory_partition(table, 85.0, 3))


def test_refuses_a_folder_with_other_files(tmp_path):
    (tmp_path / "notes.txt").write_text("keep me")
    result = run("--out", str(tmp_path))
    assert result.returncode != 0 and "notes.txt" in result.stderr
    assert (tmp_path / "notes.txt").read_text() == "keep me"


@pytest.mark.parametrize(
    "sectors",
    [
        [3, 1, 3, 0, 1, 65535, 0, 1],  # 16 bits: radix sort
        [3, -2147483648, 70000, 3, 1, -2147483648],  # beyond: merge sort
        [],
    ],
)
def test_sort_by_sector_is_stable(example, sectors):
    sectors = np.array(sectors, dtype=np.int32)
    assert np.array_equal(
        example.sort_by_sector(sectors), np.argsort(sectors, kind="stable")
    )


def test_groups_take_every_sector_number(example, tmp_path):
    """A point with a non-finite coordinate (sector INT32_MIN) lands in the
    first group, and every point in exactly one file."""
    import pandas as pd

    class Points:
        fields = example.POINT_FIELDS

        def chunk(self, _):
            return pd.DataFrame(
                {
                    "id": np.arange(6),
                    "lon": [10.0, np.nan, 200.0, 10.0, 359.0, 90.0],
                    "lat": [0.0, 0.0, 85.0, 0.0, -89.0, 45.0],
                }
            )

    pieces = example.bin_chunk(Points(), None, 70.0, 4, example.sector_groups(4, 3))
    files = pd.concat([example.write_sectors(str(tmp_path), piece) for piece in pieces])
    chunk = Points().chunk(None)
    sectors = tesmor.getsect(chunk["lon"].to_numpy(), chunk["lat"].to_numpy(), 70.0, 4)
    assert files["sector"].tolist() == sorted(set(sectors.tolist()))
    assert np.iinfo(np.int32).min in files["sector"].tolist()
    for sector, count in zip(files["sector"], files["count"]):
        rows = np.load(example.sector_file(tmp_path, sector))
        assert (
            rows["id"].tolist() == np.flatnonzero(sectors == sector).tolist()
            and len(rows) == count
        )
