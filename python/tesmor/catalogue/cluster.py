# SPDX-License-Identifier: MIT
"""The Dask cluster a run works on: a local one that listens on 127.0.0.1
only (no dashboard unless asked for), or a running scheduler, whose workers
must see the run's folders and inputs at the same paths as this process;
and the tasks run on it, their results gathered as they complete."""
import contextlib
import logging
import os
import secrets
import socket
import sys
from collections.abc import Iterable, Iterator, Sequence
from typing import TYPE_CHECKING, Any

from .errors import CatalogueError

if TYPE_CHECKING:
    from dask.distributed import Client, Future


@contextlib.contextmanager
def dask_client(
    scheduler: str | None = None,
    workers: int | None = None,
    dashboard: bool = False,
    timeout_s: float = 10,
) -> Iterator["Client"]:
    """A dask.distributed Client: on `scheduler` (an address), or on a local
    cluster of `workers` single-threaded processes."""
    try:
        import dask
        from dask.distributed import Client, LocalCluster
    except ImportError as e:
        raise CatalogueError(
            f"Dask is needed here ({e}): install python3-distributed"
        ) from None
    if scheduler:
        try:
            client = Client(scheduler, timeout=f"{timeout_s}s")
        except (OSError, TimeoutError, ValueError) as e:
            raise CatalogueError(
                f"cannot reach the scheduler {scheduler}: {e}"
            ) from None
        with client:
            yield client
        return
    workers = workers or min(8, os.cpu_count() or 1)
    # Messages between local processes gain nothing from compression.
    with dask.config.set({"distributed.comm.compression": False}):
        with LocalCluster(
            n_workers=workers,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address="127.0.0.1:8787" if dashboard else None,
            # Every process also serves health and metrics routes over HTTP:
            # the workers' on all interfaces unless told, the scheduler's on
            # 8787 even without a dashboard. Both go to free loopback ports.
            worker_dashboard_address="127.0.0.1:0",
            scheduler_kwargs={} if dashboard else {"dashboard_address": "127.0.0.1:0"},
            silence_logs=logging.CRITICAL,
        ) as cluster:
            with Client(cluster) as client:
                yield client


def probe_paths(
    token_path: str, token: str, files: dict[str, int]
) -> tuple[str, str, bool, dict[str, bool]]:
    """Run on a worker: what it reads at the paths the client gave."""
    try:
        with open(token_path, encoding="utf-8") as f:
            seen = f.read() == token
    except OSError:
        seen = False
    sizes = {}
    for path, size in files.items():
        try:
            sizes[path] = os.stat(path).st_size == size
        except OSError:
            sizes[path] = False
    return socket.gethostname(), os.getcwd(), seen, sizes


def check_workers_see(client: "Client", folder: str, files: Iterable[str] = ()) -> None:
    """Refuses to run unless every worker reads, at the same absolute paths,
    the run's folder (through a token file written here) and each input
    (by its size)."""
    token = secrets.token_hex(16)
    token_path = os.path.join(folder, ".worker-probe")
    with open(token_path, "w", encoding="utf-8") as f:
        f.write(token)
    sizes = {str(p): os.stat(p).st_size for p in files}
    try:
        answers = client.run(probe_paths, token_path, token, sizes)
    finally:
        os.unlink(token_path)
    if not answers:
        raise CatalogueError("the scheduler has no workers")
    for worker, (host, cwd, seen, inputs) in sorted(answers.items()):
        if not seen:
            raise CatalogueError(
                f"worker {worker} (host {host}) does not see {folder}: "
                "the output must be in a folder every worker reads at the same path"
            )
        for path, same in inputs.items():
            if not same:
                raise CatalogueError(
                    f"worker {worker} (host {host}) does not see the input {path}"
                )


def worker_count(client: "Client") -> int:
    """The workers the scheduler has now, at least 1."""
    return max(1, len(client.scheduler_info()["workers"]))


def run_tasks(
    client: "Client", futures: Sequence["Future"], label: str, progress: bool
) -> list[Any]:
    """The tasks' results in the order of `futures`, each fetched once, as it
    completes; fails at the first error. Shows a progress line on standard
    error when it is a terminal."""
    from dask.distributed import as_completed

    show = progress and sys.stderr.isatty()
    results = {}
    try:
        for future, result in as_completed(futures, with_results=True):
            results[future.key] = result
            # The worker needs to keep it no longer.
            future.release()
            if show:
                print(
                    f"\r{label}: {len(results)}/{len(futures)}",
                    end="",
                    file=sys.stderr,
                    flush=True,
                )
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        if show:
            print(file=sys.stderr)
    return [results[f.key] for f in futures]
