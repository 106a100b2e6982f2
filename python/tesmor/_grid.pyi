# SPDX-License-Identifier: MIT
# The types of the compiled module tesmor._grid (src/grid.cpp): the grid
# library's queries. A limit is degrees, or None for the grid without caps.
from typing import SupportsFloat, SupportsIndex

import numpy as np
import numpy.typing as npt

def sector_bounds(
    sector: SupportsIndex, limit: SupportsFloat | None, n: SupportsIndex
) -> tuple[float, float, float, float]: ...
def sector_centre(
    sector: SupportsIndex, limit: SupportsFloat | None, n: SupportsIndex
) -> tuple[float, float]: ...
def sector_neighbours(
    sector: SupportsIndex, limit: SupportsFloat | None, n: SupportsIndex
) -> npt.NDArray[np.int32]: ...
def cone_sectors(
    lon: SupportsFloat,
    lat: SupportsFloat,
    radius: SupportsFloat,
    limit: SupportsFloat | None,
    n: SupportsIndex,
) -> npt.NDArray[np.int32]: ...
def box_sectors(
    lon_min: SupportsFloat,
    lon_max: SupportsFloat,
    lat_min: SupportsFloat,
    lat_max: SupportsFloat,
    limit: SupportsFloat | None,
    n: SupportsIndex,
) -> npt.NDArray[np.int32]: ...
def polygon_sectors(
    lons: npt.ArrayLike,
    lats: npt.ArrayLike,
    limit: SupportsFloat | None,
    n: SupportsIndex,
    counts: npt.ArrayLike | None = ...,
) -> npt.NDArray[np.int32]: ...
def polygon_contains(
    lon: npt.ArrayLike,
    lat: npt.ArrayLike,
    lons: npt.ArrayLike,
    lats: npt.ArrayLike,
    counts: npt.ArrayLike | None = ...,
) -> npt.NDArray[np.bool_]: ...
