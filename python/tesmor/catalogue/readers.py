# SPDX-License-Identifier: MIT
"""The inputs of a partitioning, cut into chunks that workers read on their
own: CSV files with a header row (csv_reader), .npy structured arrays, FITS
binary tables (fits_reader), VOTables (votable_reader), tables in memory
(memory_input), the bundled Bright Star Catalogue, and a synthetic
catalogue uniform on the sphere. A file's format is told by its content
(input_format).

A chunk is a small frozen dataclass that says where its rows are;
chunk.read(columns, lon, lat) gives them as a structured array of the
catalogue's columns, every row checked as it is read: a longitude or
latitude that is not a finite number, or a latitude beyond +-90 degrees,
is refused with one message naming the file and the line (or row).
"""
import os
from collections.abc import Sequence
from dataclasses import dataclass, replace
from pathlib import Path
from typing import Literal, Union, cast

import numpy as np

from . import defaults
from .csv_reader import (
    CSV_CHUNK_BYTES,
    CsvChunk,
    CsvHead,
    csv_chunks,
    read_csv_head,
    stage_compressed,
)
from .errors import CatalogueError
from .fits_reader import FitsChunk, plan_fits
from .input_checks import check_coordinates, regular_file
from .input_format import compression_of, file_format, opened
from .layout import STAGED_TABLES, column_names
from .memory_input import (
    TableSource,
    is_table,
    rows_per_chunk,
    stage_table,
    table_kind,
    table_source,
)
from .votable_reader import plan_votable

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
    """Rows `start` to `stop` (not included) of a .npy structured array;
    `label` names its rows in messages where the file is not the user's
    (a table in memory that the run wrote)."""

    path: str
    start: int
    stop: int
    label: str = ""

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        rows = np.array(npy_array(Path(self.path))[self.start : self.stop])
        check_coordinates(
            rows[lon].astype(np.float64),
            rows[lat].astype(np.float64),
            lambda i: f"{self.label or self.path}: row {self.start + i + 1}",
        )
        return rows


@dataclass(frozen=True)
class TableChunk:
    """Rows `start` to `stop` of the plan's table in memory number `table`,
    which the run writes into its staging folder (staged_plan) before any
    worker reads it."""

    table: int
    start: int
    stop: int

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        raise CatalogueError("internal: a table in memory read before it was staged")


@dataclass(frozen=True)
class CompressedCsv:
    """A compressed CSV file, read up to its header; the run decompresses
    it into its staging folder (staged_plan) and cuts that into chunks."""

    path: str
    head: CsvHead
    chunk_bytes: int


@dataclass(frozen=True)
class CompressedChunk:
    """Where the chunks of the plan's compressed CSV file number `file` go,
    until staged_plan decompresses it."""

    file: int

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        raise CatalogueError("internal: a compressed file read before it was staged")


Chunk = Union[
    CsvChunk,
    NpyChunk,
    FitsChunk,
    TableChunk,
    CompressedChunk,
    StarsChunk,
    SyntheticChunk,
]
InputKind = Literal[
    "csv", "npy", "fits", "votable", "table", "mixed", "stars", "synthetic"
]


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
    # The tables in memory that TableChunks read, and the compressed CSV
    # files of CompressedChunks, until staged_plan.
    tables: tuple[TableSource, ...] = ()
    compressed: tuple[CompressedCsv, ...] = ()

    def settled_columns(self) -> np.dtype:
        """The columns, which a CSV plan has only once they are settled."""
        if self.columns is None:
            raise CatalogueError("internal: the columns of CSV input not settled")
        return self.columns


def plan_inputs(
    inputs: Sequence[object] = (),
    lon: str = defaults.LON_COLUMN,
    lat: str = defaults.LAT_COLUMN,
    chunk_rows: int = defaults.CHUNK_ROWS,
    bright_stars: bool = False,
    synthetic: int | None = None,
    seed: int = defaults.SEED,
    chunk_bytes: int = CSV_CHUNK_BYTES,
    hdu: int | None = None,
) -> Plan:
    """The plan of a partitioning of inputs (files and tables in memory),
    the bright stars or a synthetic catalogue (one of them), refused at once
    where an input is missing, not a regular file, of no format read here,
    or lacks a coordinate column. `hdu` is the HDU read of every FITS file
    (else its first binary table with both coordinate columns)."""
    if chunk_rows < 1:
        raise CatalogueError("the chunk size must be at least one row")
    given = (len(inputs) > 0) + bool(bright_stars) + (synthetic is not None)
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
    if hdu is not None and hdu < 0:
        raise CatalogueError(f"HDU {hdu}: HDUs are numbered from 0, the primary")
    known: list[tuple[str, object, str]] = []
    for position, value in enumerate(inputs, 1):
        if is_table(value):
            known.append(("table", value, f"input {position} ({table_kind(value)})"))
        elif isinstance(value, (str, os.PathLike)):
            path = regular_file(value)
            known.append((file_format(path), path, str(path)))
        else:
            raise CatalogueError(
                f"input {position}: a {type(value).__name__}, not a path, a pandas "
                "DataFrame, an astropy Table or a numpy structured array"
            )
    formats = {kind for kind, _, _ in known}
    if "csv" in formats:
        other = next((name for kind, _, name in known if kind != "csv"), None)
        if other is not None:
            raise CatalogueError(
                f"{other}: CSV files are partitioned only with other CSV files"
            )
        return plan_csv([Path(str(v)) for _, v, _ in known], lon, lat, chunk_bytes)
    return plan_typed(known, lon, lat, chunk_rows, hdu)


