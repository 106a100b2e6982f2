# SPDX-License-Identifier: MIT
"""Catalogue folders from anyone are data, never a hazard: each damaged or
hostile folder gives `info`, `cone` and `crossmatch` one line and status 1,
under an address-space limit and a timeout (a hang or a runaway
allocation fails the test instead of the machine); a folder replaced under
an open catalogue is noticed; covers at the highest order stay small."""
import hashlib
import json
import os
import resource
import shutil
import subprocess

import numpy as np
import pytest

from tesmor import catalogue

from catalogue_support import PYTHON, absolute_env, read_folder

MEMORY_BYTES = 512 << 20
SPARSE_BYTES = 8 << 30
PROGRAM = "python3 -m tesmor.catalogue"
POLARIS = (37.953, 89.2642)
ORDER, LIMIT = 3, 80.0


def bounded(*args, timeout=60, program=("-m", "tesmor.catalogue")):
    """The command line (or another `program` of this Python) in a child
    limited to MEMORY_BYTES of address space, stopped after `timeout`
    seconds."""

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BYTES, MEMORY_BYTES))

    # One BLAS thread: its buffers, reserved per thread, would make the
    # address space grow with the machine's cores.
    env = dict(absolute_env(), OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    return subprocess.run(
        [PYTHON, *program, *map(str, args)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
        preexec_fn=limit,
    )


def refusal(result):
    """The one line of a refused command, status 1, no traceback."""
    assert result.returncode == 1, (result.returncode, result.stderr[-2000:])
    lines = [l for l in result.stderr.splitlines() if l.strip()]
    assert len(lines) == 1 and "Traceback" not in result.stderr, result.stderr[-2000:]
    return lines[0]


@pytest.fixture(scope="module")
def stars(tmp_path_factory):
    """The bright stars at order 3, caps at 80 degrees: Polaris is in the
    north cap, sector 0."""
    folder = tmp_path_factory.mktemp("stars") / "cat"
    catalogue.partition(
        out=folder, bright_stars=True, order=ORDER, limit=LIMIT, workers=1
    )
    return folder


def sector_file(folder, sector):
    return folder / f"sector-{sector:010d}.npy"


def edit_properties(folder, change):
    props = json.loads((folder / "properties.json").read_text())
    change(props)
    (folder / "properties.json").write_text(json.dumps(props))


def edit_manifest_line(folder, number, line):
    lines = (folder / "manifest.csv").read_text().splitlines()
    lines[number - 1] = line
    (folder / "manifest.csv").write_text("\n".join(lines) + "\n")


def fifo(path):
    path.unlink()
    os.mkfifo(path)


def zero_link(path):
    path.unlink()
    path.symlink_to("/dev/zero")


def sparse(path):
    """The file extended with a hole to SPARSE_BYTES: nothing on disk."""
    with open(path, "r+b") as f:
        f.truncate(SPARSE_BYTES)


def nested(depth):
    return json.loads("[" * depth + "]" * depth)


def rewrite_sector(folder, sector, table, header_rows=None):
    """Writes `table` as the sector's file, with a header claiming
    `header_rows` rows if given."""
    path = sector_file(folder, sector)
    np.save(path, table)
    if header_rows is not None:
        data = path.read_bytes()
        head = data.index(b"\n") + 1
        with open(path, "wb") as f:
            np.lib.format.write_array_header_1_0(
                f,
                {
                    "descr": np.lib.format.dtype_to_descr(table.dtype),
                    "fortran_order": False,
                    "shape": (header_rows,),
                },
            )
            f.write(data[head:])


def swap(a, b):
    data = a.read_bytes()
    a.write_bytes(b.read_bytes())
    b.write_bytes(data)


def same_sized_sectors(folder):
    """Two sectors with as many rows (files of the same size and header),
    from the manifest's lines as they stand."""
    by_rows = {}
    for line in (folder / "manifest.csv").read_text().splitlines()[1:]:
        sector, rows, _ = line.split(",")
        by_rows.setdefault(rows, []).append(int(sector))
    return next(s for s in by_rows.values() if len(s) >= 2)[:2]


def centre_cone(folder, sector):
    import tesmor

    lon, lat = tesmor.sector_centre(sector, LIMIT, ORDER)
    return ["cone", folder, lon, lat, 1e-6]


def polaris_cone(folder):
    return ["cone", folder, *POLARIS, 1.0]


def info(folder):
    return ["info", folder]


P, M = "properties.json", "manifest.csv"
S0 = "sector-0000000000.npy"

FOLDERS = [
    # (reason, damage(folder), command(folder), the message after the path)
    ("properties.json a FIFO", lambda f: fifo(f / P), info, f"{P}: not a regular file"),
    ("manifest.csv a FIFO", lambda f: fifo(f / M), info, f"{M}: not a regular file"),
    (
        "a sector file a FIFO",
        lambda f: fifo(f / S0),
        polaris_cone,
        f"{S0}: not a regular file",
    ),
    (
        "properties.json a link to /dev/zero",
        lambda f: zero_link(f / P),
        info,
        f"{P}: a symbolic link, not a file of its own",
    ),
    (
        "manifest.csv a link to /dev/zero",
        lambda f: zero_link(f / M),
        info,
        f"{M}: a symbolic link, not a file of its own",
    ),
    (
        "a sector file a link to /dev/zero",
        lambda f: zero_link(f / S0),
        polaris_cone,
        f"{S0}: a symbolic link, not a file of its own",
    ),
    (
        "properties.json of 8 GB",
        lambda f: sparse(f / P),
        info,
        f"{P}: {SPARSE_BYTES} bytes, more than the {16 << 20} this file may hold",
    ),
    (
        "manifest.csv of 8 GB",
        lambda f: sparse(f / M),
        info,
        f"{M}: {SPARSE_BYTES} bytes, more than the {256 << 20} this file may hold",
    ),
    (
        "a sector file of 8 GB",
        lambda f: sparse(f / S0),
        polaris_cone,
        f"{S0}: {SPARSE_BYTES} bytes, its header and 70 rows make SIZE0",
    ),
    (
        "properties.json without its columns",
        lambda f: edit_properties(f, lambda p: p.pop("columns")),
        info,
        f"{P}: no 'columns'",
    ),
    (
        "an order given as text",
        lambda f: edit_properties(f, lambda p: p.update(order="3")),
        info,
        f"{P}: 'order' must be a whole number from 1 to 23170, not '3'",
    ),
    (
        "the columns as an object",
        lambda f: edit_properties(f, lambda p: p.update(columns={"hr": "<i4"})),
        info,
        f"{P}: 'columns' must be a list of 1 to 32768 columns, not " "{'hr': '<i4'}",
    ),
    (
        "a column's type a number",
        lambda f: edit_properties(f, lambda p: p["columns"][0].update(dtype=5)),
        info,
        f'{P}: column 1 is not {{"name": text, "dtype": numpy\'s type}}: '
        "{'name': 'hr', 'dtype': 5}",
    ),
    (
        "a text width numpy would read as another",
        lambda f: edit_properties(
            f, lambda p: p["columns"][0].update(dtype="<U99999999999")
        ),
        info,
        f"{P}: column 'hr': no numpy type '<U99999999999'",
    ),
    (
        "a cap limit of 95 degrees",
        lambda f: edit_properties(f, lambda p: p.update(limit_deg=95)),
        info,
        f"{P}: 'limit_deg' must be a number of degrees from 0 to below 90, not 95",
    ),
    (
        "nesting 100000 deep",
        lambda f: (f / P).write_text(
            '{"format": "tesmor-catalogue", "x": ' + "[" * 100_000 + "]" * 100_000 + "}"
        ),
        info,
        f"{P}: nested too deeply",
    ),
    (
        "nesting 20 deep",
        lambda f: edit_properties(f, lambda p: p.update(inputs=nested(20))),
        info,
        f"{P}: nested more than 16 deep",
    ),
    (
        "a sector of a band inside the cap (caps now at 30 degrees)",
        lambda f: edit_properties(f, lambda p: p.update(limit_deg=30.0)),
        info,
        f"{M}: sector 1 is no sector of the grid of order 3 with caps at 30 degrees",
    ),
    (
        "a sector beyond the grid",
        lambda f: edit_manifest_line(f, 3, "38,306," + "0" * 64),
        info,
        f"{M}: line 3: sector '38' is beyond the grid of order 3 (0 to 37)",
    ),
    (
        "a sector of 10^23",
        lambda f: edit_manifest_line(f, 3, str(10**23) + ",306," + "0" * 64),
        info,
        f"{M}: line 3: sector '{10**23}' is beyond the grid of order 3 (0 to 37)",
    ),
    (
        "a negative sector",
        lambda f: edit_manifest_line(f, 2, "-1,70," + "0" * 64),
        info,
        f"{M}: line 2: not sector,rows,sha256 (whole numbers and 64 lowercase "
        "hexadecimal digits)",
    ),
    (
        "a byte of a sector file changed",
        lambda f: (f / S0).write_bytes((f / S0).read_bytes()[:-1] + b"\x01"),
        polaris_cone,
        f"{S0}: its SHA-256 is not the manifest's: the file was changed or is "
        "another sector's",
    ),
    (
        "two sector files of as many rows swapped",
        lambda f: swap(*(sector_file(f, s) for s in same_sized_sectors(f))),
        lambda f: centre_cone(f, same_sized_sectors(f)[0]),
        "FIRST: its SHA-256 is not the manifest's: the file was changed or is "
        "another sector's",
    ),
    (
        "Polaris's sector file swapped with the next",
        lambda f: swap(f / S0, sector_file(f, 1)),
        polaris_cone,
        f"{S0}: its header says 306 rows, the manifest 70",
    ),
    (
        "a sector file of two dimensions",
        lambda f: rewrite_sector(f, 0, np.load(f / S0).reshape(35, 2)),
        polaris_cone,
        f"{S0}: an array of shape (35, 2), not one row after another",
    ),
    (
        "a sector file of another column type",
        lambda f: rewrite_sector(
            f,
            0,
            np.load(f / S0).astype(
                [("hr", "<i4"), ("lon", "<f8"), ("lat", "<f8"), ("mag", "<f4")]
            ),
        ),
        polaris_cone,
        f"{S0}: column 'mag' is <f4, the catalogue's <f8",
    ),
    (
        "a header claiming 10^11 rows",
        lambda f: rewrite_sector(f, 0, np.load(f / S0), header_rows=10**11),
        polaris_cone,
        f"{S0}: its header says {10**11} rows, the manifest 70",
    ),
    (
        "a sector file missing",
        lambda f: (f / S0).unlink(),
        polaris_cone,
        f"{S0}: cannot be read: No such file or directory",
    ),
]


@pytest.mark.parametrize(
    "reason,damage,command,message", FOLDERS, ids=[c[0] for c in FOLDERS]
)
def test_a_damaged_folder_gives_one_line(
    tmp_path, stars, reason, damage, command, message
):
    folder = tmp_path / "cat"
    shutil.copytree(stars, folder)
    size0 = (folder / S0).stat().st_size
    first = sector_file(folder, same_sized_sectors(folder)[0]).name
    damage(folder)
    args = command(folder)
    line = refusal(bounded(*args))
    want = message.replace("SIZE0", str(size0)).replace("FIRST", first)
    assert line == f"{PROGRAM} {args[0]}: {folder}/{want}", reason


@pytest.mark.parametrize(
    "reason,damage,command,message", FOLDERS, ids=[c[0] for c in FOLDERS]
)
def test_a_damaged_folder_refuses_a_crossmatch_alike(
    tmp_path, stars, reason, damage, command, message
):
    """The cross-match reads a group's files straight into one array: each
    damage gives it the line a query gets, as a and as b."""
    folder = tmp_path / "cat"
    shutil.copytree(stars, folder)
    size0 = (folder / S0).stat().st_size
    first = sector_file(folder, same_sized_sectors(folder)[0]).name
    damage(folder)
    want = message.replace("SIZE0", str(size0)).replace("FIRST", first)
    for pair in ([folder, stars], [stars, folder]):
        args = ["crossmatch", *pair, "--radius", "1"]
        line = refusal(bounded(*args))
        assert line == f"{PROGRAM} crossmatch: {folder}/{want}", reason


def test_the_damaged_folders_are_read_in_full_when_whole(stars):
    """The commands of the table answer on the undamaged folder: each
    refusal comes from its damage."""
    result = bounded(*polaris_cone(stars))
    assert result.returncode == 0 and "424," in result.stdout, result.stderr
    assert bounded(*info(stars)).returncode == 0


def test_crossmatch_reads_b_through_the_checked_reader(tmp_path, stars):
    """A file of b whose columns are of another type, with a manifest made
    to match its bytes, is refused, never matched as it is."""
    b = tmp_path / "b"
    shutil.copytree(stars, b)
    rows = np.load(b / S0)
    rewrite_sector(
        b,
        0,
        rows.astype([("hr", "<i8"), ("lon", "<f8"), ("lat", "<f8"), ("mag", "<f8")]),
    )
    sha = hashlib.sha256((b / S0).read_bytes()).hexdigest()
    edit_manifest_line(b, 2, f"0,70,{sha}")
    args = ["crossmatch", stars, b, "--radius", "0.01"]
    assert refusal(bounded(*args)) == (
        f"{PROGRAM} crossmatch: {b}/{S0}: column 'hr' is <i8, the catalogue's <i4"
    )


def test_a_replaced_folder_is_noticed(tmp_path, stars):
    """An open catalogue whose folder, or manifest, was replaced says so
    instead of answering from the manifest it read; opened again, it
    answers from the new one."""
    folder = tmp_path / "cat"
    shutil.copytree(stars, folder)
    cat = catalogue.open(folder)
    assert len(cat.cone(*POLARIS, 0.1)) == 1
    newer = tmp_path / "newer"
    catalogue.partition(out=newer, bright_stars=True, order=4, limit=LIMIT, workers=1)
    os.rename(folder, tmp_path / "old")
    os.rename(newer, folder)
    message = f"{folder}: the catalogue was replaced or changed since it was opened; open it again"
    for query in (lambda: cat.cone(*POLARIS, 0.1), lambda: cat.read(), cat.to_dask):
        with pytest.raises(catalogue.CatalogueError) as refused:
            query()
        assert str(refused.value) == message
    again = catalogue.open(folder)
    assert again.order == 4 and len(again.cone(*POLARIS, 0.1)) == 1
    # A manifest rewritten under the same folder (a new file in its place).
    manifest = (folder / M).read_text()
    (folder / "m.new").write_text(manifest)
    os.replace(folder / "m.new", folder / M)
    with pytest.raises(catalogue.CatalogueError, match="replaced or changed"):
        again.load(0)


def test_a_file_verified_once_is_not_hashed_again(tmp_path, stars, monkeypatch):
    """The reader keeps the identity of the files it has verified; a file
    changed in place (new size and time) is verified again."""
    folder = tmp_path / "cat"
    shutil.copytree(stars, folder)
    cat = catalogue.open(folder)
    from tesmor.catalogue import sector_reader

    hashed = []
    real = sector_reader.hashlib.sha256
    monkeypatch.setattr(
        sector_reader.hashlib, "sha256", lambda data: hashed.append(1) or real(data)
    )
    first = cat.load(0)
    assert len(cat.load(0)) == len(first) == 70 and len(hashed) == 1
    data = bytearray((folder / S0).read_bytes())
    data[-1] ^= 1
    (folder / S0).write_bytes(data)
    with pytest.raises(catalogue.CatalogueError, match="SHA-256 is not the manifest"):
        cat.load(0)
    assert len(hashed) == 2


@pytest.fixture(scope="module")
def finest(tmp_path_factory):
    """3000 rows on the finest grid, order 23170: every row its own sector."""
    folder = tmp_path_factory.mktemp("finest") / "cat"
    catalogue.partition(
        out=folder, synthetic=3000, seed=5, order=23170, limit=80.0, workers=1
    )
    _, _, files = read_folder(folder)
    return folder, np.concatenate(list(files.values()))


def separation_deg(lon1, lat1, lon2, lat2):
    """Angle between points, from unit vectors: atan2 of the cross product's
    length and the dot product."""
    p = np.stack(
        [
            np.cos(np.radians(lat1)) * np.cos(np.radians(lon1)),
            np.cos(np.radians(lat1)) * np.sin(np.radians(lon1)),
            np.sin(np.radians(lat1)),
        ],
        axis=-1,
    )
    q = np.array(
        [
            np.cos(np.radians(lat2)) * np.cos(np.radians(lon2)),
            np.cos(np.radians(lat2)) * np.sin(np.radians(lon2)),
            np.sin(np.radians(lat2)),
        ]
    )
    return np.degrees(np.arctan2(np.linalg.norm(np.cross(p, q), axis=-1), p @ q))


def test_a_cone_of_90_degrees_at_the_finest_order_stays_small(finest):
    """A billion sectors meet the cone; the command walks them as runs,
    under the address-space limit, and finds exactly the rows of a scan."""
    folder, rows = finest
    result = bounded("cone", folder, 10, 20, 90, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    got = {int(line.split(",")[0]) for line in result.stdout.splitlines()[1:]}
    d = separation_deg(rows["lon"], rows["lat"], 10.0, 20.0)
    clear = np.abs(d - 90.0) > 1e-9
    want = set(rows["id"][(d <= 90.0) & clear].tolist())
    assert got & set(rows["id"][clear].tolist()) == want and len(want) > 1000


def test_boxes_and_polygons_at_the_finest_order(finest):
    """The whole sky as a box, and a polygon of a quarter of it, against a
    scan of every row, under the address-space limit."""
    folder, rows = finest
    lons, lats = [0.0, 80.0, 80.0, 0.0], [-40.0, -40.0, 40.0, 40.0]
    queries = (
        "import json, sys; from tesmor import catalogue; "
        "cat = catalogue.open(sys.argv[1]); "
        "print(json.dumps([cat.box(0, 360, -90, 90)['id'].tolist(), "
        f"cat.polygon({lons}, {lats})['id'].tolist()]))"
    )
    result = bounded(folder, program=("-c", queries), timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    box, polygon = json.loads(result.stdout)
    assert sorted(box) == sorted(rows["id"].tolist())
    got = set(polygon)
    # Great-circle edges: the meridians 0 and 80 and the arcs between the
    # corners; inside where the point is on the inner side of every edge.
    corners = np.array(
        [
            [
                np.cos(np.radians(b)) * np.cos(np.radians(a)),
                np.cos(np.radians(b)) * np.sin(np.radians(a)),
                np.sin(np.radians(b)),
            ]
            for a, b in zip(lons, lats)
        ]
    )
    p = np.stack(
        [
            np.cos(np.radians(rows["lat"])) * np.cos(np.radians(rows["lon"])),
            np.cos(np.radians(rows["lat"])) * np.sin(np.radians(rows["lon"])),
            np.sin(np.radians(rows["lat"])),
        ],
        axis=-1,
    )
    sides = np.stack([p @ np.cross(corners[i], corners[(i + 1) % 4]) for i in range(4)])
    # The side of each edge that the corners' mean direction is on.
    toward = np.sign(
        [
            corners.sum(axis=0) @ np.cross(corners[i], corners[(i + 1) % 4])
            for i in range(4)
        ]
    )
    inside = np.all(sides * toward[:, None] > 1e-12, axis=0)
    edge = np.any(np.abs(sides) <= 1e-12, axis=0)
    assert got - set(rows["id"][edge].tolist()) == set(rows["id"][inside].tolist())
    assert len(got) > 200


def test_crossmatch_k_is_capped_by_the_rows_of_b(stars):
    """--k 100000000 against a catalogue of 9096 rows: the same matches as
    a k that already holds every match, under the address-space limit."""
    huge = bounded(
        "crossmatch", stars, stars, "--radius", "0.05", "--k", "100000000", timeout=120
    )
    some = bounded(
        "crossmatch", stars, stars, "--radius", "0.05", "--k", "50", timeout=120
    )
    assert huge.returncode == 0 and some.returncode == 0, huge.stderr[-2000:]
    assert huge.stdout == some.stdout
    hr_a = [line.split(",")[0] for line in some.stdout.splitlines()[1:]]
    counts = np.unique(hr_a, return_counts=True)[1]
    assert counts.max() < 50 and len(hr_a) > 9096, "k = 50 already holds every match"


def test_unforeseen_failures_are_one_line_naming_their_kind(
    tmp_path, monkeypatch, capsys
):
    """An exception nobody foresaw still ends in one line, its type named,
    and status 1."""
    from tesmor.catalogue import cli

    def broken(args):
        raise RuntimeError("first\nsecond")

    monkeypatch.setitem(cli.COMMANDS, "info", broken)
    assert cli.main(["info", str(tmp_path)]) == 1
    assert capsys.readouterr().err == f"{PROGRAM} info: RuntimeError: first second\n"
