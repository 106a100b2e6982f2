# SPDX-License-Identifier: MIT
"""CSV inputs, read exactly or refused: a header row of distinct, non-empty
column names, then one row a line, each with as many fields as the header.

Fields are split as Python's csv module splits them (comma, double quotes
with "" for a quote, no line break inside a field). The first line end
decides the file's: CR alone for every line, or else LF or CRLF. A UTF-8
byte order mark and lines starting with # before the header are passed
over; a # line after it is refused. A gzip, bzip2 or xz file is
decompressed by the calling process into the run's staging folder
(stage_compressed), at most DECOMPRESSED_BYTES, and read from there.
Refused, naming the file, the line and the column: a row with more or
fewer fields than the header, a NUL byte, a field beyond FIELD_BYTES, text
that is not UTF-8, a number written with underscores in a column of
numbers, and an integer outside int64 in a column of integers unless every
integer of the column fits uint64 (the column is then uint64).

A file is cut after its header into chunks at line ends, each read on its
own by a worker. The type of each column is the narrowest that holds its
fields in every chunk of every file: int64 (uint64 as above), float64 (an
empty field is NaN), bool from True/False, or text of the longest field;
the coordinate columns are always float64. Numbers are ASCII: an optional
sign, digits, for float64 a point and an exponent, or inf, infinity and
nan, with spaces or tabs about them. Every chunk is read twice: once as
text for the columns' types (scan_csv_chunk, which also checks the
coordinates), once for its rows in those types (CsvChunk.read). Once the
types are known, a chunk whose rows would take more than ROWS_BYTES (wide
text columns) is cut into smaller ones (fit_chunks), so that memory per
task is bounded by the chunk sizes, not by the longest field.
"""
import csv
import io
import math
import os
import re
from collections.abc import Callable, Sequence
from dataclasses import dataclass, replace
from pathlib import Path
from typing import Literal, NoReturn

import numpy as np
import numpy.typing as npt

from .errors import CatalogueError
from .input_checks import check_coordinates, open_regular, read_exactly
from .input_format import DECOMPRESSION_ERRORS, UTF8_BOM, opened, refuse_damaged
from .layout import COLUMNS_MOST

# Bytes of text per chunk: what one task reads at a time.
CSV_CHUNK_BYTES = 64 << 20
# The most bytes of rows, as numpy holds them, that one chunk makes.
ROWS_BYTES = 128 << 20
# The longest header line read, and the longest field.
HEADER_BYTES = 1 << 20
FIELD_BYTES = 4096
# The most bytes a compressed file may hold once decompressed: it is
# decompressed into the run's staging folder, whose disk this bounds.
DECOMPRESSED_BYTES = 64 << 30
MIXED_ENDS = "a line feed in a file whose lines end in CR alone (mixed line ends)"

INT64 = (-(1 << 63), (1 << 63) - 1)
UINT64 = (0, (1 << 64) - 1)
# Numbers are what Python's int and float read of text made only of these
# characters: ASCII digits, signs, spaces and tabs (and for float64 a point,
# an exponent, inf, infinity and nan); never underscores or other digits.
NOT_INTEGER = re.compile(r"[^0-9+\- \t\n]")
NOT_FLOAT = re.compile(r"[^0-9+\-.eEinfatyINFATY \t\n]")


def integers(fields: Sequence[str], joined: str) -> list[int] | None:
    """The integers the fields (joined by line ends in `joined`) are, or
    None if one is not."""
    if not fields or NOT_INTEGER.search(joined):
        return None
    try:
        return [int(f) for f in fields]
    except ValueError:
        return None


def is_float(field: str) -> bool:
    """Whether a field is a float64: a number, or empty (NaN)."""
    if not field:
        return True
    if NOT_FLOAT.search(field):
        return False
    try:
        float(field)
    except ValueError:
        return False
    return True


def floats(fields: Sequence[str], joined: str) -> list[float] | None:
    """The numbers the fields are (an empty field NaN), or None if one is
    not."""
    if NOT_FLOAT.search(joined):
        return None
    try:
        return [float(f) if f else math.nan for f in fields]
    except ValueError:
        return None


