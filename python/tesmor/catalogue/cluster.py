# SPDX-License-Identifier: MIT
"""The Dask cluster a run works on, and the tasks run on it.

A local cluster listens on 127.0.0.1 only and speaks TLS with credentials
made for the run, so that no other process of the machine can connect to
it: loopback is no boundary between users. A running scheduler is reached
at its address, through TLS with the caller's credentials for tls://.
Either way its workers must import tesmor and see the run's folders and
inputs at the same paths as this process. Tasks are gathered as they
complete; a lost scheduler or a failed task ends the run with one message,
after the run's other tasks have been cancelled and have left the workers.
"""
import collections
import contextlib
import datetime
import logging
import os
import re
import secrets
import shutil
import socket
import stat
import sys
import tempfile
import threading
import time
from collections.abc import Callable, Iterable, Iterator, Sequence
from typing import TYPE_CHECKING, Any

from . import interrupts
from .errors import CatalogueError

if TYPE_CHECKING:
    from dask.distributed import Client, Future
    from distributed.security import Security

# How long a failed run waits for its cancelled tasks to leave the workers.
CANCEL_WAIT_S = 60.0
# How long a certificate made for a run is valid.
RUN_CERTIFICATE_DAYS = 30


CREDENTIALS_FOLDER = re.compile(r"^tesmor-run-(\d+)-[^/]+$")


def remove_stale_credentials(parent: str) -> None:
    """Removes the credentials folders that runs killed before they could
    clean up left in `parent`: folders (not links) of this user whose run's
    process is gone."""
    try:
        names = os.listdir(parent)
    except OSError:
        return
    for name in names:
        match = CREDENTIALS_FOLDER.match(name)
        if not match:
            continue
        path = os.path.join(parent, name)
        try:
            info = os.lstat(path)
            if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
                continue
            os.kill(int(match.group(1)), 0)
        except ProcessLookupError:
            shutil.rmtree(path, ignore_errors=True)
        except (OSError, OverflowError):
            continue


def write_private(path: str, data: bytes) -> None:
    """Writes a new file that only its owner may read (mode 0600)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


@contextlib.contextmanager
def run_credentials() -> Iterator["Security"]:
    """TLS credentials for one run's cluster: a certificate authority made
    here signs one certificate for the run and its key is then dropped, so
    that no other certificate can ever be made for it. The authority's
    certificate, the run's certificate and its key are files of mode 0600
    in a private temporary folder (mode 0700), removed at the end, or by a
    later run if this one is killed before it can. The
    scheduler, the workers and the client each demand the other side's
    certificate, so only processes that read the key connect."""
    try:
        from cryptography import x509
        from cryptography.hazmat.primitives import hashes, serialization
        from cryptography.hazmat.primitives.asymmetric import ec
        from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
        from distributed.security import Security
    except ImportError as e:
        raise CatalogueError(
            f"a local cluster needs TLS ({e}): install python3-cryptography"
        ) from None

    def name(text: str) -> x509.Name:
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    now = datetime.datetime.now(datetime.timezone.utc)
    valid = (
        now - datetime.timedelta(minutes=5),
        now + datetime.timedelta(days=RUN_CERTIFICATE_DAYS),
    )
    authority_key = ec.generate_private_key(ec.SECP256R1())
    authority = (
        x509.CertificateBuilder()
        .subject_name(name("tesmor run authority"))
        .issuer_name(name("tesmor run authority"))
        .public_key(authority_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(valid[0])
        .not_valid_after(valid[1])
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(
            x509.KeyUsage(
                digital_signature=False,
                content_commitment=False,
                key_encipherment=False,
                data_encipherment=False,
                key_agreement=False,
                key_cert_sign=True,
                crl_sign=True,
                encipher_only=False,
                decipher_only=False,
            ),
            critical=True,
        )
        .sign(authority_key, hashes.SHA256())
    )
    run_key = ec.generate_private_key(ec.SECP256R1())
    run_certificate = (
        x509.CertificateBuilder()
        .subject_name(name("tesmor run"))
        .issuer_name(authority.subject)
        .public_key(run_key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(valid[0])
        .not_valid_after(valid[1])
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(
            x509.ExtendedKeyUsage(
                [ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH]
            ),
            critical=False,
        )
        .sign(authority_key, hashes.SHA256())
    )
    del authority_key
    remove_stale_credentials(tempfile.gettempdir())
    folder = tempfile.mkdtemp(prefix=f"tesmor-run-{os.getpid()}-")
    try:
        paths = {n: os.path.join(folder, n) for n in ("ca.pem", "run.pem", "run.key")}
        write_private(
            paths["ca.pem"], authority.public_bytes(serialization.Encoding.PEM)
        )
        write_private(
            paths["run.pem"], run_certificate.public_bytes(serialization.Encoding.PEM)
        )
        write_private(
            paths["run.key"],
            run_key.private_bytes(
                serialization.Encoding.PEM,
                serialization.PrivateFormat.PKCS8,
                serialization.NoEncryption(),
            ),
        )
        certificate, key = paths["run.pem"], paths["run.key"]
        yield Security(
            require_encryption=True,
            tls_ca_file=paths["ca.pem"],
            tls_client_cert=certificate,
            tls_client_key=key,
            tls_scheduler_cert=certificate,
            tls_scheduler_key=key,
            tls_worker_cert=certificate,
            tls_worker_key=key,
        )
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def pem_file_mode(option: str, path: str) -> int:
    """The mode of a PEM file given to `option`, once it has been opened for
    reading without blocking and found to be a regular file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as e:
        raise CatalogueError(f"{option} {path}: {e.strerror}") from None
    try:
        mode = os.fstat(fd).st_mode
    finally:
        os.close(fd)
    if not stat.S_ISREG(mode):
        raise CatalogueError(f"{option} {path}: not a regular file")
    return mode


