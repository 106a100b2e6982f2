# SPDX-License-Identifier: MIT
"""A run's pieces folder: each chunk's rows sorted by sector, with its index,
written by the sorting tasks and read by the writing tasks. Once the sector
files are written the pieces are removed in a few threads while the run goes
on (the manifest, the self-check, the local cluster's shutdown); the run
waits for the removal before it puts the new catalogue in place, so that a
catalogue never holds pieces. A run killed before that leaves them in its
folder, which the next run into the same target removes with it."""
import os
import shutil
from concurrent.futures import Future, ThreadPoolExecutor
from pathlib import Path
from types import TracebackType

from .staging import PIECE_FILE, PIECES

# Unlinking a file of many pages is mostly the kernel's freeing of its page
# cache, which runs without the GIL: a few threads remove the pieces in a
# fraction of the time one takes.
REMOVAL_THREADS = 4


class PiecesFolder:
    """with PiecesFolder(folder) as pieces: the folder `pieces.path` in
    `folder`, made on entry; pieces.remove_soon() starts removing it,
    pieces.remove() waits until it is gone. Leaving the block waits for the
    removals under way and leaves the rest, for the staging folder's own
    removal."""

    def __init__(self, folder: str | os.PathLike[str]) -> None:
        self.path = Path(folder) / PIECES
        self.pool: ThreadPoolExecutor | None = None
        self.unlinks: list[Future[None]] = []

    def __enter__(self) -> "PiecesFolder":
        self.path.mkdir()
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        self.shut_down()

    def remove_soon(self) -> None:
        """Starts unlinking the pieces in threads of their own."""
        if self.pool is not None:
            return
        names = [
            entry.path
            for entry in os.scandir(self.path)
            if PIECE_FILE.match(entry.name) and entry.is_file(follow_symlinks=False)
        ]
        self.pool = ThreadPoolExecutor(REMOVAL_THREADS)
        self.unlinks = [self.pool.submit(os.unlink, name) for name in names]

    def remove(self) -> None:
        """Removes the folder (started by remove_soon or not) and waits until
        it is gone; raises the first error of the removal."""
        self.remove_soon()
        try:
            for unlink in self.unlinks:
                unlink.result()
        finally:
            self.shut_down()
        # Anything else in the folder goes with it.
        shutil.rmtree(self.path)

    def shut_down(self) -> None:
        """Waits for the unlinks under way; those not begun are dropped."""
        if self.pool is not None:
            self.pool.shutdown(wait=True, cancel_futures=True)
            self.pool = None
