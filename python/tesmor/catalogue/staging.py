# SPDX-License-Identifier: MIT
"""Writing a catalogue without ever losing the last good copy.

A run into the folder DIR works in DIR's parent, under names that are DIR's
alone (exactly "." + DIR + a suffix, so that a run into x never takes the
folders of a run into x.v2 for its own):

    .DIR.lock          held exclusively (flock) for the whole run; a second
                       run into DIR is refused while one holds it, and the
                       kernel drops it when the process dies
    .DIR.partial-PID   the new catalogue, written and checked there
    .DIR.old-PID       the earlier catalogue, during a swap on a file system
                       that cannot exchange two folders

The swap, under the lock, once the new folder is complete and checked:
- DIR a catalogue: swapped with the new folder in one atomic exchange
  (renameat2 RENAME_EXCHANGE), so that DIR is a whole catalogue at every
  moment. Where the file system refuses the exchange, DIR is renamed to
  .DIR.old-PID and the new folder renamed to DIR; a run killed between the
  two leaves DIR missing and .DIR.old-PID whole, and the next run into DIR
  renames it back before anything else. An earlier catalogue that, once
  out of the way, holds anything but a catalogue's files (put in it during
  the run) is swapped back and the run refused.
- DIR an empty folder: removed with rmdir, which fails if anything was put
  in it meanwhile (the run is then refused and the folder kept), and the new
  folder renamed in.
- DIR missing: the new folder renamed in; rename replaces nothing but an
  empty folder, so anything put there meanwhile is kept and the run refused.

Whatever is left to remove (the earlier copy, a failed run's folder, a
killed run's) is removed by name: a catalogue's files and a run's working
files only. Anything else found in such a folder stays, with the folder.
"""
import ctypes
import errno
import fcntl
import os
import re
import stat
from collections.abc import Callable
from pathlib import Path
from types import TracebackType
from typing import Literal

from . import interrupts
from .errors import CatalogueError
from .layout import MANIFEST, PROPERTIES, STAGED_TABLES, read_properties

# A run's folder beside its target, of any target.
STAGING = re.compile(r"^\..+\.(partial|old)-\d+$")
# The files a catalogue holds, and those a run writes into its folder while
# it works (texts under a temporary name, the workers' probe).
CATALOGUE_NAMES = rf"sector-\d{{10}}\.npy|{re.escape(MANIFEST)}|{re.escape(PROPERTIES)}"
CATALOGUE_FILE = re.compile(rf"^({CATALOGUE_NAMES})$")
RUN_FILE = re.compile(rf"^(({CATALOGUE_NAMES})(\.partial)?|\.worker-probe)$")
PIECES = "pieces"
PIECE_FILE = re.compile(r"^chunk-\d+(\.index)?\.npy$")
TABLE_FILE = re.compile(r"^(table-\d{6}\.npy|csv-\d{6}\.csv)(\.partial)?$")
AT_FDCWD = -100
RENAME_EXCHANGE = 2

TargetKind = Literal["missing", "empty", "catalogue", "other"]


def is_staging_folder(path: str | os.PathLike[str]) -> bool:
    return bool(STAGING.match(Path(path).name))


def libc_renameat2() -> Callable[..., int] | None:
    """libc's renameat2, or None where libc has none (glibc before 2.28)."""
    try:
        function = ctypes.CDLL(None, use_errno=True).renameat2
    except (OSError, AttributeError):
        return None
    function.argtypes = [
        ctypes.c_int,
        ctypes.c_char_p,
        ctypes.c_int,
        ctypes.c_char_p,
        ctypes.c_uint,
    ]
    return function


def exchange(a: Path, b: Path) -> bool:
    """Swaps two paths atomically; False where the system or the file system
    cannot (the caller then falls back to two renames)."""
    renameat2 = libc_renameat2()
    if renameat2 is None:
        return False
    if (
        renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE)
        == 0
    ):
        return True
    code = ctypes.get_errno()
    if code in (errno.ENOSYS, errno.EINVAL, errno.ENOTSUP):
        return False
    raise CatalogueError(f"{b}: cannot be replaced: {os.strerror(code)}")


