# SPDX-License-Identifier: MIT
"""What a run replaces and what it never touches: runs into sibling
folders at once, the swap where the file system refuses the exchange and a
kill in the middle of it, a reader watching every step of a run, a target
changed during the run, a second run while the first holds the lock, and
outputs that are, hold or lie inside an input."""
import csv
import ctypes
import errno
import json
import os
import shutil
import signal
import struct
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

from tesmor import catalogue
from tesmor.catalogue import cluster, staging

from catalogue_support import PYTHON, absolute_env, cli, one_message, read_folder

PROGRAM = "python3 -m tesmor.catalogue"
STARS = (Path(catalogue.__file__).parent / "data" / "bright-stars.dat").resolve()


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=2) as c:
        yield c


@pytest.fixture(scope="module")
def earlier(tmp_path_factory, client):
    """A catalogue of 5000 rows, to copy as the earlier catalogue."""
    out = tmp_path_factory.mktemp("earlier") / "cat"
    catalogue.partition(out=out, synthetic=5000, order=4, client=client)
    return out


def tree(folder):
    """Everything under `folder`, hidden names included: each file's bytes,
    each folder and each symbolic link's target, to compare before and
    after."""
    found = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = Path(top) / name
            key = str(path.relative_to(folder))
            if path.is_symlink():
                found[key] = "-> " + os.readlink(path)
            elif path.is_dir():
                found[key] = "folder"
            else:
                found[key] = path.read_bytes()
    return found


def copy_earlier(earlier, to):
    shutil.copytree(earlier, to)
    return tree(to)


def rows_of(folder):
    """The ids of a synthetic catalogue's rows, read independently."""
    _, _, files = read_folder(folder)
    return np.sort(np.concatenate([t["id"] for t in files.values()]))


def refusing_renameat2(*args):
    """renameat2 as a file system that cannot exchange answers (FUSE)."""
    ctypes.set_errno(errno.EINVAL)
    return -1


def file_system_exchanges(folder):
    """Whether the file system of `folder` swaps two folders atomically,
    asked of libc directly."""
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "renameat2"):
        return False
    a, b = Path(folder) / "probe-a", Path(folder) / "probe-b"
    a.mkdir(), b.mkdir()
    (a / "in-a").touch()
    done = libc.renameat2(-100, bytes(a), -100, bytes(b), 2) == 0
    swapped = (b / "in-a").exists()
    shutil.rmtree(a), shutil.rmtree(b)
    return done and swapped


SIBLINGS = [
    # (the run in progress, the run made meanwhile, reason)
    ("x.v2", "x", "the shorter name's run while the longer's works"),
    ("x", "x.v2", "the longer name's run while the shorter's works"),
    ("x.partial-7", "x", "a sibling named like a run's folder of the other"),
    ("s1", "s*", "a glob character in the other's name"),
]


@pytest.mark.parametrize("outer,inner,reason", SIBLINGS, ids=[s[2] for s in SIBLINGS])
def test_runs_into_sibling_folders_at_once_both_succeed(
    tmp_path, client, monkeypatch, outer, inner, reason
):
    """The run into `inner` starts, works and ends while the run into
    `outer` has written its folder and not yet swapped it in."""
    real_commit = staging.Staging.commit
    inner_runs = []

    def commit(self):
        if self.target.name == outer and not inner_runs:
            inner_runs.append(
                catalogue.partition(
                    out=tmp_path / inner, synthetic=2000, order=3, client=client
                )
            )
        real_commit(self)

    monkeypatch.setattr(staging.Staging, "commit", commit)
    catalogue.partition(out=tmp_path / outer, synthetic=3000, order=3, client=client)
    assert inner_runs, reason
    assert np.array_equal(rows_of(tmp_path / outer), np.arange(3000)), reason
    assert np.array_equal(rows_of(tmp_path / inner), np.arange(2000)), reason
    assert sorted(os.listdir(tmp_path)) == sorted(
        [outer, inner, f".{outer}.lock", f".{inner}.lock"]
    ), reason


