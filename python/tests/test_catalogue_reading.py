# SPDX-License-Identifier: MIT
"""Reading a catalogue's inputs, against oracles of the test's own:

- longitudes at the ends of [0, 360): each row is filed in the sector that
  tesmor.getsect gives its longitude reduced modulo 360 (reduced here in
  exact rational arithmetic and rounded once; a value that rounds to 360
  counts as 0), keeps its stored value bit for bit, and is found by cone
  and box searches as that reduced longitude says;
- CSV files cut into chunks at, just before and just after a line end
  (CRLF, no final newline, quoted commas), read back equal to a plain
  parse of the whole file with the csv module, and messages naming the
  file's own line numbers;
- integer coordinates: float64 from CSV whatever the digits, kept as they
  are from .npy, filed and searched by their values.
"""
import csv
import math
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

import tesmor
from tesmor import catalogue
from tesmor.catalogue import cluster, csv_reader, partitioning, readers
from tesmor.catalogue.errors import CatalogueError

from catalogue_support import read_folder

ORDER, LIMIT = 2, 75.0


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=2) as c:
        yield c


def reduced(lon: float) -> float:
    """lon modulo 360, exact, rounded once to a double; 360 counts as 0."""
    r = float(Fraction(lon) % 360)
    return 0.0 if r == 360.0 else r


def sector_of(lon: float, lat: float) -> int:
    return int(tesmor.getsect(reduced(float(lon)), float(lat), LIMIT, ORDER))


def bits(x: float) -> int:
    return int(np.float64(x).view(np.int64))


def row_sectors(folder: Path) -> dict[int, tuple[int, np.void]]:
    """{id: (the sector whose file holds the row, the row)}, read with
    numpy alone; each id once."""
    _, _, files = read_folder(folder)
    found: dict[int, tuple[int, np.void]] = {}
    for sector, table in files.items():
        for row in table:
            assert int(row["id"]) not in found, f"row {row['id']} in two files"
            found[int(row["id"])] = (sector, row)
    return found


# ---------------------------------------------------------------------------
# Longitudes at the ends of [0, 360)

# (longitude, why); each row at latitude 5, where column 0 (sector 5 at
# order 2) and the last column (sector 8) meet, and where getsect's raw
# answer for 360 would be sector 9, a band away.
EDGE_LONGITUDES = [
    (359.99999999999994, "the last double below 360 stays in the last column"),
    (-1e-17, "a tiny negative longitude whose remainder rounds to 360 counts as 0"),
    (-0.0, "minus zero is longitude 0"),
    (360.0, "360 itself counts as 0"),
    (720.0, "twice round counts as 0"),
    (-360.0, "once back round counts as 0"),
    (-(2.0**-44), "one ulp of 360 below 0 is the last double below 360"),
    (-(2.0**-45), "half an ulp below 0 ties to even, 360, which counts as 0"),
    (-3e-14, "just over half an ulp below 0 rounds to the last double below 360"),
    (719.9999999999999, "the last double below 720 reduces exactly"),
    (5e-324, "the smallest subnormal is in column 0"),
    (1e20, "a huge longitude reduces exactly, to 280"),
    (0.0, "a row on the meridian itself"),
    (45.0, "a row inside column 0, off the meridian"),
]
EDGE_LAT = 5.0


def test_the_edge_cases_reach_both_columns_and_the_raw_360() -> None:
    """The table's premise: its rows fall on both sides of longitude 0, and
    a reduction that kept 360 would file rows elsewhere."""
    sectors = {sector_of(lon, EDGE_LAT) for lon, _ in EDGE_LONGITUDES}
    assert {5, 8} <= sectors
    assert int(tesmor.getsect(360.0, EDGE_LAT, LIMIT, ORDER)) not in (5, 8)
    assert reduced(-1e-17) == 0.0 and reduced(-3e-14) == 359.99999999999994
    assert reduced(1e20) == 280.0


