# SPDX-License-Identifier: MIT
"""CSV inputs read exactly or refused: each shape of a real file either
gives exactly its fields, in the documented types, or one message naming
the file, the line and the column; wide catalogues work end to end; text
columns never make a chunk's rows larger than the stated bound."""
import bz2
import csv
import gzip
import io
import lzma
import re

import numpy as np
import pytest

from tesmor import catalogue
from tesmor.catalogue import cluster, csv_reader, readers

from catalogue_support import cli, read_folder, snapshot

PROGRAM = "python3 -m tesmor.catalogue"
DASK_LOG = re.compile(r"^\d{4}-\d\d-\d\d [\d:,]+ - distributed\.")
BIG = 1 << 63


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=1) as c:
        yield c


def partition_text(tmp_path, client, text):
    path = tmp_path / "in.csv"
    path.write_bytes(text)
    catalogue.partition([path], tmp_path / "cat", order=2, client=client)
    _, _, files = read_folder(tmp_path / "cat")
    return path, np.sort(np.concatenate(list(files.values())), order="lat")


REFUSED = [
    # (reason, file's bytes, the message after "in.csv: ")
    (
        "a field more on every row (it would become an index)",
        b"lon,lat\n10,20,30\n11,21,31\n",
        "line 2: 3 fields, the header has 2: a field after the last column 'lat'",
    ),
    (
        "one row short",
        b"lon,lat,mag\n1,2,3\n4,5\n",
        "line 3: 2 fields, the header has 3: no field for column 'mag'",
    ),
    (
        "an empty line between rows",
        b"lon,lat\n1,2\n\n3,4\n",
        "line 3: 1 field, the header has 2: no field for column 'lat'",
    ),
    (
        "a NUL byte inside a field",
        b"lon,lat,name\n1,2,a\x00b\n",
        "line 2: column 'name': a NUL byte",
    ),
    (
        "a number written with underscores",
        b"lon,lat,mag\n1,2,3\n4,5,1_0\n",
        "line 3: column 'mag': '1_0' is a number written with underscores, "
        "which is not read as a number",
    ),
    (
        "2^63 in a column with a negative integer",
        b"lon,lat,id\n1,2,-1\n3,4,%d\n" % BIG,
        f"line 3: column 'id': {BIG} is outside int64 (-2^63 to 2^63 - 1), and "
        "the column's integers do not all fit uint64 (0 to 2^64 - 1)",
    ),
    (
        "2^64 in a column of integers",
        b"lon,lat,id\n1,2,%d\n" % (1 << 64),
        f"line 2: column 'id': {1 << 64} is outside int64 (-2^63 to 2^63 - 1), "
        "and the column's integers do not all fit uint64 (0 to 2^64 - 1)",
    ),
    (
        "a field of 5000 bytes",
        b"lon,lat,name\n1,2," + b"x" * 5000 + b"\n",
        "line 2: column 'name': a field of 5000 bytes, more than the 4096 a field "
        "may hold",
    ),
    (
        "a quoted field that runs into the next line",
        b'lon,lat,name\n1,2,"a\nb"\n',
        "line 2: a quoted field does not end on its line",
    ),
    (
        "a byte that is not UTF-8",
        b"lon,lat,name\n1,2,caf\xe9\n",
        "line 2: column 'name': not UTF-8 text",
    ),
    (
        "a bare carriage return inside a line",
        b"lon,lat,name\n1,2,a\rb\n",
        "line 2: a carriage return inside the line (only CRLF line ends are read)",
    ),
    (
        "a longitude written with underscores",
        b"lon,lat\n1_0,2\n",
        "line 2: lon '1_0' is not a number",
    ),
]


@pytest.mark.parametrize("reason,text,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_csv_that_cannot_be_read_exactly_is_refused(
    tmp_path, client, reason, text, message
):
    with pytest.raises(catalogue.CatalogueError) as refused:
        partition_text(tmp_path, client, text)
    assert str(refused.value) == f"{tmp_path / 'in.csv'}: {message}", reason
    assert not (tmp_path / "cat").exists()


