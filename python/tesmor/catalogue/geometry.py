# SPDX-License-Identifier: MIT
"""Geometry on the sphere, in degrees, on numpy arrays: angular distances
(the native separation rule), unit vectors, longitude-latitude boxes and
polygons of great-circle edges (through the grid library, whose covers use
the same rule).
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
    """Angular distance in degrees, 0 to 180: tesmor.separation_deg, the
    package's one separation rule (an atan2 of the cross and dot products of
    the unit vectors, accurate at every distance, the same bits on every
    CPU), which the cross-match decides its pairs by too."""
    import tesmor

    return np.asarray(
        tesmor.separation_deg(
            *(
                np.asarray(v, dtype=np.float64)
                for v in (lon1_deg, lat1_deg, lon2_deg, lat2_deg)
            )
        ),
        dtype=np.float64,
    )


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
