# SPDX-License-Identifier: MIT
"""Reading the sector files of a catalogue folder that may come from anyone.

Before its rows are used, each file must be a regular file (not a link),
opened without blocking; its header must describe a one-dimensional array
of the catalogue's columns with the manifest's row count; its size must be
that header's and those rows' exactly; and its SHA-256 must be the
manifest's. The reader keeps the identity (device, inode, size,
modification time) of each file it has verified, so that a file read again
unchanged is not hashed again. And it refuses to read at all once the
folder, or its manifest, is no longer the one it was opened with: a
catalogue replaced by a newer run is opened again, never read with the old
manifest.
"""
import hashlib
import io
import os
from dataclasses import dataclass, field
from collections.abc import Sequence
from pathlib import Path
from typing import Any

import numpy as np
import numpy.typing as npt

from . import layout
from .errors import CatalogueError
from .input_checks import (
    FileIdentity,
    identity_of,
    open_regular,
    read_exactly,
    read_exactly_into,
)

# Header bytes read beyond the longest header np.save writes for the
# columns, for another numpy's spacing.
HEADER_SLACK = 4096


@dataclass(frozen=True)
class FolderIdentity:
    """The folder and its manifest as they were when the catalogue was
    opened, and the process that saw them (device numbers are those of the
    host: another host sees the same shared folder on another device)."""

    folder_inode: int
    folder_device: int
    manifest: FileIdentity
    pid: int

    def differs(self, folder: os.stat_result, manifest: os.stat_result) -> bool:
        now = identity_of(manifest)
        here = os.getpid() == self.pid
        return (
            folder.st_ino != self.folder_inode
            or now[1:] != self.manifest[1:]
            or (
                here
                and (folder.st_dev, now[0]) != (self.folder_device, self.manifest[0])
            )
        )


