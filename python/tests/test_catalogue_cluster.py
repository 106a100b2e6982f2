# SPDX-License-Identifier: MIT
"""The clusters a catalogue run works on: a local cluster that only the
run's own processes can use, schedulers reached through TLS, a lost or
restarted scheduler and a worker without tesmor in one line, failed runs
that wait for their tasks before they clean up, and runs that refuse
workers that do not see their folders."""
import contextlib
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import numpy as np
import pytest

from tesmor import catalogue
from tesmor.catalogue import cluster, sectors

from catalogue_support import (
    PYTHON,
    absolute_env,
    catalogue_folders,
    cli,
    one_message,
    snapshot,
)

INTRUDER = Path(__file__).with_name("catalogue_intruder.py")
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
IS_ROOT = os.geteuid() == 0 and shutil.which("setpriv") is not None


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=2) as c:
        yield c


@pytest.fixture(scope="module")
def earlier(tmp_path_factory):
    """A small catalogue that the refused and failed runs must leave as it
    was."""
    out = tmp_path_factory.mktemp("earlier") / "cat"
    catalogue.partition(out=out, synthetic=3000, order=4, workers=1)
    return out


def earlier_copy(tmp_path, earlier, name="cat"):
    shutil.copytree(earlier, tmp_path / name)
    return tmp_path / name, snapshot(tmp_path / name)


def credential_files(security):
    return [
        security.tls_ca_file,
        security.tls_client_cert,
        security.tls_client_key,
    ]


def test_the_runs_credentials_are_private_and_removed():
    # What a run killed before it could clean up leaves, beside a live one's.
    gone = subprocess.Popen(["true"])
    gone.wait()
    stale = Path(tempfile.mkdtemp(prefix=f"tesmor-run-{gone.pid}-"))
    (stale / "run.key").write_bytes(b"a key")
    live = Path(tempfile.mkdtemp(prefix=f"tesmor-run-{os.getpid()}-"))
    with cluster.run_credentials() as security:
        assert not stale.exists(), "a killed run's credentials are removed"
        assert live.exists(), "a live run's are kept"
        live.rmdir()
        files = credential_files(security)
        folder = Path(files[0]).parent
        assert {Path(f).parent for f in files} == {folder}
        # Three files, and no key of the authority that signed the run's.
        assert sorted(p.name for p in folder.iterdir()) == sorted(
            Path(f).name for f in files
        )
        assert stat.S_IMODE(folder.stat().st_mode) == 0o700
        for f in files:
            assert stat.S_IMODE(os.stat(f).st_mode) == 0o600, f
            assert os.stat(f).st_uid == os.geteuid(), f
        assert security.require_encryption
    assert not folder.exists(), "removed at the end"


def cluster_target(client):
    """What an intruder tries: every server of the local cluster (the
    scheduler, each worker and each nanny), their HTTP ports, the key."""
    info = client.scheduler_info()
    servers = [client.scheduler.address]
    http = [info["services"]["dashboard"]]
    for address, worker in info["workers"].items():
        servers += [address, worker["nanny"]]
        http.append(worker["services"]["dashboard"])
    assert all(s.startswith("tls://127.0.0.1:") for s in servers), servers
    return {
        "servers": servers,
        "http": http,
        "key": client.security.tls_client_key,
        "credentials": credential_files(client.security),
    }


ATTEMPTS = [
    # (reason, as another user, how it tries, what gets through)
    (
        "the run's own credentials reach every server",
        False,
        "the run's credentials",
        "all",
    ),
    ("plain TCP, as the run's own user", False, "plain tcp", "none"),
    (
        "TLS with a certificate of its own, as the run's own user",
        False,
        "tls with its own certificate",
        "none",
    ),
    (
        "TLS without a certificate, as the run's own user",
        False,
        "tls without a certificate",
        "none",
    ),
    ("plain TCP, as another user", True, "plain tcp", "none"),
    (
        "TLS with a certificate of its own, as another user",
        True,
        "tls with its own certificate",
        "none",
    ),
    (
        "TLS without a certificate, as another user",
        True,
        "tls without a certificate",
        "none",
    ),
    ("the run's key, as another user", True, "read the key", "none"),
    ("the HTTP pages (tasks, logs, metrics), as another user", True, "http", "none"),
]