ACCEPTED = [
    # (reason, the column's fields, its type, its values as stored)
    (
        "every integer in [2^63, 2^64): uint64, exact",
        [str(BIG), str((1 << 64) - 1), "0"],
        "<u8",
        [BIG, (1 << 64) - 1, 0],
    ),
    ("int64 at both ends", [str(-BIG), str(BIG - 1)], "<i8", [-BIG, BIG - 1]),
    ("spaces about integers", [" 12", "-3 ", "+4"], "<i8", [12, -3, 4]),
    (
        "a field of 4096 bytes, the most",
        ["é" * 2048, "b"],
        "<U2048",
        ["é" * 2048, "b"],
    ),
    (
        "underscores in a column of text stay text",
        ["A_1", "1_0"],
        "<U3",
        ["A_1", "1_0"],
    ),
    ("digits of another script are text", ["١٢", "7"], "<U2", ["١٢", "7"]),
    (
        "floats with exponents, inf and an empty field",
        ["1e3", "-inf", ""],
        "<f8",
        [1000.0, -np.inf, np.nan],
    ),
    ("True and False", ["True", "False"], "|b1", [True, False]),
]


@pytest.mark.parametrize(
    "reason,fields,dtype,values", ACCEPTED, ids=[a[0] for a in ACCEPTED]
)
def test_csv_fields_are_stored_exactly(tmp_path, client, reason, fields, dtype, values):
    lines = [b"lon,lat,x"] + [f"{i},{i},{f}".encode() for i, f in enumerate(fields)]
    path, rows = partition_text(tmp_path, client, b"\r\n".join(lines) + b"\r\n")
    assert rows.dtype["x"] == np.dtype(dtype), reason
    got = rows["x"].tolist()
    if rows.dtype["x"].kind == "f":
        assert np.array_equal(rows["x"], values, equal_nan=True), reason
    else:
        assert got == values, reason


def test_a_wide_catalogue_works_end_to_end(tmp_path):
    """600 columns: numpy's default limit of 10000 header bytes is passed
    by the catalogue's own files; partition, info and cone all work."""
    names = ["lon", "lat"] + [f"column_{i:03d}" for i in range(598)]
    rng = np.random.default_rng(3)
    lon, lat = rng.random(300) * 360, np.degrees(np.arcsin(rng.random(300) * 2 - 1))
    with open(tmp_path / "wide.csv", "w") as f:
        f.write(",".join(names) + "\n")
        for i in range(300):
            f.write(",".join([repr(lon[i]), repr(lat[i])] + [str(i)] * 598) + "\n")
    result = cli(
        "partition",
        tmp_path / "wide.csv",
        "--order",
        2,
        "--out",
        tmp_path / "w",
        "--workers",
        1,
    )
    assert result.returncode == 0, result.stderr
    result = cli("info", tmp_path / "w")
    assert result.returncode == 0, result.stderr
    assert "rows: 300" in result.stdout
    assert result.stdout.count(" <i8") == 598
    result = cli("cone", tmp_path / "w", 100, 10, 50)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].split(",") == names + ["separation_deg"]
    got = sorted(int(line.split(",")[2]) for line in lines[1:])
    p = np.radians([lon, lat])
    c = np.radians([100.0, 10.0])
    cos_d = np.sin(p[1]) * np.sin(c[1]) + np.cos(p[1]) * np.cos(c[1]) * np.cos(
        p[0] - c[0]
    )
    want = sorted(np.flatnonzero(cos_d >= np.cos(np.radians(50.0)) + 1e-12).tolist())
    assert got == want and len(want) > 20
    # Matched with itself and written: 1201 columns, every row its own match.
    result = cli(
        "crossmatch",
        tmp_path / "w",
        tmp_path / "w",
        "--radius",
        1e-6,
        "--out",
        tmp_path / "m",
    )
    assert result.returncode == 0, result.stderr
    props, _, files = read_folder(tmp_path / "m")
    matches = np.concatenate(list(files.values()))
    assert props["rows"] == 300 and len(props["columns"]) == 1201
    assert np.array_equal(matches["column_597_a"], matches["column_597_b"])


def test_a_cli_refusal_is_one_line(tmp_path):
    (tmp_path / "in.csv").write_bytes(b"lon,lat\n10,20,30\n")
    result = cli(
        "partition", tmp_path / "in.csv", "--out", tmp_path / "c", "--workers", 1
    )
    assert result.returncode == 1
    # Dask's workers may log a line of their own (a stale folder purged).
    ours = [l for l in result.stderr.splitlines() if not DASK_LOG.match(l)]
    assert ours == [
        f"{PROGRAM} partition: {tmp_path / 'in.csv'}: line 2: 3 fields, the header "
        "has 2: a field after the last column 'lat'"
    ]


