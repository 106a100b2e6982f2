# SPDX-License-Identifier: MIT
"""Geometry on the sphere, in degrees, on numpy arrays: angular distances,
unit vectors, longitude-latitude boxes and polygons of great-circle edges
(the last through the grid library, whose covers use the same rule).
The searches of a catalogue and its cross-matches decide with these which
rows are in."""
import numpy as np
import numpy.typing as npt

FloatArray = npt.NDArray[np.float64]
BoolArray = npt.NDArray[np.bool_]


def angular_distance_deg(
    lon1_deg: npt.ArrayLike,
    lat1_deg: npt.ArrayLike,
    lon2_deg: npt.ArrayLike,
    lat2_deg: npt.ArrayLike,
) -> FloatArray:
    """Angular distance in degrees, from Vincenty's formula (an atan2 of the
    cross and dot products), accurate at every distance, 0 to 180."""
    lon1, lat1, lon2, lat2 = (
        np.radians(np.asarray(v, dtype=np.float64))
        for v in (lon1_deg, lat1_deg, lon2_deg, lat2_deg)
    )
    dlon = lon2 - lon1
    c1, s1, c2, s2 = np.cos(lat1), np.sin(lat1), np.cos(lat2), np.sin(lat2)
    cd, sd = np.cos(dlon), np.sin(dlon)
    across = np.hypot(c2 * sd, c1 * s2 - s1 * c2 * cd)
    along = s1 * s2 + c1 * c2 * cd
    return np.degrees(np.arctan2(across, along))


def unit_vectors(lon_deg: npt.ArrayLike, lat_deg: npt.ArrayLike) -> FloatArray:
    """The unit vectors of points, stacked on a last axis of length 3."""
    lon, lat = np.radians(lon_deg), np.radians(lat_deg)
    return np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1
    )


def inside_polygon(
    lon_deg: npt.ArrayLike,
    lat_deg: npt.ArrayLike,
    lons_deg: npt.ArrayLike,
    lats_deg: npt.ArrayLike,
) -> BoolArray:
    """Whether each point lies in a polygon's region: the grid library's
    point test, the same rule the polygon's sector cover is made by (one
    ring or a list of rings; closing and repeated vertices count once)."""
    import tesmor

    inside: BoolArray = np.asarray(
        tesmor.polygon_contains(lon_deg, lat_deg, lons_deg, lats_deg), dtype=bool
    )
    return inside


def in_box(
    lon_deg: FloatArray,
    lat_deg: FloatArray,
    lon_min: float,
    lon_max: float,
    lat_min: float,
    lat_max: float,
) -> BoolArray:
    """Longitudes modulo 360 within [lon_min, lon_max] (across 0 when
    lon_max reduces to less than lon_min), latitudes within [lat_min,
    lat_max], edges in. A remainder that rounds to 360, of a row or an edge,
    counts as 0, as in the sectors' and the covers' reduction."""
    lon = np.mod(lon_deg, 360.0)
    lon[lon >= 360.0] = 0.0
    lo, hi = (x % 360.0 for x in (lon_min, lon_max))
    lo, hi = (0.0 if x >= 360.0 else x for x in (lo, hi))
    if lon_max - lon_min >= 360.0:
        along = np.ones(len(lon), dtype=bool)
    elif lo <= hi:
        along = (lon >= lo) & (lon <= hi)
    else:
        along = (lon >= lo) | (lon <= hi)
    return along & (lat_deg >= lat_min) & (lat_deg <= lat_max)