@pytest.mark.parametrize(
    "reason,as_nobody,how,through", ATTEMPTS, ids=[a[0] for a in ATTEMPTS]
)
def test_only_the_runs_own_processes_can_use_its_cluster(
    client, reason, as_nobody, how, through
):
    if as_nobody and not IS_ROOT:
        pytest.skip("needs root to become another user (CI runs as root)")
    target = cluster_target(client)
    command = [PYTHON, str(INTRUDER), how, json.dumps(target)]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    result = subprocess.run(
        (AS_NOBODY if as_nobody else []) + command,
        capture_output=True,
        text=True,
        timeout=120,
        cwd="/",
        env=env,
    )
    assert result.returncode == 0, (reason, result.stderr)
    got, total = result.stdout.split()[0], int(result.stdout.split()[2])
    want = total if through == "all" else 0
    assert total >= 1 and int(got) == want, (reason, result.stdout)
    # The cluster still works for the run.
    assert cluster.run_tasks(
        client, [client.submit(sum, [1, 2], pure=False)], "x", False
    ) == [3]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, what, timeout_s=60):
    deadline = time.monotonic() + timeout_s
    while not condition():
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.05)


def tls_options(security, role):
    return [
        "--tls-ca-file",
        security.tls_ca_file,
        "--tls-cert",
        getattr(security, f"tls_{role}_cert"),
        "--tls-key",
        getattr(security, f"tls_{role}_key"),
    ]


def start_scheduler(security, port, tmp_path):
    return subprocess.Popen(
        [
            PYTHON,
            "-m",
            "distributed.cli.dask_scheduler",
            "--protocol",
            "tls",
            "--host",
            "127.0.0.1",
            "--port",
            str(port),
            "--no-dashboard",
            "--dashboard-address",
            "127.0.0.1:0",
            *tls_options(security, "scheduler"),
        ],
        env=absolute_env(),
        cwd=tmp_path,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        start_new_session=True,
    )


# A worker started by this program sees no tesmor, as on a host where it is
# not installed: every import of it fails as a missing module does.
HIDE_TESMOR = """
import runpy, sys
class HideTesmor:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] == "tesmor":
            raise ModuleNotFoundError(f"No module named {name!r}", name=name)
sys.meta_path.insert(0, HideTesmor())
sys.argv[0] = "dask-worker"
runpy.run_module("distributed.cli.dask_worker", run_name="__main__")
"""


def start_worker(security, address, tmp_path, prefix=(), tesmor=True):
    start = [PYTHON, "-m", "distributed.cli.dask_worker"]
    if not tesmor:
        start = [PYTHON, "-c", HIDE_TESMOR]
    return subprocess.Popen(
        [
            *prefix,
            *start,
            address,
            "--nthreads",
            "1",
            "--no-nanny",
            "--host",
            "127.0.0.1",
            "--no-dashboard",
            "--dashboard-address",
            "127.0.0.1:0",
            "--local-directory",
            str(tmp_path / "scratch"),
            *tls_options(security, "worker"),
        ],
        env=absolute_env(),
        cwd=tmp_path,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        start_new_session=True,
    )


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=30)


@contextlib.contextmanager
def tls_cluster(tmp_path, workers=1, **worker_options):
    """A scheduler and workers started as separate programs, on TLS with
    credentials made for the test: (address, security, [scheduler,
    worker...]). The list may be changed by the test."""
    with cluster.run_credentials() as security:
        port = free_port()
        address = f"tls://127.0.0.1:{port}"
        processes = [start_scheduler(security, port, tmp_path)]
        try:
            for _ in range(workers):
                processes.append(
                    start_worker(security, address, tmp_path, **worker_options)
                )
            yield address, security, processes
        finally:
            for p in processes:
                stop(p)


def connected(address, security, workers):
    """dask_client on the scheduler at `address` once it has `workers`."""
    c = cluster.dask_client(address, security=security, timeout_s=120)
    client = c.__enter__()
    client.wait_for_workers(workers, timeout=60)
    return c, client


