# SPDX-License-Identifier: MIT
"""What a run's output folder must pass before anything is read: it is not
one of the run's inputs, does not lie inside one and holds none (replacing
the folder would remove it). Folders and files are judged by device and
inode, so that no spelling or symbolic link gets past; for an output that
does not exist yet, its nearest existing ancestor and those above it are
judged. A refusal is one message naming both."""
import os
from collections.abc import Iterable
from pathlib import Path

from .errors import CatalogueError

PathLike = str | os.PathLike[str]
Identity = tuple[int, int]


def identity(path: PathLike) -> Identity | None:
    """(device, inode) of what `path` names, through symbolic links; None
    where nothing is there."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_dev, st.st_ino


def ancestors(path: PathLike) -> list[Identity]:
    """The identities of the folders above `path` that exist, nearest first,
    up to the root, found through its real path (symbolic links followed)."""
    real = Path(os.path.realpath(path))
    found = []
    for folder in real.parents:
        here = identity(folder)
        if here is not None:
            found.append(here)
    return found


def refuse_output_over_inputs(out: PathLike, inputs: Iterable[PathLike]) -> None:
    """Refuses an output folder that is one of `inputs` (files or folders),
    lies inside one or holds one. Inputs that do not exist are left to their
    readers to refuse."""
    out_path = Path(out).absolute()
    out_id = identity(out_path)
    above_out = ancestors(out_path)
    for given in inputs:
        path = Path(given).absolute()
        here = identity(path)
        if here is None:
            continue
        if here == out_id:
            raise CatalogueError(f"the output {out_path} is the input {path}")
        if here in above_out:
            raise CatalogueError(f"the output {out_path} is inside the input {path}")
        if out_id is not None and out_id in ancestors(path):
            raise CatalogueError(f"the input {path} is inside the output {out_path}")