def client_security(
    ca_file: str | None, cert: str | None, key: str | None = None
) -> "Security | None":
    """The client's side of a tls:// scheduler's TLS, from PEM files: the
    authority's certificate that signed the cluster's, this client's
    certificate, and its key (which may follow the certificate in its file
    instead). None when no file is given. A key that other users may read
    is refused, as ssh refuses one."""
    if ca_file is None and cert is None and key is None:
        return None
    if ca_file is None or cert is None:
        raise CatalogueError("TLS needs both --tls-ca-file and --tls-cert")
    pem_file_mode("--tls-ca-file", ca_file)
    cert_mode = pem_file_mode("--tls-cert", cert)
    secret, mode = cert, cert_mode
    if key is not None:
        secret, mode = key, pem_file_mode("--tls-key", key)
    if mode & (stat.S_IRGRP | stat.S_IROTH):
        raise CatalogueError(
            f"{secret}: the key may be read by other users (chmod 600 it)"
        )
    from distributed.security import Security

    return Security(
        require_encryption=True,
        tls_ca_file=os.path.abspath(ca_file),
        tls_client_cert=os.path.abspath(cert),
        tls_client_key=None if key is None else os.path.abspath(key),
    )


@contextlib.contextmanager
def quiet_dask() -> Iterator[None]:
    """Keeps Dask's own log lines (reconnection attempts and their
    tracebacks) off standard error, as a local cluster's silence_logs
    does: a failure is the run's one message. Dask logs some errors of its
    event loop under the name of asyncio's module, which has no handler of
    its own: a handler that drops them keeps Python from printing them."""
    handlers = [
        h
        for h in logging.getLogger("distributed").handlers
        if isinstance(h, logging.StreamHandler)
    ]
    levels = [h.level for h in handlers]
    for h in handlers:
        h.setLevel(logging.CRITICAL)
    drop = logging.NullHandler()
    logging.getLogger("asyncio").addHandler(drop)
    try:
        yield
    finally:
        logging.getLogger("asyncio").removeHandler(drop)
        for h, level in zip(handlers, levels):
            h.setLevel(level)