@dataclass(frozen=True)
class CsvChunk:
    """Lines of a CSV file: the bytes from `start` to `end`, whose first line
    is line `first_line` of the file, of the columns `names`."""

    path: str
    start: int
    end: int
    first_line: int
    names: tuple[str, ...]
    # The file's name in messages where `path` is a staged copy.
    label: str = ""
    # Whether the file's lines end in CR alone.
    cr: bool = False

    @property
    def name(self) -> str:
        return self.label or self.path

    def where(self, i: int) -> str:
        """The file and line of the chunk's row i, for a message."""
        return f"{self.name}: line {self.first_line + i}"

    def read(self, columns: np.dtype, lon: str, lat: str) -> np.ndarray:
        """The rows as a structured array of `columns` (what csv_columns
        decided), their coordinates checked. A field that no longer fits its
        column's type (the file changed since it was scanned) is refused."""
        texts = csv_text_columns(self)
        rows = np.empty(len(texts[self.names[0]]), dtype=columns)
        for name in self.names:
            column = columns[name]
            fields = texts[name]
            try:
                if column.kind in "iu":
                    rows[name] = to_int(fields, column)
                elif column.kind == "f":
                    rows[name] = to_float(fields)
                elif column.kind == "b":
                    rows[name] = to_bool(fields)
                else:
                    rows[name] = to_text(fields, column)
            except ValueError:
                raise CatalogueError(
                    f"{self.name}: lines from {self.first_line}: column {name!r} "
                    f"no longer fits its type {column.str}: the file changed while it was read"
                ) from None
        check_coordinates(rows[lon], rows[lat], self.where)
        return rows


@dataclass(frozen=True)
class CsvHead:
    """What comes before a CSV file's rows: the column names, where the
    first row starts (a byte offset of the text, decompressed) and its line
    number, whether lines end in CR alone, and the file's compression."""

    names: tuple[str, ...]
    start: int
    line: int
    cr: bool
    compression: str | None


def csv_header(path: Path) -> tuple[str, ...]:
    """The column names of a CSV file's header line."""
    return read_csv_head(path).names


def read_csv_head(path: Path, compression: str | None = None) -> CsvHead:
    """Reads a CSV file up to its header line: a UTF-8 byte order mark and
    lines starting with # before the header are passed over; the first line
    end decides whether every line ends in CR alone, or in LF or CRLF. The
    names are each without the spaces about them; a name that is empty or
    repeated once stripped is refused."""
    try:
        with opened(path, compression) as f:
            return head_of(path, f, compression)
    except DECOMPRESSION_ERRORS as e:
        if compression is None:
            raise CatalogueError(f"{path}: cannot be read: {e}") from None
        raise refuse_damaged(path, compression, e) from None


def head_of(path: Path, f: io.BufferedIOBase, compression: str | None) -> CsvHead:
    buffer = bytearray(f.read(1 << 16))
    # `base`: the offset in the file of buffer[0]; `at`: the current line's.
    base, at = 0, len(UTF8_BOM) if buffer.startswith(UTF8_BOM) else 0
    number = 1
    cr: bool | None = None
    ended = False
    while True:
        if cr is None:
            ends = [
                i for i in (buffer.find(b"\r", at), buffer.find(b"\n", at)) if i >= 0
            ]
            end = min(ends) if ends else -1
            if end >= 0 and buffer[end] == 13 and end + 1 == len(buffer) and not ended:
                end = -1  # a CRLF may be cut between reads
            if end >= 0:
                cr = buffer[end : end + 2] != b"\r\n" and buffer[end] == 13
                continue
        else:
            end = buffer.find(b"\r" if cr else b"\n", at)
        if end < 0:
            if len(buffer) - at > HEADER_BYTES or ended:
                what = (
                    "no header line"
                    if number == 1
                    else f"line {number}: no header line after the comments"
                )
                raise CatalogueError(f"{path}: {what} (or one beyond 1 MiB)")
            if compression and base + len(buffer) > DECOMPRESSED_BYTES:
                raise CatalogueError(
                    f"{path}: more than {DECOMPRESSED_BYTES} bytes once decompressed, "
                    "the most read of a compressed file: decompress it first"
                )
            more = f.read(1 << 16)
            ended = not more
            del buffer[:at]
            base, at = base + at, 0
            buffer += more
            continue
        line = bytes(buffer[at : end + 1])
        if cr and b"\n" in line:
            raise CatalogueError(f"{path}: line {number}: {MIXED_ENDS}")
        if not line.startswith(b"#"):
            break
        at, number = end + 1, number + 1
    names = header_names(path, number, line)
    return CsvHead(names, base + end + 1, number + 1, bool(cr), compression)


