# SPDX-License-Identifier: MIT
"""The inputs astronomers have: FITS binary tables, VOTables and tables in
memory (a pandas DataFrame, an astropy Table, a numpy structured array),
each partitioned to the catalogue the CSV of the same data gives, byte for
byte; FITS's unsigned and scaled integers read by the standard's rule from
a file written here byte by byte; every bad input refused in one line that
names it; FITS and VOTables refused in one line without astropy."""
import csv
import math
import pickle
import struct
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from astropy.io import fits
from astropy.table import Table

from tesmor import catalogue
from tesmor.catalogue import cluster, defaults, readers

from catalogue_support import PYTHON, absolute_env, one_message, read_folder

NAMES = ["name", "count", "flux", "ok", "ra", "dec"]
RNG = np.random.default_rng(7)
ROWS = [
    ("a", 1, 10.5, True, -10.0, 5.0),  # longitude -10 is filed as 350
    ("b, quoted", -2, math.nan, False, 360.0, -5.0),  # 360 as 0; NaN is empty in CSV
    ("north", 3, 7.0, True, 0.0, 90.0),  # the caps
    ("south", 2**62, 1e300, False, 359.5, -90.0),
    ("z", 5, -0.0, True, 123.456789012345, 12.3456789012345),
] + [
    (f"s{i}", int(c), float(f), bool(o), float(lon), float(lat))
    for i, (c, f, o, lon, lat) in enumerate(
        zip(
            RNG.integers(-(10**12), 10**12, 40),
            RNG.normal(0, 1e3, 40),
            RNG.random(40) < 0.5,
            RNG.random(40) * 360.0,
            np.degrees(np.arcsin(RNG.random(40) * 2 - 1)),
        )
    )
]
GRID = dict(lon="ra", lat="dec", order=2, limit=75.0)


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=2) as c:
        yield c


def write_csv(path, rows=ROWS):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(NAMES)
        for row in rows:
            writer.writerow(["" if v != v else v for v in row])
    return path


def table():
    return Table(rows=ROWS, names=NAMES)


def partition(inputs, out, client, **options):
    return catalogue.partition(inputs, out, client=client, **{**GRID, **options})


@pytest.fixture(scope="module")
def csv_catalogue(tmp_path_factory, client):
    """The catalogue of the CSV of ROWS, and of that CSV given twice."""
    folder = tmp_path_factory.mktemp("csv")
    write_csv(folder / "rows.csv")
    partition(folder / "rows.csv", folder / "once", client)
    partition([folder / "rows.csv"] * 2, folder / "twice", client)
    return folder


def same_catalogue(folder, reference):
    """Every sector file and the manifest equal byte for byte; the
    properties equal but for the inputs."""
    props, manifest, files = read_folder(folder)
    want_props, want_manifest, _ = read_folder(reference)
    assert manifest == want_manifest
    for sector in files:
        name = f"sector-{sector:010d}.npy"
        assert (folder / name).read_bytes() == (reference / name).read_bytes(), name
    del props["inputs"], want_props["inputs"]
    assert props == want_props
    return files


def masked_flux():
    """ROWS as a masked array whose NaN flux is a masked 5.0: a null float
    is NaN, whatever lies under the mask."""
    rows = np.ma.array(table().as_array())
    rows["flux"][1] = 5.0
    rows["flux"][1] = np.ma.masked
    return rows


def big_endian(array):
    return array.astype(array.dtype.newbyteorder(">"))


# (name, inputs made in a folder, properties' inputs). The FITS file is
# named stars.dat: its content says what it is.
SAME_AS_CSV = [
    (
        "fits",
        lambda d: table().write(d / "stars.dat", format="fits") or d / "stars.dat",
        [{"kind": "fits", "hdu": 1}],
    ),
    *[
        (
            f"votable {form}",
            lambda d, form=form: table().write(
                d / "t.vot", format="votable", tabledata_format=form
            )
            or d / "t.vot",
            [{"kind": "votable", "table": 1}],
        )
        for form in ("tabledata", "binary", "binary2")
    ],
    (
        "dataframe",
        lambda d: pd.DataFrame(ROWS, columns=NAMES),
        [{"kind": "dataframe", "rows": len(ROWS)}],
    ),
    ("astropy table", lambda d: table(), [{"kind": "astropy-table"}]),
    (
        "big-endian structured array",
        lambda d: big_endian(table().as_array()),
        [{"kind": "array"}],
    ),
    ("masked structured array", lambda d: masked_flux(), [{"kind": "array"}]),
]


