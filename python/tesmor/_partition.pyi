# SPDX-License-Identifier: MIT
# The types of the compiled module tesmor._partition (src/partition.cpp):
# rows gathered by sector, a stable counting sort.
import numpy as np
import numpy.typing as npt

def gather_by_sector(
    rows: np.ndarray, sectors: npt.NDArray[np.int32], /
) -> tuple[np.ndarray, npt.NDArray[np.int32], npt.NDArray[np.int64]]: ...