NOT_CATALOGUE_NAMES = [
    # (name, reason)
    (".cat.partial-5", "a run's folder: the next run into cat removes it"),
    (".cat.old-12", "an earlier copy of cat, removed once cat is whole"),
    ("..", "the parent of the folder it names"),
]


@pytest.mark.parametrize(
    "name,reason", NOT_CATALOGUE_NAMES, ids=[n[1] for n in NOT_CATALOGUE_NAMES]
)
def test_a_run_never_writes_a_catalogue_under_a_name_it_keeps_for_itself(
    tmp_path, name, reason
):
    (tmp_path / "sub").mkdir()
    out = tmp_path / "sub" / name
    with pytest.raises(catalogue.CatalogueError) as refused:
        catalogue.partition(out=out, synthetic=10, workers=1)
    assert str(refused.value) == f"{out}: not a name a catalogue can be written under"
    assert tree(tmp_path) == {"sub": "folder"}, reason


REFUSED_EXCHANGES = [
    # (what libc offers, reason)
    (lambda: refusing_renameat2, "a file system that refuses the exchange (FUSE)"),
    (lambda: None, "a libc without renameat2"),
]


@pytest.mark.parametrize(
    "renameat2,reason", REFUSED_EXCHANGES, ids=[r[1] for r in REFUSED_EXCHANGES]
)
def test_where_the_exchange_is_refused_two_renames_replace_the_catalogue(
    tmp_path, client, earlier, monkeypatch, renameat2, reason
):
    asked = []

    def offered():
        asked.append(True)
        return renameat2()

    monkeypatch.setattr(staging, "libc_renameat2", offered)
    copy_earlier(earlier, tmp_path / "cat")
    catalogue.partition(out=tmp_path / "cat", synthetic=3000, order=4, client=client)
    assert asked, "the exchange was tried first"
    assert np.array_equal(rows_of(tmp_path / "cat"), np.arange(3000)), reason
    assert sorted(os.listdir(tmp_path)) == [".cat.lock", "cat"], "no copy left"


# --- a reader watching every step --------------------------------------------

IN_MODIFY, IN_MOVED_TO, IN_CREATE, IN_Q_OVERFLOW = 0x2, 0x80, 0x100, 0x4000


