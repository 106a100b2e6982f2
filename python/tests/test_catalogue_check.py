# SPDX-License-Identifier: MIT
"""The self-check over many tiny sector files: few tasks whatever the number
of files, a progress line that moves, and its refusals when the faulty file
sits among many small ones in one batch."""
import hashlib
import io
import shutil
import sys

import numpy as np
import pytest

import tesmor
from tesmor import catalogue
from tesmor.catalogue import check, cluster, layout, readers

from catalogue_support import read_folder

ROWS, ORDER, LIMIT = 20_000, 64, 80.0


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=2) as c:
        yield c


@pytest.fixture(scope="module")
def tiny_files(tmp_path_factory, client):
    """A checked partition of 20 000 synthetic rows at order 64: over 10 000
    files of one or two rows."""
    out = tmp_path_factory.mktemp("tiny") / "c"
    catalogue.partition(
        out=out, synthetic=ROWS, order=ORDER, limit=LIMIT, client=client
    )
    return out


class CountingClient:
    """A client that counts the tasks submitted through it."""

    def __init__(self, client):
        self.client, self.submitted = client, 0

    def submit(self, *args, **kwargs):
        self.submitted += 1
        return self.client.submit(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self.client, name)


class Terminal(io.StringIO):
    """Standard error as a terminal, where the progress line is shown."""

    def isatty(self):
        return True


