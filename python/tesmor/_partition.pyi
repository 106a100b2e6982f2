# SPDX-License-Identifier: MIT
# The types of the compiled module tesmor._partition (src/partition.cpp):
# rows gathered by sector into a buffer given, a stable counting sort.
import numpy as np
import numpy.typing as npt

def gather_by_sector(
    rows: np.ndarray, sectors: npt.NDArray[np.int32], out: np.ndarray, /
) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.int64]]: ...