@dataclass
class SectorReader:
    """The checked reader of one catalogue's sector files: its folder,
    columns, manifest and identity at opening. Pickled to Dask workers
    without the files it has verified: each process verifies for itself."""

    folder: Path
    dtype: np.dtype
    sectors: npt.NDArray[np.int64]
    rows: npt.NDArray[np.int64]
    sha256: list[str]
    opened: FolderIdentity
    verified: dict[int, FileIdentity] = field(default_factory=dict)

    def __post_init__(self) -> None:
        self.header_most = layout.header_bytes_most(self.dtype)

    @classmethod
    def of_folder(
        cls, folder: Path, dtype: np.dtype, manifest: layout.Manifest
    ) -> "SectorReader":
        try:
            seen = os.stat(folder)
        except OSError as e:
            raise CatalogueError(f"{folder}: cannot be read: {e.strerror}") from None
        return cls(
            folder,
            dtype,
            manifest.sectors,
            manifest.rows,
            manifest.sha256,
            FolderIdentity(
                seen.st_ino, seen.st_dev, identity_of(manifest.info), os.getpid()
            ),
        )

    def __getstate__(self) -> dict[str, Any]:
        state = dict(self.__dict__)
        state["verified"] = {}
        return state

    def check_unchanged(self) -> None:
        """Refuses to go on once the folder or its manifest was replaced
        since the catalogue was opened."""
        try:
            folder = os.stat(self.folder)
            manifest = os.stat(self.folder / layout.MANIFEST, follow_symlinks=False)
            replaced = self.opened.differs(folder, manifest)
        except OSError:
            replaced = True
        if replaced:
            raise CatalogueError(
                f"{self.folder}: the catalogue was replaced or changed since it "
                "was opened; open it again"
            )

    def index(self, sector: int) -> int | None:
        """The manifest line of a sector, or None without a file."""
        i = int(np.searchsorted(self.sectors, sector))
        return i if i < len(self.sectors) and self.sectors[i] == sector else None

    def load(self, sector: int) -> np.ndarray:
        """The rows of one sector (empty without a file), checked."""
        self.check_unchanged()
        i = self.index(int(sector))
        if i is None:
            return np.empty(0, dtype=self.dtype)
        return self.read_checked(int(sector), int(self.rows[i]), self.sha256[i])

    def load_many(self, sectors: Sequence[int]) -> np.ndarray:
        """The rows of `sectors`, in that order, in one array (none for a
        sector without a file), each file checked as by load. A file with
        the header the package writes is read straight into its place."""
        self.check_unchanged()
        lines = [i for i in (self.index(int(s)) for s in sectors) if i is not None]
        counts = [int(self.rows[i]) for i in lines]
        out = np.empty(sum(counts), dtype=self.dtype)
        into = out.view(np.uint8).reshape(-1).data
        at = 0
        for i, rows in zip(lines, counts):
            size = rows * self.dtype.itemsize
            self.read_into(
                int(self.sectors[i]), rows, self.sha256[i], into[at : at + size]
            )
            at += size
        return out

    def read_into(self, sector: int, rows: int, sha256: str, into: memoryview) -> None:
        """The rows of a sector file put into `into` (its size), checked as
        by read_checked."""
        path = os.path.join(self.folder, layout.sector_name(sector))
        own = layout.npy_header(self.dtype, rows)
        fd, info = open_regular(path, follow_links=False)
        try:
            if info.st_size != len(own) + len(into):
                head = None
            else:
                head = bytearray(len(own))
                read_exactly_into(fd, [memoryview(head), into], path)
        finally:
            os.close(fd)
        if head != own:
            # Another writer's header, or a size the checks will name.
            rows_read = self.read_checked(sector, rows, sha256)
            np.frombuffer(into, dtype=np.uint8)[:] = rows_read.view(np.uint8)
            return
        self.verify(sector, path, info, sha256, head, into)

    def read_checked(self, sector: int, rows: int, sha256: str) -> np.ndarray:
        """The rows of a sector file read in one pass into memory of its
        exact size, used only once its header, size and SHA-256 (unless its
        identity was verified before) are the manifest's."""
        path = layout.sector_path(self.folder, sector)
        fd, info = open_regular(path, follow_links=False)
        try:
            try:
                head = os.pread(fd, self.header_most + HEADER_SLACK, 0)
            except OSError as e:
                raise CatalogueError(f"{path}: cannot be read: {e.strerror}") from None
            start = self.check_header(path, head, rows)
            want = start + rows * self.dtype.itemsize
            if info.st_size != want:
                raise CatalogueError(
                    f"{path}: {info.st_size} bytes, its header and {rows} rows make {want}"
                )
            data = read_exactly(fd, want, path)
        finally:
            os.close(fd)
        self.verify(sector, path, info, sha256, data)
        return np.frombuffer(data, dtype=self.dtype, count=rows, offset=start)

    def verify(
        self,
        sector: int,
        path: str | os.PathLike[str],
        info: os.stat_result,
        sha256: str,
        first: bytes | bytearray | memoryview,
        *rest: bytes | bytearray | memoryview,
    ) -> None:
        """Refuses a file whose bytes (`first`, then `rest`) are not the
        manifest's SHA-256, unless the file's identity was verified before;
        remembers the identity of a file that passes."""
        identity = identity_of(info)
        if self.verified.get(sector) == identity:
            return
        digest = hashlib.sha256(first)
        for part in rest:
            digest.update(part)
        if digest.hexdigest() != sha256:
            raise CatalogueError(
                f"{path}: its SHA-256 is not the manifest's: the file was changed "
                "or is another sector's"
            )
        self.verified[sector] = identity

    def check_header(self, path: Path, head: bytes, rows: int) -> int:
        """The offset of the rows after a .npy header, refused unless the
        header is a 1-D array of the catalogue's columns and `rows` rows."""
        # The header the package writes for these rows, compared byte for
        # byte: numpy's parser (a Python tokenizer) costs more than reading a
        # small file.
        own = layout.npy_header(self.dtype, rows)
        if head.startswith(own):
            return len(own)
        f = io.BytesIO(head)
        # numpy's stubs lack max_header_size, and format 3.0 (column names
        # beyond Latin-1) has no public reader.
        numpy_format: Any = np.lib.format
        try:
            version = numpy_format.read_magic(f)
            shape, _, dtype = numpy_format._read_array_header(
                f, version, max_header_size=len(head)
            )
        except (
            ValueError,
            TypeError,
            SyntaxError,
            KeyError,
            IndexError,
            OverflowError,
            MemoryError,
            RecursionError,
        ) as e:
            raise CatalogueError(f"{path}: not a .npy file of rows: {e}") from None
        if len(shape) != 1:
            raise CatalogueError(
                f"{path}: an array of shape {shape}, not one row after another"
            )
        if dtype != self.dtype:
            raise CatalogueError(f"{path}: {column_difference(dtype, self.dtype)}")
        if shape[0] != rows:
            raise CatalogueError(
                f"{path}: its header says {shape[0]} rows, the manifest {rows}"
            )
        return f.tell()

    def load_frame(self, sector: int) -> Any:
        import pandas as pd

        return pd.DataFrame(self.load(sector))


def column_difference(got: np.dtype, want: np.dtype) -> str:
    """How a file's columns differ from the catalogue's, for a message."""
    names, wanted = layout.column_names(got), layout.column_names(want)
    if names != wanted:
        return f"columns {', '.join(names) or got.str}, not the catalogue's {', '.join(wanted)}"
    name = next((n for n in names if got[n] != want[n]), None)
    if name is None:
        return "columns laid out otherwise than the catalogue's"
    return f"column {name!r} is {got[name].str}, the catalogue's {want[name].str}"
