# SPDX-License-Identifier: MIT
"""Tables held in memory as inputs of a partitioning: a pandas DataFrame,
an astropy Table or a numpy structured array (a VOTable's rows, once
parsed, come this way too).

Each column gets the catalogue's type at once (column_type): numbers and
bools keep theirs, little-endian; text becomes `<U` of the longest value
(or of a fixed width's); bytes stay `|S`. A null (a mask, None, NaN or
pandas' NA) is NaN in a float or complex column and empty text in a text
column; in an integer or bool column it is refused. The run then writes
each table, block by block of at most a chunk's rows, converted, to a
private .npy file in its staging folder (stage_table), which the workers
read in chunks as any .npy input: no table travels to the workers whole,
and beside the table itself this process holds one block at a time.
"""
import math
import os
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

from . import defaults
from .errors import CatalogueError
from .layout import npy_header

# A column as given: a numpy array (masked or not) or a pandas Series.
ColumnData = Any


def is_dataframe(value: object) -> bool:
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(value, pandas.DataFrame)


def is_astropy_table(value: object) -> bool:
    table = sys.modules.get("astropy.table")
    return table is not None and isinstance(value, table.Table)


def is_table(value: object) -> bool:
    """Whether an input is a table in memory rather than a path."""
    return (
        isinstance(value, np.ndarray) or is_dataframe(value) or is_astropy_table(value)
    )


def table_kind(value: object) -> str:
    """A table in memory's kind in words."""
    if is_dataframe(value):
        return "a pandas DataFrame"
    if is_astropy_table(value):
        return "an astropy Table"
    return "a numpy array"


# Rows of a column held as objects looked at a time, for its longest text.
SCAN_ROWS = 1 << 20


@dataclass(frozen=True)
class TableColumn:
    """A column of a table in memory and its type in the catalogue."""

    name: str
    data: ColumnData
    dtype: np.dtype


def is_series(data: ColumnData) -> bool:
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(data, pandas.Series)


def block_of(data: ColumnData, start: int, stop: int) -> tuple[np.ndarray, np.ndarray]:
    """Rows start to stop of a column: its values as a numpy array and
    where they are null (a mask, None, NaN or NA)."""
    if is_series(data):
        import pandas as pd

        part = data.array[start:stop]
        if isinstance(data.dtype, np.dtype) and data.dtype.kind != "O":
            return np.asarray(part), np.zeros(len(part), dtype=bool)
        nulls = np.asarray(pd.isna(part), dtype=bool)
        kind = type_kind(data.dtype)
        if kind in "iub":
            values = part.to_numpy(dtype=data.dtype.numpy_dtype, na_value=0)
        elif kind in "fc":
            values = part.to_numpy(dtype=data.dtype.numpy_dtype, na_value=np.nan)
        else:
            values = part.to_numpy(dtype=object, na_value=None)
        return values, nulls
    part = data[start:stop]
    if isinstance(part, np.ma.MaskedArray):
        return np.ma.getdata(part), np.ma.getmaskarray(part)
    part = np.asarray(part)
    if part.dtype.kind == "O":
        return part, np.array([is_null(v) for v in part], dtype=bool)
    return part, np.zeros(len(part), dtype=bool)


def type_kind(dtype: Any) -> str:
    """numpy's one-letter kind of a numpy or pandas type ("?" for none)."""
    kind = getattr(dtype, "kind", "")
    return kind if isinstance(kind, str) and len(kind) == 1 else "?"


def is_null(value: object) -> bool:
    return value is None or (isinstance(value, float) and math.isnan(value))


def column_type(name: str, data: ColumnData, label: str) -> np.dtype:
    """The catalogue's type of a column; for text held as objects, this
    reads the column once for its longest value."""
    dtype = data.dtype
    kind = type_kind(dtype)
    if kind in "biufc" and isinstance(dtype, np.dtype):
        return dtype.newbyteorder("<")
    if kind in "biufc" and hasattr(dtype, "numpy_dtype"):  # pandas' nullable types
        return np.dtype(dtype.numpy_dtype).newbyteorder("<")
    if kind in "US" and isinstance(dtype, np.dtype):
        return dtype.newbyteorder("<")
    if kind == "O" or str(dtype) == "string":
        width = 0
        for start in range(0, len(data), SCAN_ROWS):
            values, nulls = block_of(data, start, start + SCAN_ROWS)
            for i, value in enumerate(values):
                if nulls[i]:
                    continue
                if not isinstance(value, str):
                    raise CatalogueError(
                        f"{label}: row {start + i + 1}: column {name!r} holds "
                        f"{type(value).__name__} {value!r}, not text"
                    )
                width = max(width, len(value))
        return np.dtype(f"<U{max(1, width)}")
    raise CatalogueError(
        f"{label}: column {name!r} is of type {dtype}, which a catalogue does not "
        "hold (numbers, bools, text and bytes)"
    )