@contextlib.contextmanager
def dask_client(
    scheduler: str | None = None,
    workers: int | None = None,
    dashboard: bool = False,
    timeout_s: float = 10,
    security: "Security | None" = None,
) -> Iterator["Client"]:
    """A dask.distributed Client: on `scheduler` (an address; tls:// ones
    need `security`, a distributed.security.Security), or on a local
    cluster of `workers` single-threaded processes with TLS credentials of
    its own."""
    try:
        import dask
        from dask.distributed import Client, LocalCluster
    except ImportError as e:
        raise CatalogueError(
            f"Dask is needed here ({e}): install python3-distributed"
        ) from None
    if scheduler:
        if scheduler.startswith("tls://") and security is None:
            raise CatalogueError(
                f"the scheduler {scheduler} speaks TLS: give --tls-ca-file, "
                "--tls-cert and --tls-key (security= in Python)"
            )
        if security is not None and not scheduler.startswith("tls://"):
            raise CatalogueError(
                f"TLS credentials are for a tls:// scheduler, not {scheduler}"
            )
        with quiet_dask():
            try:
                client = Client(scheduler, timeout=f"{timeout_s}s", security=security)
            except (OSError, TimeoutError, ValueError) as e:
                raise CatalogueError(
                    f"cannot reach the scheduler {scheduler}: "
                    + (str(e) or type(e).__name__)
                ) from None
            with client:
                yield client
        return
    if security is not None:
        raise CatalogueError("TLS credentials are for a tls:// scheduler")
    workers = workers or min(8, os.cpu_count() or 1)
    settings: dict[str, Any] = {
        # Messages between local processes gain nothing from compression.
        "distributed.comm.compression": False,
        # Dask starts its workers with MALLOC_TRIM_THRESHOLD_ set, which also
        # fixes glibc's size above which a block comes from a fresh mapping:
        # every array a task makes would then be new pages, faulted in and
        # handed back again at each chunk. A run's workers live for the run;
        # with glibc's own adaptive size a chunk's arrays reuse the memory of
        # the chunk before, as in any other process.
        "distributed.nanny.pre-spawn-environ": {
            name: value
            for name, value in dask.config.get(
                "distributed.nanny.pre-spawn-environ", {}
            ).items()
            if name != "MALLOC_TRIM_THRESHOLD_"
        },
    }
    if not dashboard:
        # Every process also serves HTTP, which has no authentication; the
        # scheduler's pages would show the run's tasks, logs and call stacks
        # to any user of the machine. Only the health route stays.
        settings["distributed.scheduler.http.routes"] = ["distributed.http.health"]
        settings["distributed.worker.http.routes"] = ["distributed.http.health"]
    # The workers' scratch space is the run's own (mode 0700), not the
    # machine's shared dask-worker-space, where other users' and killed
    # runs' lock files lie.
    scratch = tempfile.TemporaryDirectory(
        prefix="tesmor-workers-", ignore_cleanup_errors=True
    )
    with run_credentials() as own, dask.config.set(settings), scratch as space:
        with LocalCluster(
            local_directory=space,
            n_workers=workers,
            threads_per_worker=1,
            processes=True,
            protocol="tls://",
            security=own,
            host="127.0.0.1",
            dashboard_address="127.0.0.1:8787" if dashboard else None,
            # Every process also serves health routes over HTTP: the
            # workers' on all interfaces unless told, the scheduler's on
            # 8787 even without a dashboard. Both go to free loopback ports.
            worker_dashboard_address="127.0.0.1:0",
            scheduler_kwargs={} if dashboard else {"dashboard_address": "127.0.0.1:0"},
            silence_logs=logging.CRITICAL,
        ) as cluster:
            with Client(cluster, security=own) as client:
                yield client


def probe_paths(
    token_path: str | None, token: str, files: dict[str, int]
) -> tuple[str, str, bool, list[str]]:
    """Run on a worker: its host and folder, whether it reads the token at
    `token_path` (None: no folder to check), and the inputs it does not
    see with their sizes."""
    seen = True
    if token_path is not None:
        try:
            with open(token_path, encoding="utf-8") as f:
                seen = f.read() == token
        except OSError:
            seen = False
    unseen = []
    for path, size in files.items():
        try:
            if os.stat(path).st_size != size:
                unseen.append(path)
        except OSError:
            unseen.append(path)
    return socket.gethostname(), os.getcwd(), seen, unseen


