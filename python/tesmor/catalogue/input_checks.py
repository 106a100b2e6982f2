# SPDX-License-Identifier: MIT
"""What every file read from outside must pass, and what every input of a
partitioning must pass, whatever its format.

A file is opened without blocking (a FIFO or a device never ends or never
answers), checked on the open descriptor to be a regular file, and read
within a stated size; an input is a readable regular file, and every row
has a finite longitude and a finite latitude within +-90 degrees. A
refusal is one message naming the file and the line (or row)."""
import os
import stat
from collections.abc import Callable
from pathlib import Path

import numpy as np
import numpy.typing as npt

from .errors import CatalogueError

# The identity of a file as the system knows it: device, inode, size and
# modification time in nanoseconds. A file that keeps all four is taken to
# keep its bytes.
FileIdentity = tuple[int, int, int, int]


def identity_of(info: os.stat_result) -> FileIdentity:
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)


def regular_file(path: str | os.PathLike[str]) -> Path:
    """The absolute path of an input, which must be a readable regular file
    (a device or a pipe such as /dev/zero never ends)."""
    path = Path(path).absolute()
    try:
        mode = os.stat(path).st_mode
    except OSError as e:
        raise CatalogueError(f"{path}: {e.strerror}") from None
    if not stat.S_ISREG(mode):
        raise CatalogueError(f"{path}: not a regular file")
    if not os.access(path, os.R_OK):
        raise CatalogueError(f"{path}: cannot be read (permission denied)")
    return path


def open_regular(
    path: str | os.PathLike[str], follow_links: bool = True
) -> tuple[int, os.stat_result]:
    """A descriptor open for reading on `path` and its fstat, refused unless
    it is a regular file. The open never blocks (O_NONBLOCK: a FIFO opens at
    once and is then refused), never takes a terminal as the controlling
    one, and with follow_links=False refuses a symbolic link itself. The
    caller closes the descriptor."""
    flags = os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC
    if not follow_links:
        flags |= os.O_NOFOLLOW
    try:
        fd = os.open(path, flags)
    except OSError as e:
        if not follow_links and os.path.islink(path):
            raise CatalogueError(
                f"{path}: a symbolic link, not a file of its own"
            ) from None
        raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise CatalogueError(f"{path}: not a regular file")
    except BaseException:
        os.close(fd)
        raise
    return fd, info


def read_exactly(fd: int, size: int, path: str | os.PathLike[str]) -> bytearray:
    """`size` bytes from the descriptor's current offset, refused if the
    file ends sooner (it shrank since it was measured)."""
    data = bytearray(size)
    view = memoryview(data)
    done = 0
    while done < size:
        try:
            got = os.readv(fd, [view[done:]])
        except OSError as e:
            raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
        if got == 0:
            raise CatalogueError(f"{path}: shorter than it was a moment ago")
        done += got
    return data


def read_exactly_into(
    fd: int, buffers: list[memoryview], path: str | os.PathLike[str]
) -> None:
    """Fills `buffers` one after another from the descriptor's current
    offset, refused if the file ends sooner (it shrank since it was
    measured)."""
    pending = [b.cast("B") for b in buffers if b.nbytes]
    while pending:
        try:
            got = os.readv(fd, pending)
        except OSError as e:
            raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
        if got == 0:
            raise CatalogueError(f"{path}: shorter than it was a moment ago")
        while pending and got >= pending[0].nbytes:
            got -= pending.pop(0).nbytes
        if got:
            pending[0] = pending[0][got:]


def read_small_file(
    path: str | os.PathLike[str], most_bytes: int, follow_links: bool = True
) -> tuple[bytes, os.stat_result]:
    """The whole of a regular file of at most `most_bytes` bytes, and its
    fstat; a larger file is refused before anything is read."""
    fd, info = open_regular(path, follow_links)
    try:
        if info.st_size > most_bytes:
            raise CatalogueError(
                f"{path}: {info.st_size} bytes, more than the {most_bytes} this file may hold"
            )
        data = read_exactly(fd, info.st_size, path)
        try:
            more = os.read(fd, 1)
        except OSError as e:
            raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
        if more:
            raise CatalogueError(f"{path}: grew while it was read")
    finally:
        os.close(fd)
    return bytes(data), info


def check_coordinates(
    lon: npt.NDArray[np.floating],
    lat: npt.NDArray[np.floating],
    where: Callable[[int], str],
) -> None:
    """Refuses the first row whose coordinates are not finite or whose
    latitude lies beyond +-90; `where(i)` names row i for the message."""
    bad = ~(np.isfinite(lon) & np.isfinite(lat) & (np.abs(lat) <= 90.0))
    if bad.any():
        i = int(np.argmax(bad))
        if not np.isfinite(lon[i]):
            what = f"longitude {lon[i]!r} is not a finite number"
        elif not np.isfinite(lat[i]):
            what = f"latitude {lat[i]!r} is not a finite number"
        else:
            what = f"latitude {lat[i]!r} lies outside -90..90"
        raise CatalogueError(f"{where(i)}: {what}")
