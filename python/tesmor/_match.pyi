# SPDX-License-Identifier: MIT
from typing import Optional, Tuple

import numpy as np
import numpy.typing as npt

separation_deg: np.ufunc

def match_arrays(
    a_lon: npt.ArrayLike,
    a_lat: npt.ArrayLike,
    b_lon: npt.ArrayLike,
    b_lat: npt.ArrayLike,
    radius_deg: float,
    k: Optional[int] = 1,
) -> Tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.float64]]: ...