def header_names(path: Path, number: int, first: bytes) -> tuple[str, ...]:
    """The names of the header line `first`, line `number` of the file."""
    where = f"{path}: line {number}"
    if b"\x00" in first:
        raise CatalogueError(f"{where}: a NUL byte in the header")
    try:
        line = first.decode("utf-8")
        fields = next(csv.reader([line], strict=True))
    except UnicodeDecodeError as e:
        raise CatalogueError(f"{where}: not UTF-8 text (byte {e.start + 1})") from None
    except csv.Error as e:
        raise CatalogueError(f"{where}: {e}") from None
    names = tuple(n.strip() for n in fields)
    if len(names) > COLUMNS_MOST:
        raise CatalogueError(
            f"{where}: {len(names)} columns, a catalogue holds at most {COLUMNS_MOST}"
        )
    seen: set[str] = set()
    for column, name in enumerate(names, 1):
        if not name:
            raise CatalogueError(f"{where}: column {column} of the header has no name")
        if name in seen:
            raise CatalogueError(f"{where}: the header names {name!r} twice")
        seen.add(name)
    return names


def csv_chunks(
    path: Path,
    names: tuple[str, ...],
    chunk_bytes: int = CSV_CHUNK_BYTES,
    head: CsvHead | None = None,
    label: str = "",
) -> list[CsvChunk]:
    """Cuts a CSV file after its header into chunks of about `chunk_bytes`
    at line ends. A line longer than a chunk is refused, so that no worker
    ever holds more than a chunk. `label` names the file in messages (the
    compressed input a staged file was decompressed from)."""
    head = head or read_csv_head(path)
    end_byte = b"\r" if head.cr else b"\n"
    chunks = []
    fd, info = open_regular(path)
    with open(fd, "rb") as f:
        start, line = head.start, head.line
        size = info.st_size
        while start < size:
            end = min(start + chunk_bytes, size)
            f.seek(start)
            data = f.read(end - start)
            if end < size:
                cut = data.rfind(end_byte)
                if cut < 0:
                    raise CatalogueError(
                        f"{label or path}: line {line} is longer than {chunk_bytes} bytes"
                    )
                data = data[: cut + 1]
            chunks.append(
                CsvChunk(
                    str(path), start, start + len(data), line, names, label, head.cr
                )
            )
            line += data.count(end_byte)
            start += len(data)
    return chunks


def stage_compressed(
    path: Path,
    head: CsvHead,
    staged: Path,
    chunk_bytes: int = CSV_CHUNK_BYTES,
    most_bytes: int | None = None,
) -> list[CsvChunk]:
    """Decompresses a compressed CSV file, as a stream in pieces of a MiB,
    into the file `staged` (the run's staging folder), and cuts that into
    chunks whose messages name `path` and its lines. More than `most_bytes`
    (DECOMPRESSED_BYTES) once decompressed is refused."""
    most = DECOMPRESSED_BYTES if most_bytes is None else most_bytes
    compression = head.compression or "gzip"
    written = 0
    try:
        with opened(path, compression) as f, open(staged, "xb") as out:
            while piece := f.read(1 << 20):
                written += len(piece)
                if written > most:
                    raise CatalogueError(
                        f"{path}: more than {most} bytes once decompressed, the most "
                        "read of a compressed file: decompress it first"
                    )
                out.write(piece)
            out.flush()
            os.fsync(out.fileno())
    except DECOMPRESSION_ERRORS as e:
        raise refuse_damaged(path, compression, e) from None
    return csv_chunks(staged, head.names, chunk_bytes, head, str(path))