@pytest.mark.parametrize(
    "make,described", [c[1:] for c in SAME_AS_CSV], ids=[c[0] for c in SAME_AS_CSV]
)
def test_each_format_gives_the_csv_catalogue(
    tmp_path, client, csv_catalogue, make, described
):
    """Text of the longest width, int64, float64 (NaN where CSV is empty),
    bool, the rows in input order: the same bytes whatever the format, and
    chunks of 7 rows change nothing."""
    summary = partition(make(tmp_path), tmp_path / "cat", client, chunk_rows=7)
    assert summary["rows"] == len(ROWS)
    same_catalogue(tmp_path / "cat", csv_catalogue / "once")
    props, _, _ = read_folder(tmp_path / "cat")
    assert [
        {k: v for k, v in i.items() if k in d}
        for i, d in zip(props["inputs"], described)
    ] == described


def test_files_and_tables_mixed_give_the_csv_catalogue_of_both(
    tmp_path, client, csv_catalogue
):
    table().write(tmp_path / "t.fits")
    partition(
        [tmp_path / "t.fits", pd.DataFrame(ROWS, columns=NAMES)],
        tmp_path / "cat",
        client,
    )
    files = same_catalogue(tmp_path / "cat", csv_catalogue / "twice")
    rows = np.concatenate(list(files.values()))
    assert sorted(rows["name"].tolist()) == sorted([r[0] for r in ROWS] * 2)


def card(key, value=None):
    """An 80-character FITS header card."""
    if value is None:
        text = key
    elif isinstance(value, bool):
        text = f"{key:<8}= {'T' if value else 'F':>20}"
    elif isinstance(value, (int, float)):
        text = f"{key:<8}= {value!r:>20}"
    else:
        text = f"{key:<8}= '{value:<8}'"
    return text.ljust(80).encode("ascii")


def hdu(cards, data=b""):
    """An HDU: its header cards, END, and its data, each padded to 2880."""
    header = b"".join(card(k, v) for k, v in cards) + card("END")
    return header + b" " * (-len(header) % 2880) + data + b"\0" * (-len(data) % 2880)


def bintable(columns, rows):
    """A binary table HDU: columns of (name, TFORM, struct format, extra
    cards); rows of stored values."""
    formats = ">" + "".join(c[2] for c in columns)
    data = b"".join(struct.pack(formats, *row) for row in rows)
    cards = [
        ("XTENSION", "BINTABLE"),
        ("BITPIX", 8),
        ("NAXIS", 2),
        ("NAXIS1", struct.calcsize(formats)),
        ("NAXIS2", len(rows)),
        ("PCOUNT", 0),
        ("GCOUNT", 1),
        ("TFIELDS", len(columns)),
    ]
    for n, (name, form, _, extra) in enumerate(columns, 1):
        cards += [(f"TTYPE{n}", name), (f"TFORM{n}", form)]
        cards += [(f"{key}{n}", value) for key, value in extra]
    return hdu(cards, data)


IMAGE = hdu(
    [("SIMPLE", True), ("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", 3), ("NAXIS2", 2)],
    struct.pack(">6h", 1, 2, 3, 4, 5, 6),
)
NO_COORDINATES = bintable([("x", "J", "i", [])], [(1,), (2,)])
# (name, TFORM, struct format, cards, physical values, catalogue type). The
# stored value is physical - TZERO (the standard's rule, TSCAL 1), or
# (physical - TZERO) / TSCAL.
CONVENTIONS = [
    ("u16", "I", "h", [("TZERO", 32768)], [0, 65535, 40000], "<u2"),
    ("u32", "J", "i", [("TZERO", 2**31)], [0, 2**32 - 1, 3 * 10**9], "<u4"),
    ("u64", "K", "q", [("TZERO", 2**63)], [0, 2**64 - 1, 2**63 + 5], "<u8"),
    ("i8", "B", "B", [("TZERO", -128)], [-128, 127, 0], "|i1"),
    ("scaled", "J", "i", [("TSCAL", 0.5), ("TZERO", 10)], [8.5, 10.0, 13.5], "<f8"),
    ("plain", "J", "i", [("TNULL", 99)], [-7, 0, 2**31 - 1], "<i4"),
    ("mag", "E", "f", [], [1.5, -2.25, 3.0], "<f4"),
    ("name", "6A", "6s", [], ["ab", "abcdef", ""], "<U6"),
    ("flag", "L", "c", [], [True, False, True], "|b1"),
    ("ra", "D", "d", [], [10.0, 200.0, 359.0], "<f8"),
    ("dec", "D", "d", [], [-89.0, 0.0, 45.0], "<f8"),
]


