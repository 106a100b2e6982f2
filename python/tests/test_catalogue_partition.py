# SPDX-License-Identifier: MIT
"""Partitioning into a catalogue folder: round trips read back with numpy,
json, csv and hashlib alone; refused and interrupted runs that leave the
earlier catalogue byte for byte; clusters that listen on 127.0.0.1 only,
workers killed mid-run, and an external scheduler whose workers run in
another folder."""
import fcntl
import hashlib
import io
import inspect
import shutil
import os
import signal
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

import tesmor
from tesmor import catalogue
from tesmor.catalogue import check, cluster, csv_reader, partitioning, readers, sectors

from catalogue_support import (
    PYTHON,
    absolute_env,
    catalogue_folders,
    cli,
    one_message,
    read_folder,
    snapshot,
    write_csv,
)

STARS = Path(catalogue.__file__).parent / "data" / "bright-stars.dat"


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=2) as c:
        yield c


def test_bright_stars_round_trip_keeps_hr_numbers(tmp_path):
    result = cli(
        "partition",
        "--bright-stars",
        "--order",
        "3",
        "--limit",
        "85",
        "--out",
        tmp_path / "stars",
        "--workers",
        "2",
    )
    assert result.returncode == 0, result.stderr
    props, manifest, files = read_folder(tmp_path / "stars")
    assert (
        props["format"],
        props["format_version"],
        props["order"],
        props["limit_deg"],
    ) == ("tesmor-catalogue", 1, 3, 85.0)
    assert [(c["name"], c["dtype"]) for c in props["columns"]] == [
        ("hr", "<i4"),
        ("lon", "<f8"),
        ("lat", "<f8"),
        ("mag", "<f8"),
    ]
    sky_chart = (
        Path(__file__).resolve().parents[2] / "examples/skychart/data/bright-stars.txt"
    )
    assert (
        STARS.read_bytes() == sky_chart.read_bytes()
    ), "the package's copy is the sky chart's file"
    # The bundled file, read here on its own: RA hours, Dec, mag, HR.
    ra, dec, mag, hr = np.loadtxt(STARS, comments="#", unpack=True)
    rows = np.concatenate(list(files.values()))
    assert props["rows"] == len(rows) == len(hr) > 9000
    got = np.sort(rows, order="hr")
    assert np.array_equal(got["hr"], np.sort(hr.astype(np.int32)))
    by_hr = np.argsort(hr)
    assert np.array_equal(got["lon"], ra[by_hr] * 15.0) and np.array_equal(
        got["lat"], dec[by_hr]
    )
    assert np.array_equal(got["mag"], mag[by_hr])
    for sector, table in files.items():
        assert np.all(tesmor.getsect(table["lon"], table["lat"], 85.0, 3) == sector)
    sirius = rows[rows["hr"] == 2491]
    assert len(sirius) == 1
    assert sirius["lon"][0] == pytest.approx(101.29, abs=0.01) and sirius["lat"][
        0
    ] == pytest.approx(-16.72, abs=0.01)
    # The package's own reader agrees.
    cat = catalogue.open(tmp_path / "stars")
    assert (len(cat), cat.order, cat.limit, cat.columns) == (
        len(rows),
        3,
        85.0,
        ["hr", "lon", "lat", "mag"],
    )
    assert (
        len(cat.read()) == len(rows)
        and len(cat.read([int(manifest[0][0])])) == manifest[0][1]
    )


