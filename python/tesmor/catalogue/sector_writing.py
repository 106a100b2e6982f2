# SPDX-License-Identifier: MIT
"""Sector files written one after another, each hashed while the next is
written: a few threads take the SHA-256 of the files already written while
this one writes, from the same buffers (hashlib and file writes release the
GIL on large buffers). The bytes are layout.write_sector_file's."""
from collections.abc import Sequence
from concurrent.futures import Future, ThreadPoolExecutor
from types import TracebackType

import numpy as np

from . import layout

# A thread hashes about 2 GB/s, a file takes about 3 GB/s from the page
# cache: two threads keep up with the writing.
HASH_THREADS = 2


class SectorWriter:
    """with SectorWriter() as w: w.write(sector, path, dtype, pieces) ...;
    then w.files(): the SectorFile of each, in the order written. The
    pieces must stay unchanged until files() returns."""

    def __init__(self, threads: int = HASH_THREADS) -> None:
        self.pool = ThreadPoolExecutor(threads)
        self.written: list[tuple[int, int, Future[str]]] = []

    def __enter__(self) -> "SectorWriter":
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        self.pool.shutdown(wait=True, cancel_futures=True)

    def write(
        self,
        sector: int,
        path: layout.PathLike,
        dtype: np.dtype,
        pieces: Sequence[np.ndarray],
    ) -> None:
        rows, buffers = layout.sector_file_buffers(dtype, pieces)
        digest = self.pool.submit(layout.sha256_of, buffers)
        self.written.append((sector, rows, digest))
        layout.write_buffers(path, buffers)

    def files(self) -> list[layout.SectorFile]:
        return [
            layout.SectorFile(sector, rows, digest.result())
            for sector, rows, digest in self.written
        ]
