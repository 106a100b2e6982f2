# SPDX-License-Identifier: MIT
"""FITS binary tables.

The file is walked HDU by HDU (each header bounded to HEADER_BLOCKS_MAX
blocks of 2880 bytes, at most HDUS_MAX of them), each header parsed by
astropy.io.fits. The table read is the HDU asked for, or the first binary
table that has both coordinate columns. Its rows are cut into chunks that a
worker reads on its own, with numpy alone: each chunk's bytes are read from
the file and every column is converted to the catalogue's type (FITS_TYPES)
and to little-endian, every row checked as it is read.

A chunk reads its bytes rather than mapping them: a mapped file cut short
under a worker would kill it, a short read is refused in one line.
"""
import math
import re
import warnings
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from pathlib import Path
from types import ModuleType
from typing import BinaryIO

import numpy as np
import numpy.typing as npt

from .errors import CatalogueError
from .input_checks import check_coordinates
from .memory_input import rows_per_chunk

BLOCK_BYTES = 2880
CARD_BYTES = 80
HEADER_BLOCKS_MAX = 1000
HDUS_MAX = 1000

# TFORM letter: (bytes per element, the stored type).
STORED = {
    "L": (1, "u1"),
    "B": (1, "u1"),
    "I": (2, ">i2"),
    "J": (4, ">i4"),
    "K": (8, ">i8"),
    "A": (1, "S1"),
    "E": (4, ">f4"),
    "D": (8, ">f8"),
    "C": (8, ">c8"),
    "M": (16, ">c16"),
    "X": (1, "u1"),
    "P": (8, ">i4"),
    "Q": (16, ">i8"),
}
# The catalogue's type of each scalar column, unscaled.
FITS_TYPES = {
    "L": "|b1",
    "B": "|u1",
    "I": "<i2",
    "J": "<i4",
    "K": "<i8",
    "E": "<f4",
    "D": "<f8",
    "C": "<c8",
    "M": "<c16",
}
# The offsets that store unsigned (or, for bytes, signed) integers, with
# the type they hold: the standard's convention, TSCALn = 1.
OFFSET_INTEGERS: dict[tuple[str, float], str] = {
    ("B", -128): "|i1",
    ("I", 1 << 15): "<u2",
    ("J", 1 << 31): "<u4",
    ("K", 1 << 63): "<u8",
}
INTEGER_CODES = "BIJK"
# A header's values by keyword, the first card of each; a card astropy
# cannot parse has the value UNREADABLE.
Header = dict[str, object]


class Unreadable:
    def __repr__(self) -> str:
        return "a card astropy cannot parse"


UNREADABLE = Unreadable()
TFORM = re.compile(r"^\s*(\d*)([A-Z])(.*)$")


@dataclass(frozen=True)
class FitsColumn:
    """A column of a binary table: its name, TFORM letter and repeat count,
    byte offset in a row, scaling (TSCALn, TZEROn), integer null (TNULLn)
    and the catalogue's type of its values."""

    name: str
    code: str
    repeat: int
    offset: int
    scale: float
    zero: float
    null: int | None
    dtype: str

    def tform(self) -> str:
        return f"{self.repeat}{self.code}" if self.repeat != 1 else self.code

    def stored(self) -> str:
        return f"S{self.repeat}" if self.code == "A" else STORED[self.code][1]

    def values(
        self, stored: np.ndarray, where: Callable[[int], str]
    ) -> npt.NDArray[np.generic]:
        """The column's values from its stored ones, refusing the first null
        where the catalogue's type cannot hold one."""
        if self.code == "A":
            try:
                text = stored.astype(f"<U{self.repeat}")
            except UnicodeDecodeError:
                row = next(i for i, s in enumerate(stored) if not s.isascii())
                raise CatalogueError(
                    f"{where(row)}: column {self.name!r} holds a byte beyond ASCII"
                ) from None
            return np.char.rstrip(text, " ")
        if self.code == "L":
            bad = np.logical_and(stored != ord("T"), stored != ord("F"))
            if bad.any():
                i = int(np.argmax(bad))
                what = "is null" if stored[i] == 0 else f"holds byte {int(stored[i])}"
                raise CatalogueError(
                    f"{where(i)}: logical column {self.name!r} {what}, not T or F"
                )
            return stored == ord("T")
        if self.null is not None and self.code in INTEGER_CODES:
            nulls = stored == self.null
            if nulls.any():
                raise CatalogueError(
                    f"{where(int(np.argmax(nulls)))}: column {self.name!r} is null "
                    f"(TNULL {self.null}); integer columns cannot hold a null"
                )
        if self.scale == 1 and (self.code, self.zero) in OFFSET_INTEGERS:
            # stored + zero is the stored bits with the top bit flipped.
            size = STORED[self.code][0]
            bits = stored.view(f">u{size}")
            flipped = bits ^ bits.dtype.type(1 << (8 * size - 1))
            return flipped.view(np.int8) if size == 1 else flipped
        if self.scale != 1 or self.zero != 0:
            return stored.astype(np.float64) * self.scale + self.zero
        return stored