class Inotify:
    """The kernel's record of what happens to names in the folders watched
    (inotify): every event, in order, kept until read."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0, os.strerror(ctypes.get_errno())
        self.folders = {}

    def watch(self, folder):
        wd = self.libc.inotify_add_watch(
            self.fd, os.fsencode(folder), IN_CREATE | IN_MODIFY | IN_MOVED_TO
        )
        assert wd >= 0, os.strerror(ctypes.get_errno())
        self.folders[wd] = Path(folder).name

    def events(self):
        """(folder watched, name, mask) of every event since the last call."""
        data = b""
        while True:
            try:
                data += os.read(self.fd, 1 << 16)
            except BlockingIOError:
                break
        found, at = [], 0
        while at < len(data):
            wd, mask, _, size = struct.unpack_from("iIII", data, at)
            assert not mask & IN_Q_OVERFLOW, "events were lost"
            name = data[at + 16 : at + 16 + size].rstrip(b"\0").decode()
            found.append((self.folders.get(wd), name, mask))
            at += 16 + size
        return found

    def close(self):
        os.close(self.fd)


def whole_rows(folder):
    """The rows of the catalogue at `folder` as a reader finds them: its
    properties, its manifest and every file the manifest names, whole."""
    props = json.loads((folder / "properties.json").read_text())
    with open(folder / "manifest.csv", newline="") as f:
        lines = list(csv.reader(f))
    assert lines[0] == ["sector", "rows", "sha256"]
    assert sum(int(r) for _, r, _ in lines[1:]) == props["rows"]
    for s, _, _ in lines[1:]:
        assert (folder / f"sector-{int(s):010d}.npy").is_file()
    return props["rows"]


def test_a_reader_sees_a_whole_catalogue_at_every_step_of_a_run(
    tmp_path, client, earlier, monkeypatch
):
    """The reader looks at the target after every rename, replace and
    removal the run makes, and the kernel records how the run's manifest
    and properties get their names: the target is a whole catalogue at
    each step (the earlier one, then the new one), and neither file is ever
    there half-written (made under its name rather than renamed to it)."""
    if not file_system_exchanges(tmp_path):
        pytest.skip("this file system cannot exchange two folders")
    target = tmp_path / "cat"
    copy_earlier(earlier, target)
    seen, faults = [], []
    main = threading.main_thread()

    def look():
        if threading.current_thread() is not main:
            return
        try:
            rows = whole_rows(target)
        except (OSError, AssertionError, ValueError) as e:
            faults.append(f"after step {len(seen)}: {e!r}")
            return
        if not seen or seen[-1] != rows:
            seen.append(rows)

    def after(function):
        def step(*args, **kwargs):
            try:
                return function(*args, **kwargs)
            finally:
                look()

        return step

    for name in ("rename", "replace", "rmdir", "unlink"):
        monkeypatch.setattr(os, name, after(getattr(os, name)))
    monkeypatch.setattr(shutil, "rmtree", after(shutil.rmtree))
    watcher = Inotify()
    real_enter = staging.Staging.__enter__

    def enter(self):
        folder = real_enter(self)
        watcher.watch(folder)
        return folder

    monkeypatch.setattr(staging.Staging, "__enter__", enter)
    try:
        catalogue.partition(out=target, synthetic=3000, order=4, client=client)
        events = watcher.events()
    finally:
        watcher.close()
    assert faults == []
    assert seen == [5000, 3000], "the earlier catalogue, then the new one"
    texts = ("manifest.csv", "properties.json")
    made = [(n, m) for _, n, m in events if n in texts and m & (IN_CREATE | IN_MODIFY)]
    assert made == [], "written under their own names"
    renamed = {n for _, n, m in events if n in texts and m & IN_MOVED_TO}
    assert renamed == set(texts), "each renamed to its name, whole"


# --- a kill between the two renames ------------------------------------------

KILL_BETWEEN_THE_RENAMES = """
import os, signal, sys, ctypes, errno
from tesmor.catalogue import cli, staging


def refusing_renameat2(*args):
    ctypes.set_errno(errno.EINVAL)
    return -1


real_rename = os.rename


def rename(source, destination, *args, **kwargs):
    real_rename(source, destination, *args, **kwargs)
    if os.path.basename(os.fspath(destination)).startswith(".cat.old-"):
        os.kill(os.getpid(), signal.SIGKILL)


if __name__ == "__main__":
    staging.libc_renameat2 = lambda: refusing_renameat2
    os.rename = rename
    sys.exit(cli.main(sys.argv[1:]))
"""


@pytest.fixture(scope="module")
def killed_mid_swap(tmp_path_factory, earlier):
    """A folder where a run into cat, on a file system that refuses the
    exchange, was killed between its two renames; and the earlier
    catalogue's bytes."""
    folder = tmp_path_factory.mktemp("killed")
    before = copy_earlier(earlier, folder / "cat")
    work = tmp_path_factory.mktemp("killer")
    script = work / "kill_between_the_renames.py"
    script.write_text(KILL_BETWEEN_THE_RENAMES)
    # Its cluster's processes outlive it: they get no pipe to hold open.
    with open(work / "stderr.txt", "w+") as log:
        process = subprocess.Popen(
            [PYTHON, str(script), "partition", "--synthetic", "3000", "--order"]
            + ["4", "--workers", "1", "--out", str(folder / "cat")],
            env=absolute_env(),
            stdout=subprocess.DEVNULL,
            stderr=log,
            start_new_session=True,
        )
        try:
            process.wait(timeout=240)
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)  # its cluster, orphaned
            except ProcessLookupError:
                pass
        log.seek(0)
        assert process.returncode == -signal.SIGKILL, log.read()
    olds = list(folder.glob(".cat.old-*"))
    assert not (folder / "cat").exists() and len(olds) == 1, os.listdir(folder)
    assert tree(olds[0]) == before, "the earlier catalogue, whole, beside"
    return folder, before