def test_csv_and_npy_keep_every_column_and_type(tmp_path):
    csv_rows = [
        ["a", 1, 10.5, "True", -10.0, 5.0],  # longitude -10 is filed as 350
        ["b, quoted", 2, "", "False", 360.0, -5.0],  # 360 as 0; an empty float is NaN
        ["c", 3, 7.0, "True", 0.0, 90.0],  # the north pole, in the cap
        ["ünï", 4, 1e300, "False", 359.5, -90.0],  # the south pole, in the cap
    ]
    write_csv(
        tmp_path / "one.csv", ["name", "count", "flux", "ok", "ra", "dec"], csv_rows[:2]
    )
    write_csv(
        tmp_path / "two.csv", ["name", "count", "flux", "ok", "ra", "dec"], csv_rows[2:]
    )
    result = cli(
        "partition",
        tmp_path / "one.csv",
        tmp_path / "two.csv",
        "--lon",
        "ra",
        "--lat",
        "dec",
        "--order",
        "2",
        "--limit",
        "75",
        "--out",
        tmp_path / "c",
        "--workers",
        "1",
    )
    assert result.returncode == 0, result.stderr
    props, _, files = read_folder(tmp_path / "c")
    assert [(c["name"], c["dtype"]) for c in props["columns"]] == [
        ("name", "<U9"),
        ("count", "<i8"),
        ("flux", "<f8"),
        ("ok", "|b1"),
        ("ra", "<f8"),
        ("dec", "<f8"),
    ]
    assert (props["lon_column"], props["lat_column"], props["rows"]) == ("ra", "dec", 4)
    where = {
        row["name"]: (sector, row) for sector, table in files.items() for row in table
    }
    assert where["a"][0] == tesmor.getsect(350.0, 5.0, 75.0, 2)
    assert where["a"][1]["ra"] == -10.0, "the stored longitude is the input's"
    assert where["b, quoted"][0] == tesmor.getsect(0.0, -5.0, 75.0, 2)
    assert np.isnan(where["b, quoted"][1]["flux"]) and not where["b, quoted"][1]["ok"]
    assert (where["c"][0], where["ünï"][0]) == (0, 17)
    assert where["ünï"][1]["flux"] == 1e300 and where["a"][1]["count"] == 1

    table = np.zeros(
        5, dtype=[("x", "<f4"), ("lon", "<f8"), ("lat", "<f4"), ("tag", "S3")]
    )
    table["lon"], table["lat"], table["tag"] = (
        [0, 90, 180, 270, 45],
        [0, 10, -10, 60, -80],
        [b"p", b"q", b"r", b"s", b"t"],
    )
    np.save(tmp_path / "t.npy", table)
    result = cli(
        "partition",
        tmp_path / "t.npy",
        "--order",
        "2",
        "--limit",
        "75",
        "--out",
        tmp_path / "n",
        "--workers",
        "1",
    )
    assert result.returncode == 0, result.stderr
    _, _, files = read_folder(tmp_path / "n")
    rows = np.concatenate(list(files.values()))
    assert rows.dtype == table.dtype and sorted(rows["tag"].tolist()) == [
        b"p",
        b"q",
        b"r",
        b"s",
        b"t",
    ]


def test_command_line_defaults_are_the_library_functions_defaults():
    """Each option of partition and crossmatch that is a parameter of the
    function of that name defaults to the parameter's default."""
    from tesmor.catalogue.cli import parser

    commands = [
        # (command, function, the arguments it needs, the options they give)
        ("partition", catalogue.partition, ["--out", "x"], {"out"}),
        ("crossmatch", catalogue.crossmatch, ["a", "b", "--radius", "1"], set()),
    ]
    compared = set()
    for command, function, needed, given in commands:
        args = vars(parser().parse_args([command, *needed]))
        for name, parameter in inspect.signature(function).parameters.items():
            if (
                name in args
                and name not in given
                and parameter.default != parameter.empty
            ):
                # No INPUT is [] there, () here.
                value = tuple(args[name]) if name == "inputs" else args[name]
                assert value == parameter.default, (command, name)
                compared.add(name)
    assert {
        "lon",
        "lat",
        "order",
        "limit",
        "seed",
        "chunk_rows",
        "k",
        "out",
    } <= compared
    assert {"inputs", "synthetic", "workers", "scheduler", "dashboard"} <= compared


@pytest.mark.parametrize("order", [1, 3, tesmor.MAX_ORDER])
def test_sector_ranges_cover_every_sector_once(order):
    """The ranges the sector files are written by run from the north cap, 0,
    to the south cap, 4n^2 + 1, each number in one range."""
    south = 4 * order * order + 1
    assert sectors.south_cap(order) == south
    for count in (1, 7, 100):
        ranges = partitioning.sector_ranges(order, count)
        assert ranges[0][0] == 0 and ranges[-1][1] == south + 1, count
        assert all(lo < hi for lo, hi in ranges), count
        assert all(a[1] == b[0] for a, b in zip(ranges, ranges[1:])), count
        assert len(ranges) == min(count, south + 1), count


def partition_synthetic(rows, out, *options, workers=1, **run):
    """The command line partitioning `rows` made-up rows into `out`, on a
    cluster of its own with `workers` workers unless `options` name one."""
    if workers is not None:
        options = (*options, "--workers", workers)
    return cli("partition", "--synthetic", rows, "--out", out, *options, **run)