@dataclass(frozen=True)
class FitsChunk:
    """Rows `start` to `stop` (not included) of the binary table in HDU
    `hdu` of a FITS file, whose rows of `row_bytes` start at byte
    `data_offset`."""

    path: str
    hdu: int
    data_offset: int
    row_bytes: int
    start: int
    stop: int
    fields: tuple[FitsColumn, ...]

    def where(self, i: int) -> str:
        """The file, HDU and row (counted from 1) of the chunk's row i."""
        return f"{self.path}: HDU {self.hdu}: row {self.start + i + 1}"

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        stored_type = np.dtype(
            {
                "names": [f"c{k}" for k in range(len(self.fields))],
                "formats": [c.stored() for c in self.fields],
                "offsets": [c.offset for c in self.fields],
                "itemsize": self.row_bytes,
            }
        )
        count = self.stop - self.start
        with open(self.path, "rb") as f:
            f.seek(self.data_offset + self.start * self.row_bytes)
            data = f.read(count * self.row_bytes)
        if len(data) != count * self.row_bytes:
            raise CatalogueError(
                f"{self.where(len(data) // self.row_bytes)}: the file ends"
            )
        stored = np.frombuffer(data, dtype=stored_type)
        rows = np.empty(count, dtype=columns)
        for k, column in enumerate(self.fields):
            rows[column.name] = column.values(stored[f"c{k}"], self.where)
        check_coordinates(
            rows[lon].astype(np.float64), rows[lat].astype(np.float64), self.where
        )
        return rows


@dataclass(frozen=True)
class Hdu:
    """An HDU of a FITS file: its number (0 the primary), header, and where
    its data start and how many bytes they span (before padding)."""

    index: int
    header: Header
    data_offset: int
    data_bytes: int

    def kind(self) -> str:
        """What the HDU holds, in words."""
        h = self.header
        if self.index == 0:
            return "random groups" if h.get("GROUPS") is True else "an image"
        xtension = str(h.get("XTENSION", "")).strip()
        if xtension == "BINTABLE":
            if h.get("ZIMAGE") is True:
                return "a tile-compressed image"
            if h.get("ZTABLE") is True:
                return "a tile-compressed table (funpack uncompresses it)"
            return "a binary table"
        if xtension == "TABLE":
            return "an ASCII table"
        return "an image" if xtension == "IMAGE" else f"a {xtension!r} extension"


def astropy_fits(path: Path) -> ModuleType:
    try:
        from astropy.io import fits
    except ImportError:
        raise CatalogueError(
            f"{path}: a FITS file: reading it needs astropy (python3-astropy)"
        ) from None
    return fits


def one_line(error: Exception) -> str:
    return " ".join(str(error).split())


def read_header(
    f: BinaryIO, path: Path, index: int, offset: int, fits: ModuleType
) -> tuple[Header, int]:
    """The header of HDU `index` at byte `offset`, and its length in bytes."""
    where = f"{path}: HDU {index}"
    f.seek(offset)
    blocks = []
    for _ in range(HEADER_BLOCKS_MAX):
        block = f.read(BLOCK_BYTES)
        if len(block) < BLOCK_BYTES:
            raise CatalogueError(f"{where}: the file ends inside the header")
        blocks.append(block)
        if any(
            block[at : at + 8] == b"END     "
            for at in range(0, BLOCK_BYTES, CARD_BYTES)
        ):
            break
    else:
        raise CatalogueError(
            f"{where}: no END card in the header's first {HEADER_BLOCKS_MAX} blocks"
        )
    text = b"".join(blocks)
    if not text.isascii():
        raise CatalogueError(f"{where}: the header holds a byte beyond ASCII")
    values: Header = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            cards = fits.Header.fromstring(text.decode("ascii")).cards
        except Exception as e:  # astropy's parser raises many kinds
            raise CatalogueError(
                f"{where}: a header astropy cannot read: {one_line(e)}"
            ) from None
        # astropy parses a card's value when asked for it.
        for card in cards:
            try:
                value = card.value
            except Exception:
                value = UNREADABLE
            values.setdefault(card.keyword, value)
    return values, len(text)


def integer(header: Header, key: str, where: str, default: int | None = None) -> int:
    """A header's integer value, refused when missing or of another type."""
    value = header.get(key, default)
    if type(value) is not int:
        raise CatalogueError(f"{where}: {key} is {value!r}, not an integer")
    return value