AFTER_A_KILL = [
    # (reason, arguments with OUT for the target, status, the message, or
    # its start where it ends in ": ")
    (
        "a partition refused for its arguments",
        ["partition", "--synthetic", "100", "--order", "23171", "--out", "OUT"],
        1,
        "partition: the order must be from 1 to 23170, not 23171",
    ),
    (
        "a partition refused once it holds the lock",
        ["partition", "--synthetic", "100", "--scheduler", "tcp://127.0.0.1:9"]
        + ["--out", "OUT"],
        1,
        "partition: cannot reach the scheduler tcp://127.0.0.1:9: ",
    ),
    (
        "a cross-match refused for its radius",
        ["crossmatch", "OUT", "OUT", "--radius", "200", "--out", "OUT"],
        1,
        "crossmatch: the radius must be from 0 to below 180 degrees, not 200.0",
    ),
    (
        "a cross-match refused: its output is its input",
        ["crossmatch", "OUT", "OUT", "--radius", "0.1", "--out", "OUT"],
        1,
        "crossmatch: the output OUT is the input OUT",
    ),
    (
        "a partition that succeeds",
        ["partition", "--synthetic", "3000", "--order", "4", "--workers", "1"]
        + ["--out", "OUT"],
        0,
        None,
    ),
]


@pytest.mark.parametrize(
    "reason,arguments,status,message", AFTER_A_KILL, ids=[a[0] for a in AFTER_A_KILL]
)
def test_the_next_run_after_a_kill_mid_swap_puts_the_catalogue_back(
    tmp_path, killed_mid_swap, reason, arguments, status, message
):
    killed, before = killed_mid_swap
    folder = tmp_path / "k"
    shutil.copytree(killed, folder, symlinks=True)
    out = str(folder / "cat")
    result = cli(*[a.replace("OUT", out) for a in arguments])
    assert result.returncode == status, (reason, result.stderr)
    assert not list(folder.glob(".cat.old-*")), reason
    if message is None:
        assert np.array_equal(rows_of(out), np.arange(3000)), reason
        assert sorted(os.listdir(folder)) == [".cat.lock", "cat"], reason
        return
    line = one_message(result.stderr)
    want = f"{PROGRAM} {message.replace('OUT', out)}"
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert line == want or (want.endswith(": ") and line.startswith(want)), line
    assert tree(out) == before, reason


def make_empty_target(folder, old):
    (folder / "cat").mkdir()


def copy_the_earlier_copy(folder, old):
    shutil.copytree(old, folder / ".cat.old-1")


BESIDE_AN_EARLIER_COPY = [
    # (reason, what is made after the kill, the message with OUT and OLD for
    # the earlier copy's name)
    (
        "an empty folder made where the target was",
        make_empty_target,
        "partition: cannot reach the scheduler tcp://127.0.0.1:9: ",
    ),
    (
        "a second earlier copy beside the first",
        copy_the_earlier_copy,
        "partition: OUT: missing, with several earlier copies beside it "
        "(.cat.old-1, OLD): put the right one back by hand",
    ),
]


@pytest.mark.parametrize(
    "reason,make,message",
    BESIDE_AN_EARLIER_COPY,
    ids=[b[0] for b in BESIDE_AN_EARLIER_COPY],
)
def test_an_earlier_copy_stays_until_the_target_is_a_whole_catalogue(
    tmp_path, killed_mid_swap, reason, make, message
):
    """A run that cannot tell which copy is the last good one, or finds no
    whole catalogue at the target, removes no earlier copy."""
    killed, before = killed_mid_swap
    folder = tmp_path / "k"
    shutil.copytree(killed, folder, symlinks=True)
    (old,) = folder.glob(".cat.old-*")
    make(folder, old)
    olds = {p.name: tree(p) for p in folder.glob(".cat.old-*")}
    result = cli(
        "partition",
        "--synthetic",
        100,
        "--scheduler",
        "tcp://127.0.0.1:9",
        "--out",
        folder / "cat",
    )
    assert result.returncode == 1, (reason, result.stderr)
    line = one_message(result.stderr)
    want = f"{PROGRAM} " + message.replace("OUT", str(folder / "cat")).replace(
        "OLD", old.name
    )
    assert line == want or (want.endswith(": ") and line.startswith(want)), line
    assert {p.name: tree(p) for p in folder.glob(".cat.old-*")} == olds, reason
    assert all(t == before for t in olds.values())


