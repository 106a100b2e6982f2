# SPDX-License-Identifier: MIT
"""Writing a catalogue without ever losing the last good copy.

A run holds a lock beside the target (.NAME.lock: a second run into the same
folder is refused while the first holds it; the kernel drops it when the
process dies), writes everything into a fresh folder beside the target
(.NAME.partial-PID), and only when that folder is complete and checked
swaps it with the target in one atomic exchange (renameat2), then removes
the old copy. Until then the target is untouched; a run that fails, is
interrupted or is killed leaves at most its .partial folder, which no
reader opens as a catalogue and the next run into the target removes.
"""
import ctypes
import errno
import fcntl
import os
import re
import shutil
from pathlib import Path
from types import TracebackType

from .errors import CatalogueError
from .layout import MANIFEST, PROPERTIES, read_properties

STAGING = re.compile(r"^\..+\.(partial|old)-\d+$")
AT_FDCWD = -100
RENAME_EXCHANGE = 2


def is_staging_folder(path: str | os.PathLike[str]) -> bool:
    return bool(STAGING.match(Path(path).name))


def exchange(a: Path, b: Path) -> bool:
    """Swaps two paths atomically; False where the system or the file system
    cannot (the caller then falls back to two renames)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        renameat2 = libc.renameat2
    except (OSError, AttributeError):
        return False
    renameat2.argtypes = [
        ctypes.c_int,
        ctypes.c_char_p,
        ctypes.c_int,
        ctypes.c_char_p,
        ctypes.c_uint,
    ]
    if (
        renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE)
        == 0
    ):
        return True
    code = ctypes.get_errno()
    if code in (errno.ENOSYS, errno.EINVAL, errno.ENOTSUP):
        return False
    raise CatalogueError(f"{b}: cannot be replaced: {os.strerror(code)}")


class Staging:
    """with Staging(target) as folder: write into `folder`, then call
    commit(); leaving the block without commit() removes the folder."""

    def __init__(self, target: str | os.PathLike[str]) -> None:
        self.target = Path(target).absolute()
        self.folder = self.target.with_name(
            f".{self.target.name}.partial-{os.getpid()}"
        )
        self.lock: int | None = None
        self.committed = False

    def __enter__(self) -> Path:
        parent = self.target.parent
        try:
            parent.mkdir(parents=True, exist_ok=True)
            self.lock = os.open(
                parent / f".{self.target.name}.lock", os.O_RDWR | os.O_CREAT, 0o644
            )
        except OSError as e:
            raise CatalogueError(
                f"{self.target}: cannot write beside it: {e.strerror}"
            ) from None
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.release()
            raise CatalogueError(
                f"{self.target}: another run is writing this catalogue"
            ) from None
        try:
            self.check_target()
            for stale in parent.glob(f".{glob_escape(self.target.name)}.*-*"):
                if is_staging_folder(stale) and stale.is_dir():
                    shutil.rmtree(stale, ignore_errors=True)
            self.folder.mkdir()
        except BaseException:
            self.release()
            raise
        return self.folder

    def check_target(self) -> None:
        """The target may be missing, an empty folder or a catalogue; anything
        else is not ours to replace."""
        if not os.path.lexists(self.target):
            return
        if self.target.is_symlink() or not self.target.is_dir():
            raise CatalogueError(f"{self.target}: exists and is not a catalogue folder")
        if not any(self.target.iterdir()):
            return
        read_properties(self.target)
        if not (self.target / MANIFEST).exists():
            raise CatalogueError(f"{self.target}: exists and is not a catalogue folder")

    def commit(self) -> None:
        """Puts the complete folder in the target's place."""
        if not (self.folder / PROPERTIES).exists():
            raise CatalogueError("internal: commit before the catalogue is complete")
        if not self.target.exists():
            os.rename(self.folder, self.target)
        elif exchange(self.folder, self.target):
            shutil.rmtree(self.folder)
        else:
            old = self.target.with_name(f".{self.target.name}.old-{os.getpid()}")
            os.rename(self.target, old)
            os.rename(self.folder, self.target)
            shutil.rmtree(old)
        self.committed = True

    def release(self) -> None:
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        try:
            if not self.committed:
                shutil.rmtree(self.folder, ignore_errors=True)
        finally:
            self.release()


def glob_escape(name: str) -> str:
    return re.sub(r"([*?\[])", r"[\1]", name)
