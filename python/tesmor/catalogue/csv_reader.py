# SPDX-License-Identifier: MIT
"""CSV inputs: a header row of distinct, non-empty column names, then one
row a line.

A file is cut after its header into chunks at line ends, each read on its
own by a worker. The type of each column is the narrowest that holds its
fields in every chunk of every file (int64, float64 with an empty field as
NaN, bool from True/False, or text of the longest field); the coordinate
columns are always float64. Every chunk is read twice: once as text for
the columns' types (scan_csv_chunk, which also checks the coordinates),
once for its rows in those types (CsvChunk.read).
"""
import csv
import io
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Literal

import numpy as np
import numpy.typing as npt

from .errors import CatalogueError
from .input_checks import check_coordinates

# Bytes of text per chunk: what one task reads at a time.
CSV_CHUNK_BYTES = 64 << 20
# The longest header line read.
HEADER_BYTES = 1 << 20

TextArray = npt.NDArray[np.str_]


@dataclass(frozen=True)
class CsvChunk:
    """Lines of a CSV file: the bytes from `start` to `end`, whose first line
    is line `first_line` of the file, of the columns `names`."""

    path: str
    start: int
    end: int
    first_line: int
    names: tuple[str, ...]

    def where(self, i: int) -> str:
        """The file and line of the chunk's row i, for a message."""
        return f"{self.path}: line {self.first_line + i}"

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        """The rows as a structured array of `columns` (what csv_columns
        decided), their coordinates checked."""
        texts = csv_text_columns(self)
        rows = np.empty(len(texts[self.names[0]]), dtype=columns)
        for name in self.names:
            kind = columns[name].kind
            if kind == "i":
                rows[name] = to_int(texts[name])
            elif kind == "f":
                rows[name] = to_float(texts[name])
            elif kind == "b":
                rows[name] = texts[name] == "True"
            else:
                rows[name] = texts[name]
        check_coordinates(rows[lon], rows[lat], self.where)
        return rows


def csv_header(path: Path) -> tuple[str, ...]:
    """The column names of a CSV file's first line, each without the spaces
    about it; a name that is empty or repeated once stripped is refused."""
    with open(path, newline="", encoding="utf-8") as f:
        first = f.readline(HEADER_BYTES)
    if not first.endswith("\n"):
        raise CatalogueError(f"{path}: no header line (or one beyond 1 MiB)")
    names = tuple(n.strip() for n in next(csv.reader([first])))
    seen: set[str] = set()
    for number, name in enumerate(names, 1):
        if not name:
            raise CatalogueError(
                f"{path}: line 1: column {number} of the header has no name"
            )
        if name in seen:
            raise CatalogueError(f"{path}: line 1: the header names {name!r} twice")
        seen.add(name)
    return names


def csv_chunks(
    path: Path, names: tuple[str, ...], chunk_bytes: int = CSV_CHUNK_BYTES
) -> list[CsvChunk]:
    """Cuts a CSV file after its header into chunks of about `chunk_bytes`
    at line ends. A line longer than a chunk is refused, so that no worker
    ever holds more than a chunk."""
    chunks = []
    with open(path, "rb") as f:
        header = f.readline()
        start, line = len(header), 2
        size = os.fstat(f.fileno()).st_size
        while start < size:
            end = min(start + chunk_bytes, size)
            f.seek(start)
            data = f.read(end - start)
            if end < size:
                cut = data.rfind(b"\n")
                if cut < 0:
                    raise CatalogueError(
                        f"{path}: line {line} is longer than {chunk_bytes} bytes"
                    )
                data = data[: cut + 1]
            chunks.append(CsvChunk(str(path), start, start + len(data), line, names))
            line += data.count(b"\n")
            start += len(data)
    return chunks


def csv_text_columns(chunk: CsvChunk) -> dict[str, TextArray]:
    """Each column of a chunk as an array of its fields' text."""
    import pandas as pd

    with open(chunk.path, "rb") as f:
        f.seek(chunk.start)
        data = f.read(chunk.end - chunk.start)
    try:
        frame = pd.read_csv(
            io.BytesIO(data),
            header=None,
            names=list(chunk.names),
            dtype=str,
            na_filter=False,
            skip_blank_lines=False,
        )
    except (ValueError, pd.errors.ParserError) as e:
        raise CatalogueError(
            f"{chunk.path}: lines from {chunk.first_line}: {e}"
        ) from None
    return {name: frame[name].to_numpy(dtype=str) for name in chunk.names}


def to_int(texts: TextArray) -> npt.NDArray[np.int64]:
    return texts.astype(np.int64)


def to_float(texts: TextArray) -> npt.NDArray[np.float64]:
    return np.where(texts == "", "nan", texts).astype(np.float64)


@dataclass(frozen=True)
class ColumnKind:
    """The narrowest type that holds every field of a column seen so far,
    and the width of its longest field in characters."""

    name: Literal["int", "float", "bool", "text"]
    width: int

    def merged(self, other: "ColumnKind") -> "ColumnKind":
        """The kind of a column whose chunks have kinds self and other."""
        width = max(self.width, other.width)
        if self.name == other.name:
            return ColumnKind(self.name, width)
        if {self.name, other.name} == {"int", "float"}:
            return ColumnKind("float", width)
        return ColumnKind("text", width)

    def dtype(self) -> str:
        return {"int": "<i8", "float": "<f8", "bool": "|b1"}.get(
            self.name, f"<U{max(1, self.width)}"
        )


def text_kind(texts: TextArray) -> ColumnKind:
    """The narrowest kind that holds every field: int64, float64 (an empty
    field is NaN), bool (True/False) or text of the longest field's width."""
    if len(texts) == 0:
        return ColumnKind("int", 0)
    width = int(np.char.str_len(texts).max())
    try:
        to_int(texts)
        return ColumnKind("int", width)
    except (ValueError, OverflowError):
        # OverflowError: a whole number beyond int64, which float64 holds.
        pass
    try:
        to_float(texts)
        return ColumnKind("float", width)
    except ValueError:
        pass
    if np.all((texts == "True") | (texts == "False")):
        return ColumnKind("bool", width)
    return ColumnKind("text", width)


def scan_csv_chunk(chunk: CsvChunk, lon: str, lat: str) -> dict[str, ColumnKind]:
    """Reads a chunk as text, checks its coordinates, and returns each
    column's kind."""
    columns = csv_text_columns(chunk)
    coordinates = []
    for name in (lon, lat):
        texts = columns[name]
        try:
            coordinates.append(to_float(texts))
        except ValueError:
            for i, t in enumerate(texts):
                try:
                    float(t or "nan")
                except ValueError:
                    raise CatalogueError(
                        f"{chunk.where(i)}: {name} {str(t)!r} is not a number"
                    ) from None
    check_coordinates(coordinates[0], coordinates[1], chunk.where)
    return {name: text_kind(texts) for name, texts in columns.items()}


def csv_columns(
    names: tuple[str, ...],
    lon: str,
    lat: str,
    kinds_per_chunk: list[dict[str, ColumnKind]],
) -> np.dtype:
    """The columns' types, decided once for every file: each column's kinds
    in all chunks merged; the coordinates always float64."""
    fields = []
    for name in names:
        kind = kinds_per_chunk[0][name]
        for kinds in kinds_per_chunk[1:]:
            kind = kind.merged(kinds[name])
        fields.append((name, "<f8" if name in (lon, lat) else kind.dtype()))
    return np.dtype(fields)
