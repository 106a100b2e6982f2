# SPDX-License-Identifier: MIT
# The types of the compiled module tesmor._rows (src/take_rows.cpp): parts
# of records copied from one array into others by an index.
from collections.abc import Sequence

import numpy as np
import numpy.typing as npt

def take_rows(
    src: np.ndarray,
    index: npt.NDArray[np.int64],
    targets: Sequence[tuple[np.ndarray, int, int, int]],
    /,
) -> None: ...