def chunk_bytes_of(chunk: CsvChunk) -> bytes:
    """The chunk's bytes, each line ending in LF (or CRLF): the CR line
    ends of a file whose lines end in CR alone become LF, and a LF there is
    refused."""
    fd, _ = open_regular(chunk.path)
    try:
        os.lseek(fd, chunk.start, os.SEEK_SET)
        data = bytes(read_exactly(fd, chunk.end - chunk.start, chunk.name))
    finally:
        os.close(fd)
    if chunk.cr:
        if b"\n" in data:
            line = data.count(b"\r", 0, data.index(b"\n"))
            raise CatalogueError(f"{chunk.where(line)}: {MIXED_ENDS}")
        data = data.replace(b"\r", b"\n")
    return data


def csv_text_columns(chunk: CsvChunk) -> dict[str, list[str]]:
    """Each column of a chunk as the list of its fields' text, every line
    checked: UTF-8, no NUL byte, as many fields as the header, none longer
    than FIELD_BYTES."""
    data = chunk_bytes_of(chunk)
    if b"\x00" in data:
        at = data.index(b"\x00")
        refuse_field(chunk, data.count(b"\n", 0, at), data, at, "a NUL byte")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        refuse_field(
            chunk, data.count(b"\n", 0, e.start), data, e.start, "not UTF-8 text"
        )
    if "\r" in text:
        text = text.replace("\r\n", "\n")
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    if "#" in text:
        for i, line in enumerate(lines):
            if line.startswith("#"):
                raise CatalogueError(
                    f"{chunk.where(i)}: a comment line after the header "
                    "(lines starting with # are passed over only before it)"
                )
    want = len(chunk.names)
    if '"' in text:
        rows = [
            split_quoted(chunk, n, line) if '"' in line else line.split(",")
            for n, line in enumerate(lines)
        ]
        counts = [len(row) for row in rows]
    else:
        counts = [line.count(",") + 1 for line in lines]
    if "\r" in text:
        for i, line in enumerate(lines):
            if "\r" in line and '"' not in line:
                raise CatalogueError(
                    f"{chunk.where(i)}: a carriage return inside the line "
                    "(only CRLF line ends are read)"
                )
    if any(n != want for n in counts):
        i = next(i for i, n in enumerate(counts) if n != want)
        got = counts[i]
        what = (
            f"a field after the last column {chunk.names[-1]!r}"
            if got > want
            else f"no field for column {chunk.names[got]!r}"
        )
        raise CatalogueError(
            f"{chunk.where(i)}: {got} field{'' if got == 1 else 's'}, "
            f"the header has {want}: {what}"
        )
    if '"' in text:
        fields = [field for row in rows for field in row]
    else:
        fields = ",".join(lines).split(",") if lines else []
    check_field_bytes(chunk, data, lambda i: fields[i * want : (i + 1) * want])
    return {name: fields[j::want] for j, name in enumerate(chunk.names)}


def split_quoted(chunk: CsvChunk, i: int, line: str) -> list[str]:
    """The fields of the chunk's line i, which holds a double quote, as
    Python's csv module splits them; a quoted field must end on its line."""
    try:
        return next(csv.reader([line], strict=True))
    except csv.Error as e:
        if str(e) == "unexpected end of data":
            raise CatalogueError(
                f"{chunk.where(i)}: a quoted field does not end on its line"
            ) from None
        raise CatalogueError(f"{chunk.where(i)}: {e}") from None


def refuse_field(
    chunk: CsvChunk, line: int, data: bytes, at: int, what: str
) -> NoReturn:
    """Refuses the field of the chunk's line `line` that holds byte `at`,
    naming its column where the line splits."""
    begin = data.rfind(b"\n", 0, at) + 1
    try:
        head = data[begin:at].decode("utf-8", errors="replace")
        column = len(next(csv.reader([head + "x"]))) - 1
        name = f"column {chunk.names[column]!r}: " if column < len(chunk.names) else ""
    except (csv.Error, StopIteration):
        name = ""
    raise CatalogueError(f"{chunk.where(line)}: {name}{what}")


