# SPDX-License-Identifier: MIT
"""What every input of a partitioning must pass, whatever its format: an
input is a readable regular file, and every row has a finite longitude and
a finite latitude within +-90 degrees. A refusal is one message naming the
file and the line (or row)."""
import os
import stat
from collections.abc import Callable
from pathlib import Path

import numpy as np
import numpy.typing as npt

from .errors import CatalogueError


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