# --- the target changed during the run ---------------------------------------


def put_file_in(target):
    (target / "thesis.txt").write_text("chapter 1")


def put_folder_with_file(target):
    target.mkdir()
    put_file_in(target)


def put_file_at(target):
    target.write_text("chapter 1")


CHANGES = [
    # (reason, the target at the start, what the user does during the run)
    ("a file put in an empty target", "empty", put_file_in),
    ("a folder with a file put where none was", "missing", put_folder_with_file),
    ("a file put where no folder was", "missing", put_file_at),
    ("a file put in the earlier catalogue", "catalogue", put_file_in),
]
MOMENTS = [
    # (moment, reason)
    ("before", "before the run judges the target again"),
    ("after", "after it judged it again, just before the swap"),
]


@pytest.mark.parametrize("moment,why", MOMENTS, ids=[m[1] for m in MOMENTS])
@pytest.mark.parametrize("reason,start,change", CHANGES, ids=[c[0] for c in CHANGES])
def test_what_is_put_at_the_target_during_the_run_is_kept(
    tmp_path, client, earlier, monkeypatch, reason, start, change, moment, why
):
    target = tmp_path / "cat"
    if start == "empty":
        target.mkdir()
    elif start == "catalogue":
        copy_earlier(earlier, target)
    real_commit, real_kind = staging.Staging.commit, staging.target_kind

    def judged_then_changed(path):
        kind = real_kind(path)
        change(target)
        monkeypatch.setattr(staging, "target_kind", real_kind)
        return kind

    def commit(self):
        if moment == "before":
            change(target)
        else:
            monkeypatch.setattr(staging, "target_kind", judged_then_changed)
        real_commit(self)

    monkeypatch.setattr(staging.Staging, "commit", commit)
    with pytest.raises(catalogue.CatalogueError) as refused:
        catalogue.partition(out=target, synthetic=3000, order=4, client=client)
    assert str(refused.value) == (
        f"{target}: something was put there during the run; "
        "it was kept and nothing was replaced"
    ), (reason, why)
    if change is put_file_at:
        assert target.read_bytes() == b"chapter 1", reason
    else:
        kept = tree(earlier) if start == "catalogue" else {}
        assert tree(target) == {**kept, "thesis.txt": b"chapter 1"}, reason
    assert sorted(os.listdir(tmp_path)) == [".cat.lock", "cat"], "nothing beside"


def test_an_empty_target_left_empty_is_replaced(tmp_path, client):
    (tmp_path / "cat").mkdir()
    catalogue.partition(out=tmp_path / "cat", synthetic=3000, order=4, client=client)
    assert np.array_equal(rows_of(tmp_path / "cat"), np.arange(3000))


# --- the lock ----------------------------------------------------------------

SECOND_RUNS = [
    # (reason, how the second run is made)
    ("the command line, in another process", "cli"),
    ("the library, in the same process", "library"),
]