def test_many_tiny_files_are_checked_in_few_tasks_with_progress(
    tiny_files, client, monkeypatch
):
    _, manifest, _ = read_folder(tiny_files)
    assert len(manifest) > 10_000
    counting = CountingClient(client)
    terminal = Terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    plan = readers.plan_inputs(synthetic=ROWS)
    faults, _ = check.check_catalogue(
        counting, tiny_files, plan, manifest, LIMIT, ORDER, progress=True
    )
    monkeypatch.undo()
    assert faults == []
    # The documented bound: at most max(4 x workers, rows / 2^20) + 1 tasks
    # for the files, one for each input chunk, whatever the number of files.
    workers = cluster.worker_count(client)
    bound = max(4 * workers, ROWS // 2**20) + 1 + len(plan.chunks)
    assert counting.submitted <= bound, (counting.submitted, bound)
    shown = [
        line.strip()
        for line in terminal.getvalue().split("\r")
        if line.startswith("checking:")
    ]
    # Each line counts the tasks done so far, of all the check's tasks.
    done = [int(line.split()[1].split("/")[0]) for line in shown]
    assert len(shown) > 1 and done == sorted(set(done)), shown
    assert shown[-1] == f"checking: {counting.submitted}/{counting.submitted}"
    assert all(line.endswith(f"/{counting.submitted}") for line in shown)


def move_a_row(files, s1, s2):
    """The first row of s1's file moved to the end of s2's."""
    files[s1], files[s2] = files[s1][1:], np.concatenate([files[s2], files[s1][:1]])


def change_an_id(files, s1, s2):
    """One row's id changed: its sector and every count kept."""
    files[s1] = files[s1].copy()
    files[s1]["id"][0] += 1_000_000


def name(s):
    return f"sector-{s:010d}.npy"


IN_A_BATCH = [
    # (reason, change, faults the check reports for two neighbouring small
    # files in the middle of one batch)
    ("unchanged", lambda files, s1, s2: None, lambda s1, s2: []),
    (
        "a row moved to the next small file",
        move_a_row,
        lambda s1, s2: [
            f"{name(s1)}: its rows are not the input's rows of sector {s1}",
            f"{name(s2)}: holds rows of sector {s1}",
            f"{name(s2)}: its rows are not the input's rows of sector {s2}",
        ],
    ),
    (
        "a row's bytes changed",
        change_an_id,
        lambda s1, s2: [
            f"{name(s1)}: its rows are not the input's rows of sector {s1}"
        ],
    ),
]


def middle_of_a_batch(manifest, workers):
    """The manifest index i of a file of two rows or more whose next file
    lies in the same batch, with other files of that batch on both sides."""
    rows = [r for _, r, _ in manifest]
    cuts = check.batch_cuts(rows, check.batch_rows(sum(rows), workers))
    assert len(cuts) > 3, "several batches"
    for a, b in zip(cuts[:-1], cuts[1:]):
        middle = (a + b) // 2
        for i in range(middle, b - 2):
            if rows[i] >= 2:
                assert a < i
                return i
    raise AssertionError("no file of two rows inside a batch")


@pytest.mark.parametrize(
    "reason,change,faults", IN_A_BATCH, ids=[c[0] for c in IN_A_BATCH]
)
def test_a_faulty_file_among_many_small_ones_is_refused(
    tmp_path, client, tiny_files, reason, change, faults
):
    """A copy of the tiny-file partition with two neighbouring files of one
    batch rewritten and the manifest's rows and digests made to match, so
    that only the rows themselves tell."""
    folder = tmp_path / ".c.partial-1"
    shutil.copytree(tiny_files, folder)
    _, manifest, files = read_folder(folder)
    i = middle_of_a_batch(manifest, cluster.worker_count(client))
    (s1, _, _), (s2, _, _) = manifest[i], manifest[i + 1]
    change(files, s1, s2)
    for s in (s1, s2):
        layout.write_sector_file(folder / name(s), files[s].dtype, [files[s]])
    lines = [
        (s, len(files[s]), hashlib.sha256((folder / name(s)).read_bytes()).hexdigest())
        for s, _, _ in manifest
    ]
    plan = readers.plan_inputs(synthetic=ROWS)
    found, _ = check.check_catalogue(client, folder, plan, lines, LIMIT, ORDER)
    assert found == faults(s1, s2), reason


@pytest.mark.parametrize("block_rows", [16, 32, 64, 1 << 20])
def test_a_batch_reports_each_file_alone_whatever_its_blocks(
    tmp_path, monkeypatch, block_rows
):
    """Files of a batch hashed together in blocks: each file's rows, SHA-256,
    sum of row hashes and misfiled row are its own, for blocks that cut
    between files anywhere, and for a file too large for a block (streamed
    on its own) between small ones."""
    rng = np.random.default_rng(5)
    dtype = np.dtype([("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")])
    rows = np.empty(400, dtype=dtype)
    rows["id"] = np.arange(len(rows))
    rows["lon"] = rng.random(len(rows)) * 360.0
    rows["lat"] = rng.uniform(-60.0, 60.0, len(rows))
    # Enough rows in the north cap for a file larger than a block.
    cap = np.empty(3000, dtype=dtype)
    cap["id"] = np.arange(len(cap)) + 10_000
    cap["lon"], cap["lat"] = rng.random(len(cap)) * 360.0, 85.0
    rows = np.concatenate([rows[:200], cap, rows[200:]])
    sector_of = tesmor.getsect(rows["lon"], rows["lat"], LIMIT, 4)
    sectors = list(dict.fromkeys(sector_of.tolist()))
    tables = {s: rows[sector_of == s] for s in sectors}
    # A row of the last file filed first in a file in the middle.
    stray, host = sectors[-1], sectors[len(sectors) // 2]
    tables[host] = np.concatenate([tables[stray][:1], tables[host]])
    for s, table in tables.items():
        layout.write_sector_file(layout.sector_path(tmp_path, s), dtype, [table])
    # Files streamed on their own, and the rows of each hashing pass over
    # the batch's blocks.
    streamed, streaming, passes = [], [], []
    whole_file, hash_rows = check.inspect_file, check.row_hashes

    def inspect_file(path, sector, *args):
        streamed.append(sector)
        streaming.append(sector)
        try:
            return whole_file(path, sector, *args)
        finally:
            streaming.pop()

    def row_hashes(rows):
        if not streaming:
            passes.append(len(rows))
        return hash_rows(rows)

    monkeypatch.setattr(check, "inspect_file", inspect_file)
    monkeypatch.setattr(check, "row_hashes", row_hashes)
    reports = check.inspect_batch(
        str(tmp_path), sectors, dtype, "lon", "lat", LIMIT, 4, block_rows=block_rows
    )
    monkeypatch.undo()
    want = [
        (
            len(tables[s]),
            int(np.add.reduce(check.row_hashes(tables[s]), dtype=np.uint64)),
            hashlib.sha256(layout.sector_path(tmp_path, s).read_bytes()).hexdigest(),
            [f"{name(s)}: holds rows of sector {stray}"] if s == host else [],
        )
        for s in sectors
    ]
    assert reports == want
    assert (0 in streamed) == (block_rows < len(tables[0]))
    assert len(passes) and max(passes) <= block_rows, "no pass over a block"
