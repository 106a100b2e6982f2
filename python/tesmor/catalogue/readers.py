# SPDX-License-Identifier: MIT
"""The inputs of a partitioning, cut into chunks that workers read on their
own: CSV files with a header row (csv_reader), .npy structured arrays, the
bundled Bright Star Catalogue, and a synthetic catalogue uniform on the
sphere.

A chunk is a small frozen dataclass that says where its rows are;
chunk.read(columns, lon, lat) gives them as a structured array of the
catalogue's columns, every row checked as it is read: a longitude or
latitude that is not a finite number, or a latitude beyond +-90 degrees,
is refused with one message naming the file and the line (or row).
"""
import os
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Literal, Union

import numpy as np

from . import defaults
from .csv_reader import CSV_CHUNK_BYTES, CsvChunk, csv_chunks, csv_header
from .errors import CatalogueError
from .input_checks import check_coordinates, regular_file
from .layout import column_names

BRIGHT_STARS = Path(__file__).resolve().parent / "data" / "bright-stars.dat"
BRIGHT_STAR_FIELDS = [("hr", "<i4"), ("lon", "<f8"), ("lat", "<f8"), ("mag", "<f8")]
SYNTHETIC_FIELDS = [("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]


@dataclass(frozen=True)
class SyntheticChunk:
    """Chunk `index` of the synthetic catalogue: `rows` points numbered from
    `start`, from a generator seeded by (seed, index), so that any worker
    makes the same chunk."""

    seed: int
    index: int
    start: int
    rows: int

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        """Points uniform on the sphere, always valid: nothing to check."""
        rng = np.random.default_rng([self.seed, self.index])
        rows = np.empty(self.rows, dtype=SYNTHETIC_FIELDS)
        rows["lon"] = rng.random(self.rows) * 360.0
        rows["lat"] = np.degrees(np.arcsin(rng.random(self.rows) * 2.0 - 1.0))
        rows["id"] = np.arange(self.start, self.start + self.rows, dtype=np.int64)
        return rows


@dataclass(frozen=True)
class StarsChunk:
    """The whole Bright Star Catalogue: lines of right ascension (hours),
    declination (degrees), magnitude and HR number; # starts a comment."""

    path: str

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        table = []
        with open(self.path, encoding="utf-8") as f:
            for line_number, line in enumerate(f, 1):
                if line.startswith("#") or not line.strip():
                    continue
                try:
                    ra_hours, dec, mag, hr = line.split()[:4]
                    table.append(
                        (int(hr), float(ra_hours) * 15.0, float(dec), float(mag))
                    )
                except ValueError:
                    raise CatalogueError(
                        f"{self.path}: line {line_number}: not RA DEC MAG HR"
                    )
        rows = np.array(table, dtype=BRIGHT_STAR_FIELDS)
        check_coordinates(
            rows["lon"], rows["lat"], lambda i: f"{self.path}: star {i + 1}"
        )
        return rows


@dataclass(frozen=True)
class NpyChunk:
    """Rows `start` to `stop` (not included) of a .npy structured array."""

    path: str
    start: int
    stop: int

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        rows = np.array(npy_array(Path(self.path))[self.start : self.stop])
        check_coordinates(
            rows[lon].astype(np.float64),
            rows[lat].astype(np.float64),
            lambda i: f"{self.path}: row {self.start + i + 1}",
        )
        return rows


Chunk = Union[CsvChunk, NpyChunk, StarsChunk, SyntheticChunk]
InputKind = Literal["csv", "npy", "stars", "synthetic"]


def npy_array(path: Path) -> np.ndarray:
    """A .npy file's one-dimensional structured array, memory-mapped."""
    try:
        table = np.load(path, mmap_mode="r", allow_pickle=False)
    except (ValueError, OSError) as e:
        raise CatalogueError(f"{path}: not a .npy file numpy can map: {e}") from None
    if table.ndim != 1 or table.dtype.names is None:
        raise CatalogueError(f"{path}: not a one-dimensional structured array")
    return table


@dataclass(frozen=True)
class Plan:
    """What a partitioning reads: the chunks; the columns (None for CSV
    until csv_reader.csv_columns has seen every chunk); which columns hold
    the coordinates; the input files the workers must see; and a
    description of each input for properties.json."""

    kind: InputKind
    chunks: tuple[Chunk, ...]
    columns: np.dtype | None
    lon: str
    lat: str
    files: tuple[str, ...]
    inputs: tuple[dict[str, object], ...]

    def settled_columns(self) -> np.dtype:
        """The columns, which a CSV plan has only once they are settled."""
        if self.columns is None:
            raise CatalogueError("internal: the columns of CSV input not settled")
        return self.columns


def plan_inputs(
    paths: Sequence[str | os.PathLike[str]] = (),
    lon: str = defaults.LON_COLUMN,
    lat: str = defaults.LAT_COLUMN,
    chunk_rows: int = defaults.CHUNK_ROWS,
    bright_stars: bool = False,
    synthetic: int | None = None,
    seed: int = defaults.SEED,
    chunk_bytes: int = CSV_CHUNK_BYTES,
) -> Plan:
    """The plan of a partitioning of input files, the bright stars or a
    synthetic catalogue (one of them), refused at once where an input is
    missing, not a regular file, or lacks a coordinate column."""
    if chunk_rows < 1:
        raise CatalogueError("the chunk size must be at least one row")
    given = (len(paths) > 0) + bool(bright_stars) + (synthetic is not None)
    if given != 1:
        raise CatalogueError(
            "give input files, the bright stars or a synthetic catalogue (one of them)"
        )
    if synthetic is not None:
        return plan_synthetic(synthetic, seed, chunk_rows)
    if bright_stars:
        path = regular_file(BRIGHT_STARS)
        return Plan(
            "stars",
            (StarsChunk(str(path)),),
            np.dtype(BRIGHT_STAR_FIELDS),
            "lon",
            "lat",
            (),
            ({"kind": "bright-stars", "path": BRIGHT_STARS.name},),
        )
    files = [regular_file(p) for p in paths]
    kinds = {"npy" if p.suffix == ".npy" else "csv" for p in files}
    if len(kinds) > 1:
        raise CatalogueError("the inputs must be all CSV files or all .npy files")
    if kinds == {"npy"}:
        return plan_npy(files, lon, lat, chunk_rows)
    return plan_csv(files, lon, lat, chunk_bytes)


def plan_synthetic(rows: int, seed: int, chunk_rows: int) -> Plan:
    if rows < 1:
        raise CatalogueError("a synthetic catalogue needs at least one row")
    chunks = tuple(
        SyntheticChunk(seed, i, start, min(chunk_rows, rows - start))
        for i, start in enumerate(range(0, rows, chunk_rows))
    )
    return Plan(
        "synthetic",
        chunks,
        np.dtype(SYNTHETIC_FIELDS),
        "lon",
        "lat",
        (),
        ({"kind": "synthetic", "rows": rows, "seed": seed},),
    )


def plan_npy(files: list[Path], lon: str, lat: str, chunk_rows: int) -> Plan:
    """.npy files, all of one dtype, in chunks of `chunk_rows` rows."""
    chunks: list[NpyChunk] = []
    first: np.dtype | None = None
    for path in files:
        table = npy_array(path)
        columns = table.dtype
        if first is not None and columns != first:
            raise CatalogueError(f"{path}: columns {columns} differ from {first}")
        first = columns
        for name in (lon, lat):
            if name not in column_names(columns) or columns[name].kind not in "fiu":
                raise CatalogueError(f"{path}: no numeric column {name!r}")
        chunks += [
            NpyChunk(str(path), start, min(start + chunk_rows, len(table)))
            for start in range(0, len(table), chunk_rows)
        ]
    return Plan(
        "npy",
        tuple(chunks),
        first,
        lon,
        lat,
        # An empty file has no chunk: no worker reads it.
        tuple(sorted({c.path for c in chunks})),
        tuple({"kind": "npy", "path": str(p)} for p in files),
    )


def plan_csv(files: list[Path], lon: str, lat: str, chunk_bytes: int) -> Plan:
    """CSV files, all with one header, in chunks of about `chunk_bytes`."""
    chunks: list[CsvChunk] = []
    first: tuple[str, ...] | None = None
    for path in files:
        names = csv_header(path)
        if first is not None and names != first:
            raise CatalogueError(
                f"{path}: columns {list(names)} differ from {list(first)}"
            )
        first = names
        for name in (lon, lat):
            if name not in names:
                raise CatalogueError(f"{path}: no column {name!r} in the header")
        chunks += csv_chunks(path, names, chunk_bytes)
    if not chunks:
        raise CatalogueError(f"{files[0]}: no rows after the header")
    return Plan(
        "csv",
        tuple(chunks),
        None,
        lon,
        lat,
        tuple(sorted({c.path for c in chunks})),
        tuple({"kind": "csv", "path": str(p)} for p in files),
    )