@pytest.mark.parametrize("reason,how", SECOND_RUNS, ids=[s[0] for s in SECOND_RUNS])
def test_a_second_run_is_refused_while_the_first_holds_the_lock(
    tmp_path, client, earlier, monkeypatch, reason, how
):
    """The second run starts when the first has written its catalogue and
    holds the lock, not yet swapped in: it is refused at once (the
    documented behaviour: no waiting), the earlier catalogue untouched."""
    target = tmp_path / "cat"
    before = copy_earlier(earlier, target)
    real_commit = staging.Staging.commit
    second = []

    def commit(self):
        if how == "cli":
            result = cli(
                "partition", "--synthetic", 100, "--workers", 1, "--out", target
            )
            assert len(result.stderr.splitlines()) == 1, result.stderr
            second.append((result.returncode, one_message(result.stderr)))
        else:
            try:
                catalogue.partition(out=target, synthetic=100, client=client)
                second.append((0, ""))
            except catalogue.CatalogueError as e:
                second.append((1, f"{PROGRAM} partition: {e}"))
        second.append(tree(target))
        real_commit(self)

    monkeypatch.setattr(staging.Staging, "commit", commit)
    catalogue.partition(out=target, synthetic=3000, order=4, client=client)
    assert second[0] == (
        1,
        f"{PROGRAM} partition: {target}: another run is writing this catalogue",
    ), reason
    assert second[1] == before, "the earlier catalogue untouched meanwhile"
    assert np.array_equal(rows_of(target), np.arange(3000)), "the first run's"


LOCKS_OF_ANOTHER_USER = [
    # (reason, whether a run of the lock's owner holds it, status, message)
    ("left by another user's earlier run", False, 0, None),
    (
        "held by another user's run",
        True,
        1,
        "partition: CAT: another run is writing this catalogue",
    ),
]


@pytest.mark.skipif(
    os.geteuid() != 0 or not shutil.which("setpriv"),
    reason="needs root to become another user",
)
@pytest.mark.parametrize(
    "reason,held,status,message",
    LOCKS_OF_ANOTHER_USER,
    ids=[c[0] for c in LOCKS_OF_ANOTHER_USER],
)
def test_a_lock_file_of_another_user_blocks_only_while_held(
    reason, held, status, message
):
    """On a shared machine: the lock file beside the target belongs to root,
    readable but not writable by the user (65534) whose run comes next."""
    import fcntl
    import tempfile

    folder = Path(tempfile.mkdtemp())
    try:
        folder.chmod(0o777)
        lock = folder / ".cat.lock"
        lock.touch(mode=0o644)
        with open(lock) as f:
            if held:
                fcntl.flock(f, fcntl.LOCK_EX)
            result = subprocess.run(
                ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                + [PYTHON, "-m", "tesmor.catalogue", "partition", "--synthetic"]
                + ["100", "--workers", "1", "--out", str(folder / "cat")],
                capture_output=True,
                text=True,
                timeout=240,
                cwd=tempfile.gettempdir(),
                env=absolute_env(),
            )
        assert result.returncode == status, (reason, result.stderr)
        if message is None:
            assert read_folder(folder / "cat")[0]["rows"] == 100, reason
        else:
            want = f"{PROGRAM} {message.replace('CAT', str(folder / 'cat'))}"
            assert result.stderr.splitlines() == [want], reason
            assert os.listdir(folder) == [".cat.lock"], "nothing written"
    finally:
        shutil.rmtree(folder)


# --- outputs and inputs ------------------------------------------------------


@pytest.fixture(scope="module")
def pair(tmp_path_factory, client):
    """Catalogues a and b in a folder cats."""
    cats = tmp_path_factory.mktemp("pair") / "cats"
    for name, seed in (("a", 1), ("b", 2)):
        catalogue.partition(
            out=cats / name, synthetic=2000, seed=seed, order=3, client=client
        )
    return cats


CROSSMATCH_OUTPUTS = [
    # (reason, --out under the folder holding cats, the message with CATS
    # for the folder cats)
    ("A itself", "cats/a", "the output CATS/a is the input CATS/a"),
    ("B itself", "cats/b", "the output CATS/b is the input CATS/b"),
    ("a folder inside A", "cats/a/m", "the output CATS/a/m is inside the input CATS/a"),
    (
        "deeper inside A, its folders not made yet",
        "cats/a/x/y",
        "the output CATS/a/x/y is inside the input CATS/a",
    ),
    ("a symbolic link to A", "link-a", "the output LINK-A is the input CATS/a"),
    (
        "A by way of a symbolic link to its folder",
        "link-cats/a",
        "the output LINK-CATS/a is the input CATS/a",
    ),
    (
        "the folder holding A and B",
        "cats",
        "the input CATS/a is inside the output CATS",
    ),
]


