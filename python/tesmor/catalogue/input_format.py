# SPDX-License-Identifier: MIT
"""Which reader an input file needs, told by its first bytes: a .npy file
starts with \\x93NUMPY, a FITS file with `SIMPLE  =`, a VOTable is XML whose
root element is VOTABLE; anything else is CSV. A suffix never overrides the
content, but a file named like FITS or a VOTable whose content is not is
refused, as is a compressed file and XML of another kind."""
import re
from pathlib import Path
from typing import Literal

from .errors import CatalogueError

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
UTF8_BOM = b"\xef\xbb\xbf"
# What may come before the root element: the XML declaration, processing
# instructions, comments and a DOCTYPE.
XML_PROLOG = re.compile(rb"\s*(<\?.*?\?>|<!--.*?-->|<!DOCTYPE[^>]*>)", re.DOTALL)
XML_NAME = re.compile(rb"<([A-Za-z_][\w.\-]*:)?([A-Za-z_][\w.\-]*)")


def file_format(path: Path) -> FileFormat:
    """The format of the input at `path` (a regular file)."""
    try:
        with open(path, "rb") as f:
            head = f.read(SNIFF_BYTES)
    except OSError as e:
        raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
    suffix = path.suffix.lower()
    if head.startswith(b"\x93NUMPY"):
        return "npy"
    if head.startswith(b"SIMPLE  ="):
        return "fits"
    for magic, name in COMPRESSED:
        if head.startswith(magic):
            raise CatalogueError(
                f"{path}: a {name}-compressed file, which is not read: decompress it first"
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
