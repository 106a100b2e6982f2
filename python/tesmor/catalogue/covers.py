# SPDX-License-Identifier: MIT
"""Covers of cones, boxes and polygons as runs of consecutive sector
numbers, for grids where the grid library's cover, an array of every
sector, would be too large: a cone of 90 degrees at order 23170 meets a
billion sectors, and a catalogue has at most a few million files.

The grid of order n numbers its 2n bands from the north, each of 2n columns
of 180/n degrees from longitude 0 east, sector 2n k + j + 1 for band k and
column j (both from 0); band k holds the sines of latitude from (n - k - 1)/n
to (n - k)/n; 0 is the north cap, 4n^2 + 1 the south cap. A region meets, in
each band, the columns of one interval of longitude (across 0 it may wrap),
so its cover is at most two runs a band and the caps: at most 4n + 2 runs.

The runs are complete, never tight: the radius is grown by a margin, and
each band's runs by one column at each end and one band above and below,
so that rounding never drops a sector; the rows found are filtered by the
exact region afterwards.
"""
import math

import numpy as np
import numpy.typing as npt

# Runs: (first, end) sector numbers, end not included, ascending and apart.
Runs = tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]
Float = npt.NDArray[np.float64]

MARGIN_DEG = 1e-6


def south_cap(order: int) -> int:
    return 4 * order * order + 1


def whole_sphere(order: int) -> Runs:
    return np.array([0], np.int64), np.array([south_cap(order) + 1], np.int64)


def runs_size(runs: Runs) -> int:
    """The sectors the runs hold."""
    first, end = runs
    return int(np.sum(end - first))


def sectors_in_runs(
    sectors: npt.NDArray[np.int64], runs: Runs
) -> npt.NDArray[np.int64]:
    """The sectors of a sorted array that lie in the runs: two binary
    searches a run, never an array of the runs' sectors."""
    first, end = runs
    lo = np.searchsorted(sectors, first, side="left")
    hi = np.searchsorted(sectors, end, side="left")
    inside = np.zeros(len(sectors) + 1, dtype=np.int64)
    np.add.at(inside, lo, 1)
    np.add.at(inside, hi, -1)
    return sectors[np.cumsum(inside[:-1]) > 0]


def band_of_latitude(lat_deg: float, order: int) -> int:
    """The band (from 0, north) that holds a latitude, as the grid counts."""
    band = order + math.floor(-math.sin(math.radians(lat_deg)) * order)
    return min(max(band, 0), 2 * order - 1)


def merged(first: npt.NDArray[np.int64], end: npt.NDArray[np.int64]) -> Runs:
    """Runs sorted and joined where they touch or overlap."""
    order = np.argsort(first, kind="stable")
    first, end = first[order], end[order]
    if len(first) == 0:
        return first, end
    reach = np.maximum.accumulate(end)
    starts = np.r_[True, first[1:] > reach[:-1]]
    group = np.cumsum(starts) - 1
    out_end = np.zeros(int(group[-1]) + 1, dtype=np.int64)
    np.maximum.at(out_end, group, end)
    return first[starts], out_end


def band_runs(
    order: int,
    bands: npt.NDArray[np.int64],
    column_lo: npt.NDArray[np.int64],
    column_hi: npt.NDArray[np.int64],
    north: bool,
    south: bool,
) -> Runs:
    """The runs of columns column_lo..column_hi (both included, counted from
    0, taken modulo 2n: the interval may wrap across longitude 0; 2n or more
    columns are the whole band) of each band, and the caps asked for."""
    columns = 2 * order
    full = column_hi - column_lo + 1 >= columns
    lo = np.where(full, 0, np.mod(column_lo, columns))
    hi = np.where(full, columns - 1, np.mod(column_hi, columns))
    wraps = lo > hi
    base = bands * columns + 1
    first = [base + np.where(wraps, 0, lo), base[wraps] + lo[wraps]]
    end = [base + hi + 1, base[wraps] + columns]
    if north:
        first.append(np.array([0]))
        end.append(np.array([1]))
    if south:
        first.append(np.array([south_cap(order)]))
        end.append(np.array([south_cap(order) + 1]))
    return merged(
        np.concatenate(first).astype(np.int64), np.concatenate(end).astype(np.int64)
    )


def band_bounds(order: int, bands: npt.NDArray[np.int64]) -> tuple[Float, Float]:
    """(lowest, highest) latitude of each band, degrees, grown by the margin."""
    top = np.degrees(np.arcsin(np.clip((order - bands) / order, -1.0, 1.0)))
    bottom = np.degrees(np.arcsin(np.clip((order - bands - 1) / order, -1.0, 1.0)))
    return bottom - MARGIN_DEG, top + MARGIN_DEG