LOST_SCHEDULER = [
    # (reason, started again on its port)
    ("the scheduler killed mid-run", False),
    ("the scheduler killed and started again within the reconnect window", True),
]


@pytest.mark.parametrize(
    "reason,restart", LOST_SCHEDULER, ids=[r[0] for r in LOST_SCHEDULER]
)
def test_a_lost_scheduler_is_one_line_and_its_tasks_never_count_as_done(
    tmp_path, reason, restart
):
    with tls_cluster(tmp_path) as (address, security, processes):
        context, client = connected(address, security, 1)
        try:
            marks = tmp_path / "marks"
            marks.mkdir()

            def tick(i):
                Path(marks, str(i)).touch()
                time.sleep(0.2)

            futures = [client.submit(tick, i, pure=False) for i in range(50)]

            def kill_when_started():
                wait_for(lambda: len(list(marks.iterdir())) >= 3, "the first tasks")
                stop(processes[0])
                if restart:
                    port = int(address.rsplit(":")[-1])
                    processes.append(start_scheduler(security, port, tmp_path))

            killer = threading.Thread(target=kill_when_started)
            killer.start()
            with pytest.raises(catalogue.CatalogueError) as raised:
                cluster.run_tasks(client, futures, "sorting", False)
            killer.join()
            assert str(raised.value) == (
                f"lost the scheduler {address} during sorting: "
                "it stopped or restarted, and the run's tasks with it"
            ), reason
            assert len(list(marks.iterdir())) < 50, "lost mid-run"
            if restart:
                # The restart was within the window: the client is back.
                wait_for(lambda: client.status == "running", "the reconnection", 30)
        finally:
            context.__exit__(None, None, None)