def stored(column, value):
    _, _, fmt, extra, _, _ = column
    cards = dict(extra)
    if fmt in ("6s",):
        return value.encode().ljust(6)  # FITS pads text with spaces
    if fmt == "c":
        return b"T" if value else b"F"
    if fmt in "df":
        return value
    raw = value - cards.get("TZERO", 0)
    if "TSCAL" in cards:
        raw = int(raw / cards["TSCAL"])
    bits = struct.calcsize(fmt) * 8
    # The stored signed integer of those bits (bytes are unsigned).
    return raw if fmt == "B" else (raw + 2 ** (bits - 1)) % 2**bits - 2 ** (bits - 1)


def conventions_file(path, columns=CONVENTIONS, rows=None):
    """An image, a table without coordinates, then the table of `columns`."""
    if rows is None:
        rows = [
            tuple(stored(c, c[4][i]) for c in columns)
            for i in range(len(columns[0][4]))
        ]
    table_hdu = bintable([c[:4] for c in columns], rows)
    path.write_bytes(IMAGE + NO_COORDINATES + table_hdu)
    return path


def test_fits_unsigned_scaled_big_endian_columns_by_the_standard(tmp_path, client):
    """The table read is the first binary table with the coordinates (HDU 2,
    after an image and a table without them); every column has the type the
    documented mapping gives and the physical value TZERO + TSCAL x stored,
    little-endian; text loses its padding spaces."""
    conventions_file(tmp_path / "t.fits")
    partition(tmp_path / "t.fits", tmp_path / "cat", client)
    props, _, files = read_folder(tmp_path / "cat")
    assert props["inputs"][0]["hdu"] == 2
    assert [(c["name"], c["dtype"]) for c in props["columns"]] == [
        (c[0], c[5]) for c in CONVENTIONS
    ]
    rows = np.sort(np.concatenate(list(files.values())), order="ra")
    for name, *_, values, _ in CONVENTIONS:
        assert rows[name].tolist() == values, name
    # astropy.io.fits reads the same values from the same file.
    theirs = fits.getdata(tmp_path / "t.fits", ext=2)
    for name, *_ in CONVENTIONS:
        assert rows[name].tolist() == list(theirs[name]), name


def refused_hdu_file(d, change):
    """conventions_file with one stored value or column changed."""
    columns = [list(c) for c in CONVENTIONS]
    rows = [
        [stored(c, c[4][i]) for c in CONVENTIONS] for i in range(len(CONVENTIONS[0][4]))
    ]
    change(columns, rows)
    return conventions_file(
        d / "t.fits", [tuple(c) for c in columns], [tuple(r) for r in rows]
    )


def column_index(name):
    return [c[0] for c in CONVENTIONS].index(name)


def set_value(name, row, value):
    def change(columns, rows):
        rows[row][column_index(name)] = value

    return change


def ra_as_text(columns, rows):
    k = column_index("ra")
    columns[k][1:3] = ["8A", "8s"]
    for r in rows:
        r[k] = b"10.0"


def mag_as_vector(columns, rows):
    k = column_index("mag")
    columns[k][1:3] = ["2E", "2f"]
    for r in rows:
        r[k : k + 1] = [1.0, 2.0]


def unparsable_naxis1(path):
    """The file's last NAXIS1 card with a value that is no FITS value."""
    data = path.read_bytes()
    at = data.rindex(b"NAXIS1  =")
    return data[:at] + card("NAXIS1", "x")[:10] + b"12 3x".rjust(70) + data[at + 80 :]