@pytest.fixture(scope="module")
def earlier(tmp_path_factory):
    out = tmp_path_factory.mktemp("earlier") / "cat"
    result = partition_synthetic(5000, out, "--order", 4)
    assert result.returncode == 0, result.stderr
    return out


def earlier_catalogue(tmp_path, earlier):
    """A copy of an earlier run's catalogue as tmp_path/cat, and its bytes."""
    import shutil

    shutil.copytree(earlier, tmp_path / "cat")
    return tmp_path / "cat", snapshot(tmp_path / "cat")


BAD_RUNS = [
    # (reason, input lines or None, extra arguments, words of the message)
    ("NaN latitude", ["lon,lat", "1,2", "3,nan"], [], ["line 3", "latitude"]),
    (
        "latitude beyond 90",
        ["lon,lat", "1,2", "5,90.5"],
        [],
        ["line 3", "outside -90..90"],
    ),
    ("infinite longitude", ["lon,lat", "inf,2"], [], ["line 2", "longitude"]),
    ("missing coordinate", ["lon,lat", "1,"], [], ["line 2", "latitude"]),
    ("text for a number", ["lon,lat", "1,north"], [], ["line 2", "not a number"]),
    ("no lat column", ["lon,dec", "1,2"], [], ["no column 'lat'"]),
    # The header's names are taken without the spaces about them, and must
    # then be distinct and non-empty; the refusal names the header's line.
    (
        "a name repeated once stripped",
        ["lon, lon", "1,2"],
        [],
        ["in.csv: line 1: ", "header", "'lon' twice"],
    ),
    (
        "a name of spaces",
        ["lon,  ,lat", "1,2,3"],
        [],
        ["in.csv: line 1: ", "column 2 of the header has no name"],
    ),
    (
        "a header ending in a comma",
        ["lon,lat,", "1,2,"],
        [],
        ["in.csv: line 1: ", "column 3 of the header has no name"],
    ),
    ("missing input", None, ["MISSING.csv"], ["MISSING.csv", "No such file"]),
    ("a device", None, ["/dev/zero"], ["/dev/zero", "not a regular file"]),
    (
        "unreachable scheduler",
        ["lon,lat", "1,2"],
        ["--scheduler", "tcp://127.0.0.1:9"],
        ["cannot reach the scheduler"],
    ),
    ("order out of range", ["lon,lat", "1,2"], ["--order", "23171"], ["order"]),
    ("cap limit of 90", ["lon,lat", "1,2"], ["--limit", "90"], ["cap limit"]),
]


@pytest.mark.parametrize(
    "reason,lines,extra,words", BAD_RUNS, ids=[b[0] for b in BAD_RUNS]
)
def test_refused_runs_leave_the_earlier_catalogue(
    tmp_path, earlier, reason, lines, extra, words
):
    out, before = earlier_catalogue(tmp_path, earlier)
    args = []
    if lines is not None:
        (tmp_path / "in.csv").write_text("\n".join(lines) + "\n")
        args.append(tmp_path / "in.csv")
    args += [tmp_path / e if e.endswith(".csv") else e for e in extra]
    start = time.monotonic()
    if "--scheduler" not in extra:
        args += ["--workers", "1"]
    result = cli("partition", *args, "--out", out)
    assert result.returncode == 1, (reason, result.stdout, result.stderr)
    message = one_message(result.stderr)
    for word in words:
        assert word in message, (reason, message)
    assert time.monotonic() - start < 60, "refused quickly"
    assert snapshot(out) == before, reason
    assert catalogue_folders(tmp_path) == ["cat"], "nothing else opens as a catalogue"


HEADERS = [
    # (header line, names, reason)
    (b"lon,lat\n", ("lon", "lat"), "plain"),
    (b" lon , lat \r\n", ("lon", "lat"), "spaces about the names, a CRLF line end"),
    (b'"ra, deg",dec,"x"\n', ("ra, deg", "dec", "x"), "quoted names, one with a comma"),
]


@pytest.mark.parametrize("line,names,reason", HEADERS, ids=[h[2] for h in HEADERS])
def test_csv_header_gives_the_names_as_written(tmp_path, line, names, reason):
    (tmp_path / "in.csv").write_bytes(line + b"1,2,3\n")
    assert csv_reader.csv_header(tmp_path / "in.csv") == names, reason


