# SPDX-License-Identifier: MIT
"""The catalogue folder: its file names, properties.json, manifest.csv and
the sector files, written with their SHA-256 as they are written; and
properties.json and manifest.csv read back as data from anyone, within
their size limits and checked field by field and line by line (the sector
files are checked by sector_reader).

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
import re
from collections.abc import Callable, Sequence
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Any, Literal, NamedTuple

import numpy as np
import numpy.typing as npt

from .._version import __version__
from .errors import CatalogueError
from .input_checks import read_small_file

FORMAT_NAME = "tesmor-catalogue"
FORMAT_VERSION = 1
PROPERTIES = "properties.json"
MANIFEST = "manifest.csv"
MANIFEST_HEADER = ["sector", "rows", "sha256"]
# The folder of a run's staging folder where tables given in memory are
# written, as .npy files the workers read.
STAGED_TABLES = "tables"
# The most bytes of properties.json and of manifest.csv (about three million
# sector files); a run that would write more is refused.
PROPERTIES_BYTES = 16 << 20
MANIFEST_BYTES = 256 << 20
# The most columns a catalogue holds, and the deepest nesting of
# properties.json (ours is 3 deep).
COLUMNS_MOST = 32768
JSON_DEPTH_MOST = 16
# Row counts are int64.
ROWS_MOST = (1 << 63) - 1
MANIFEST_LINE = re.compile(r"([0-9]+),([0-9]+),([0-9a-f]{64})")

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
    """The bytes np.save writes before the data of a 1-D array: format 1.0,
    or 2.0 for a header beyond 65535 bytes (thousands of columns), or 3.0
    for column names outside Latin-1, as np.save chooses."""
    head = io.BytesIO()
    # np.save's own choice of version; numpy's stubs do not name it.
    numpy_format: Any = np.lib.format
    numpy_format._write_array_header(
        head,
        {
            "descr": np.lib.format.dtype_to_descr(np.dtype(dtype)),
            "fortran_order": False,
            "shape": (int(rows),),
        },
        None,
    )
    return head.getvalue()


def header_bytes_most(dtype: np.dtype) -> int:
    """The longest header a .npy file of rows of `dtype` can have, whatever
    its row count: the max_header_size for np.load of the package's own
    files (a wide catalogue's header is past numpy's default 10000 bytes)."""
    return len(npy_header(dtype, ROWS_MOST))


def load_own_npy(
    path: PathLike, dtype: np.dtype, mmap_mode: Literal["r"] | None = None
) -> np.ndarray:
    """A .npy file of rows of `dtype` that this package has just written (a
    piece or a new sector file), numpy's header limit raised to what the
    columns need; never a file from outside (sector_reader checks those)."""
    load: Any = np.load  # numpy's stubs lack max_header_size
    return load(
        path,
        mmap_mode=mmap_mode,
        allow_pickle=False,
        max_header_size=header_bytes_most(dtype),
    )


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


def manifest_text(files: Sequence[tuple[int, int, str]]) -> str:
    """`files`: (sector, rows, sha256) in sector order; refused beyond the
    size a reader takes."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(MANIFEST_HEADER)
    for sector, rows, sha in files:
        writer.writerow([int(sector), int(rows), sha])
    text = out.getvalue()
    if len(text) > MANIFEST_BYTES:
        raise CatalogueError(
            f"{len(files)} sector files: more than a catalogue's manifest holds "
            f"({MANIFEST_BYTES >> 20} MiB); use a lower order"
        )
    return text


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
    """The properties of a catalogue, refused beyond what a reader takes
    (COLUMNS_MOST columns, PROPERTIES_BYTES of JSON)."""
    if len(column_names(dtype)) > COLUMNS_MOST:
        raise CatalogueError(
            f"{len(column_names(dtype))} columns: a catalogue holds at most {COLUMNS_MOST}"
        )
    props = {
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
    if len(json.dumps(props, indent=2)) + 1 > PROPERTIES_BYTES:
        raise CatalogueError(
            f"the catalogue's properties would take more than {PROPERTIES_BYTES >> 20} MiB"
        )
    return props


# --- reading a folder from outside -------------------------------------------
#
# Everything read here may come from anyone: each file is opened without
# blocking, must be a regular file (not a link) within its size limit, and
# each field is checked for its type and range before it is used.


class Manifest(NamedTuple):
    """manifest.csv, checked: its sectors ascending, their row counts and
    SHA-256s, and the file's fstat when it was read."""

    sectors: npt.NDArray[np.int64]
    rows: npt.NDArray[np.int64]
    sha256: list[str]
    info: os.stat_result


def shown(value: object) -> str:
    """A value for a message, cut short."""
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def is_whole(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def json_depth(value: object) -> int:
    """The nesting depth of a parsed JSON value, walked without recursion."""
    deepest, todo = 0, [(value, 1)]
    while todo:
        item, depth = todo.pop()
        if isinstance(item, (dict, list)):
            deepest = max(deepest, depth)
            if depth <= JSON_DEPTH_MOST:
                items = item.values() if isinstance(item, dict) else item
                todo.extend((v, depth + 1) for v in items)
    return deepest


def unique_keys(pairs: list[tuple[str, Any]]) -> dict[str, Any]:
    keys = [k for k, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError(f"a key given twice among {shown(keys)}")
    return dict(pairs)


def read_properties(folder: PathLike) -> dict[str, Any]:
    """properties.json, read within its size limit and checked field by
    field (check_properties)."""
    path = Path(folder) / PROPERTIES
    if not os.path.lexists(path):
        raise CatalogueError(f"{folder}: not a catalogue (no {PROPERTIES})")
    data, _ = read_small_file(path, PROPERTIES_BYTES, follow_links=False)
    try:
        props = json.loads(data.decode("utf-8"), object_pairs_hook=unique_keys)
    except RecursionError:
        raise CatalogueError(f"{path}: nested too deeply") from None
    except ValueError as e:
        raise CatalogueError(f"{path}: not JSON: {e}") from None
    return check_properties(props, path)


def check_properties(props: object, path: PathLike) -> dict[str, Any]:
    """The properties if every field is what a catalogue's is; else one
    message naming the first field that is not."""
    if not isinstance(props, dict) or props.get("format") != FORMAT_NAME:
        raise CatalogueError(f"{path}: not a {FORMAT_NAME} properties file")
    return check_fields(props, path)


def check_fields(props: dict[str, Any], path: PathLike) -> dict[str, Any]:
    if json_depth(props) > JSON_DEPTH_MOST:
        raise CatalogueError(f"{path}: nested more than {JSON_DEPTH_MOST} deep")
    version = props.get("format_version")
    if not is_whole(version) or version != FORMAT_VERSION:
        raise CatalogueError(
            f"{path}: format version {shown(version)}, this package reads {FORMAT_VERSION}"
        )

    def field(name: str, ok: Callable[[Any], bool], what: str) -> Any:
        if name not in props:
            raise CatalogueError(f"{path}: no {name!r}")
        value = props[name]
        if not ok(value):
            raise CatalogueError(f"{path}: {name!r} must be {what}, not {shown(value)}")
        return value

    from tesmor import MAX_ORDER

    field(
        "order",
        lambda v: is_whole(v) and 1 <= v <= MAX_ORDER,
        f"a whole number from 1 to {MAX_ORDER}",
    )
    field(
        "limit_deg",
        lambda v: (is_whole(v) or isinstance(v, float)) and 0.0 <= v < 90.0,
        "a number of degrees from 0 to below 90",
    )
    for name in ("rows", "sector_files"):
        field(name, lambda v: is_whole(v) and 0 <= v <= ROWS_MOST, "a whole number")
    field("inputs", lambda v: isinstance(v, list), "a list")
    field("tesmor_version", lambda v: isinstance(v, str), "text")
    columns = field(
        "columns",
        lambda v: isinstance(v, list) and 1 <= len(v) <= COLUMNS_MOST,
        f"a list of 1 to {COLUMNS_MOST} columns",
    )
    names = []
    for number, column in enumerate(columns, 1):
        if not (
            isinstance(column, dict)
            and isinstance(column.get("name"), str)
            and column["name"]
            and isinstance(column.get("dtype"), (str, list))
        ):
            raise CatalogueError(
                f'{path}: column {number} is not {{"name": text, "dtype": numpy\'s type}}: {shown(column)}'
            )
        names.append(column["name"])
    if len(set(names)) != len(names):
        raise CatalogueError(f"{path}: a column name is given twice")
    dtype = columns_dtype(props, path)
    for name in ("lon_column", "lat_column"):
        field(
            name,
            lambda v: isinstance(v, str) and v in names and dtype[v].kind in "fiu",
            "the name of a numeric column",
        )
    return props


def column_type(descr: str | list[Any], path: PathLike, name: str) -> np.dtype:
    """A column's type from numpy's type string (or list, for a nested
    column); refused unless numpy gives back exactly that description
    (numpy reads some strings as other types, '<U99999999999' as a shorter
    text) and the type holds no Python objects."""
    try:
        column = np.lib.format.descr_to_dtype(descr)
        same = np.lib.format.dtype_to_descr(column) == descr
    except (TypeError, ValueError, OverflowError, KeyError, IndexError):
        same = False
    if not same or column.hasobject or column.itemsize == 0:
        raise CatalogueError(f"{path}: column {name!r}: no numpy type {shown(descr)}")
    return column


def columns_dtype(props: dict[str, Any], path: PathLike = PROPERTIES) -> np.dtype:
    """The rows' structured dtype of checked properties' columns."""
    return np.dtype(
        [
            (c["name"], column_type(c["dtype"], path, c["name"]))
            for c in props["columns"]
        ]
    )


def south_cap_sector(order: int) -> int:
    return 4 * order * order + 1


def read_manifest(folder: PathLike, props: dict[str, Any]) -> Manifest:
    """manifest.csv, read within its size limit, refused unless every line
    is sector,rows,sha256 with a sector of the grid (in ascending order, each
    once), at least one row and a SHA-256 of 64 hexadecimal digits, and the
    lines and rows are as many as properties.json says."""
    path = Path(folder) / MANIFEST
    data, info = read_small_file(path, MANIFEST_BYTES, follow_links=False)
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as e:
        raise CatalogueError(f"{path}: a byte that is not ASCII at {e.start}") from None
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    if not lines or lines[0] != ",".join(MANIFEST_HEADER):
        raise CatalogueError(
            f"{path}: not a catalogue manifest (header sector,rows,sha256)"
        )
    order, limit = props["order"], props["limit_deg"]
    south = south_cap_sector(order)
    sectors, rows, sha = [], [], []
    for number, line in enumerate(lines[1:], 2):
        match = MANIFEST_LINE.fullmatch(line)
        if not match:
            raise CatalogueError(
                f"{path}: line {number}: not sector,rows,sha256 (whole numbers and "
                "64 lowercase hexadecimal digits)"
            )
        # More digits than int64 has are beyond any grid and any count.
        sector, count = (
            int(g) if len(g) <= 19 else ROWS_MOST + 1 for g in (match[1], match[2])
        )
        if sector > south:
            raise CatalogueError(
                f"{path}: line {number}: sector {shown(match[1])} is beyond the "
                f"grid of order {order} (0 to {south})"
            )
        if not 1 <= count <= ROWS_MOST:
            raise CatalogueError(
                f"{path}: line {number}: {shown(match[2])} rows (a sector file holds "
                "1 to 2^63 - 1)"
            )
        sectors.append(sector)
        rows.append(count)
        sha.append(match[3])
    sector_array = np.array(sectors, dtype=np.int64)
    if len(sector_array):
        steps = np.diff(sector_array)
        if np.any(steps <= 0):
            number = int(np.argmax(steps <= 0)) + 3
            raise CatalogueError(
                f"{path}: line {number}: sector {sectors[number - 2]} is not after "
                f"the line before's {sectors[number - 3]}"
            )
        check_bands(sector_array, order, limit, path)
    if len(sectors) != props["sector_files"]:
        raise CatalogueError(
            f"{path}: {len(sectors)} sector files, properties.json says {props['sector_files']}"
        )
    total = sum(rows)
    if total != props["rows"]:
        raise CatalogueError(
            f"{path}: the manifest's rows add up to {total}, properties.json says {props['rows']}"
        )
    return Manifest(sector_array, np.array(rows, dtype=np.int64), sha, info)


def check_bands(
    sectors: npt.NDArray[np.int64], order: int, limit: float, path: PathLike
) -> None:
    """Refuses a sector of a band that lies wholly inside a cap: such a
    sector holds no point of the grid (the grid library says which)."""
    import tesmor

    south = south_cap_sector(order)
    inside = sectors[(sectors > 0) & (sectors < south)]
    for band in np.unique((inside - 1) // (2 * order)).tolist():
        first = 1 + band * 2 * order
        try:
            tesmor.sector_bounds(first, limit, order)
        except ValueError:
            sector = int(inside[(inside - 1) // (2 * order) == band][0])
            raise CatalogueError(
                f"{path}: sector {sector} is no sector of the grid of order {order} "
                f"with caps at {limit:g} degrees"
            ) from None