def write(name, data):
    def make(d):
        (d / name).write_bytes(data(d) if callable(data) else data)
        return d / name

    return make


def votable(fields, rows):
    cells = "".join(
        "<TR>" + "".join(f"<TD>{v}</TD>" for v in row) + "</TR>" for row in rows
    )
    declared = "".join(f'<FIELD name="{n}" datatype="{t}"/>' for n, t in fields)
    return (
        '<?xml version="1.0"?>\n<VOTABLE version="1.4"><RESOURCE><TABLE>'
        f"{declared}<DATA><TABLEDATA>{cells}</TABLEDATA></DATA></TABLE>"
        "</RESOURCE></VOTABLE>\n"
    ).encode()


VOT_FIELDS = [("ra", "double"), ("dec", "double"), ("n", "int")]
FITS_CONVENTIONS = write("t.fits", lambda d: conventions_file(d / "x").read_bytes())
# (reason, inputs made in a folder, options, the input's name in the message
# (None: the path made), words of the message).
REFUSED = [
    (
        "FITS cut inside its rows",
        write("t.fits", lambda d: conventions_file(d / "x").read_bytes()[:-2780]),
        {},
        None,
        ["HDU 2", "truncated"],
    ),
    (
        "FITS cut inside a header",
        write("t.fits", IMAGE + NO_COORDINATES[:1000]),
        {},
        None,
        ["HDU 1", "ends inside the header"],
    ),
    (
        "FITS card astropy cannot parse",
        write("t.fits", lambda d: unparsable_naxis1(conventions_file(d / "x"))),
        {},
        None,
        ["HDU 2: NAXIS1 is a card astropy cannot parse, not an integer"],
    ),
    (
        "FITS with only an image",
        write("t.fits", IMAGE),
        {},
        None,
        ["no binary table with columns 'ra' and 'dec'", "HDU 0: an image"],
    ),
    (
        "FITS lon column of text",
        lambda d: refused_hdu_file(d, ra_as_text),
        {},
        None,
        ["HDU 2", "column 'ra' (8A) holds text"],
    ),
    (
        "FITS vector column",
        lambda d: refused_hdu_file(d, mag_as_vector),
        {},
        None,
        ["column 'mag' (2E) holds several values a row"],
    ),
    (
        "FITS integer null",
        lambda d: refused_hdu_file(d, set_value("plain", 1, 99)),
        {},
        None,
        ["HDU 2: row 2: column 'plain' is null (TNULL 99)"],
    ),
    (
        "FITS logical null",
        lambda d: refused_hdu_file(d, set_value("flag", 2, b"\0")),
        {},
        None,
        ["HDU 2: row 3: logical column 'flag' is null"],
    ),
    (
        "FITS text beyond ASCII",
        lambda d: refused_hdu_file(d, set_value("name", 0, "é".encode().ljust(6))),
        {},
        None,
        ["HDU 2: row 1: column 'name' holds a byte beyond ASCII"],
    ),
    (
        "FITS HDU asked for is an image",
        FITS_CONVENTIONS,
        {"hdu": 0},
        None,
        ["HDU 0 is an image, not a binary table"],
    ),
    (
        "FITS HDU asked for lacks the coordinates",
        FITS_CONVENTIONS,
        {"hdu": 1},
        None,
        ["HDU 1: no column 'ra' (columns: x)"],
    ),
    (
        "FITS HDU asked for is missing",
        FITS_CONVENTIONS,
        {"hdu": 7},
        None,
        ["no HDU 7 (HDUs 0 to 2)"],
    ),
    (
        "VOTable without the coordinate columns",
        write("t.xml", votable([("x", "double"), ("dec", "double")], [[1, 2]])),
        {},
        None,
        ["no TABLE with FIELDs 'ra' and 'dec'", "TABLE 1 of x, dec"],
    ),
    (
        "VOTable integer null",
        write("t.xml", votable(VOT_FIELDS, [[1, 2, 3], [4, 5, ""]])),
        {},
        None,
        ["row 2: column 'n' is null"],
    ),
    (
        "VOTable with rows elsewhere",
        write(
            "t.xml",
            votable(VOT_FIELDS, []).replace(
                b"<TABLEDATA></TABLEDATA>",
                b'<BINARY><STREAM href="file:///etc/hostname"/></BINARY>',
            ),
        ),
        {},
        None,
        ["a STREAM with an href"],
    ),
    (
        "VOTable beyond the size read",
        write("t.xml", votable(VOT_FIELDS, [[1, 2, 3]] * 100)),
        {"votable_bytes": 1000},
        None,
        ["a VOTable of", "beyond the"],
    ),
    (
        "XML that is no VOTable",
        write("page.xml", b'<?xml version="1.0"?>\n<!-- a page -->\n<html><p/></html>'),
        {},
        None,
        ["XML whose root element is <html>, not a VOTable"],
    ),
    (
        "zstd-compressed CSV",
        write("t.csv.zst", b"\x28\xb5\x2f\xfd" + bytes(16)),
        {},
        None,
        ["a zstd-compressed file"],
    ),
    (
        "CSV named like FITS",
        write("t.fits", b"ra,dec\n1,2\n"),
        {},
        None,
        ["named like a FITS file"],
    ),
    (
        "CSV named like .npy",
        write("t.npy", b"ra,dec\n1,2\n"),
        {},
        None,
        ["named like a .npy file"],
    ),
    (
        "FITS rows larger than a chunk",
        FITS_CONVENTIONS,
        {"table_chunk_bytes": 16},
        None,
        ["HDU 2: a row of", "bytes is larger than a chunk (16 bytes)"],
    ),
    (
        "CSV with FITS",
        lambda d: [write_csv(d / "a.csv"), FITS_CONVENTIONS(d)],
        {},
        "t.fits",
        ["CSV files are partitioned only with other CSV files"],
    ),
    (
        "FITS and a table of other columns",
        lambda d: [FITS_CONVENTIONS(d), pd.DataFrame({"ra": [1.0], "dec": [2.0]})],
        {},
        "input 2 (a pandas DataFrame)",
        ["columns", "differ from", "t.fits"],
    ),
    (
        "DataFrame of dates",
        lambda d: pd.DataFrame(
            {"ra": [1.0], "dec": [2.0], "t": pd.to_datetime(["2020-01-01"])}
        ),
        {},
        "input 1 (a pandas DataFrame)",
        ["column 't' is of type datetime64"],
    ),
    (
        "DataFrame integer null",
        lambda d: pd.DataFrame(
            {"ra": [1.0, 2.0], "dec": [2.0, 3.0], "n": pd.array([1, None], "Int64")}
        ),
        {},
        "input 1 (a pandas DataFrame)",
        ["row 2: column 'n' is null"],
    ),
    (
        "DataFrame text and numbers in a column",
        lambda d: pd.DataFrame({"ra": [1.0, 2.0], "dec": [2.0, 3.0], "s": ["a", 5]}),
        {},
        "input 1 (a pandas DataFrame)",
        ["row 2: column 's' holds int 5, not text"],
    ),
    (
        "DataFrame without the coordinates",
        lambda d: pd.DataFrame({"x": [1.0], "dec": [2.0]}),
        {},
        "input 1 (a pandas DataFrame)",
        ["no numeric column 'ra'"],
    ),
    (
        "an array without columns",
        lambda d: np.zeros((3, 2)),
        {},
        "input 1 (a numpy array)",
        ["not a one-dimensional structured array"],
    ),
    (
        "a dict",
        lambda d: {"ra": [1.0], "dec": [2.0]},
        {},
        "input 1",
        ["a dict, not a path"],
    ),
]