def remove_run_folder(folder: Path) -> None:
    """Removes a folder a run wrote (a catalogue or a run's folder) by the
    names of the files a run writes; anything else, and whatever cannot be
    removed, stays, and with it the folder."""

    def remove(path: str, names: re.Pattern[str]) -> None:
        try:
            entries = list(os.scandir(path))
        except OSError:
            return
        for entry in entries:
            try:
                if entry.name == PIECES and entry.is_dir(follow_symlinks=False):
                    remove(entry.path, PIECE_FILE)
                elif entry.name == STAGED_TABLES and entry.is_dir(
                    follow_symlinks=False
                ):
                    remove(entry.path, TABLE_FILE)
                elif names.match(entry.name) and not entry.is_dir(
                    follow_symlinks=False
                ):
                    os.unlink(entry.path)
            except OSError:
                pass
        try:
            os.rmdir(path)
        except OSError:
            pass

    remove(str(folder), RUN_FILE)


def holds_other_files(folder: Path) -> bool:
    """Whether a catalogue folder holds anything but a catalogue's files."""
    return not all(CATALOGUE_FILE.match(n) for n in os.listdir(folder))


def target_kind(target: Path) -> TargetKind:
    """What the target is: missing, an empty folder, a catalogue folder that
    holds nothing but a catalogue's files, or something else."""
    try:
        mode = os.lstat(target).st_mode
    except FileNotFoundError:
        return "missing"
    except OSError as e:
        raise CatalogueError(f"{target}: cannot be read: {e.strerror}") from None
    if not stat.S_ISDIR(mode):
        return "other"
    try:
        names = os.listdir(target)
    except OSError as e:
        raise CatalogueError(f"{target}: cannot be read: {e.strerror}") from None
    if not names:
        return "empty"
    if MANIFEST not in names or holds_other_files(target):
        return "other"
    try:
        read_properties(target)
    except CatalogueError:
        return "other"
    return "catalogue"