def plan_typed(
    known: list[tuple[str, object, str]],
    lon: str,
    lat: str,
    chunk_rows: int,
    hdu: int | None,
) -> Plan:
    """Inputs whose columns' types they state themselves (.npy and FITS
    files, VOTables, tables in memory), all with the same columns; each
    entry of `known` is (format, path or table, its name in messages)."""
    chunks: list[Chunk] = []
    tables: list[TableSource] = []
    descriptions = []
    first: tuple[np.dtype, str] | None = None
    for kind, value, name in known:
        part: Sequence[Chunk]
        if kind == "npy":
            columns, part, description = plan_npy(
                Path(str(value)), lon, lat, chunk_rows
            )
        elif kind == "fits":
            columns, part, description = plan_fits(
                Path(str(value)), lon, lat, chunk_rows, hdu
            )
        else:
            if kind == "votable":
                source = plan_votable(Path(str(value)), lon, lat)
            else:
                source = table_source(value, name)
                check_coordinate_columns(source.dtype(), lon, lat, name)
            columns, description = source.dtype(), source.description
            step = rows_per_chunk(columns.itemsize, chunk_rows, name)
            part = [
                TableChunk(len(tables), start, min(start + step, source.rows))
                for start in range(0, source.rows, step)
            ]
            tables.append(source)
        if first is not None and columns != first[0]:
            raise CatalogueError(
                f"{name}: columns {columns} differ from {first[0]} of {first[1]}"
            )
        first = first or (columns, name)
        chunks += part
        descriptions.append(description)
    kinds = {kind for kind, _, _ in known}
    kind = kinds.pop() if len(kinds) == 1 else "mixed"
    return Plan(
        cast(InputKind, kind),
        tuple(chunks),
        first[0] if first else None,
        lon,
        lat,
        # An empty file has no chunk: no worker reads it.
        tuple(sorted({c.path for c in chunks if isinstance(c, (NpyChunk, FitsChunk))})),
        tuple(descriptions),
        tuple(tables),
    )


def check_coordinate_columns(columns: np.dtype, lon: str, lat: str, name: str) -> None:
    for column in (lon, lat):
        if column not in column_names(columns) or columns[column].kind not in "fiu":
            raise CatalogueError(f"{name}: no numeric column {column!r}")


def plan_npy(
    path: Path, lon: str, lat: str, chunk_rows: int
) -> tuple[np.dtype, list[NpyChunk], dict[str, object]]:
    """A .npy file in chunks of `chunk_rows` rows."""
    table = npy_array(path)
    check_coordinate_columns(table.dtype, lon, lat, str(path))
    chunks = [
        NpyChunk(str(path), start, min(start + chunk_rows, len(table)))
        for start in range(0, len(table), chunk_rows)
    ]
    return table.dtype, chunks, {"kind": "npy", "path": str(path)}


def staged_plan(plan: Plan, folder: Path) -> Plan:
    """The plan with each of its tables in memory written into
    `folder`/tables/, block by block of its chunks, and read from there as
    .npy; and each compressed CSV file decompressed there and read from
    there in chunks."""
    if not plan.tables and not plan.compressed:
        return plan
    staged = folder / STAGED_TABLES
    staged.mkdir()
    paths = [staged / f"table-{i:06d}.npy" for i in range(len(plan.tables))]
    for i, source in enumerate(plan.tables):
        bounds = [
            (c.start, c.stop)
            for c in plan.chunks
            if isinstance(c, TableChunk) and c.table == i
        ]
        stage_table(source, paths[i], bounds)
    decompressed = [
        stage_compressed(
            Path(f.path), f.head, staged / f"csv-{i:06d}.csv", f.chunk_bytes
        )
        for i, f in enumerate(plan.compressed)
    ]
    chunks: list[Chunk] = []
    for c in plan.chunks:
        if isinstance(c, TableChunk):
            label = plan.tables[c.table].label
            chunks.append(NpyChunk(str(paths[c.table]), c.start, c.stop, label))
        elif isinstance(c, CompressedChunk):
            chunks += decompressed[c.file]
        else:
            chunks.append(c)
    if not chunks:
        raise CatalogueError(f"{plan.compressed[0].path}: no rows after the header")
    files = {c.path for c in chunks if isinstance(c, (NpyChunk, CsvChunk))}
    return replace(
        plan,
        chunks=tuple(chunks),
        files=tuple(sorted(files | set(plan.files))),
        tables=(),
        compressed=(),
    )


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


def plan_csv(files: list[Path], lon: str, lat: str, chunk_bytes: int) -> Plan:
    """CSV files, all with one header, in chunks of about `chunk_bytes`; a
    compressed file is read here up to its header and cut into chunks once
    staged."""
    chunks: list[Chunk] = []
    compressed: list[CompressedCsv] = []
    first: tuple[str, ...] | None = None
    for path in files:
        with opened(path, None) as f:
            compression = compression_of(f.read(8))
        head = read_csv_head(path, compression)
        names = head.names
        if first is not None and names != first:
            raise CatalogueError(
                f"{path}: columns {list(names)} differ from {list(first)}"
            )
        first = names
        for name in (lon, lat):
            if name not in names:
                raise CatalogueError(f"{path}: no column {name!r} in the header")
        if compression is None:
            chunks += csv_chunks(path, names, chunk_bytes, head)
        else:
            chunks.append(CompressedChunk(len(compressed)))
            compressed.append(CompressedCsv(str(path), head, chunk_bytes))
    if not chunks:
        raise CatalogueError(f"{files[0]}: no rows after the header")
    return Plan(
        "csv",
        tuple(chunks),
        None,
        lon,
        lat,
        tuple(sorted({c.path for c in chunks if isinstance(c, CsvChunk)})),
        tuple({"kind": "csv", "path": str(p)} for p in files),
        compressed=tuple(compressed),
    )