@pytest.mark.parametrize(
    "make,options,name,words", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED]
)
def test_bad_inputs_are_refused_in_one_line_naming_them(
    tmp_path, client, monkeypatch, make, options, name, words
):
    options = dict(options)
    for option, limit in [
        ("votable_bytes", "VOTABLE_BYTES_MAX"),
        ("table_chunk_bytes", "TABLE_CHUNK_BYTES"),
    ]:
        if option in options:
            monkeypatch.setattr(defaults, limit, options.pop(option))
    inputs = make(tmp_path)
    with pytest.raises(catalogue.CatalogueError) as refused:
        partition(inputs, tmp_path / "cat", client, **options)
    message = str(refused.value)
    assert "\n" not in message, message
    if name is None:
        name = str(inputs)
    elif not name.startswith("input"):
        name = str(tmp_path / name)
    assert message.startswith(name + ":"), message
    for word in words:
        assert word in message, (word, message)
    assert not (tmp_path / "cat").exists()


def test_without_astropy_fits_and_votables_are_refused_in_one_line(tmp_path):
    """astropy stays optional: CSV still plans, FITS and VOTables say what
    they need."""
    table().write(tmp_path / "t.fits")
    table().write(tmp_path / "t.xml", format="votable")
    write_csv(tmp_path / "t.csv")
    script = (
        "import sys\n"
        "sys.modules['astropy'] = None\n"
        "from tesmor.catalogue import readers\n"
        "from tesmor.catalogue.cli import main\n"
        "assert readers.plan_inputs([sys.argv[3]], 'ra', 'dec').kind == 'csv'\n"
        "codes = [main(['partition', f, '--lon', 'ra', '--lat', 'dec',"
        " '--out', sys.argv[4], '--workers', '1']) for f in sys.argv[1:3]]\n"
        "sys.exit(0 if codes == [1, 1] else 3)\n"
    )
    result = subprocess.run(
        [PYTHON, "-c", script, *(tmp_path / n for n in ("t.fits", "t.xml", "t.csv"))]
        + [tmp_path / "cat"],
        capture_output=True,
        text=True,
        timeout=120,
        env=absolute_env(),
    )
    assert result.returncode == 0, result.stderr
    one_message(result.stderr)
    lines = result.stderr.splitlines()
    assert lines == [
        f"python3 -m tesmor.catalogue partition: {tmp_path / 't.fits'}: "
        "a FITS file: reading it needs astropy (python3-astropy)",
        f"python3 -m tesmor.catalogue partition: {tmp_path / 't.xml'}: "
        "a VOTable: reading it needs astropy (python3-astropy)",
    ]