def number(header: Header, key: str, where: str, default: float) -> float:
    value = header.get(key, default)
    if (
        isinstance(value, bool)
        or not isinstance(value, (int, float))
        or not math.isfinite(value)
    ):
        raise CatalogueError(f"{where}: {key} is {value!r}, not a finite number")
    return value


def data_bytes(header: Header, where: str) -> int:
    """The bytes of an HDU's data: |BITPIX| / 8 x GCOUNT x (PCOUNT + the
    product of the axes, NAXIS1 left out for random groups)."""
    bitpix = integer(header, "BITPIX", where)
    naxis = integer(header, "NAXIS", where)
    if bitpix not in (8, 16, 32, 64, -32, -64) or not 0 <= naxis <= 999:
        raise CatalogueError(f"{where}: BITPIX {bitpix} or NAXIS {naxis} is not FITS")
    axes = [integer(header, f"NAXIS{k}", where) for k in range(1, naxis + 1)]
    pcount = integer(header, "PCOUNT", where, 0)
    gcount = integer(header, "GCOUNT", where, 1)
    if min(axes + [pcount, gcount], default=0) < 0:
        raise CatalogueError(f"{where}: a negative NAXISn, PCOUNT or GCOUNT")
    if naxis == 0:
        return 0
    if header.get("GROUPS") is True and axes[0] == 0:
        axes = axes[1:]
    return abs(bitpix) // 8 * gcount * (pcount + math.prod(axes))


