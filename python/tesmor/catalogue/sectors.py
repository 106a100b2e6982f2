# SPDX-License-Identifier: MIT
"""The grid a catalogue is filed on: its order and cap limit checked, each
row's sector as tesmor.getsect gives it, and the grid's largest sector
number, the south cap's."""
import numpy as np
import numpy.typing as npt

import tesmor

from .errors import CatalogueError


def check_grid(order: int, limit: float) -> None:
    """Refuses an order that is not a whole number from 1 to
    tesmor.MAX_ORDER, and a cap limit outside 0 <= limit < 90 degrees."""
    if isinstance(order, bool) or not isinstance(order, (int, np.integer)):
        raise CatalogueError(f"the order must be a whole number, not {order!r}")
    if not 1 <= order <= tesmor.MAX_ORDER:
        raise CatalogueError(
            f"the order must be from 1 to {tesmor.MAX_ORDER}, not {order}"
        )
    if not (0.0 <= limit < 90.0):
        # At 90 the south pole would get a raw number outside the grid.
        raise CatalogueError(
            f"the cap limit must be at least 0 and below 90 degrees, not {limit!r}"
        )


def south_cap(order: int) -> int:
    """The south cap's sector number on a grid with caps, the largest of the
    grid: the number tesmor.getsect gives the south pole, not a formula of
    our own."""
    return int(tesmor.getsect(0.0, -90.0, 0.0, order))


def lon_for_grid(lon: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Longitudes taken modulo 360 into [0, 360): the remainder can round up
    to 360 for a tiny negative longitude, which becomes 0."""
    wrapped = np.mod(lon, 360.0)
    wrapped[wrapped >= 360.0] = 0.0
    return wrapped


def sectors_of(
    rows: np.ndarray, lon: str, lat: str, limit: float, order: int
) -> npt.NDArray[np.int32]:
    """The sector of each row of the structured array `rows`, whose columns
    `lon` and `lat` hold its coordinates in degrees."""
    return tesmor.getsect(
        lon_for_grid(rows[lon].astype(np.float64)),
        rows[lat].astype(np.float64),
        limit,
        order,
    )
