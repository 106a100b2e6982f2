# SPDX-License-Identifier: MIT
"""Region queries on the module's equal-area sector grid.

A grid is its order n (1 to MAX_ORDER) and its cap limit in degrees:
``limit=None`` is the raw grid of getraws (sectors 1 to 4n^2, no caps);
otherwise the north cap is sector 0 (lat > limit) and the south cap
4n^2 + 1 (lat < -limit), as getsect numbers them. A sector is exactly the
set of points that getsect (getraws for limit=None) gives its number.

Covers (cone_sectors, box_sectors, polygon_sectors) return sorted int32
arrays, each sector once, and are
    complete: for every point (lon, lat) of the region, its edge included,
              with lon in [0, 360), getsect(lon, lat, limit, n) is in the
              cover;
    tight:    no sector of the cover lies farther than TIGHTNESS_DEG
              (1e-9 degrees, angular distance) from the region.
Their size and time grow with the number of sectors returned.

Longitudes in any range are taken modulo 360 by these functions (the
module's point functions do not reduce them). Arguments outside the domain
(NaN, |lat| > 90, radius < 0 or >= 180, n outside 1..MAX_ORDER, a polygon of
fewer than 3 vertices or with a 180-degree edge, a NaN limit) raise
ValueError naming the argument.
"""
from typing import SupportsFloat, SupportsIndex

import numpy as np
import numpy.typing as npt

from . import _grid

TIGHTNESS_DEG = 1e-9

# A cap limit in degrees, or None for the raw grid without caps.
Limit = SupportsFloat | None
Sectors = npt.NDArray[np.int32]


def sector_bounds(
    sector: SupportsIndex, limit: Limit, n: SupportsIndex
) -> tuple[float, float, float, float]:
    """(lon_min, lon_max, lat_min, lat_max) of a sector, degrees.

    lon_min is the column's first longitude (inside), lon_max the next
    column's first (outside; 360 for the last column). lat_max is the band's
    northernmost latitude (inside); lat_min the boundary below, which belongs
    to the band south of it (outside), but -90 and -limit are inside. A cap
    is 0-360 by limit-90 (north) or -90 to -limit (south), the limit itself
    outside. Bounds are as getsect decides: a point just inside a bound has
    this sector, one just outside it a neighbour's.
    """
    return _grid.sector_bounds(sector, limit, n)


def sector_centre(
    sector: SupportsIndex, limit: Limit, n: SupportsIndex
) -> tuple[float, float]:
    """(lon, lat) of a sector's centre of area, degrees.

    The middle of its longitudes and the latitude that halves its area; a
    cap's centre is its pole at longitude 0. getsect of it gives the sector.
    """
    return _grid.sector_centre(sector, limit, n)


def sector_neighbours(sector: SupportsIndex, limit: Limit, n: SupportsIndex) -> Sectors:
    """Sorted int32 array of the sectors sharing an edge or a corner with one.

    Neighbouring columns and bands, across longitude 0, the caps, and, for a
    sector that reaches a pole, every other sector that reaches it.
    """
    return _grid.sector_neighbours(sector, limit, n)


def cone_sectors(
    lon: SupportsFloat,
    lat: SupportsFloat,
    radius: SupportsFloat,
    limit: Limit,
    n: SupportsIndex,
) -> Sectors:
    """Sorted int32 array of the sectors meeting the cap of radius degrees.

    The cap holds the points within radius (0 <= radius < 180) of (lon, lat);
    radius 0 is the point itself.
    """
    return _grid.cone_sectors(lon, lat, radius, limit, n)


def box_sectors(
    lon_min: SupportsFloat,
    lon_max: SupportsFloat,
    lat_min: SupportsFloat,
    lat_max: SupportsFloat,
    limit: Limit,
    n: SupportsIndex,
) -> Sectors:
    """Sorted int32 array of the sectors meeting a longitude-latitude box.

    Longitudes run east from lon_min to lon_max, both modulo 360: across
    longitude 0 where lon_max reduces to less than lon_min, the whole circle
    where lon_max - lon_min >= 360. Latitudes lat_min <= lat_max.
    """
    return _grid.box_sectors(lon_min, lon_max, lat_min, lat_max, limit, n)


def polygon_sectors(
    lons: npt.ArrayLike, lats: npt.ArrayLike, limit: Limit, n: SupportsIndex
) -> Sectors:
    """Sorted int32 array of the sectors meeting a polygon.

    Vertices (lons[i], lats[i]) joined by great-circle arcs, the last back to
    the first; convex or concave, in either order: the polygon is the smaller
    of the two parts its edges bound. Repeated consecutive vertices count
    once; the edges must not cross one another.
    """
    return _grid.polygon_sectors(lons, lats, limit, n)