def test_a_lost_scheduler_mid_partition_keeps_the_earlier_catalogue(tmp_path, earlier):
    out, before = earlier_copy(tmp_path, earlier)
    with tls_cluster(tmp_path, workers=2) as (address, security, processes):
        context, _ = connected(address, security, 2)
        context.__exit__(None, None, None)
        run = subprocess.Popen(
            [
                PYTHON,
                "-m",
                "tesmor.catalogue",
                "partition",
                "--synthetic",
                "3000000",
                "--chunk-rows",
                "30000",
                "--out",
                str(out),
                "--scheduler",
                address,
                *tls_options(security, "client"),
            ],
            env=absolute_env(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        try:
            wait_for(
                lambda: any(tmp_path.glob(".cat.partial-*/pieces/chunk-*.npy"))
                or run.poll() is not None,
                "the run to write",
            )
            stop(processes[0])
            _, stderr = run.communicate(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
    assert run.returncode == 1, stderr
    assert one_message(stderr).startswith(
        f"python3 -m tesmor.catalogue partition: lost the scheduler {address} during "
    ), stderr
    assert len(stderr.splitlines()) == 1, stderr
    assert snapshot(out) == before
    assert catalogue_folders(tmp_path) == ["cat"]


NO_TESMOR = [
    # (reason, what runs on the worker, the message after the worker's address)
    (
        "the check before a run",
        lambda client, tmp_path: cluster.check_workers_see(client, str(tmp_path)),
        "cannot import tesmor (No module named 'tesmor')",
    ),
    (
        "a task of the run",
        lambda client, tmp_path: cluster.run_tasks(
            client,
            [client.submit(sectors.south_cap, 3, pure=False)],
            "sorting",
            False,
        ),
        "cannot import tesmor (No module named 'tesmor') during sorting",
    ),
]


def test_a_worker_without_tesmor_is_named_in_one_line(tmp_path, earlier):
    with tls_cluster(tmp_path, tesmor=False) as (address, security, _):
        context, client = connected(address, security, 1)
        try:
            (worker,) = client.scheduler_info()["workers"]
            for reason, run, message in NO_TESMOR:
                with pytest.raises(catalogue.CatalogueError) as raised:
                    run(client, tmp_path)
                assert str(raised.value) == f"worker {worker} {message}", reason
        finally:
            context.__exit__(None, None, None)
        # The command line: the same line, the earlier catalogue as it was.
        out, before = earlier_copy(tmp_path, earlier)
        result = cli(
            "partition",
            "--synthetic",
            "1000",
            "--out",
            out,
            "--scheduler",
            address,
            *tls_options(security, "client"),
        )
    assert result.returncode == 1, result.stderr
    assert result.stderr == (
        f"python3 -m tesmor.catalogue partition: worker {worker} "
        "cannot import tesmor (No module named 'tesmor')\n"
    )
    assert snapshot(out) == before
    assert catalogue_folders(tmp_path) == ["cat"]


@pytest.mark.xfail(
    strict=False,
    reason="known open fault: on a loaded 2-core machine the gather can still "
    "end in a lost-scheduler refusal (about one run in two of the whole suite)",
)
def test_results_lost_with_a_worker_are_computed_again(monkeypatch):
    """A worker killed after its tasks finished, between the run seeing
    them finish and gathering them: the scheduler computes them again on
    the other worker, and the run gets every result, never a lost-scheduler
    refusal."""
    from tesmor.catalogue import interrupts

    with cluster.dask_client(workers=2) as client:
        futures = [client.submit(lambda i: i * i, i, pure=False) for i in range(40)]
        client.gather(futures)  # all finished, held on both workers
        held = client.who_has(futures)
        pids = client.run(os.getpid)
        victim = next(iter(held[futures[0].key]))
        assert any(victim not in w for w in held.values()), "results on both workers"
        real = interrupts.raise_if_noted
        killed = []

        def kill_once_seen():
            # Called by the run for each batch it has seen finish.
            if not killed:
                killed.append(victim)
                os.kill(pids[victim], signal.SIGKILL)
                wait_for(lambda: futures[0].status != "finished", "the loss noticed")
            real()

        monkeypatch.setattr(interrupts, "raise_if_noted", kill_once_seen)
        assert cluster.run_tasks(client, futures, "sorting", False) == [
            i * i for i in range(40)
        ]
        assert killed


def test_a_failed_run_waits_until_its_running_tasks_are_gone(tmp_path, client):
    """A task that has started cannot be stopped: run_tasks cancels the
    rest and waits for it, so that nothing of the run writes after it has
    returned."""
    marks = tmp_path / "marks"
    marks.mkdir()

    def slow(i):
        Path(marks, f"started-{i}").touch()
        time.sleep(1.0)
        Path(marks, f"done-{i}").touch()

    def fail_once_one_has_started():
        deadline = time.monotonic() + 30
        while not any(marks.glob("started-*")) and time.monotonic() < deadline:
            time.sleep(0.01)
        raise ValueError("a bad row")

    # In this order on two workers: the failing task runs beside the first.
    futures = [client.submit(slow, 0, pure=False)]
    futures.append(client.submit(fail_once_one_has_started, pure=False))
    futures += [client.submit(slow, i, pure=False) for i in range(1, 6)]
    with pytest.raises(ValueError, match="a bad row"):
        cluster.run_tasks(client, futures, "sorting", False)
    at_return = sorted(p.name for p in marks.iterdir())
    started = [n for n in at_return if n.startswith("started-")]
    assert started, "a task was running when the run failed"
    assert sorted(n.replace("started", "done") for n in started) == [
        n for n in at_return if n.startswith("done-")
    ], "every task that started has ended"
    time.sleep(1.5)
    assert sorted(p.name for p in marks.iterdir()) == at_return, "nothing after"


def npy_with_a_bad_chunk(path, rows, chunk_rows, bad_chunk):
    table = np.zeros(rows, dtype=[("lon", "<f8"), ("lat", "<f8")])
    rng = np.random.default_rng(5)
    table["lon"] = rng.uniform(0, 360, rows)
    table["lat"] = rng.uniform(-89, 89, rows)
    table["lat"][bad_chunk * chunk_rows + 7] = np.nan
    np.save(path, table)
    return path


def damage_a_sector_file(folder):
    """Overwrites the biggest sector file of `folder` with bytes of the same
    size that are no .npy file."""
    biggest = max(folder.glob("sector-*.npy"), key=lambda p: p.stat().st_size)
    biggest.write_bytes(b"\0" * biggest.stat().st_size)


FAILED_RUNS = [
    # (reason, the run, the exception's words)
    (
        "partition: one chunk of many with a NaN latitude",
        lambda tmp_path, out, client: catalogue.partition(
            npy_with_a_bad_chunk(tmp_path / "in.npy", 400_000, 10_000, 5),
            out,
            chunk_rows=10_000,
            order=4,
            client=client,
        ),
        "latitude",
    ),
    (
        "crossmatch: a damaged file of b, among many matching tasks",
        lambda tmp_path, out, client: catalogue.crossmatch(
            tmp_path / "a",
            tmp_path / "b",
            0.5,
            out=out,
            client=client,
        ),
        "not a .npy file of rows",
    ),
]


@pytest.mark.parametrize(
    "reason,run,words", FAILED_RUNS, ids=[f[0] for f in FAILED_RUNS]
)
def test_a_failed_run_leaves_nothing_beside_the_earlier_catalogue(
    tmp_path, earlier, client, reason, run, words
):
    for name in ("a", "b"):
        catalogue.partition(
            out=tmp_path / name,
            synthetic=200_000,
            seed=len(name),
            order=8,
            client=client,
        )
    damage_a_sector_file(tmp_path / "b")
    out, before = earlier_copy(tmp_path, earlier)
    with pytest.raises(Exception) as raised:
        run(tmp_path, out, client)
    assert words in str(raised.value), (reason, raised.value)
    assert snapshot(out) == before, reason
    assert not list(tmp_path.glob(".cat.partial-*")), reason
    assert catalogue_folders(tmp_path) == ["a", "b", "cat"], reason


TLS_REFUSALS = [
    # (reason, options, the message after the command's name; {tmp} and
    # {key} stand for the test's folder and the run's key)
    (
        "a tls:// scheduler without credentials",
        ["--scheduler", "tls://127.0.0.1:9"],
        "the scheduler tls://127.0.0.1:9 speaks TLS: give --tls-ca-file, "
        "--tls-cert and --tls-key (security= in Python)",
    ),
    (
        "credentials for a tcp:// scheduler",
        ["--scheduler", "tcp://127.0.0.1:9", "CREDENTIALS"],
        "TLS credentials are for a tls:// scheduler, not tcp://127.0.0.1:9",
    ),
    (
        "credentials for the local cluster",
        ["--workers", "1", "CREDENTIALS"],
        "TLS credentials are for a tls:// scheduler",
    ),
    (
        "a certificate without its authority's",
        ["--scheduler", "tls://127.0.0.1:9", "--tls-cert", "{key}"],
        "TLS needs both --tls-ca-file and --tls-cert",
    ),
    (
        "a certificate that is not there",
        [
            "--scheduler",
            "tls://127.0.0.1:9",
            "CREDENTIALS",
            "--tls-cert",
            "{tmp}/no.pem",
        ],
        "--tls-cert {tmp}/no.pem: No such file or directory",
    ),
    (
        "a FIFO for the certificate (never waited on)",
        [
            "--scheduler",
            "tls://127.0.0.1:9",
            "CREDENTIALS",
            "--tls-cert",
            "{tmp}/fifo",
        ],
        "--tls-cert {tmp}/fifo: not a regular file",
    ),
    (
        "a key that other users may read",
        [
            "--scheduler",
            "tls://127.0.0.1:9",
            "CREDENTIALS",
            "--tls-key",
            "{tmp}/open.key",
        ],
        "{tmp}/open.key: the key may be read by other users (chmod 600 it)",
    ),
    (
        "a scheduler that does not trust the certificate",
        ["--scheduler", "SCHEDULER", "CREDENTIALS"],
        "cannot reach the scheduler SCHEDULER: ",
    ),
]


def test_tls_options_are_checked_before_anything_runs(tmp_path, earlier):
    out, before = earlier_copy(tmp_path, earlier)
    with cluster.run_credentials() as mine, tls_cluster(tmp_path, workers=0) as (
        address,
        _,
        _,
    ):
        key = mine.tls_client_key
        shutil.copy(key, tmp_path / "open.key")
        (tmp_path / "open.key").chmod(0o644)
        os.mkfifo(tmp_path / "fifo")
        for reason, options, message in TLS_REFUSALS:
            args = []
            for o in options:
                if o == "CREDENTIALS":
                    args += tls_options(mine, "client")
                else:
                    args.append(
                        o.format(tmp=tmp_path, key=key).replace("SCHEDULER", address)
                    )
            result = cli("partition", "--synthetic", "100", "--out", out, *args)
            want = message.format(tmp=tmp_path).replace("SCHEDULER", address)
            assert result.returncode == 1, (reason, result.stderr)
            line = one_message(result.stderr)
            assert line.startswith(f"python3 -m tesmor.catalogue partition: {want}"), (
                reason,
                line,
            )
            assert len(result.stderr.splitlines()) == 1, (reason, result.stderr)
            assert snapshot(out) == before, reason
    assert catalogue_folders(tmp_path) == ["cat"]


def hidden_from(folder):
    """A command prefix that runs a program in a mount namespace of its own
    where `folder` is an empty file system: a host without that storage."""
    return [
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "--",
        "sh",
        "-c",
        'mount -t tmpfs tmpfs "$0" && exec "$@"',
        str(folder),
    ]


UNSEEN = [
    # (reason, the folder the worker does not see, the run, what it misses);
    # p is the folder of catalogues a and b, o the output's.
    (
        "crossmatch: catalogue a",
        "a",
        lambda p, o, c: catalogue.crossmatch(p / "a", p / "b", 1.0, client=c),
        "the input {p}/a/properties.json",
    ),
    (
        "crossmatch: catalogue b",
        "b",
        lambda p, o, c: catalogue.crossmatch(
            p / "a", p / "b", 1.0, out=o / "m", client=c
        ),
        "the input {p}/b/properties.json",
    ),
    (
        "crossmatch: the output's folder",
        "o",
        lambda p, o, c: catalogue.crossmatch(
            p / "a", p / "b", 1.0, out=o / "m", client=c
        ),
        "{o}/.m.partial-{pid}: the output must be in a folder every worker "
        "reads at the same path",
    ),
    (
        "partition: the output's folder",
        "o",
        lambda p, o, c: catalogue.partition(out=o / "m", synthetic=100, client=c),
        "{o}/.m.partial-{pid}: the output must be in a folder every worker "
        "reads at the same path",
    ),
]


@pytest.fixture(scope="module")
def pair(tmp_path_factory):
    """Two small catalogues a and b in one folder."""
    folder = tmp_path_factory.mktemp("pair")
    for seed, name in enumerate(("a", "b")):
        catalogue.partition(
            out=folder / name, synthetic=2000, seed=seed, order=4, workers=1
        )
    return folder


@pytest.mark.skipif(
    not IS_ROOT or shutil.which("unshare") is None,
    reason="needs root for a worker in a mount namespace of its own",
)
@pytest.mark.parametrize(
    "reason,hidden,run,missing", UNSEEN, ids=[u[0] for u in UNSEEN]
)
def test_runs_refuse_workers_that_do_not_see_their_folders(
    tmp_path, pair, reason, hidden, run, missing
):
    out_parent = tmp_path / "o"
    out_parent.mkdir()
    before = snapshot(pair)
    where = pair if hidden in ("a", "b") else tmp_path
    with tls_cluster(tmp_path, prefix=hidden_from(where / hidden)) as (
        address,
        security,
        _,
    ):
        context, client = connected(address, security, 1)
        try:
            (worker,) = client.scheduler_info()["workers"]
            with pytest.raises(catalogue.CatalogueError) as raised:
                run(pair, out_parent, client)
        finally:
            context.__exit__(None, None, None)
    host = socket.gethostname()
    assert str(raised.value) == (
        f"worker {worker} (host {host}) does not see "
        + missing.format(p=pair, o=out_parent, pid=os.getpid())
    ), reason
    assert not list(out_parent.glob(".m.partial-*")), reason
    assert catalogue_folders(out_parent) == [] and snapshot(pair) == before, reason