@dataclass(frozen=True)
class TableSource:
    """A table in memory, its columns with their catalogue types, and the
    name its messages give it."""

    label: str
    rows: int
    columns: tuple[TableColumn, ...]
    description: dict[str, object]

    def dtype(self) -> np.dtype:
        return np.dtype([(c.name, c.dtype) for c in self.columns])

    def block(self, start: int, stop: int) -> np.ndarray:
        """Rows start to stop in the catalogue's types, nulls filled or
        refused."""
        rows = np.empty(stop - start, dtype=self.dtype())
        for column in self.columns:
            values, nulls = block_of(column.data, start, stop)
            kind = column.dtype.kind
            if nulls.any():
                if kind in "biu":
                    raise CatalogueError(
                        f"{self.label}: row {start + int(np.argmax(nulls)) + 1}: "
                        f"column {column.name!r} is null; "
                        "an integer or bool column cannot hold a null"
                    )
                values = np.array(values, dtype=object if kind in "US" else None)
                values[nulls] = {"U": "", "S": b""}.get(kind, np.nan)
            rows[column.name] = values
        return rows


def checked_names(names: Sequence[object], label: str) -> list[str]:
    seen: set[str] = set()
    for name in names:
        if not isinstance(name, str) or not name:
            raise CatalogueError(f"{label}: a column is named {name!r}, not by text")
        if name in seen:
            raise CatalogueError(f"{label}: two columns are named {name!r}")
        seen.add(name)
    return [str(n) for n in names]


def table_columns(value: object, label: str) -> list[tuple[str, ColumnData]]:
    """A table's columns, by name, as given."""
    if is_dataframe(value):
        frame: Any = value
        names = checked_names(list(frame.columns), label)
        return [(n, frame.iloc[:, i]) for i, n in enumerate(names)]
    if is_astropy_table(value):
        from astropy.table import Column

        table: Any = value
        names = checked_names(table.colnames, label)
        columns = []
        for name in names:
            column = table[name]
            if not isinstance(column, Column):
                raise CatalogueError(
                    f"{label}: column {name!r} is {type(column).__name__}, a mixin "
                    "column; give its values as a plain column"
                )
            columns.append((name, column.data))
        return columns
    if isinstance(value, np.ndarray):
        if value.ndim != 1 or value.dtype.names is None:
            raise CatalogueError(
                f"{label}: {value.ndim} dimensions of {value.dtype}, "
                "not a one-dimensional structured array"
            )
        names = checked_names(list(value.dtype.names), label)
        return [(n, value[n]) for n in names]
    raise CatalogueError(
        f"{label}: a {type(value).__name__}, not a path, a pandas DataFrame, "
        "an astropy Table or a numpy structured array"
    )


def table_source(value: object, label: str) -> TableSource:
    """A table in memory with its columns' catalogue types decided, refused
    at once where a column is of a type a catalogue does not hold; `label`
    names it in messages."""
    columns = []
    rows = None
    for name, data in table_columns(value, label):
        if getattr(data, "ndim", 1) != 1:
            raise CatalogueError(
                f"{label}: column {name!r} holds several values a row; "
                "only columns of one value are read"
            )
        rows = len(data) if rows is None else rows
        columns.append(TableColumn(name, data, column_type(name, data, label)))
    if not columns:
        raise CatalogueError(f"{label}: no columns")
    kind = (
        "dataframe"
        if is_dataframe(value)
        else "astropy-table"
        if is_astropy_table(value)
        else "array"
    )
    return TableSource(
        label, rows or 0, tuple(columns), {"kind": kind, "rows": rows or 0}
    )


def rows_per_chunk(row_bytes: int, chunk_rows: int, name: str) -> int:
    """Rows per chunk of a table whose rows take `row_bytes` (the larger of
    the stored and the catalogue's): at most `chunk_rows`, and at most
    TABLE_CHUNK_BYTES of rows; a row larger than that is refused, so that no
    task ever holds more."""
    if row_bytes > defaults.TABLE_CHUNK_BYTES:
        raise CatalogueError(
            f"{name}: a row of {row_bytes} bytes is larger than a chunk "
            f"({defaults.TABLE_CHUNK_BYTES} bytes)"
        )
    return min(chunk_rows, defaults.TABLE_CHUNK_BYTES // max(1, row_bytes))


def stage_table(
    source: TableSource, path: Path, bounds: Sequence[tuple[int, int]]
) -> None:
    """Writes a table as a .npy file, converted block by block: `bounds`,
    the (start, stop) of its chunks in order."""
    with open(path, "wb") as f:
        f.write(npy_header(source.dtype(), source.rows))
        for start, stop in bounds:
            f.write(source.block(start, stop).data.cast("B"))
        f.flush()
        os.fsync(f.fileno())
