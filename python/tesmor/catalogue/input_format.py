# SPDX-License-Identifier: MIT
"""Which reader an input file needs, told by its first bytes: a .npy file
starts with \\x93NUMPY, a FITS file with `SIMPLE  =`, a VOTable is XML whose
root element is VOTABLE; anything else is CSV. A suffix never overrides the
content, but a file named like FITS or a VOTable whose content is not is
refused, as is XML of another kind.

A gzip, bzip2 or xz file (`1f 8b`, `BZh`, `fd 37 7a 58 5a 00`) is told by
what it decompresses to, its name without .gz, .bz2 or .xz: CSV is read,
anything else refused (decompress it first); so are zstd and zip files."""
import bz2
import gzip
import io
import lzma
import os
import re
import zlib
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import Literal

from .errors import CatalogueError
from .input_checks import open_regular

FileFormat = Literal["npy", "fits", "votable", "csv"]

# Bytes read to tell the format: enough for an XML prolog with comments.
SNIFF_BYTES = 64 << 10

FITS_SUFFIXES = {".fits", ".fit", ".fts", ".fz"}
VOTABLE_SUFFIXES = {".vot", ".votable", ".xml"}
COMPRESSED = [
    (b"\x1f\x8b", "gzip"),
    (b"BZh", "bzip2"),
    (b"\xfd7zXZ\x00", "xz"),
    (b"\x28\xb5\x2f\xfd", "zstd"),
    (b"PK\x03\x04", "zip"),
]
# The compressions read, and the suffixes that name them.
READ_COMPRESSED = {"gzip", "bzip2", "xz"}
COMPRESSED_SUFFIXES = {".gz", ".gzip", ".bz2", ".xz"}
# What a damaged stream raises as it is decompressed: truncated (EOFError),
# corrupt (OSError, zlib.error, lzma.LZMAError).
DECOMPRESSION_ERRORS = (EOFError, OSError, zlib.error, lzma.LZMAError)
FORMAT_NAMES = {"npy": ".npy", "fits": "FITS", "votable": "VOTable"}
UTF8_BOM = b"\xef\xbb\xbf"
# What may come before the root element: the XML declaration, processing
# instructions, comments and a DOCTYPE.
XML_PROLOG = re.compile(rb"\s*(<\?.*?\?>|<!--.*?-->|<!DOCTYPE[^>]*>)", re.DOTALL)
XML_NAME = re.compile(rb"<([A-Za-z_][\w.\-]*:)?([A-Za-z_][\w.\-]*)")


def compression_of(head: bytes) -> str | None:
    """The compression whose magic bytes start `head`, None for none."""
    return next((name for magic, name in COMPRESSED if head.startswith(magic)), None)


@contextmanager
def opened(
    path: str | os.PathLike[str], compression: str | None
) -> Iterator[io.BufferedIOBase]:
    """A binary stream of a file's bytes, decompressed as read. Reading it
    raises one of DECOMPRESSION_ERRORS where the stream is damaged."""
    fd, _ = open_regular(path)
    with open(fd, "rb") as raw:
        if compression is None:
            yield raw
            return
        stream: io.BufferedIOBase
        if compression == "gzip":
            stream = gzip.GzipFile(fileobj=raw, mode="rb")
        elif compression == "bzip2":
            stream = bz2.BZ2File(raw)
        else:
            stream = lzma.LZMAFile(raw)
        with stream:
            yield stream


def refuse_damaged(
    path: str | os.PathLike[str], compression: str, e: Exception
) -> CatalogueError:
    return CatalogueError(
        f"{path}: {compression} data that cannot be decompressed: "
        + (str(e).splitlines() or [type(e).__name__])[0]
    )


def file_format(path: Path) -> FileFormat:
    """The format of the input at `path` (a regular file)."""
    try:
        with open(path, "rb") as f:
            head = f.read(SNIFF_BYTES)
    except OSError as e:
        raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
    compression = compression_of(head)
    if compression in READ_COMPRESSED:
        try:
            with opened(path, compression) as f:
                inner = f.read(SNIFF_BYTES)
        except DECOMPRESSION_ERRORS as e:
            raise refuse_damaged(path, compression, e) from None
        name = path.stem if path.suffix.lower() in COMPRESSED_SUFFIXES else path.name
        found = content_format(path, inner, Path(name).suffix.lower())
        if found != "csv":
            raise CatalogueError(
                f"{path}: a {compression}-compressed {FORMAT_NAMES[found]} file, "
                "which is not read: decompress it first"
            )
        return found
    return content_format(path, head, path.suffix.lower())


def content_format(path: Path, head: bytes, suffix: str) -> FileFormat:
    """The format of a file (or what it decompresses to) by its first bytes
    and the suffix of its name."""
    if head.startswith(b"\x93NUMPY"):
        return "npy"
    if head.startswith(b"SIMPLE  ="):
        return "fits"
    compression = compression_of(head)
    if compression is not None:
        raise CatalogueError(
            f"{path}: a {compression}-compressed file, which is not read: "
            "decompress it first"
        )
    if suffix in FITS_SUFFIXES:
        raise CatalogueError(
            f"{path}: named like a FITS file but does not start with 'SIMPLE  ='"
        )
    if suffix == ".npy":
        raise CatalogueError(
            f"{path}: named like a .npy file but does not start with '\\x93NUMPY'"
        )
    text = head[len(UTF8_BOM) :] if head.startswith(UTF8_BOM) else head
    if text.lstrip().startswith(b"<"):
        root = xml_root_name(text)
        if root == "VOTABLE":
            return "votable"
        what = f"whose root element is <{root}>" if root else "without a root element"
        raise CatalogueError(f"{path}: XML {what}, not a VOTable")
    if suffix in VOTABLE_SUFFIXES:
        raise CatalogueError(f"{path}: named like a VOTable but is not XML")
    return "csv"


def xml_root_name(text: bytes) -> str | None:
    """The local name of the first element of an XML text, None when the
    first bytes hold none."""
    at = 0
    while prolog := XML_PROLOG.match(text, at):
        at = prolog.end()
    element = XML_NAME.match(text[at:].lstrip())
    return element.group(2).decode("ascii") if element else None
