# SPDX-License-Identifier: MIT
"""The inputs of a partitioning, cut into chunks that workers read on their
own: CSV files with a header row, .npy structured arrays, the bundled
Bright Star Catalogue, and a synthetic catalogue uniform on the sphere.

Every row is checked as it is read: a longitude or latitude that is not a
finite number, or a latitude beyond +-90 degrees, is refused with one
message naming the file and the line (or row). A chunk is a small tuple;
read_chunk turns it into a structured array of the catalogue's columns.
"""
import io
import os
import stat
from pathlib import Path

import numpy as np

from .errors import CatalogueError

BRIGHT_STARS = Path(__file__).resolve().parent / "data" / "bright-stars.dat"
BRIGHT_STAR_FIELDS = [("hr", "<i4"), ("lon", "<f8"), ("lat", "<f8"), ("mag", "<f8")]
SYNTHETIC_FIELDS = [("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]
CSV_CHUNK_BYTES = 64 << 20
READ_BLOCK_BYTES = 16 << 20


def regular_file(path):
    """The absolute path of an input, which must be a readable regular file
    (a device or a pipe such as /dev/zero never ends)."""
    path = Path(path).absolute()
    try:
        mode = os.stat(path).st_mode
    except OSError as e:
        raise CatalogueError(f"{path}: {e.strerror}") from None
    if not stat.S_ISREG(mode):
        raise CatalogueError(f"{path}: not a regular file")
    if not os.access(path, os.R_OK):
        raise CatalogueError(f"{path}: cannot be read (permission denied)")
    return path


# --- checks ------------------------------------------------------------------


def check_coordinates(lon, lat, where):
    """Refuses the first row whose coordinates are not finite or whose
    latitude lies beyond +-90; `where(i)` names row i for the message."""
    bad = ~(np.isfinite(lon) & np.isfinite(lat) & (np.abs(lat) <= 90.0))
    if bad.any():
        i = int(np.argmax(bad))
        if not np.isfinite(lon[i]):
            what = f"longitude {lon[i]!r} is not a finite number"
        elif not np.isfinite(lat[i]):
            what = f"latitude {lat[i]!r} is not a finite number"
        else:
            what = f"latitude {lat[i]!r} lies outside -90..90"
        raise CatalogueError(f"{where(i)}: {what}")


def lon_for_grid(lon):
    """Longitudes taken modulo 360 into [0, 360): the remainder can round up
    to 360 for a tiny negative longitude, which becomes 0."""
    wrapped = np.mod(lon, 360.0)
    wrapped[wrapped >= 360.0] = 0.0
    return wrapped


def sectors_of(rows, lon, lat, limit, order):
    """The sector of each row of the structured array `rows`."""
    import tesmor

    return tesmor.getsect(
        lon_for_grid(rows[lon].astype(np.float64)),
        rows[lat].astype(np.float64),
        limit,
        order,
    )


# --- synthetic and bundled catalogues ----------------------------------------


def synthetic_rows(seed, index, start, size):
    """Chunk `index` of the synthetic catalogue: `size` points uniform on the
    sphere numbered from `start`, from a generator seeded by (seed, index),
    so that any worker makes the same chunk."""
    rng = np.random.default_rng([seed, index])
    rows = np.empty(size, dtype=SYNTHETIC_FIELDS)
    rows["lon"] = rng.random(size) * 360.0
    rows["lat"] = np.degrees(np.arcsin(rng.random(size) * 2.0 - 1.0))
    rows["id"] = np.arange(start, start + size, dtype=np.int64)
    return rows


def bright_star_rows(path):
    """The Bright Star Catalogue: lines of right ascension (hours),
    declination (degrees), magnitude and HR number; # starts a comment."""
    table = []
    with open(path, encoding="utf-8") as f:
        for line_number, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            try:
                ra_hours, dec, mag, hr = line.split()[:4]
                table.append((int(hr), float(ra_hours) * 15.0, float(dec), float(mag)))
            except ValueError:
                raise CatalogueError(f"{path}: line {line_number}: not RA DEC MAG HR")
    rows = np.array(table, dtype=BRIGHT_STAR_FIELDS)
    check_coordinates(rows["lon"], rows["lat"], lambda i: f"{path}: star {i + 1}")
    return rows


# --- CSV ---------------------------------------------------------------------


def csv_header(path):
    """The column names of a CSV file's first line."""
    import csv

    with open(path, newline="", encoding="utf-8") as f:
        first = f.readline(1 << 20)
    if not first.endswith("\n"):
        raise CatalogueError(f"{path}: no header line (or one beyond 1 MiB)")
    names = next(csv.reader([first]))
    if len(set(names)) != len(names) or any(not n for n in names):
        raise CatalogueError(
            f"{path}: line 1: column names must be distinct and non-empty"
        )
    return [n.strip() for n in names]


def csv_chunks(path, names, chunk_bytes):
    """Cuts a CSV file after its header into pieces of about `chunk_bytes`
    at line ends: (path, start, end, first line number, names). A line longer
    than a chunk is refused, so no worker ever holds more than a chunk."""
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
            chunks.append(("csv", str(path), start, start + len(data), line, names))
            line += data.count(b"\n")
            start += len(data)
    return chunks


def csv_text_columns(chunk):
    import pandas as pd

    _, path, start, end, _, names = chunk
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read(end - start)
    try:
        frame = pd.read_csv(
            io.BytesIO(data),
            header=None,
            names=names,
            dtype=str,
            na_filter=False,
            skip_blank_lines=False,
        )
    except (ValueError, pd.errors.ParserError) as e:
        raise CatalogueError(f"{path}: lines from {chunk[4]}: {e}") from None
    return {name: frame[name].to_numpy(dtype=str) for name in names}


def text_kind(texts):
    """The narrowest kind that holds every field: int64, float64 (an empty
    field is NaN), bool (True/False) or text of the longest field's width."""
    if len(texts) == 0:
        return ("int", 0)
    width = int(np.char.str_len(texts).max())
    for kind, convert in (("int", to_int), ("float", to_float)):
        try:
            convert(texts)
            return (kind, width)
        except ValueError:
            pass
    if np.all((texts == "True") | (texts == "False")):
        return ("bool", width)
    return ("text", width)


def to_int(texts):
    return texts.astype(np.int64)


def to_float(texts):
    return np.where(texts == "", "nan", texts).astype(np.float64)


KIND_ORDER = {"int": 0, "float": 1, "bool": 2, "text": 3}


def merge_kinds(a, b):
    """The kind of a column whose chunks have kinds a and b."""
    width = max(a[1], b[1])
    kinds = {a[0], b[0]}
    if len(kinds) == 1:
        return (a[0], width)
    if kinds == {"int", "float"}:
        return ("float", width)
    return ("text", width)


def kind_dtype(kind):
    name, width = kind
    return {"int": "<i8", "float": "<f8", "bool": "|b1"}.get(name, f"<U{max(1, width)}")


def scan_csv_chunk(chunk, lon, lat):
    """Reads a CSV chunk as text, checks its coordinates, and returns each
    column's kind."""
    columns = csv_text_columns(chunk)
    path, first = chunk[1], chunk[4]
    where = lambda i: f"{path}: line {first + i}"
    coordinates = []
    for name in (lon, lat):
        texts = columns[name]
        try:
            coordinates.append(to_float(texts))
        except ValueError:
            values = [t for t in texts]
            for i, t in enumerate(values):
                try:
                    float(t or "nan")
                except ValueError:
                    raise CatalogueError(f"{where(i)}: {name} {t!r} is not a number")
    check_coordinates(*coordinates, where)
    return {name: text_kind(texts) for name, texts in columns.items()}


def csv_rows(chunk, dtype):
    columns = csv_text_columns(chunk)
    rows = np.empty(len(next(iter(columns.values()))), dtype=dtype)
    for name in dtype.names:
        texts, kind = columns[name], dtype[name].kind
        if kind == "i":
            rows[name] = to_int(texts)
        elif kind == "f":
            rows[name] = to_float(texts)
        elif kind == "b":
            rows[name] = texts == "True"
        else:
            rows[name] = texts
    return rows


# --- .npy --------------------------------------------------------------------


def npy_array(path):
    try:
        table = np.load(path, mmap_mode="r", allow_pickle=False)
    except (ValueError, OSError) as e:
        raise CatalogueError(f"{path}: not a .npy file numpy can map: {e}") from None
    if table.ndim != 1 or table.dtype.names is None:
        raise CatalogueError(f"{path}: not a one-dimensional structured array")
    return table


def npy_rows(chunk):
    _, path, start, stop = chunk
    rows = np.array(npy_array(path)[start:stop])
    return rows


# --- plans -------------------------------------------------------------------


class Plan:
    """What a partitioning reads: the chunks, the columns (None for CSV until
    its chunks are scanned), which columns hold the coordinates, and a
    description of each input for properties.json."""

    def __init__(self, chunks, dtype, lon, lat, inputs, kind):
        self.chunks, self.dtype, self.lon, self.lat = chunks, dtype, lon, lat
        self.inputs, self.kind = inputs, kind


def plan_inputs(
    paths=(),
    lon="lon",
    lat="lat",
    chunk_rows=2_000_000,
    bright_stars=False,
    synthetic=None,
    seed=2026,
    chunk_bytes=CSV_CHUNK_BYTES,
):
    if chunk_rows < 1:
        raise CatalogueError("the chunk size must be at least one row")
    given = (len(paths) > 0) + bool(bright_stars) + (synthetic is not None)
    if given != 1:
        raise CatalogueError(
            "give input files, the bright stars or a synthetic catalogue (one of them)"
        )
    if synthetic is not None:
        if synthetic < 1:
            raise CatalogueError("a synthetic catalogue needs at least one row")
        chunks = [
            ("synthetic", seed, i, start, min(chunk_rows, synthetic - start))
            for i, start in enumerate(range(0, synthetic, chunk_rows))
        ]
        inputs = [{"kind": "synthetic", "rows": synthetic, "seed": seed}]
        return Plan(
            chunks, np.dtype(SYNTHETIC_FIELDS), "lon", "lat", inputs, "synthetic"
        )
    if bright_stars:
        path = regular_file(BRIGHT_STARS)
        inputs = [{"kind": "bright-stars", "path": BRIGHT_STARS.name}]
        return Plan(
            [("stars", str(path))],
            np.dtype(BRIGHT_STAR_FIELDS),
            "lon",
            "lat",
            inputs,
            "stars",
        )
    files = [regular_file(p) for p in paths]
    kinds = {"npy" if p.suffix == ".npy" else "csv" for p in files}
    if len(kinds) > 1:
        raise CatalogueError("the inputs must be all CSV files or all .npy files")
    chunks, inputs, dtype = [], [], None
    for path in files:
        if kinds == {"npy"}:
            table = npy_array(path)
            if dtype is not None and table.dtype != dtype:
                raise CatalogueError(
                    f"{path}: columns {table.dtype} differ from {dtype}"
                )
            dtype = table.dtype
            for name in (lon, lat):
                if name not in dtype.names or dtype[name].kind not in "fiu":
                    raise CatalogueError(f"{path}: no numeric column {name!r}")
            chunks += [
                ("npy", str(path), start, min(start + chunk_rows, len(table)))
                for start in range(0, len(table), chunk_rows)
            ]
        else:
            names = csv_header(path)
            if dtype is not None and names != dtype:
                raise CatalogueError(f"{path}: columns {names} differ from {dtype}")
            dtype = names
            for name in (lon, lat):
                if name not in names:
                    raise CatalogueError(f"{path}: no column {name!r} in the header")
            chunks += csv_chunks(path, names, chunk_bytes)
        inputs.append({"kind": next(iter(kinds)), "path": str(path)})
    if kinds == {"csv"}:
        return Plan(chunks, None, lon, lat, inputs, "csv")
    return Plan(chunks, dtype, lon, lat, inputs, "npy")


def settle_csv_columns(plan, kinds_per_chunk):
    """The columns' types from the kinds found in every chunk; coordinates are
    always float64."""
    names = plan.chunks[0][5] if plan.chunks else []
    if not plan.chunks:
        raise CatalogueError(f"{plan.inputs[0]['path']}: no rows after the header")
    merged = dict(kinds_per_chunk[0])
    for kinds in kinds_per_chunk[1:]:
        merged = {n: merge_kinds(merged[n], kinds[n]) for n in names}
    fields = []
    for n in names:
        dtype = "<f8" if n in (plan.lon, plan.lat) else kind_dtype(merged[n])
        fields.append((n, dtype))
    plan.dtype = np.dtype(fields)


def read_chunk(chunk, dtype, lon, lat):
    """The rows of one chunk as a structured array of `dtype`, checked."""
    kind = chunk[0]
    if kind == "synthetic":
        return synthetic_rows(*chunk[1:])
    if kind == "stars":
        return bright_star_rows(chunk[1])
    if kind == "npy":
        rows = npy_rows(chunk)
        start = chunk[2]
        check_coordinates(
            rows[lon].astype(np.float64),
            rows[lat].astype(np.float64),
            lambda i: f"{chunk[1]}: row {start + i + 1}",
        )
        return rows
    rows = csv_rows(chunk, dtype)
    check_coordinates(
        rows[lon], rows[lat], lambda i: f"{chunk[1]}: line {chunk[4] + i}"
    )
    return rows