def test_a_folder_that_is_not_a_catalogue_is_never_replaced(tmp_path):
    (tmp_path / "mine").mkdir()
    (tmp_path / "mine" / "notes.txt").write_text("keep me")
    result = partition_synthetic(100, tmp_path / "mine")
    assert result.returncode == 1 and "not a catalogue" in one_message(result.stderr)
    assert snapshot(tmp_path / "mine") == {"notes.txt": b"keep me"}


def test_second_run_into_the_same_folder_is_refused(tmp_path, earlier):
    out, before = earlier_catalogue(tmp_path, earlier)
    with open(tmp_path / ".cat.lock", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # as a first run holds it
        result = partition_synthetic(100, out)
    assert result.returncode == 1 and "another run" in one_message(result.stderr)
    assert snapshot(out) == before


def wait_for_pieces(tmp_path, process, timeout_s=120):
    """Waits until the run has written into its folder beside the target."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if any(tmp_path.glob(".cat.partial-*/pieces/chunk-*.index.npy")):
            return
        assert process.poll() is None, process.communicate()
        time.sleep(0.05)
    raise AssertionError("the run never started writing")


@pytest.mark.parametrize(
    "sig,status",
    [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGKILL, -9)],
    ids=["SIGINT", "SIGTERM", "SIGKILL"],
)
def test_interrupted_runs_leave_the_earlier_catalogue(tmp_path, earlier, sig, status):
    out, before = earlier_catalogue(tmp_path, earlier)
    process = subprocess.Popen(
        [
            PYTHON,
            "-m",
            "tesmor.catalogue",
            "partition",
            "--synthetic",
            "20000000",
            "--chunk-rows",
            "200000",
            "--out",
            str(out),
            "--workers",
            "2",
        ],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )
    try:
        wait_for_pieces(tmp_path, process)
        os.kill(process.pid, sig)
        _, stderr = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
    assert process.returncode == status, stderr
    if sig != signal.SIGKILL:
        assert "nothing was replaced" in one_message(stderr)
        assert not list(
            tmp_path.glob(".cat.partial-*")
        ), "the unfinished folder is removed"
    else:
        os.killpg(process.pid, signal.SIGKILL)  # its cluster, orphaned
        with pytest.raises(catalogue.CatalogueError, match="unfinished"):
            catalogue.open(next(tmp_path.glob(".cat.partial-*")))
    assert snapshot(out) == before
    assert catalogue_folders(tmp_path) == ["cat"]
    # The next run replaces the catalogue and clears what the killed one left.
    result = partition_synthetic(3000, out, "--order", 4)
    assert result.returncode == 0, result.stderr
    assert read_folder(out)[0]["rows"] == 3000 and not list(
        tmp_path.glob(".cat.partial-*")
    )


def fault_found(*args, **kwargs):
    return ["sector-0000000000.npy: holds rows of sector 1"], []


def ctrl_c(*args, **kwargs):
    raise KeyboardInterrupt()


LATE_FAILURES = [
    # (reason, the self-check in its place, what the run raises)
    ("the self-check finds a fault", fault_found, catalogue.CatalogueError),
    ("Ctrl-C during the self-check", ctrl_c, KeyboardInterrupt),
]


@pytest.mark.parametrize(
    "reason,check_run,raised", LATE_FAILURES, ids=[c[0] for c in LATE_FAILURES]
)
def test_a_run_failing_while_its_pieces_are_removed_leaves_no_trace(
    tmp_path, earlier, client, monkeypatch, reason, check_run, raised
):
    """The pieces are removed while the self-check runs: a run failing then
    leaves the earlier catalogue byte for byte and nothing beside it."""
    out, before = earlier_catalogue(tmp_path, earlier)
    pieces_during_check = []

    def failing_check(client, folder, *args):
        pieces_during_check.append((Path(folder) / "pieces").exists())
        return check_run()

    monkeypatch.setattr(partitioning, "check_catalogue", failing_check)
    with pytest.raises(raised):
        catalogue.partition(
            out=out, synthetic=400_000, chunk_rows=5_000, order=4, client=client
        )
    assert pieces_during_check == [True], reason
    assert snapshot(out) == before, reason
    assert sorted(p.name for p in tmp_path.iterdir()) == [".cat.lock", "cat"], reason


def test_killed_worker_still_gives_a_complete_catalogue(tmp_path, client):
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    import threading

    def kill_when_started():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not any(
            tmp_path.glob(".k.partial-*/pieces/chunk-*.npy")
        ):
            time.sleep(0.01)
        os.kill(victim, signal.SIGKILL)

    killer = threading.Thread(target=kill_when_started)
    killer.start()
    summary = catalogue.partition(
        out=tmp_path / "k", synthetic=600_000, chunk_rows=20_000, order=6, client=client
    )
    killer.join()
    assert victim not in client.run(os.getpid).values(), "the worker was killed mid-run"
    props, manifest, files = read_folder(tmp_path / "k")
    ids = np.sort(np.concatenate([t["id"] for t in files.values()]))
    assert np.array_equal(ids, np.arange(600_000)) and summary["rows"] == 600_000


def test_check_finds_a_row_in_another_sectors_file(tmp_path, client):
    """The self-check has teeth: a row moved to another file, with the
    manifest's digests made to match, is found."""
    catalogue.partition(
        out=tmp_path / "c", synthetic=20_000, order=4, limit=70.0, client=client
    )
    props, manifest, files = read_folder(tmp_path / "c")
    (s1, _, _), (s2, _, _) = manifest[1], manifest[2]
    moved = np.concatenate([files[s2], files[s1][:1]])
    np.save(tmp_path / "c" / f"sector-{s1:010d}.npy", files[s1][1:])
    np.save(tmp_path / "c" / f"sector-{s2:010d}.npy", moved)
    from tesmor.catalogue import layout

    fixed = [
        (
            s,
            len(np.load(layout.sector_path(tmp_path / "c", s))),
            layout.file_sha256(layout.sector_path(tmp_path / "c", s)),
        )
        for s, _, _ in manifest
    ]
    plan = readers.plan_inputs(synthetic=20_000)
    faults, _ = check.check_catalogue(client, tmp_path / "c", plan, fixed, 70.0, 4)
    assert any(f"sector-{s1:010d}.npy" in f for f in faults) and any(
        "holds rows of sector" in f for f in faults
    ), faults
    plan_ok = readers.plan_inputs(synthetic=20_000)
    fresh = tmp_path / "d"
    catalogue.partition(out=fresh, synthetic=20_000, order=4, limit=70.0, client=client)
    assert (
        check.check_catalogue(client, fresh, plan_ok, read_folder(fresh)[1], 70.0, 4)[0]
        == []
    )


def swap_first_rows(files, s1, s2):
    """The first rows of two sectors' files traded: every count kept."""
    files[s1], files[s2] = (
        np.concatenate([files[s2][:1], files[s1][1:]]),
        np.concatenate([files[s1][:1], files[s2][1:]]),
    )


def change_an_id(files, s1, s2):
    """One row's id changed: its sector and every count kept."""
    files[s1] = files[s1].copy()
    files[s1]["id"][0] += 1_000_000


def repeat_a_row(files, s1, s2):
    """A row in place of another row of its sector: every count kept."""
    files[s1] = files[s1].copy()
    files[s1][1] = files[s1][0]


def sector_file_name(s):
    return f"sector-{s:010d}.npy"


CRAFTED = [
    # (reason, change, faults the check reports, for the first two sectors
    # with a file)
    ("unchanged", lambda files, s1, s2: None, lambda s1, s2: []),
    (
        "rows traded between two sectors' files",
        swap_first_rows,
        lambda s1, s2: [
            f"{sector_file_name(s1)}: holds rows of sector {s2}",
            f"{sector_file_name(s1)}: its rows are not the input's rows of sector {s1}",
            f"{sector_file_name(s2)}: holds rows of sector {s1}",
            f"{sector_file_name(s2)}: its rows are not the input's rows of sector {s2}",
        ],
    ),
    (
        "a row's bytes changed",
        change_an_id,
        lambda s1, s2: [
            f"{sector_file_name(s1)}: its rows are not the input's rows of sector {s1}"
        ],
    ),
    (
        "a row repeated in place of another",
        repeat_a_row,
        lambda s1, s2: [
            f"{sector_file_name(s1)}: its rows are not the input's rows of sector {s1}"
        ],
    ),
]


@pytest.fixture(scope="module")
def checked(tmp_path_factory, client):
    """A checked partition of 20 000 synthetic rows, order 4, caps at 70."""
    out = tmp_path_factory.mktemp("checked") / "c"
    catalogue.partition(out=out, synthetic=20_000, order=4, limit=70.0, client=client)
    return out


@pytest.mark.parametrize("reason,change,faults", CRAFTED, ids=[c[0] for c in CRAFTED])
def test_check_refuses_rows_that_are_not_the_inputs_with_counts_kept(
    tmp_path, client, checked, reason, change, faults
):
    """A run's folder crafted from a checked partition: rows changed with
    every count kept, the manifest's rows and digests made to match the
    files again, so that only the rows themselves tell."""
    folder = tmp_path / ".c.partial-1"
    shutil.copytree(checked, folder)
    _, manifest, files = read_folder(folder)
    (s1, _, _), (s2, _, _) = manifest[0], manifest[1]
    change(files, s1, s2)
    for s in (s1, s2):
        np.save(folder / sector_file_name(s), files[s])
    lines = [
        (
            s,
            len(files[s]),
            hashlib.sha256((folder / sector_file_name(s)).read_bytes()).hexdigest(),
        )
        for s, _, _ in manifest
    ]
    assert [r for _, r, _ in lines] == [r for _, r, _ in manifest], "counts kept"
    plan = readers.plan_inputs(synthetic=20_000)
    found, _ = check.check_catalogue(client, folder, plan, lines, 70.0, 4)
    assert found == faults(s1, s2), reason


def listening_addresses(pids):
    """Local addresses of the TCP sockets in LISTEN state that `pids` hold."""
    inodes = set()
    for pid in pids:
        for fd in Path(f"/proc/{pid}/fd").iterdir():
            try:
                target = os.readlink(fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    found = []
    for table, width in (("/proc/net/tcp", 8), ("/proc/net/tcp6", 32)):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                found.append(fields[1])
    return found


def test_local_cluster_listens_on_loopback_only(client):
    import socket

    pids = [os.getpid()] + list(client.run(os.getpid).values())
    nannies = client.run(os.getppid).values()
    addresses = listening_addresses(pids + list(nannies))
    assert len(addresses) >= 3, "the scheduler and every worker listen"
    loopback = socket.inet_aton("127.0.0.1")[::-1].hex().upper()
    assert all(a.split(":")[0] == loopback for a in addresses), addresses


def test_relative_out_with_an_external_scheduler(tmp_path):
    """Workers started in another folder write where the client means."""
    elsewhere, here = tmp_path / "workers", tmp_path / "client"
    elsewhere.mkdir(), here.mkdir()
    address_file = tmp_path / "scheduler.json"
    processes = [
        subprocess.Popen(
            [
                PYTHON,
                "-m",
                "distributed.cli.dask_scheduler",
                "--host",
                "127.0.0.1",
                "--port",
                "0",
                "--no-dashboard",
                "--scheduler-file",
                str(address_file),
            ],
            cwd=elsewhere,
            env=absolute_env(),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
    ]
    try:
        deadline = time.monotonic() + 60
        while not address_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        import json

        address = json.loads(address_file.read_text())["address"]
        for _ in range(2):
            processes.append(
                subprocess.Popen(
                    [
                        PYTHON,
                        "-m",
                        "distributed.cli.dask_worker",
                        address,
                        "--nthreads",
                        "1",
                        "--host",
                        "127.0.0.1",
                        "--no-dashboard",
                        "--local-directory",
                        str(tmp_path / "scratch"),
                    ],
                    cwd=elsewhere,
                    env=absolute_env(),
                    stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL,
                )
            )
        from dask.distributed import Client

        with Client(address, timeout="30s") as c:
            c.wait_for_workers(2, timeout=60)
        result = partition_synthetic(
            10000, "rel", "--order", 4, "--scheduler", address, workers=None, cwd=here
        )
        assert result.returncode == 0, result.stderr
        assert read_folder(here / "rel")[0]["rows"] == 10000
        assert (
            sorted(p.name for p in elsewhere.iterdir()) == []
        ), "nothing in the workers' folder"
    finally:
        for p in processes:
            p.terminate()
        for p in processes:
            p.wait(timeout=30)


UNPRIVILEGED = [
    # (reason, input mode, folder mode, words of the message)
    ("an input it may not read", 0o600, 0o755, "cannot be read (permission denied)"),
    ("a folder it may not write in", 0o644, 0o755, "cannot write beside it"),
]


@pytest.mark.skipif(
    os.geteuid() != 0 or not shutil.which("setpriv"),
    reason="needs root to become another user",
)
@pytest.mark.parametrize(
    "reason,input_mode,folder_mode,words",
    UNPRIVILEGED,
    ids=[u[0] for u in UNPRIVILEGED],
)
def test_an_unprivileged_user_is_refused_with_one_message(
    reason, input_mode, folder_mode, words
):
    import tempfile

    folder = Path(tempfile.mkdtemp())
    try:
        folder.chmod(folder_mode)
        write_csv(folder / "in.csv", ["lon", "lat"], [[1, 2]]).chmod(input_mode)
        result = subprocess.run(
            [
                "setpriv",
                "--reuid=65534",
                "--regid=65534",
                "--clear-groups",
                PYTHON,
                "-m",
                "tesmor.catalogue",
                "partition",
                str(folder / "in.csv"),
                "--out",
                str(folder / "out"),
                "--workers",
                "1",
            ],
            capture_output=True,
            text=True,
            timeout=120,
        )
        assert result.returncode == 1, (reason, result.stderr)
        assert words in one_message(result.stderr), reason
        assert sorted(p.name for p in folder.iterdir()) == ["in.csv"], "nothing written"
    finally:
        shutil.rmtree(folder)


def reference_folder(rows, lon, lat, order, limit):
    """{file name: bytes} of the documented layout, made with numpy alone:
    each sector's rows (its sector from tesmor.getsect of the longitude
    taken modulo 360, 360 counting as 0) in input order, as np.save writes
    them, and manifest.csv with each file's rows and SHA-256."""
    wrapped = np.mod(rows[lon].astype(np.float64), 360.0)
    wrapped[wrapped >= 360.0] = 0.0
    sect = tesmor.getsect(wrapped, rows[lat].astype(np.float64), limit, order)
    files, lines = {}, ["sector,rows,sha256"]
    for s in np.unique(sect):
        buffer = io.BytesIO()
        np.save(buffer, rows[sect == s])  # a mask keeps the input order
        name = f"sector-{int(s):010d}.npy"
        files[name] = buffer.getvalue()
        digest = hashlib.sha256(files[name]).hexdigest()
        lines.append(f"{int(s)},{int(np.sum(sect == s))},{digest}")
    files["manifest.csv"] = ("\n".join(lines) + "\n").encode()
    return files


def crafted_rows(dtype, chunk):
    """Four chunks of `chunk` rows and a short fifth, numbered by `id`:
    chunks 0, 2 and 4 all over the sky (longitudes from -360 to 720, the
    poles and 360 among them); chunk 1 all in one sector, so that it holds
    no rows of every other sector and the sectors around it get rows from
    chunks 0 and 2 but none from 1; chunk 3 in two sectors only."""
    rng = np.random.default_rng(7)
    rows = np.zeros(4 * chunk + chunk // 3, dtype=dtype)
    rows["id"] = np.arange(len(rows))
    rows["lon"] = rng.uniform(-360.0, 720.0, len(rows))
    rows["lat"] = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, len(rows))))
    rows["lon"][chunk : 2 * chunk] = rng.uniform(10.0, 11.0, chunk)
    rows["lat"][chunk : 2 * chunk] = rng.uniform(5.0, 6.0, chunk)
    rows["lon"][3 * chunk : 4 * chunk : 2] = 100.5
    rows["lon"][3 * chunk + 1 : 4 * chunk : 2] = 200.5
    rows["lat"][3 * chunk : 4 * chunk] = -1.5
    rows["lon"][:4], rows["lat"][:4] = [360.0, -0.0, 0.0, 359.0], [90.0, -90.0, 0, 0]
    if "tag" in dtype.names:
        rows["tag"] = [b"r%d" % (i % 1000) for i in range(len(rows))]
    return rows


@pytest.mark.parametrize(
    "dtype",
    [
        # 24-byte rows, the synthetic catalogue's shape.
        np.dtype([("lon", "<f8"), ("lat", "<f8"), ("id", "<i8")]),
        # 25-byte rows with a float32 latitude and bytes: any row size.
        np.dtype(
            [
                ("id", "<i4"),
                ("tag", "S5"),
                ("lat", "<f4"),
                ("lon", "<f8"),
                ("x", "u1"),
                ("y", "<i2"),
            ]
        ),
    ],
)
def test_folder_is_byte_for_byte_the_documented_layout(tmp_path, client, dtype):
    """Every sector file and the manifest equal those a plain numpy script
    makes from the documented rule, byte for byte, with several chunks per
    sector, chunks without rows of a sector, and one-sector chunks."""
    chunk, order, limit = 700, 4, 70.0
    rows = crafted_rows(dtype, chunk)
    np.save(tmp_path / "in.npy", rows)
    catalogue.partition(
        tmp_path / "in.npy",
        tmp_path / "cat",
        order=order,
        limit=limit,
        chunk_rows=chunk,
        client=client,
    )
    want = reference_folder(rows, "lon", "lat", order, limit)
    got = {
        p.name: p.read_bytes()
        for p in (tmp_path / "cat").iterdir()
        if p.name != "properties.json"
    }
    assert sorted(got) == sorted(want)
    for name in want:
        assert got[name] == want[name], name
    props, _, files = read_folder(tmp_path / "cat")
    assert props["rows"] == len(rows)
    one = {
        s
        for s, t in files.items()
        if np.any((t["id"] >= chunk) & (t["id"] < 2 * chunk))
    }
    assert len(one) == 1, "chunk 1 lies in one sector"
    (s1,) = one
    t = files[s1]
    assert np.any(t["id"] < chunk) and np.any(t["id"] >= 2 * chunk), "and others"
    # Sectors fed by chunks 0 and 2 but not 1 (a zero-row piece between).
    assert any(
        np.any(t["id"] < chunk)
        and np.any((t["id"] >= 2 * chunk) & (t["id"] < 3 * chunk))
        for s, t in files.items()
        if s != s1
    )
    for sector, t in files.items():
        assert np.all(np.diff(t["id"]) > 0), f"sector {sector}: rows in input order"


def stable_by_sector(rows, sect):
    """The oracle: numpy's stable merge sort of the sector numbers."""
    order = np.argsort(sect.astype(np.int64), kind="mergesort")
    s = sect[order]
    firsts = (
        np.flatnonzero(np.r_[True, s[1:] != s[:-1]]) if len(s) else np.array([], int)
    )
    return rows[order], s[firsts], firsts


GATHER_CASES = [
    # (sectors, reason)
    ([], "no rows"),
    ([5], "one row"),
    ([3, 3, 3, 3], "a single sector"),
    ([2, 0, 2, 1, 0, 2], "interleaved, ties kept in input order"),
    ([9, 7, 9, 8, 7], "numbers that do not start at 0; 8 once"),
    ([0, 2_000_000_000, 5, 2_000_000_000, 0], "a span far wider than the rows"),
    ([-3, 4, -2147483648, 2147483647, 4], "negative numbers and the int32 ends"),
    (list(np.random.default_rng(3).integers(0, 258, 5000)), "order 8's sectors"),
]


@pytest.mark.parametrize("sectors_in,reason", GATHER_CASES)
def test_gather_by_sector_is_a_stable_sort(sectors_in, reason):
    sect = np.array(sectors_in, dtype=np.int32)
    for dtype in (
        "<i8",
        [("a", "<f8"), ("b", "S3")],
        [("a", "<f8"), ("b", "<f8"), ("c", "<i8")],
    ):
        rows = np.zeros(len(sect), dtype=dtype)
        rows.view(np.uint8)[:] = np.random.default_rng(1).integers(0, 256, rows.nbytes)
        got, numbers, starts = partitioning.gather_by_sector(rows, sect)
        want, want_numbers, want_starts = stable_by_sector(rows, sect)
        assert got.dtype == rows.dtype and got.tobytes() == want.tobytes(), reason
        assert numbers.tolist() == want_numbers.tolist(), reason
        assert starts.tolist() == list(want_starts), reason


def test_gather_by_sector_takes_strided_rows_and_refuses_a_small_buffer():
    from tesmor import _partition

    rows = np.arange(40, dtype="<i8")[::2]  # not contiguous
    sect = np.array([i % 3 for i in range(20)], dtype=np.int32)
    got, numbers, starts = partitioning.gather_by_sector(rows, sect)
    assert got.tolist() == sorted(rows.tolist(), key=lambda v: ((v // 2) % 3, v))
    assert (numbers.tolist(), starts.tolist()) == ([0, 1, 2], [0, 7, 14])
    with pytest.raises(ValueError, match="smaller"):
        _partition.gather_by_sector(rows, sect, np.empty(159, np.uint8))
    buffer = np.arange(20, dtype="<i8")
    with pytest.raises(ValueError, match="overlaps"):
        _partition.gather_by_sector(buffer, sect, buffer)
    with pytest.raises(ValueError, match="length"):
        _partition.gather_by_sector(rows, sect[:-1], np.empty(160, np.uint8))
