# SPDX-License-Identifier: MIT
"""VOTables, parsed whole by astropy.io.votable in this process, of at most
VOTABLE_BYTES_MAX bytes (astropy reads no VOTable row by row). The table
read is the first TABLE with both coordinate columns, named by their FIELD
`name`; its rows then go to the workers as those of any table in memory
(memory_input).

A VOTable may say to fetch its rows from elsewhere (a STREAM's href, which
astropy would open: a URL or a local file) or declare XML entities; both
are refused before astropy sees the file.
"""
import re
import warnings
from pathlib import Path
from typing import Any


from . import defaults
from .errors import CatalogueError
from .memory_input import TableColumn, TableSource, column_type

SCAN_BYTES = 16 << 20
SCAN_OVERLAP = 64 << 10
FOREIGN = re.compile(rb"<(?:[\w.\-]+:)?STREAM\b[^>]*?\bhref\s*=|<!ENTITY", re.DOTALL)
TEXT_TYPES = ("char", "unicodeChar")


def check_self_contained(path: Path) -> None:
    """Refuses a VOTable that points outside itself or declares entities."""
    with open(path, "rb") as f:
        tail = b""
        while block := f.read(SCAN_BYTES):
            found = FOREIGN.search(tail + block)
            if found:
                what = (
                    "declares an XML entity"
                    if found[0].startswith(b"<!")
                    else "has a STREAM with an href (rows kept elsewhere)"
                )
                raise CatalogueError(
                    f"{path}: a VOTable that {what}, which is not read"
                )
            tail = block[-SCAN_OVERLAP:]


def votable_tables(path: Path) -> list[Any]:
    """Every TABLE of a VOTable, parsed by astropy."""
    size = path.stat().st_size
    if size > defaults.VOTABLE_BYTES_MAX:
        raise CatalogueError(
            f"{path}: a VOTable of {size} bytes, beyond the "
            f"{defaults.VOTABLE_BYTES_MAX >> 20} MiB read: convert it to FITS first"
        )
    try:
        from astropy.io import votable
    except ImportError:
        raise CatalogueError(
            f"{path}: a VOTable: reading it needs astropy (python3-astropy)"
        ) from None
    check_self_contained(path)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            parsed = votable.parse(str(path), verify="ignore")
            return list(parsed.iter_tables())
    except Exception as e:  # astropy's parser raises many kinds
        raise CatalogueError(
            f"{path}: a VOTable astropy cannot read: {' '.join(str(e).split())}"
        ) from None


def plan_votable(path: Path, lon: str, lat: str) -> TableSource:
    """The rows of the first TABLE of a VOTable with both coordinate
    columns, as a table in memory."""
    tables = votable_tables(path)
    seen = []
    for number, table in enumerate(tables, 1):
        names = [f.name for f in table.fields]
        if lon in names and lat in names:
            return table_source(path, number, table, lon, lat)
        seen.append(f"TABLE {number} of " + (", ".join(names[:12]) or "no FIELD"))
    raise CatalogueError(
        f"{path}: no TABLE with FIELDs {lon!r} and {lat!r} "
        f"({'; '.join(seen) or 'the VOTable has no TABLE'})"
    )


def table_source(
    path: Path, number: int, table: Any, lon: str, lat: str
) -> TableSource:
    """TABLE `number` of a VOTable as a table in memory."""
    label = str(path)
    where = f"{path}: TABLE {number}"
    rows = table.array
    names = [f.name for f in table.fields]
    columns = []
    for k, field in enumerate(table.fields):
        name = field.name
        if not name or names.count(name) > 1:
            raise CatalogueError(f"{where}: FIELD {k + 1} is named {name!r}, not once")
        scalar = field.arraysize in (None, "1") or field.datatype in TEXT_TYPES
        data = rows[rows.dtype.names[k]]
        if not scalar or data.ndim != 1:
            raise CatalogueError(
                f"{where}: FIELD {name!r} holds several values a row "
                f"(arraysize {field.arraysize!r}); only columns of one value are read"
            )
        dtype = column_type(name, data, label)
        if name in (lon, lat) and dtype.kind not in "iuf":
            raise CatalogueError(
                f"{where}: FIELD {name!r} ({field.datatype}) holds no real numbers, "
                "not coordinates"
            )
        columns.append(TableColumn(name, data, dtype))
    return TableSource(
        label,
        len(rows),
        tuple(columns),
        {"kind": "votable", "path": str(path), "table": number},
    )