def worker_fault(worker: str, error: BaseException) -> str:
    """The one line for a worker that could not run the probe: most often
    one without tesmor, which cannot even unpickle it."""
    text = str(error)
    missing = re.search(r"No module named '[^']*'", text)
    if isinstance(error, ImportError) or missing or "ImportError" in text:
        reason = missing.group(0) if missing else text
        return f"worker {worker} cannot import tesmor ({reason})"
    return f"worker {worker} failed to look at the run's paths: {text}"


def check_workers_see(
    client: "Client",
    folder: str | None,
    files: Iterable[str | os.PathLike[str]] = (),
) -> None:
    """Refuses to run unless every worker imports tesmor and reads, at the
    same absolute paths, the run's folder (through a token file written
    here; None for none) and each input (by its size)."""
    token = secrets.token_hex(16)
    token_path = None if folder is None else os.path.join(folder, ".worker-probe")
    if token_path is not None:
        with open(token_path, "w", encoding="utf-8") as f:
            f.write(token)
    sizes = {str(p): os.stat(p).st_size for p in files}
    try:
        answers = client.run(probe_paths, token_path, token, sizes, on_error="return")
    finally:
        if token_path is not None:
            os.unlink(token_path)
    if not answers:
        raise CatalogueError("the scheduler has no workers")
    for worker, answer in sorted(answers.items()):
        if isinstance(answer, BaseException):
            raise CatalogueError(worker_fault(worker, answer))
        host, _, seen, unseen = answer
        if not seen:
            raise CatalogueError(
                f"worker {worker} (host {host}) does not see {folder}: "
                "the output must be in a folder every worker reads at the same path"
            )
        if unseen:
            raise CatalogueError(
                f"worker {worker} (host {host}) does not see the input {unseen[0]}"
            )


def worker_count(client: "Client") -> int:
    """The workers the scheduler has now, at least 1."""
    return max(1, len(client.scheduler_info()["workers"]))


def scheduler_address(client: "Client") -> str:
    scheduler = getattr(client, "scheduler", None)
    return str(getattr(scheduler, "address", None) or "(unknown)")


def lost_scheduler(client: "Client", label: str) -> CatalogueError:
    """Dask cancels every future of a client that loses its scheduler; a
    scheduler started again knows none of them."""
    return CatalogueError(
        f"lost the scheduler {scheduler_address(client)} during {label}: "
        "it stopped or restarted, and the run's tasks with it"
    )


def erred_on(client: "Client", key: str) -> list[str]:
    """The workers a task failed on, as the scheduler tells; none if it
    cannot. The function is defined here so that it travels by value and the
    scheduler needs no tesmor to run it."""

    def workers_of(key: str, dask_scheduler: Any) -> list[str]:
        task = dask_scheduler.tasks.get(key)
        return sorted(getattr(task, "erred_on", ()) or ()) if task else []

    try:
        return list(client.run_on_scheduler(workers_of, key))
    except Exception:
        return []


def task_failure(client: "Client", future: "Future", label: str) -> BaseException:
    """What a failed task raises here: its own error with its traceback, or
    one line for a worker without tesmor (naming it) and for a task whose
    workers kept dying."""
    from distributed.scheduler import KilledWorker

    error = future.exception()
    if isinstance(error, KilledWorker):
        last = getattr(error.last_worker, "address", error.last_worker)
        return CatalogueError(
            f"a task of {label} was tried on {error.allowed_failures} workers "
            f"and each died running it (the last: {last})"
        )
    if isinstance(error, ImportError) and "tesmor" in str(error):
        where = erred_on(client, future.key) or ["(unknown)"]
        return CatalogueError(
            f"worker {where[0]} cannot import tesmor ({error}) during {label}"
        )
    return error.with_traceback(future.traceback())


def keys_held(keys: Sequence[str], dask_worker: Any) -> list[str]:
    """Run on a worker: those of `keys` it still knows (running, waiting to
    run or holding a result). A cancelled task that is running stays known
    until it returns."""
    state = getattr(dask_worker, "state", dask_worker)
    return [k for k in keys if k in state.tasks]