def half_width_deg(lat_deg: Float, lat0_deg: float, radius_deg: float) -> Float:
    """Half the longitudes, degrees, that the cap of `radius_deg` about
    latitude lat0_deg spans at each latitude (180: all of them; 0 where it
    spans none or one)."""
    phi, phi0, r = np.radians(lat_deg), math.radians(lat0_deg), math.radians(radius_deg)
    denominator = np.cos(phi) * math.cos(phi0)
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = (math.cos(r) - np.sin(phi) * math.sin(phi0)) / denominator
    width = np.degrees(np.arccos(np.clip(ratio, -1.0, 1.0)))
    # At a pole, or about one, every longitude is one point or none: all.
    width = np.where(denominator <= 1e-300, 180.0, width)
    full_north = lat0_deg + radius_deg >= 90.0
    full_south = lat0_deg - radius_deg <= -90.0
    width = np.where(
        full_north & (lat_deg >= 180.0 - lat0_deg - radius_deg), 180.0, width
    )
    width = np.where(
        full_south & (lat_deg <= -180.0 - lat0_deg + radius_deg), 180.0, width
    )
    return width


def cone_runs(
    lon_deg: float, lat_deg: float, radius_deg: float, limit_deg: float, order: int
) -> Runs:
    """Runs holding every sector that the cap of `radius_deg` (0 to below
    180) about (lon_deg, lat_deg) meets."""
    radius = radius_deg * (1 + 1e-9) + MARGIN_DEG
    if radius >= 180.0:
        return whole_sphere(order)
    top, bottom = min(90.0, lat_deg + radius), max(-90.0, lat_deg - radius)
    first_band = max(0, band_of_latitude(top, order) - 1)
    last_band = min(2 * order - 1, band_of_latitude(bottom, order) + 1)
    bands = np.arange(first_band, last_band + 1, dtype=np.int64)
    low, high = band_bounds(order, bands)
    a, b = np.clip(low, bottom, top), np.clip(high, bottom, top)
    # The widest latitude of a cap that holds no pole; within a band the
    # width grows toward it and falls beyond (for radii of 90 degrees and
    # more, it is widest at a band's edge).
    widest = math.degrees(
        math.asin(
            min(
                1.0,
                max(
                    -1.0,
                    math.sin(math.radians(lat_deg))
                    / max(1e-300, math.cos(math.radians(min(radius, 90.0)))),
                ),
            )
        )
    )
    width = (
        np.maximum.reduce(
            [
                half_width_deg(a, lat_deg, radius),
                half_width_deg(b, lat_deg, radius),
                half_width_deg(np.clip(widest, a, b), lat_deg, radius),
            ]
        )
        + MARGIN_DEG
    )
    column_deg = 180.0 / order
    lon = lon_deg % 360.0
    column_lo = np.floor((lon - width) / column_deg).astype(np.int64) - 1
    column_hi = np.floor((lon + width) / column_deg).astype(np.int64) + 1
    column_hi = np.where(width >= 180.0, column_lo + 2 * order, column_hi)
    return band_runs(
        order,
        bands,
        column_lo,
        column_hi,
        top > limit_deg - MARGIN_DEG,
        bottom < -limit_deg + MARGIN_DEG,
    )


def box_runs(
    lon_min: float,
    lon_max: float,
    lat_min: float,
    lat_max: float,
    limit_deg: float,
    order: int,
) -> Runs:
    """Runs holding every sector that the box meets: longitudes from lon_min
    east to lon_max (modulo 360; the whole circle from 360 apart), latitudes
    lat_min to lat_max."""
    first_band = max(0, band_of_latitude(lat_max, order) - 1)
    last_band = min(2 * order - 1, band_of_latitude(lat_min, order) + 1)
    bands = np.arange(first_band, last_band + 1, dtype=np.int64)
    column_deg = 180.0 / order
    lo, hi = lon_min % 360.0, lon_max % 360.0
    column_lo = math.floor(lo / column_deg) - 1
    column_hi = math.floor(hi / column_deg) + 1
    if lon_max - lon_min >= 360.0:
        column_hi = column_lo + 2 * order
    elif hi < lo:
        column_hi += 2 * order
    return band_runs(
        order,
        bands,
        np.full(len(bands), column_lo, dtype=np.int64),
        np.full(len(bands), column_hi, dtype=np.int64),
        lat_max > limit_deg - MARGIN_DEG,
        lat_min < -limit_deg + MARGIN_DEG,
    )


def polygon_runs(
    lons_deg: npt.ArrayLike, lats_deg: npt.ArrayLike, limit_deg: float, order: int
) -> Runs:
    """Runs holding every sector that the polygon (the smaller part its
    great-circle edges bound) meets: those of the smallest cap about the
    vertices' mean direction that holds every vertex. Within a cap of less
    than 90 degrees the edges stay inside it, and so does the smaller part;
    beyond, the whole sphere."""
    lon = np.radians(np.asarray(lons_deg, dtype=np.float64))
    lat = np.radians(np.asarray(lats_deg, dtype=np.float64))
    points = np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1
    )
    centre = points.sum(axis=0)
    length = float(np.linalg.norm(centre))
    if length < 1e-9:
        return whole_sphere(order)
    centre /= length
    radius = float(np.degrees(np.arccos(np.clip(points @ centre, -1.0, 1.0))).max())
    if radius + MARGIN_DEG >= 90.0:
        return whole_sphere(order)
    return cone_runs(
        math.degrees(math.atan2(centre[1], centre[0])),
        math.degrees(math.asin(max(-1.0, min(1.0, centre[2])))),
        radius,
        limit_deg,
        order,
    )