def check_field_bytes(
    chunk: CsvChunk, data: bytes, fields_of: Callable[[int], list[str]]
) -> None:
    """Refuses a field beyond FIELD_BYTES of UTF-8 (`fields_of(i)`: the
    fields of the chunk's line i); only lines that long are looked at."""
    ends = np.flatnonzero(np.frombuffer(data, dtype=np.uint8) == 10)
    lengths = np.diff(np.r_[-1, ends, len(data)])
    for i in np.flatnonzero(lengths > FIELD_BYTES + 1).tolist():
        for name, field in zip(chunk.names, fields_of(i)):
            size = len(field.encode("utf-8"))
            if size > FIELD_BYTES:
                raise CatalogueError(
                    f"{chunk.where(i)}: column {name!r}: a field of {size} bytes, "
                    f"more than the {FIELD_BYTES} a field may hold"
                )


def to_int(fields: list[str], column: np.dtype) -> npt.NDArray[np.integer]:
    """Integers of a column of int64 or uint64; ValueError for a field that
    is not one or does not fit."""
    values = integers(fields, "\n".join(fields)) if fields else []
    if values is None:
        raise ValueError("not integers")
    low, high = INT64 if column.kind == "i" else UINT64
    if values and (min(values) < low or max(values) > high):
        raise ValueError("out of range")
    return np.array(values, dtype=column)


def to_float(fields: list[str]) -> npt.NDArray[np.float64]:
    """Numbers of a float64 column, an empty field NaN; ValueError for a
    field that is not one."""
    values = floats(fields, "\n".join(fields))
    if values is None:
        raise ValueError("not numbers")
    return np.array(values, dtype=np.float64)


def to_bool(fields: list[str]) -> npt.NDArray[np.bool_]:
    if not set(fields) <= {"True", "False"}:
        raise ValueError("not True or False")
    return np.array([f == "True" for f in fields], dtype=bool)


def to_text(fields: list[str], column: np.dtype) -> npt.NDArray[np.str_]:
    """Text of a column of its width; ValueError for a longer field (numpy
    would cut it)."""
    if fields and max(map(len, fields)) > column.itemsize // 4:
        raise ValueError("longer than the column")
    return np.array(fields, dtype=column)


Kind = Literal["int", "float", "bool", "text"]
# A field for a message: the file and line, and its text.
Found = tuple[str, str]


@dataclass(frozen=True)
class ColumnKind:
    """What the fields of a column seen so far hold: the narrowest kind of
    them all but numbers written with underscores, and the width of the
    longest field in characters; for integers, the smallest and the largest
    and where the first outside int64 is; and where the first number written
    with underscores is (file and line, and the field, for a message)."""

    name: Kind
    width: int
    low: int | None = None
    high: int | None = None
    beyond_int64: Found | None = None
    underscore: Found | None = None

    def merged(self, other: "ColumnKind") -> "ColumnKind":
        """The kind of a column whose chunks have kinds self and other, self
        the earlier."""
        if self.name == other.name:
            name: Kind = self.name
        elif {self.name, other.name} == {"int", "float"}:
            name = "float"
        else:
            name = "text"
        lows = [v for v in (self.low, other.low) if v is not None]
        highs = [v for v in (self.high, other.high) if v is not None]
        return ColumnKind(
            name,
            max(self.width, other.width),
            min(lows) if lows else None,
            max(highs) if highs else None,
            self.beyond_int64 or other.beyond_int64,
            self.underscore or other.underscore,
        )

    def dtype(self, column: str) -> str:
        """The column's numpy type, refused where its fields cannot be read
        exactly."""
        if self.underscore and self.name in ("int", "float"):
            where, text = self.underscore
            raise CatalogueError(
                f"{where}: column {column!r}: {text!r} is a number written with "
                "underscores, which is not read as a number"
            )
        if self.name == "int":
            if self.beyond_int64 is None:
                return "<i8"
            if (
                self.low is not None
                and self.high is not None
                and UINT64[0] <= self.low
                and self.high <= UINT64[1]
            ):
                return "<u8"
            where, text = self.beyond_int64 or ("", "")
            raise CatalogueError(
                f"{where}: column {column!r}: {text.strip()} is outside int64 "
                "(-2^63 to 2^63 - 1), and the column's integers do not all fit "
                "uint64 (0 to 2^64 - 1)"
            )
        return {"float": "<f8", "bool": "|b1"}.get(self.name, f"<U{max(1, self.width)}")