@pytest.mark.parametrize(
    "reason,out,message", CROSSMATCH_OUTPUTS, ids=[c[0] for c in CROSSMATCH_OUTPUTS]
)
def test_a_cross_match_never_writes_over_or_into_its_inputs(
    tmp_path, pair, reason, out, message
):
    cats = tmp_path / "cats"
    shutil.copytree(pair, cats)
    (tmp_path / "link-a").symlink_to(cats / "a")
    (tmp_path / "link-cats").symlink_to(cats)
    before = tree(tmp_path)
    result = cli(
        "crossmatch", cats / "a", cats / "b", "--radius", 0.1, "--out", tmp_path / out
    )
    assert result.returncode == 1, (reason, result.stderr)
    assert len(result.stderr.splitlines()) == 1, result.stderr
    for word, path in (
        ("LINK-CATS", "link-cats"),
        ("LINK-A", "link-a"),
        ("CATS", "cats"),
    ):
        message = message.replace(word, str(tmp_path / path))
    assert one_message(result.stderr) == f"{PROGRAM} crossmatch: {message}", reason
    assert tree(tmp_path) == before, "nothing written, inputs byte for byte"


PARTITION_OUTPUTS = [
    # (reason, inputs, --out, the message), paths under the test's folder,
    # or under STARS's for the bundled stars
    (
        "the input file itself",
        ["data/in.csv"],
        "data/in.csv",
        "the output data/in.csv is the input data/in.csv",
    ),
    (
        "the folder holding the input",
        ["data/in.csv"],
        "data",
        "the input data/in.csv is inside the output data",
    ),
    (
        "a catalogue holding the input",
        ["cat/sector-0000000000.npy"],
        "cat",
        "the input cat/sector-0000000000.npy is inside the output cat",
    ),
    (
        "a symbolic link to the folder holding the input",
        ["data/in.csv"],
        "link-data",
        "the input data/in.csv is inside the output link-data",
    ),
    (
        "the folder holding the input, the input named through a link",
        ["link-data/in.csv"],
        "data",
        "the input link-data/in.csv is inside the output data",
    ),
    (
        "the bundled stars' folder",
        ["--bright-stars"],
        "STARS",
        "the input STARS/bright-stars.dat is inside the output STARS",
    ),
]


@pytest.mark.parametrize(
    "reason,inputs,out,message",
    PARTITION_OUTPUTS,
    ids=[p[0] for p in PARTITION_OUTPUTS],
)
def test_a_partition_never_writes_over_its_inputs(
    tmp_path, earlier, reason, inputs, out, message
):
    (tmp_path / "data").mkdir()
    (tmp_path / "data" / "in.csv").write_text("lon,lat\n1,2\n")
    (tmp_path / "link-data").symlink_to(tmp_path / "data")
    copy_earlier(earlier, tmp_path / "cat")
    before, stars_before = tree(tmp_path), tree(STARS.parent)

    def place(p):
        if p.startswith("--"):
            return p
        return p.replace("STARS", str(STARS.parent)) if "STARS" in p else tmp_path / p

    result = cli("partition", *map(place, inputs), "--out", place(out))
    assert result.returncode == 1, (reason, result.stderr)
    assert len(result.stderr.splitlines()) == 1, result.stderr
    for path in ("link-data/in.csv", "data/in.csv", "link-data", "data", "cat"):
        message = message.replace(f" {path}", f" {tmp_path / path}")
    message = message.replace("STARS", str(STARS.parent))
    assert one_message(result.stderr) == f"{PROGRAM} partition: {message}", reason
    assert tree(tmp_path) == before and tree(STARS.parent) == stars_before
