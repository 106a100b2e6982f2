# SPDX-License-Identifier: MIT
"""The catalogue folder: its file names, properties.json, manifest.csv and
the sector files, written with their SHA-256 as they are written.

A catalogue folder holds
    properties.json           what the catalogue is (format, grid, columns)
    manifest.csv              sector,rows,sha256: one line per sector file
    sector-NNNNNNNNNN.npy     the rows of one sector, a structured array
and nothing is needed but numpy, json and csv to read it.
"""
import csv
import hashlib
import io
import json
import os
from collections.abc import Iterable, Sequence
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Any, NamedTuple

import numpy as np

from .._version import __version__
from .errors import CatalogueError

FORMAT_NAME = "tesmor-catalogue"
FORMAT_VERSION = 1
PROPERTIES = "properties.json"
MANIFEST = "manifest.csv"
MANIFEST_HEADER = ["sector", "rows", "sha256"]

PathLike = str | os.PathLike[str]


class SectorFile(NamedTuple):
    """A line of the manifest: a sector file's sector, rows and SHA-256."""

    sector: int
    rows: int
    sha256: str


def column_names(dtype: np.dtype) -> tuple[str, ...]:
    """The columns of a structured dtype, the rows' type (none for any
    other dtype)."""
    return dtype.names or ()


def sector_name(sector: int) -> str:
    """The file name of a sector: ten digits hold every sector number up to
    4n^2 + 1 at the largest order."""
    return f"sector-{int(sector):010d}.npy"


def sector_path(folder: PathLike, sector: int) -> Path:
    return Path(folder) / sector_name(sector)


def file_sha256(path: PathLike) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def npy_header(dtype: np.dtype, rows: int) -> bytes:
    """The bytes np.save writes before the data of a 1-D array."""
    head = io.BytesIO()
    np.lib.format.write_array_header_1_0(
        head,
        {
            "descr": np.lib.format.dtype_to_descr(np.dtype(dtype)),
            "fortran_order": False,
            "shape": (int(rows),),
        },
    )
    return head.getvalue()


def sector_file_buffers(
    dtype: np.dtype, pieces: Sequence[np.ndarray]
) -> tuple[int, list[memoryview]]:
    """(rows, the bytes np.save writes for the concatenation of `pieces`, as
    the header and a view of each piece, with no joined copy)."""
    rows = sum(len(p) for p in pieces)
    return rows, [memoryview(npy_header(dtype, rows))] + [
        np.ascontiguousarray(p).data.cast("B") for p in pieces
    ]


def sha256_of(buffers: Sequence[memoryview]) -> str:
    """The SHA-256 of the buffers, one after another."""
    digest = hashlib.sha256()
    for data in buffers:
        digest.update(data)
    return digest.hexdigest()


def write_buffers(path: PathLike, buffers: Sequence[memoryview]) -> None:
    with open(path, "wb") as f:
        for data in buffers:
            f.write(data)


def write_sector_file(
    path: PathLike, dtype: np.dtype, pieces: Sequence[np.ndarray]
) -> tuple[int, str]:
    """Writes the rows of `pieces` (arrays of `dtype`), one after another, as
    one .npy file: the bytes np.save writes for their concatenation, with no
    joined copy. Returns (rows, SHA-256 of the file), the hash taken in a
    second thread while this one writes the same bytes (both release the
    GIL on large buffers)."""
    rows, buffers = sector_file_buffers(dtype, pieces)
    with ThreadPoolExecutor(1) as pool:
        digest = pool.submit(sha256_of, buffers)
        write_buffers(path, buffers)
        return rows, digest.result()


def write_text_file(path: PathLike, text: str) -> None:
    """Writes a small text file under a temporary name, flushed, then renames
    it into place, so that the name holds either nothing or the whole text."""
    path = Path(path)
    partial = path.with_name(path.name + ".partial")
    with open(partial, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(partial, path)


def manifest_text(files: Iterable[tuple[int, int, str]]) -> str:
    """`files`: (sector, rows, sha256) in sector order."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(MANIFEST_HEADER)
    for sector, rows, sha in files:
        writer.writerow([int(sector), int(rows), sha])
    return out.getvalue()


def read_manifest(folder: PathLike) -> list[SectorFile]:
    """The lines of manifest.csv, checked for its header."""
    path = Path(folder) / MANIFEST
    try:
        with open(path, newline="", encoding="utf-8") as f:
            lines = list(csv.reader(f))
    except OSError as e:
        raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
    if not lines or lines[0] != MANIFEST_HEADER:
        raise CatalogueError(
            f"{path}: not a catalogue manifest (header sector,rows,sha256)"
        )
    try:
        return [SectorFile(int(s), int(r), h) for s, r, h in lines[1:]]
    except ValueError:
        raise CatalogueError(f"{path}: a line is not sector,rows,sha256") from None


def properties_dict(
    order: int,
    limit_deg: float,
    lon: str,
    lat: str,
    dtype: np.dtype,
    rows: int,
    sectors: int,
    inputs: Sequence[dict[str, object]],
) -> dict[str, Any]:
    return {
        "format": FORMAT_NAME,
        "format_version": FORMAT_VERSION,
        "order": int(order),
        "limit_deg": float(limit_deg),
        "lon_column": lon,
        "lat_column": lat,
        "columns": [
            {"name": name, "dtype": np.lib.format.dtype_to_descr(dtype[name])}
            for name in column_names(dtype)
        ],
        "rows": int(rows),
        "sector_files": int(sectors),
        "inputs": list(inputs),
        "tesmor_version": __version__,
    }


def read_properties(folder: PathLike) -> dict[str, Any]:
    path = Path(folder) / PROPERTIES
    try:
        with open(path, encoding="utf-8") as f:
            props = json.load(f)
    except FileNotFoundError:
        raise CatalogueError(f"{folder}: not a catalogue (no {PROPERTIES})") from None
    except (OSError, ValueError) as e:
        raise CatalogueError(f"{path}: cannot be read: {e}") from None
    if not isinstance(props, dict) or props.get("format") != FORMAT_NAME:
        raise CatalogueError(f"{path}: not a {FORMAT_NAME} properties file")
    if props.get("format_version") != FORMAT_VERSION:
        raise CatalogueError(
            f"{path}: format version {props.get('format_version')}, "
            f"this package reads {FORMAT_VERSION}"
        )
    return props


def columns_dtype(props: dict[str, Any]) -> np.dtype:
    return np.dtype([(c["name"], np.dtype(c["dtype"])) for c in props["columns"]])