def within(timeout_s: float, call: Callable[[], Any]) -> tuple[bool, Any]:
    """(True, what `call` returns) if it returns within `timeout_s` seconds,
    else (False, None); (False, None) too if it raises. A call to a
    scheduler that went away would wait for Dask's own connect timeout."""
    box: list[Any] = []

    def target() -> None:
        with contextlib.suppress(Exception):
            box.append(call())

    thread = threading.Thread(target=target, daemon=True)
    thread.start()
    thread.join(timeout_s)
    return (True, box[0]) if box else (False, None)


def cancel_and_wait(
    client: "Client", futures: Sequence["Future"], timeout_s: float
) -> None:
    """Cancels the tasks and waits, at most `timeout_s`, until no worker
    holds any of them, so that none writes anything after the caller has
    cleaned up. A worker cannot stop a task that has started: it runs to
    its end. Without a scheduler nothing can be asked, and nothing waits."""
    if not futures or client.status != "running":
        return
    keys = [f.key for f in futures]
    deadline = time.monotonic() + timeout_s
    done, _ = within(timeout_s, lambda: client.cancel(list(futures), force=True))
    if not done:
        return
    clear_polls = 0
    while time.monotonic() < deadline:
        done, held = within(
            max(0.0, deadline - time.monotonic()),
            lambda: client.run(keys_held, keys, on_error="ignore"),
        )
        if not done:
            return
        if any(held.values()):
            clear_polls = 0
        else:
            # Twice, apart: a task sent to a worker just before the cancel
            # may reach it after a first look.
            clear_polls += 1
            if clear_polls == 2:
                return
        time.sleep(0.1)


# Gathers of a task's result that may fail on a lost worker before the run
# takes the scheduler for lost.
GATHER_TRIES = 5


def run_tasks(
    client: "Client",
    futures: Sequence["Future"],
    label: str,
    progress: bool,
    cancel_wait_s: float = CANCEL_WAIT_S,
) -> list[Any]:
    """The tasks' results in the order of `futures`, gathered in batches as
    they complete, each once and then released on the workers. Fails at the
    first failed task with its error, and on a lost or restarted scheduler
    with one CatalogueError: a task counts as done only once its future has
    finished. On any failure (Ctrl-C included) the tasks are cancelled and
    waited for (cancel_and_wait). Shows a progress line on standard error
    when it is a terminal."""
    from concurrent.futures import CancelledError

    from dask.distributed import as_completed

    show = progress and sys.stderr.isatty()
    results: dict[str, Any] = {}
    tries: collections.Counter[str] = collections.Counter()
    waiting = as_completed(futures)
    try:
        for batch in waiting.batches():
            interrupts.raise_if_noted()
            for future in batch:
                if future.status == "error":
                    raise task_failure(client, future, label)
                if future.status == "cancelled" or client.status != "running":
                    raise lost_scheduler(client, label)
            # A result whose worker died after the task finished is computed
            # again by the scheduler: its future is pending once more.
            again = [f for f in batch if f.status != "finished"]
            for future in again:
                waiting.add(future)
            batch = [f for f in batch if f.status == "finished"]
            try:
                values = client.gather(batch)
            except Exception as e:
                if (
                    client.status == "running"
                    and not any(f.status == "cancelled" for f in batch)
                    and all(tries[f.key] < GATHER_TRIES for f in batch)
                ):
                    # The connection to a worker that died holding results
                    # failed: the scheduler computes them again, or a
                    # lost scheduler cancels them; wait for either.
                    for future in batch:
                        tries[future.key] += 1
                        waiting.add(future)
                    continue
                # The tasks have finished: what fails now is the connection.
                if (
                    isinstance(e, (OSError, CancelledError))
                    or client.status != "running"
                    or any(f.status != "finished" for f in batch)
                ):
                    raise lost_scheduler(client, label) from None
                raise
            for future, value in zip(batch, values):
                results[future.key] = value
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
        cancel_and_wait(client, futures, cancel_wait_s)
        raise
    finally:
        if show:
            print(file=sys.stderr)
    if len(results) != len(futures):
        raise lost_scheduler(client, label)
    return [results[f.key] for f in futures]