def test_wide_text_cuts_chunks_to_the_row_bound(tmp_path):
    """One field of 4096 characters makes every row of the column 16 KiB:
    the chunks are cut so that none's rows take more than ROWS_BYTES, and
    the cut chunks hold every line once, in order."""
    rows = 20_000
    with open(tmp_path / "in.csv", "w") as f:
        f.write("lon,lat,name\n")
        for i in range(rows):
            f.write(f"{i % 360},{i % 90},{'x' * 4096 if i == 7 else i}\n")
    path = tmp_path / "in.csv"
    names = csv_reader.csv_header(path)
    chunks = csv_reader.csv_chunks(path, names)
    scans = [csv_reader.scan_csv_chunk(c, "lon", "lat") for c in chunks]
    columns = csv_reader.csv_columns(names, "lon", "lat", scans)
    assert columns["name"] == np.dtype("<U4096")
    fitted = csv_reader.fit_chunks(chunks, scans, columns)
    most = csv_reader.ROWS_BYTES // columns.itemsize
    assert len(fitted) == -(-rows // most) > 1
    read = [c.read(columns, "lon", "lat") for c in fitted]
    assert all(r.nbytes <= csv_reader.ROWS_BYTES for r in read)
    assert [c.first_line for c in fitted] == [2 + k * most for k in range(len(fitted))]
    names_read = np.concatenate([r["name"] for r in read])
    assert names_read[7] == "x" * 4096 and names_read[8] == "8"
    assert np.array_equal(
        np.concatenate([r["lon"] for r in read]), np.arange(rows) % 360
    )


# One small catalogue; each dialect below is the same rows as written by
# Python's csv module, the plain file being the oracle.
DIALECT_ROWS = [
    ["id", "lon", "lat", "name"],
    *[
        [str(i), repr(i * 7.3 % 360), repr(i * 1.7 % 180 - 90), f"s,{i}"]
        for i in range(60)
    ],
]


def csv_bytes(line_end="\n"):
    out = io.StringIO(newline="")
    csv.writer(out, lineterminator=line_end).writerows(DIALECT_ROWS)
    return out.getvalue().encode()


COMMENTS = b"# a catalogue\n# columns: id, lon, lat, name\n#\n"
BOM = b"\xef\xbb\xbf"
DIALECTS = [
    # (reason, file name, the file's bytes)
    ("gzip, told by its magic bytes", "in.csv.gz", gzip.compress(csv_bytes())),
    ("bzip2", "in.csv.bz2", bz2.compress(csv_bytes())),
    ("xz", "in.csv.xz", lzma.compress(csv_bytes())),
    (
        "gzip under a plain name: the content decides",
        "in.csv",
        gzip.compress(csv_bytes()),
    ),
    ("three # comment lines before the header", "in.csv", COMMENTS + csv_bytes()),
    ("a UTF-8 byte order mark", "in.csv", BOM + csv_bytes()),
    ("CRLF line ends", "in.csv", csv_bytes("\r\n")),
    ("CR-only line ends", "in.csv", csv_bytes("\r")),
    (
        "CR-only line ends with comments",
        "in.csv",
        COMMENTS.replace(b"\n", b"\r") + csv_bytes("\r"),
    ),
    (
        "gzip of a BOM, comments and CRLF",
        "in.csv.gz",
        gzip.compress(BOM + COMMENTS.replace(b"\n", b"\r\n") + csv_bytes("\r\n")),
    ),
]


@pytest.fixture(scope="module")
def plain_catalogue(client, tmp_path_factory):
    folder = tmp_path_factory.mktemp("plain")
    (folder / "in.csv").write_bytes(csv_bytes())
    catalogue.partition([folder / "in.csv"], folder / "cat", order=2, client=client)
    return snapshot(folder / "cat")


@pytest.mark.parametrize("reason,name,data", DIALECTS, ids=[d[0] for d in DIALECTS])
def test_a_csv_dialect_partitions_as_the_plain_file_does(
    tmp_path, client, plain_catalogue, reason, name, data
):
    (tmp_path / name).write_bytes(data)
    # In small chunks, a decompressed copy too, each read as the whole file
    # is: the rows of the plain file, in order.
    (tmp_path / "staging").mkdir()
    plan = readers.plan_inputs([tmp_path / name], chunk_bytes=500)
    plan = readers.staged_plan(plan, tmp_path / "staging")
    assert len(plan.chunks) > 3, reason
    scans = [csv_reader.scan_csv_chunk(c, "lon", "lat") for c in plan.chunks]
    columns = csv_reader.csv_columns(DIALECT_ROWS[0], "lon", "lat", scans)
    rows = np.concatenate([c.read(columns, "lon", "lat") for c in plan.chunks])
    assert [[str(v) for v in row] for row in rows.tolist()] == DIALECT_ROWS[1:]
    catalogue.partition([tmp_path / name], tmp_path / "cat", order=2, client=client)
    got = snapshot(tmp_path / "cat")
    assert got.keys() == plain_catalogue.keys(), reason
    for file in got:
        if file != "properties.json":  # it names the input
            assert got[file] == plain_catalogue[file], f"{reason}: {file}"
    # Nothing staged is left beside the catalogue (the lock file stays).
    left = {p.name for p in tmp_path.iterdir()} - {".cat.lock"}
    assert left == {"cat", name, "staging"}, reason


BAD_DIALECTS = [
    # (reason, file name, the file's bytes or a writer, the message after the path)
    (
        "a truncated gzip stream",
        "in.csv.gz",
        gzip.compress(csv_bytes())[:-30],
        "gzip data that cannot be decompressed: Compressed file ended before the "
        "end-of-stream marker was reached",
    ),
    (
        "a gzip of binary bytes",
        "in.csv.gz",
        gzip.compress(bytes(range(256)) * 8),
        "line 1: a NUL byte in the header",
    ),
    (
        "a gzip of a .npy file",
        "in.npy.gz",
        gzip.compress(b"\x93NUMPY\x01\x00" + bytes(200)),
        "a gzip-compressed .npy file, which is not read: decompress it first",
    ),
    (
        "zstd is not read",
        "in.csv.zst",
        b"\x28\xb5\x2f\xfd" + bytes(20),
        "a zstd-compressed file, which is not read: decompress it first",
    ),
    (
        "a # line after the header",
        "in.csv",
        b"# ok\nlon,lat\n1,2\n# not here\n3,4\n",
        "line 4: a comment line after the header (lines starting with # are "
        "passed over only before it)",
    ),
    (
        "a LF in a file of CR line ends",
        "in.csv",
        b"lon,lat\r1,2\r3,4\n5,6\r",
        "line 3: a line feed in a file whose lines end in CR alone (mixed line ends)",
    ),
    (
        "CR alone after a first line in LF",
        "in.csv",
        b"lon,lat\n1,2\r3,4\n",
        "line 2: a carriage return inside the line (only CRLF line ends are read)",
    ),
    (
        "comments and no header",
        "in.csv",
        b"# one\n# two\n",
        "line 3: no header line after the comments (or one beyond 1 MiB)",
    ),
    (
        "a header with a bad name after comments names its line",
        "in.csv.gz",
        gzip.compress(b"# one\nlon,lat,lon\n1,2,3\n"),
        "line 2: the header names 'lon' twice",
    ),
    (
        "the line of an error in a compressed file is the file's own",
        "in.csv.xz",
        lzma.compress(b"\xef\xbb\xbf#\r\nlon,lat\r\n1,2\r\n1,2,3\r\n"),
        "line 4: 3 fields, the header has 2: a field after the last column 'lat'",
    ),
]


@pytest.mark.parametrize(
    "reason,name,data,message", BAD_DIALECTS, ids=[b[0] for b in BAD_DIALECTS]
)
def test_a_bad_dialect_is_refused_naming_the_file(
    tmp_path, client, reason, name, data, message
):
    (tmp_path / name).write_bytes(data)
    with pytest.raises(catalogue.CatalogueError) as refused:
        catalogue.partition([tmp_path / name], tmp_path / "cat", order=2, client=client)
    assert str(refused.value) == f"{tmp_path / name}: {message}", reason
    assert not (tmp_path / "cat").exists()


def test_a_decompression_bomb_is_refused_within_its_bound(
    tmp_path, client, monkeypatch
):
    """A gzip of 1 MB of rows against a limit of 100 kB: refused in one
    line, and nothing of it left on disk."""
    monkeypatch.setattr(csv_reader, "DECOMPRESSED_BYTES", 100_000)
    rows = b"lon,lat\n" + b"1,2\n" * 250_000
    (tmp_path / "in.csv.gz").write_bytes(gzip.compress(rows))
    with pytest.raises(catalogue.CatalogueError) as refused:
        catalogue.partition(
            [tmp_path / "in.csv.gz"], tmp_path / "cat", order=2, client=client
        )
    assert str(refused.value) == (
        f"{tmp_path / 'in.csv.gz'}: more than 100000 bytes once decompressed, the "
        "most read of a compressed file: decompress it first"
    )
    assert {p.name for p in tmp_path.iterdir()} - {".cat.lock"} == {"in.csv.gz"}
