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

Polygons (polygon_sectors, polygon_contains) share one rule for their
region, stated in polygon_sectors; polygon_contains tests points against it.

Longitudes in any range are taken modulo 360 by these functions (the
module's point functions do not reduce them). Arguments outside the domain
(NaN, |lat| > 90, radius < 0 or >= 180, n outside 1..MAX_ORDER, a polygon
ring of fewer than 3 distinct vertices or with a 180-degree edge, a NaN
limit) raise ValueError naming the argument.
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
    """Sorted int32 array of the sectors meeting a polygon's region.

    lons, lats: the vertices in degrees, one ring, or a list of rings (the
    parts of one polygon). Vertices are joined by great-circle arcs, each
    ring's last back to its first: a border along a constant latitude must
    be densified first. The region:
      - in each ring a vertex within 1e-9 degrees of the one before counts
        once, and so does a last vertex within that of the first (a closed
        ring);
      - crossing any edge of any ring flips between inside and outside
        (even-odd);
      - vertices all in the open hemisphere about their mean: the part
        away from that hemisphere's far side, which is the even-odd region
        of the gnomonic picture about the mean, for self-crossing rings,
        slits to a pole and rings around a pole alike;
      - larger polygons: the part without the point just beside the middle
        of the first ring's longest edge, on the right of the edges where
        the first ring's turns sum to more than 0 and on their left
        otherwise: for a ring that does not cross itself, the smaller part.
    A ring of fewer than 3 vertices after that, or an edge whose ends are
    antipodal to within 1e-9 degrees, raises ValueError.
    """
    flat_lons, flat_lats, counts = _polygon_arrays(lons, lats)
    return _grid.polygon_sectors(flat_lons, flat_lats, limit, n, counts)


def polygon_contains(
    lon: npt.ArrayLike, lat: npt.ArrayLike, lons: npt.ArrayLike, lats: npt.ArrayLike
) -> np.ndarray:
    """Bool array: whether each point (lon, lat) lies in a polygon's region.

    lon, lat: the points in degrees (numpy arrays or numbers, broadcast
    together; longitudes in any range), for instance a table's columns.
    lons, lats: the polygon, one ring or a list of rings, with exactly the
    region that polygon_sectors covers. Which side of a meridian edge a point
    lies on is decided exactly, however near it, and a vertex on the point's
    meridian counts once; a point on an edge, or within about 1e-15 radians
    of an edge that is not a meridian, may fall either way. Runs without the
    GIL.
    NaN or infinite longitudes and latitudes outside [-90, 90], of the
    points or of the vertices, raise ValueError.
    """
    lon_array, lat_array = np.broadcast_arrays(
        np.asarray(lon, dtype=np.float64), np.asarray(lat, dtype=np.float64)
    )
    flat_lons, flat_lats, counts = _polygon_arrays(lons, lats)
    inside = _grid.polygon_contains(lon_array, lat_array, flat_lons, flat_lats, counts)
    return inside[()] if inside.ndim == 0 else inside


def _rings_of(values: object) -> list[npt.ArrayLike] | None:
    """The rings of a list of rings (or of a 2-D or object array), else None."""
    if isinstance(values, np.ndarray):
        return list(values) if values.dtype == object or values.ndim == 2 else None
    if isinstance(values, (list, tuple)) and any(np.ndim(v) > 0 for v in values):
        return list(values)
    return None


def _polygon_arrays(
    lons: npt.ArrayLike, lats: npt.ArrayLike
) -> tuple[np.ndarray, np.ndarray, np.ndarray | None]:
    """Flat float64 vertex arrays and the vertices per ring (None: one ring)."""
    lon_rings, lat_rings = _rings_of(lons), _rings_of(lats)
    if lon_rings is None and lat_rings is None:
        return (
            np.asarray(lons, dtype=np.float64),
            np.asarray(lats, dtype=np.float64),
            None,
        )
    if lon_rings is None or lat_rings is None or len(lon_rings) != len(lat_rings):
        raise ValueError("lons and lats must have the same rings")
    lon_parts = [np.asarray(r, dtype=np.float64) for r in lon_rings]
    lat_parts = [np.asarray(r, dtype=np.float64) for r in lat_rings]
    for a, b in zip(lon_parts, lat_parts):
        if a.ndim != 1 or a.shape != b.shape:
            raise ValueError("lons and lats must have the same rings")
    counts = np.array([a.size for a in lon_parts], dtype=np.int64)
    return np.concatenate(lon_parts), np.concatenate(lat_parts), counts