@pytest.fixture(scope="module", params=["csv", "npy"])
def edge_catalogue(request, client, tmp_path_factory):
    """The edge longitudes partitioned from a CSV file (their repr, which
    reads back exactly) or a .npy file; (folder, {id: input longitude})."""
    folder = tmp_path_factory.mktemp(f"edges-{request.param}")
    lons = {i: lon for i, (lon, _) in enumerate(EDGE_LONGITUDES)}
    if request.param == "csv":
        path = folder / "in.csv"
        path.write_text(
            "id,lon,lat\n"
            + "".join(f"{i},{lon!r},{EDGE_LAT!r}\n" for i, lon in lons.items())
        )
    else:
        path = folder / "in.npy"
        table = np.zeros(
            len(lons), dtype=[("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]
        )
        table["id"] = list(lons)
        table["lon"] = list(lons.values())
        table["lat"] = EDGE_LAT
        np.save(path, table)
    out = folder / "cat"
    catalogue.partition(path, out, order=ORDER, limit=LIMIT, client=client)
    return out, lons


@pytest.mark.parametrize(
    "index", range(len(EDGE_LONGITUDES)), ids=[why for _, why in EDGE_LONGITUDES]
)
def test_an_edge_longitude_is_filed_by_its_reduced_value(edge_catalogue, index) -> None:
    out, lons = edge_catalogue
    sector, row = row_sectors(out)[index]
    assert sector == sector_of(lons[index], EDGE_LAT)
    assert bits(row["lon"]) == bits(lons[index]), "the stored value is the input's"


def cone_oracle(lons: dict[int, float], lon: float, radius: float) -> set[int]:
    """The rows within `radius` of (lon, EDGE_LAT): on one parallel the
    distance is the exact difference of longitude, modulo 360, times
    cos(lat) to first order; the cases keep every row far from the edge."""
    inside = set()
    for i, x in lons.items():
        d = (Fraction(x) - Fraction(lon)) % 360
        d = min(d, 360 - d) * Fraction(math.cos(math.radians(EDGE_LAT)))
        assert not radius / 2 < d < radius * 2, "a row near the cone's edge"
        if d <= radius:
            inside.add(i)
    return inside


CONES = [
    (0.0, 1e-9, "on the meridian: the rows on both sides of it"),
    (359.99999999999994, 1e-9, "at the last double below 360: the same rows"),
    (-1e-17, 1e-9, "a centre that counts as 0: the same rows"),
    (45.0, 1e-9, "inside column 0: its row alone"),
    (0.0, 10.0, "a wider cone across longitude 0"),
]


@pytest.mark.parametrize("lon,radius,why", CONES, ids=[c[2] for c in CONES])
def test_cone_finds_edge_rows_by_their_distance(
    edge_catalogue, lon, radius, why
) -> None:
    out, lons = edge_catalogue
    # Row 1e20 is left out: the search takes stored longitudes to radians
    # as they are, and 1e20 degrees in radians has lost its place on the
    # circle.
    lons = {i: x for i, x in lons.items() if abs(x) < 1e6}
    found = catalogue.open(out).cone(lon, EDGE_LAT, radius)
    assert set(found["id"].tolist()) & set(lons) == cone_oracle(lons, lon, radius)


def box_oracle(lons: dict[int, float], lon_min: float, lon_max: float) -> set[int]:
    """The documented box rule, worked with the exact reductions: the whole
    circle when lon_max - lon_min >= 360, else from lon_min east to
    lon_max, both reduced, across 0 when lon_max reduces below lon_min."""
    if lon_max - lon_min >= 360.0:
        return set(lons)
    lo, hi = reduced(lon_min), reduced(lon_max)
    return {
        i
        for i, x in lons.items()
        if (
            lo <= reduced(x) <= hi
            if lo <= hi
            else (reduced(x) >= lo or reduced(x) <= hi)
        )
    }


BOXES = [
    (0.0, 1.0, "from 0: the rows that count as 0 are in"),
    (359.0, 359.99999999999994, "to the last double below 360: rows at 0 are not"),
    (359.0, 0.0, "across 0: the rows on both sides"),
    (359.0, 360.0, "to 360, which counts as 0: the rows on both sides"),
    (350.0, -1e-17, "an east edge that counts as 0 takes the rows at 0"),
    (-1e-17, 1.0, "a west edge that counts as 0 is 0"),
    (0.0, -1e-17, "from 0 to an edge that counts as 0: the meridian alone"),
    (-3e-14, -3e-14, "a west and east edge a double below 360"),
    (280.0, 280.0, "the meridian of the huge longitude's remainder"),
    (-1e-17, 360.0, "a difference of 360 is the whole circle"),
]


@pytest.mark.parametrize("lon_min,lon_max,why", BOXES, ids=[b[2] for b in BOXES])
def test_box_takes_edge_rows_by_their_reduced_longitude(
    edge_catalogue, lon_min, lon_max, why
) -> None:
    out, lons = edge_catalogue
    found = catalogue.open(out).box(lon_min, lon_max, 0.0, 10.0)
    assert sorted(found["id"].tolist()) == sorted(box_oracle(lons, lon_min, lon_max))


# ---------------------------------------------------------------------------
# CSV files cut into chunks

HEADER = "id, name ,flux,ok,lon,lat"
ROWS = [
    ["1", "Vega", "0.03", "True", "279.2347", "38.7837"],
    ["2", "a, quoted name", "", "False", "-1e-17", "-0.5"],
    ["3", "x", "12", "True", "359.99999999999994", "89.9"],
    ["4", "a much longer name than the others", "1e300", "False", "0", "-90"],
    ["5", "ünï", "-7.25", "True", "10", "0"],
    ["6", "", "3", "False", "200.5", "-45.125"],
    ["7", "q", "0.5", "True", "90", "45"],
    ["8", "last", "1", "False", "180", "-1"],
]


def render(rows: list[list[str]], eol: str, final_eol: bool) -> bytes:
    lines = [HEADER] + [
        ",".join(f'"{f}"' if "," in f else f for f in row) for row in rows
    ]
    return (eol.join(lines) + (eol if final_eol else "")).encode()


SHAPES = {
    "lf": ("\n", True, "LF line ends and a final newline"),
    "crlf": ("\r\n", True, "CRLF line ends, as files from Windows have"),
    "lf-open": ("\n", False, "no newline after the last row"),
    "crlf-open": ("\r\n", False, "CRLF and no newline after the last row"),
}


def plain_parse(path: Path) -> list[tuple]:
    """The file's rows parsed whole with the csv module, typed by the
    documented rule for these columns: id int64, name text, flux float64
    (empty is NaN), ok bool, lon and lat float64."""
    with open(path, newline="", encoding="utf-8") as f:
        lines = list(csv.reader(f))
    assert [n.strip() for n in lines[0]] == ["id", "name", "flux", "ok", "lon", "lat"]
    return [
        (int(i), name, float(flux or "nan"), ok == "True", float(lon), float(lat))
        for i, name, flux, ok, lon, lat in lines[1:]
    ]


def read_in_chunks(path: Path, chunk_bytes: int) -> tuple[int, np.ndarray]:
    """(chunks, rows) as a partitioning reads them: the plan's chunks each
    scanned for the columns' types, then each read in those types."""
    plan = readers.plan_inputs([path], "lon", "lat", chunk_bytes=chunk_bytes)
    chunks = [c for c in plan.chunks if isinstance(c, csv_reader.CsvChunk)]
    kinds = [csv_reader.scan_csv_chunk(c, "lon", "lat") for c in chunks]
    dtype = csv_reader.csv_columns(chunks[0].names, "lon", "lat", kinds)
    return len(chunks), np.concatenate([c.read(dtype, "lon", "lat") for c in chunks])


def as_tuples(rows: np.ndarray) -> list[tuple]:
    return [
        (int(r["id"]), str(r["name"]), float(r["flux"]), bool(r["ok"]))
        + (float(r["lon"]), float(r["lat"]))
        for r in rows
    ]


def same_rows(got: list[tuple], want: list[tuple]) -> bool:
    """Equal row for row, NaN equal to NaN, floats bit for bit."""
    return len(got) == len(want) and all(
        len(a) == len(b)
        and all(
            (bits(x) == bits(y)) if isinstance(x, float) else x == y
            for x, y in zip(a, b)
        )
        for a, b in zip(got, want)
    )


# The first chunk's end against the end of data line 3 (its newline's
# last byte): on it, one byte before it, one byte after it; with CRLF
# also between the CR and the LF, and before the CR.
CUTS = [
    ("lf", 0, "a chunk that ends on a line end"),
    ("lf", -1, "a chunk that ends just before a newline"),
    ("lf", 1, "a chunk that ends one byte into the next line"),
    ("crlf", 0, "a CRLF chunk that ends on a line end"),
    ("crlf", -1, "a chunk that ends between CR and LF"),
    ("crlf", -2, "a chunk that ends just before a CR"),
    ("crlf", 1, "a CRLF chunk that ends one byte into the next line"),
    ("lf-open", 0, "a chunk that ends on a line end, no final newline"),
    ("crlf-open", -1, "between CR and LF, no final newline"),
]


@pytest.mark.parametrize("shape,offset,why", CUTS, ids=[c[2] for c in CUTS])
def test_chunks_cut_near_a_line_end_read_every_row(
    tmp_path, shape, offset, why
) -> None:
    eol, final, _ = SHAPES[shape]
    data = render(ROWS, eol, final)
    path = tmp_path / "in.csv"
    path.write_bytes(data)
    header = data.index(b"\n") + 1
    line_end = header
    for _ in range(3):
        line_end = data.index(b"\n", line_end) + 1
    chunks, rows = read_in_chunks(path, line_end - header + offset)
    assert chunks >= 3, "the file is cut into several chunks"
    assert same_rows(as_tuples(rows), plain_parse(path))
    assert rows.dtype["name"] == np.dtype(f"<U{max(len(r[1]) for r in ROWS)}")
    assert [rows.dtype[n].str for n in ("id", "flux", "ok", "lon", "lat")] == [
        "<i8",
        "<f8",
        "|b1",
        "<f8",
        "<f8",
    ]


@pytest.mark.parametrize("shape", SHAPES, ids=[s[2] for s in SHAPES.values()])
def test_every_chunk_size_reads_every_row(tmp_path, shape) -> None:
    """Every chunk size from the longest line to the whole file."""
    eol, final, _ = SHAPES[shape]
    data = render(ROWS, eol, final)
    path = tmp_path / "in.csv"
    path.write_bytes(data)
    want = plain_parse(path)
    longest = max(len(line) + 1 for line in data.split(b"\n")[1:])
    for size in range(longest, len(data) + 1):
        _, rows = read_in_chunks(path, size)
        assert same_rows(as_tuples(rows), want), f"chunks of {size} bytes"


def test_a_line_longer_than_a_chunk_is_refused_by_its_line(tmp_path) -> None:
    data = render(ROWS, "\n", True)
    path = tmp_path / "in.csv"
    path.write_bytes(data)
    long_line = len(data.split(b"\n")[4])  # data line 4, line 5 of the file
    with pytest.raises(CatalogueError, match=r": line 5 is longer than"):
        read_in_chunks(path, long_line - 1)


@pytest.mark.parametrize(
    "bad_line,why",
    [
        (2, "the first row, the first chunk's first line"),
        (4, "a row that ends the first chunk"),
        (5, "a row that starts the second chunk"),
        (9, "the last row, with no newline after it"),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_a_bad_row_is_named_by_its_line_in_the_file(tmp_path, bad_line, why) -> None:
    rows = [list(r) for r in ROWS]
    rows[bad_line - 2][5] = "90.5"
    data = render(rows, "\r\n", False)
    path = tmp_path / "in.csv"
    path.write_bytes(data)
    # Chunks of three data lines: lines 2-4, 5-7, 8-9.
    ends = [i + 1 for i, b in enumerate(data) if b == ord("\n")]
    size = ends[3] - ends[0]
    with pytest.raises(CatalogueError) as refused:
        read_in_chunks(path, size)
    assert str(refused.value) == (
        f"{path}: line {bad_line}: latitude 90.5 lies outside -90..90"
    )


def test_a_catalogue_partitioned_from_small_chunks_holds_every_row(
    tmp_path, client
) -> None:
    """The whole run (scan, sorting, writing, the self-check) on a CSV plan of
    chunks a few lines long: the folder holds the plain parse's rows."""
    data = render(ROWS, "\r\n", False)
    path = tmp_path / "in.csv"
    path.write_bytes(data)
    plan = readers.plan_inputs([path], "lon", "lat", chunk_bytes=70)
    assert len(plan.chunks) >= 4
    out = tmp_path / "cat"
    out.mkdir()
    partitioning.partition_on(client, plan, out, ORDER, LIMIT, False, True)
    want = {r[0]: r for r in plain_parse(path)}
    found = row_sectors(out)
    assert sorted(found) == sorted(want)
    for i, (sector, row) in found.items():
        assert same_rows(as_tuples(np.array([row])), [want[i]])
        assert sector == sector_of(want[i][4], want[i][5])


# ---------------------------------------------------------------------------
# Integer coordinates

# (lon text, lat text, why): CSV coordinates are float64 whatever the digits.
INTEGER_TEXT = [
    ("10", "-5", "small integers"),
    ("360", "0", "360 written as an integer counts as 0"),
    ("-0", "90", "minus zero as an integer, the north pole"),
    ("-1", "-90", "a negative integer longitude, the south pole"),
    ("9223372036854775807", "1", "the largest int64"),
    ("-9223372036854775808", "2", "the smallest int64"),
    ("99999999999999999999", "3", "an integer beyond int64"),
    ("-99999999999999999999", "4", "a negative integer beyond int64"),
]


@pytest.fixture(scope="module")
def integer_csv(client, tmp_path_factory):
    folder = tmp_path_factory.mktemp("integer-csv")
    path = folder / "in.csv"
    path.write_text(
        "id,lon,lat,count\n"
        + "".join(
            f"{i},{lon},{lat},{i * 7}\n" for i, (lon, lat, _) in enumerate(INTEGER_TEXT)
        )
    )
    catalogue.partition(path, folder / "cat", order=ORDER, limit=LIMIT, client=client)
    return folder / "cat"


def test_integer_csv_coordinates_are_float64(integer_csv) -> None:
    props, _, _ = read_folder(integer_csv)
    assert [(c["name"], c["dtype"]) for c in props["columns"]] == [
        ("id", "<i8"),
        ("lon", "<f8"),
        ("lat", "<f8"),
        ("count", "<i8"),
    ], "the coordinates float64, other integer columns int64"


@pytest.mark.parametrize(
    "index", range(len(INTEGER_TEXT)), ids=[c[2] for c in INTEGER_TEXT]
)
def test_an_integer_csv_coordinate_is_filed_and_found_by_its_value(
    integer_csv, index
) -> None:
    lon_text, lat_text, _ = INTEGER_TEXT[index]
    lon, lat = float(lon_text), float(lat_text)
    sector, row = row_sectors(integer_csv)[index]
    assert (bits(row["lon"]), bits(row["lat"])) == (bits(lon), bits(lat))
    assert sector == sector_of(lon, lat)
    box = catalogue.open(integer_csv).box(
        reduced(lon), reduced(lon), max(-90.0, lat - 0.5), min(90.0, lat + 0.5)
    )
    assert index in box["id"].tolist()
    if abs(lon) < 1e6:
        cone = catalogue.open(integer_csv).cone(reduced(lon), lat, 1e-9)
        assert index in cone["id"].tolist()


def test_an_integer_beyond_int64_in_any_column_is_refused(tmp_path, client) -> None:
    """A whole number outside int64, where the column's integers do not all
    fit uint64, is refused naming the file, line and column: never a
    traceback, never a float that loses its digits."""
    path = tmp_path / "in.csv"
    path.write_text(
        "id,lon,lat,big\n1,10,5,99999999999999999999\n2,20,6,-9223372036854775809\n"
    )
    with pytest.raises(catalogue.CatalogueError) as raised:
        catalogue.partition(
            path, tmp_path / "cat", order=ORDER, limit=LIMIT, client=client
        )
    message = str(raised.value)
    assert message.startswith(f"{path}: line 2: column 'big': 99999999999999999999")
    assert "outside int64" in message
    assert not (tmp_path / "cat").exists()


# (lon dtype, lat dtype, why): .npy columns are kept as they are and filed
# by their values.
NPY_TYPES = [
    ("<i4", "<i4", "int32 coordinates"),
    ("<i8", "<i8", "int64 coordinates"),
    ("<u2", "<i1", "uint16 longitudes, int8 latitudes"),
    ("<i2", "<f4", "int16 longitudes, float32 latitudes"),
]
NPY_LONS = [0, 10, 90, 359, 360, 720, 45, 200, 300]
NPY_LATS = [0, 5, -5, 90, -90, 30, -30, 76, -76]


@pytest.mark.parametrize(
    "lon_type,lat_type,why", NPY_TYPES, ids=[t[2] for t in NPY_TYPES]
)
def test_integer_npy_coordinates_are_kept_filed_and_found(
    tmp_path, client, lon_type, lat_type, why
) -> None:
    lons = NPY_LONS + ([] if lon_type.startswith("<u") else [-1, -360, -90])
    lats = (NPY_LATS * 2)[: len(lons)]
    columns = [("id", "<i8"), ("lon", lon_type), ("lat", lat_type)]
    table = np.zeros(len(lons), dtype=columns)
    table["id"], table["lon"], table["lat"] = range(len(lons)), lons, lats
    np.save(tmp_path / "in.npy", table)
    out = tmp_path / "cat"
    catalogue.partition(
        tmp_path / "in.npy", out, order=ORDER, limit=LIMIT, client=client
    )
    props, _, _ = read_folder(out)
    assert [(c["name"], c["dtype"]) for c in props["columns"]] == [
        (n, np.dtype(t).str) for n, t in columns
    ]
    cat = catalogue.open(out)
    for i, (sector, row) in row_sectors(out).items():
        assert row == table[i]
        assert sector == sector_of(lons[i], lats[i]), f"row {i}"
        assert i in cat.cone(reduced(lons[i]), float(lats[i]), 1e-9)["id"].tolist()
        # A box about the row and nothing else of this table.
        box = cat.box(
            lons[i] - 0.5,
            lons[i] + 0.5,
            max(-90, lats[i] - 0.5),
            min(90, lats[i] + 0.5),
        )
        assert i in box["id"].tolist()


@pytest.mark.parametrize(
    "lat_type,value,why",
    [
        ("<i1", -128, "int8 -128, whose absolute value overflows in int8"),
        ("<i2", -32768, "int16 -32768, likewise"),
        ("<u1", 200, "uint8 200"),
        ("<i8", 91, "int64 91, one beyond the pole"),
    ],
    ids=lambda v: v if isinstance(v, str) and " " in v else None,
)
def test_an_integer_latitude_beyond_the_pole_is_refused(
    tmp_path, client, lat_type, value, why
) -> None:
    table = np.zeros(3, dtype=[("lon", "<i4"), ("lat", lat_type)])
    table["lat"] = [10, value, 20]
    np.save(tmp_path / "in.npy", table)
    with pytest.raises(CatalogueError) as refused:
        catalogue.partition(
            tmp_path / "in.npy",
            tmp_path / "cat",
            order=ORDER,
            limit=LIMIT,
            client=client,
        )
    assert str(refused.value) == (
        f"{tmp_path / 'in.npy'}: row 2: latitude {float(value)!r} lies outside -90..90"
    )
    assert not (tmp_path / "cat").exists()
