# SPDX-License-Identifier: MIT
"""Geometry on the sphere, in degrees, on numpy arrays: angular distances,
unit vectors, longitude-latitude boxes and polygons of great-circle edges.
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
    """Whether each point lies in the smaller of the two regions a polygon of
    great-circle edges bounds (vertices in either order).

    A reference point just left of the first edge lies in the region on the
    edges' left; a point is in that region when the arc to it from the
    reference crosses the edges an even number of times. The left region is
    the smaller one when its area, 2 pi less the turning angles' sum, is."""
    p = unit_vectors(np.asarray(lon_deg, float), np.asarray(lat_deg, float))
    v = unit_vectors(np.asarray(lons_deg, float), np.asarray(lats_deg, float))
    w = np.roll(v, -1, axis=0)
    normals = np.cross(v, w)
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    # Turning angle at each vertex: from the incoming edge's normal to the
    # outgoing one's, signed about the vertex.
    incoming = np.roll(normals, 1, axis=0)
    turn = np.arctan2(
        np.einsum("ij,ij->i", np.cross(incoming, normals), v),
        np.einsum("ij,ij->i", incoming, normals),
    )
    left_is_smaller = 2.0 * np.pi - turn.sum() < 2.0 * np.pi
    middle = v[0] + w[0]
    middle /= np.linalg.norm(middle)
    reference = middle + 1e-7 * normals[0]
    reference /= np.linalg.norm(reference)
    crossings = np.zeros(len(p), dtype=np.int64)
    arc_normals = np.cross(reference, p)
    for a, b, n in zip(v, w, normals):
        t = np.cross(n, arc_normals)
        for sign in (1.0, -1.0):
            x = sign * t
            on_edge = (np.cross(a, x) @ n > 0) & (np.cross(x, b) @ n > 0)
            on_arc = (
                np.einsum("ij,ij->i", np.cross(reference, x), arc_normals) > 0
            ) & (np.einsum("ij,ij->i", np.cross(x, p), arc_normals) > 0)
            crossings += on_edge & on_arc
    in_left: BoolArray = crossings % 2 == 0
    return in_left if left_is_smaller else ~in_left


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