def is_number(field: str) -> bool:
    return is_float(field) and field != ""


def text_kind(chunk: CsvChunk, fields: list[str]) -> ColumnKind:
    """The narrowest kind that holds every field of a column of a chunk:
    int64 (or uint64, with what decides it), float64 (an empty field is
    NaN), bool (True/False) or text of the longest field's width; a number
    written with underscores is left out of the kind and kept as where it
    is."""
    if not fields:
        return ColumnKind("int", 0)
    width = max(map(len, fields))
    underscore = None
    index: Sequence[int] = range(len(fields))
    if any("_" in f for f in fields):
        marked = {
            i
            for i, f in enumerate(fields)
            if "_" in f and is_number(f.replace("_", ""))
        }
        if marked:
            first = min(marked)
            underscore = (chunk.where(first), fields[first])
            index = [i for i in index if i not in marked]
    kept = fields if underscore is None else [fields[i] for i in index]
    if not kept:
        return ColumnKind("int", width, underscore=underscore)
    joined = "\n".join(kept)
    values = integers(kept, joined)
    if values is not None:
        low, high = min(values), max(values)
        beyond = None
        if low < INT64[0] or high > INT64[1]:
            j = next(j for j, v in enumerate(values) if not INT64[0] <= v <= INT64[1])
            beyond = (chunk.where(index[j]), kept[j])
        return ColumnKind("int", width, low, high, beyond, underscore)
    if floats(kept, joined) is not None:
        return ColumnKind("float", width, underscore=underscore)
    if set(kept) <= {"True", "False"}:
        return ColumnKind("bool", width, underscore=underscore)
    return ColumnKind("text", width, underscore=underscore)


@dataclass(frozen=True)
class CsvScan:
    """What the scan of a chunk found: each column's kind, and its rows."""

    kinds: dict[str, ColumnKind]
    rows: int


def scan_csv_chunk(chunk: CsvChunk, lon: str, lat: str) -> CsvScan:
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
                if not is_float(t):
                    raise CatalogueError(
                        f"{chunk.where(i)}: {name} {t!r} is not a number"
                    ) from None
    check_coordinates(coordinates[0], coordinates[1], chunk.where)
    return CsvScan(
        {name: text_kind(chunk, texts) for name, texts in columns.items()},
        len(columns[chunk.names[0]]),
    )


def csv_columns(
    names: tuple[str, ...], lon: str, lat: str, scans: Sequence[CsvScan]
) -> np.dtype:
    """The columns' types, decided once for every file: each column's kinds
    in all chunks merged, in file order; the coordinates always float64."""
    fields = []
    for name in names:
        kind = scans[0].kinds[name]
        for scan in scans[1:]:
            kind = kind.merged(scan.kinds[name])
        fields.append((name, "<f8" if name in (lon, lat) else kind.dtype(name)))
    return np.dtype(fields)


def fit_chunks(
    chunks: Sequence[CsvChunk], scans: Sequence[CsvScan], columns: np.dtype
) -> list[CsvChunk]:
    """The chunks, each cut at line ends into chunks whose rows take at
    most ROWS_BYTES in `columns` (at least one row each)."""
    most = max(1, ROWS_BYTES // max(1, columns.itemsize))
    fitted: list[CsvChunk] = []
    for chunk, scan in zip(chunks, scans):
        if scan.rows <= most:
            fitted.append(chunk)
            continue
        data = chunk_bytes_of(chunk)
        ends = np.flatnonzero(np.frombuffer(data, dtype=np.uint8) == 10) + 1
        starts = np.r_[0, ends[most - 1 :: most]]
        stops = np.r_[starts[1:], len(data)]
        for a, b in zip(starts.tolist(), stops.tolist()):
            if b > a:
                fitted.append(
                    replace(
                        chunk,
                        start=chunk.start + a,
                        end=chunk.start + b,
                        first_line=chunk.first_line + data.count(b"\n", 0, a),
                    )
                )
    return fitted