class Staging:
    """with Staging(target) as folder: write into `folder`, then call
    commit(); leaving the block without commit() removes the folder."""

    def __init__(self, target: str | os.PathLike[str]) -> None:
        self.target = Path(target).absolute()
        name = self.target.name
        if name in ("", "..") or is_staging_folder(self.target):
            raise CatalogueError(
                f"{self.target}: not a name a catalogue can be written under"
            )
        self.folder = self.own_name("partial", os.getpid())
        self.lock: int | None = None
        self.committed = False

    def own_name(self, kind: str, pid: int) -> Path:
        return self.target.with_name(f".{self.target.name}.{kind}-{pid}")

    def own_folders(self, kind: str) -> list[Path]:
        """This target's folders of one kind ("partial" or "old") beside it,
        and no other target's."""
        mine = re.compile(rf"^\.{re.escape(self.target.name)}\.{kind}-\d+$")
        try:
            entries = list(os.scandir(self.target.parent))
        except FileNotFoundError:
            return []
        return sorted(
            Path(e.path)
            for e in entries
            if mine.match(e.name) and e.is_dir(follow_symlinks=False)
        )

    def take_lock(self) -> None:
        parent = self.target.parent
        try:
            parent.mkdir(parents=True, exist_ok=True)
            self.lock = os.open(
                parent / f".{self.target.name}.lock",
                os.O_RDONLY | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                0o644,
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

    def __enter__(self) -> Path:
        self.take_lock()
        try:
            self.put_back()
            kind = target_kind(self.target)
            if kind == "other":
                raise CatalogueError(
                    f"{self.target}: exists and is not a catalogue folder"
                )
            self.remove_stale(kind)
            try:
                self.folder.mkdir()
            except FileExistsError:
                raise CatalogueError(
                    f"{self.folder}: left by an earlier run and holds files no "
                    "run writes: move them away"
                ) from None
            except OSError as e:
                raise CatalogueError(
                    f"{self.target}: cannot write beside it: {e.strerror}"
                ) from None
        except BaseException:
            self.release()
            raise
        return self.folder

    def put_back(self) -> None:
        """Under the lock, before anything else: a target missing beside its
        one earlier copy (a run killed in the middle of a two-rename swap)
        gets it back."""
        if os.path.lexists(self.target):
            return
        olds = self.own_folders("old")
        if len(olds) > 1:
            raise CatalogueError(
                f"{self.target}: missing, with several earlier copies beside it "
                f"({', '.join(p.name for p in olds)}): put the right one back by hand"
            )
        if olds:
            try:
                os.rename(olds[0], self.target)
            except OSError as e:
                raise CatalogueError(
                    f"{self.target}: cannot put back its earlier copy "
                    f"{olds[0].name}: {e.strerror}"
                ) from None

    def remove_stale(self, kind: TargetKind) -> None:
        """Removes what killed runs into this target left: their folders, and
        earlier copies only once the target is a whole catalogue."""
        for stale in self.own_folders("partial"):
            remove_run_folder(stale)
        if kind == "catalogue":
            for old in self.own_folders("old"):
                remove_run_folder(old)

    def commit(self) -> None:
        """Puts the complete folder in the target's place, the target judged
        again now, under the lock."""
        if not (self.folder / PROPERTIES).exists():
            raise CatalogueError("internal: commit before the catalogue is complete")
        # A stop asked whose exception was lost: nothing is replaced.
        interrupts.raise_if_noted()
        kind = target_kind(self.target)
        if kind == "other":
            raise self.changed()
        try:
            if kind == "catalogue":
                self.swap()
            else:
                if kind == "empty":
                    os.rmdir(self.target)
                os.rename(self.folder, self.target)
        except OSError as e:
            if e.errno in (errno.ENOTEMPTY, errno.EEXIST, errno.ENOTDIR, errno.EISDIR):
                raise self.changed() from None
            raise CatalogueError(
                f"{self.target}: cannot be replaced: {e.strerror}"
            ) from None
        self.committed = True

    def changed(self) -> CatalogueError:
        return CatalogueError(
            f"{self.target}: something was put there during the run; "
            "it was kept and nothing was replaced"
        )

    def swap(self) -> None:
        """Replaces the catalogue at the target with the new folder; puts it
        back if the earlier catalogue, once out of the way, holds anything
        else (put in it at the moment of the swap)."""
        if exchange(self.folder, self.target):
            # The run's folder now holds the earlier catalogue.
            if holds_other_files(self.folder):
                exchange(self.folder, self.target)
                raise self.changed()
            remove_run_folder(self.folder)
            return
        old = self.own_name("old", os.getpid())
        os.rename(self.target, old)
        try:
            os.rename(self.folder, self.target)
        except OSError:
            os.rename(old, self.target)
            raise
        if holds_other_files(old):
            os.rename(self.target, self.folder)
            os.rename(old, self.target)
            raise self.changed()
        remove_run_folder(old)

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
                remove_run_folder(self.folder)
        finally:
            self.release()


def put_back_earlier_copy(target: str | os.PathLike[str]) -> None:
    """What a run does first, before its arguments are judged: where the
    target is missing beside an earlier copy, takes the lock and puts the
    copy back. Does nothing while another run holds the lock or where the
    lock cannot be taken (the run's Staging then says why)."""
    try:
        staging = Staging(target)
    except CatalogueError:
        return
    if os.path.lexists(staging.target) or not staging.own_folders("old"):
        return
    try:
        staging.take_lock()
    except CatalogueError:
        return
    try:
        staging.put_back()
    finally:
        staging.release()