def fits_hdus(path: Path, fits: ModuleType) -> Iterator[Hdu]:
    """The HDUs of a FITS file in order, at most HDUS_MAX; what follows the
    last HDU (padding or anything that is not an extension's header) ends
    the walk."""
    size = path.stat().st_size
    offset = 0
    with open(path, "rb") as f:
        for index in range(HDUS_MAX):
            if offset >= size:
                return
            if index > 0:
                f.seek(offset)
                if f.read(8) != b"XTENSION":
                    return
            header, header_bytes = read_header(f, path, index, offset, fits)
            hdu = Hdu(
                index,
                header,
                offset + header_bytes,
                data_bytes(header, f"{path}: HDU {index}"),
            )
            yield hdu
            offset = hdu.data_offset + -(-hdu.data_bytes // BLOCK_BYTES) * BLOCK_BYTES


def column_names_of(header: Header) -> list[str]:
    """The TTYPEn of a binary table's header, as far as they are text."""
    count = header.get("TFIELDS", 0)
    count = count if type(count) is int else 0
    names = [header.get(f"TTYPE{n}") for n in range(1, min(count, 999) + 1)]
    return [n for n in names if isinstance(n, str)]


def listed(names: list[str], most: int = 12) -> str:
    shown = ", ".join(names[:most])
    return shown + (f" and {len(names) - most} more" if len(names) > most else "")


def table_columns(hdu: Hdu, where: str) -> tuple[FitsColumn, ...]:
    """The columns of a binary table, each with the catalogue's type, refused
    where a column is of a kind the catalogue does not hold."""
    header = hdu.header
    if (
        integer(header, "BITPIX", where) != 8
        or integer(header, "NAXIS", where) != 2
        or integer(header, "GCOUNT", where, 1) != 1
    ):
        raise CatalogueError(
            f"{where}: a binary table needs BITPIX 8, NAXIS 2, GCOUNT 1"
        )
    count = integer(header, "TFIELDS", where)
    if not 0 <= count <= 999:
        raise CatalogueError(f"{where}: TFIELDS {count} is not 0 to 999")
    columns: list[FitsColumn] = []
    offset = 0
    for n in range(1, count + 1):
        form = header.get(f"TFORM{n}")
        parts = TFORM.match(form) if isinstance(form, str) else None
        if not parts or parts[2] not in STORED:
            raise CatalogueError(f"{where}: TFORM{n} {form!r} is not a binary table's")
        repeat, code = int(parts[1] or 1), parts[2]
        columns.append(fits_column(header, n, code, repeat, offset, where))
        elements = -(-repeat // 8) if code == "X" else repeat
        offset += STORED[code][0] * elements
    row_bytes = integer(header, "NAXIS1", where)
    if offset != row_bytes:
        raise CatalogueError(
            f"{where}: the columns' TFORMs make rows of {offset} bytes, "
            f"NAXIS1 says {row_bytes}"
        )
    names = [c.name for c in columns]
    for name in names:
        if names.count(name) > 1:
            raise CatalogueError(f"{where}: two columns are named {name!r}")
    return tuple(columns)


def fits_column(
    header: Header, n: int, code: str, repeat: int, offset: int, where: str
) -> FitsColumn:
    """Column n of a binary table, starting at byte `offset` of a row."""
    form = str(header[f"TFORM{n}"]).strip()
    name = header.get(f"TTYPE{n}")
    if not isinstance(name, str) or not name.strip():
        raise CatalogueError(f"{where}: column {n} has no name (TTYPE{n})")
    what = f"column {name!r} ({form})"
    if code in "XPQ":
        kind = "bits" if code == "X" else "variable-length arrays"
        raise CatalogueError(f"{where}: {what} holds {kind}, which are not read")
    if repeat == 0:
        raise CatalogueError(f"{where}: {what} holds no value")
    dims = header.get(f"TDIM{n}")
    strings = (
        math.prod(int(d) for d in re.findall(r"\d+", dims)[1:])
        if code == "A" and isinstance(dims, str)
        else 1
    )
    if (code != "A" and repeat != 1) or strings != 1:
        raise CatalogueError(
            f"{where}: {what} holds several values a row; "
            "only columns of one value are read"
        )
    scale = number(header, f"TSCAL{n}", where, 1)
    zero = number(header, f"TZERO{n}", where, 0)
    null = header.get(f"TNULL{n}")
    if code in INTEGER_CODES and null is not None and type(null) is not int:
        raise CatalogueError(f"{where}: TNULL{n} is {null!r}, not an integer")
    integer_null = null if code in INTEGER_CODES and isinstance(null, int) else None
    scaled = scale != 1 or zero != 0
    if code == "A":
        dtype = f"<U{repeat}"
    elif code in "LCM":
        if scaled and code != "L":
            raise CatalogueError(
                f"{where}: {what} is scaled complex, which is not read"
            )
        dtype = FITS_TYPES[code]
    elif scale == 1 and (code, zero) in OFFSET_INTEGERS:
        dtype = OFFSET_INTEGERS[(code, zero)]
    else:
        dtype = "<f8" if scaled else FITS_TYPES[code]
    return FitsColumn(
        name,
        code,
        repeat,
        offset,
        scale,
        zero,
        integer_null,
        dtype,
    )


def plan_fits(
    path: Path, lon: str, lat: str, chunk_rows: int, hdu: int | None = None
) -> tuple[np.dtype, list[FitsChunk], dict[str, object]]:
    """The columns, the chunks and the description of the binary table read
    from a FITS file: HDU `hdu`, or the first binary table with both
    coordinate columns."""
    fits = astropy_fits(path)
    seen = []
    count = 0
    for h in fits_hdus(path, fits):
        count += 1
        if hdu is not None and h.index != hdu:
            continue
        kind = h.kind()
        names = column_names_of(h.header) if kind == "a binary table" else []
        if hdu is not None or (lon in names and lat in names):
            if kind != "a binary table":
                raise CatalogueError(
                    f"{path}: HDU {h.index} is {kind}, not a binary table"
                )
            return table_plan(path, h, lon, lat, chunk_rows)
        seen.append(
            f"HDU {h.index}: {kind}" + (f" of {listed(names)}" if names else "")
        )
    if hdu is not None:
        raise CatalogueError(f"{path}: no HDU {hdu} (HDUs 0 to {count - 1})")
    raise CatalogueError(
        f"{path}: no binary table with columns {lon!r} and {lat!r} "
        f"({'; '.join(seen) or 'no HDU'})"
    )


def table_plan(
    path: Path, hdu: Hdu, lon: str, lat: str, chunk_rows: int
) -> tuple[np.dtype, list[FitsChunk], dict[str, object]]:
    where = f"{path}: HDU {hdu.index}"
    columns = table_columns(hdu, where)
    by_name = {c.name: c for c in columns}
    for name in (lon, lat):
        if name not in by_name:
            raise CatalogueError(
                f"{where}: no column {name!r} (columns: {listed(list(by_name))})"
            )
        column = by_name[name]
        kind = np.dtype(column.dtype).kind
        if kind not in "iuf":
            held = {"U": "text", "b": "logical values"}.get(kind, "complex numbers")
            raise CatalogueError(
                f"{where}: column {name!r} ({column.tform()}) holds {held}, "
                "not coordinates"
            )
    dtype = np.dtype([(c.name, c.dtype) for c in columns])
    row_bytes = integer(hdu.header, "NAXIS1", where)
    rows = integer(hdu.header, "NAXIS2", where)
    end = hdu.data_offset + row_bytes * rows
    size = path.stat().st_size
    if end > size:
        raise CatalogueError(
            f"{where}: truncated: its {rows} rows end at byte {end}, the file at {size}"
        )
    per_chunk = rows_per_chunk(max(row_bytes, dtype.itemsize), chunk_rows, where)
    chunks = [
        FitsChunk(
            str(path),
            hdu.index,
            hdu.data_offset,
            row_bytes,
            start,
            min(start + per_chunk, rows),
            columns,
        )
        for start in range(0, rows, per_chunk)
    ]
    return dtype, chunks, {"kind": "fits", "path": str(path), "hdu": hdu.index}