def test_tables_reach_the_workers_as_files_in_chunks_of_bounded_size(
    tmp_path, monkeypatch
):
    """A table in memory is written to the staging folder and read from
    there in chunks of at most chunk_rows rows and TABLE_CHUNK_BYTES bytes:
    what a task carries is a file name and two numbers, never the rows."""
    rows = 100_000
    frame = pd.DataFrame(
        {
            "id": np.arange(rows),
            "ra": np.linspace(0, 359, rows),
            "dec": np.linspace(-89, 89, rows),
            "name": [f"star {i}" for i in range(rows)],
        }
    )
    plan = readers.plan_inputs([frame], "ra", "dec", chunk_rows=30_000)
    staged = readers.staged_plan(plan, tmp_path)
    assert [(c.start, c.stop) for c in staged.chunks] == [
        (0, 30_000),
        (30_000, 60_000),
        (60_000, 90_000),
        (90_000, 100_000),
    ]
    assert all(
        Path(c.path).parent == tmp_path / "tables" and len(pickle.dumps(c)) < 1000
        for c in staged.chunks
    )
    got = np.concatenate([c.read(staged.columns, "ra", "dec") for c in staged.chunks])
    assert got.dtype == np.dtype(
        [("id", "<i8"), ("ra", "<f8"), ("dec", "<f8"), ("name", "<U10")]
    )
    for name in frame.columns:
        assert got[name].tolist() == frame[name].tolist(), name
    # A row is 8 + 8 + 8 + 4 x 10 bytes in the catalogue; of the first
    # thousand, whose longest name is 'star 999', 8 + 8 + 8 + 4 x 8 in the
    # catalogue and 8 + 8 + 8 + 8 in the FITS file: the larger counts.
    monkeypatch.setattr(defaults, "TABLE_CHUNK_BYTES", 64 * 100)
    plan = readers.plan_inputs([frame], "ra", "dec")
    assert {c.stop - c.start for c in plan.chunks[:-1]} == {100}
    Table.from_pandas(frame[:1000]).write(tmp_path / "t.fits")
    plan = readers.plan_inputs([tmp_path / "t.fits"], "ra", "dec")
    assert {c.stop - c.start for c in plan.chunks[:-1]} == {64 * 100 // 56}
    assert sum(c.stop - c.start for c in plan.chunks) == 1000
