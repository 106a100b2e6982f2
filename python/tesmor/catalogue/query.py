# SPDX-License-Identifier: MIT
"""Opening a catalogue folder and reading its rows: all of them, some
sectors, or those in a cone, a box or a polygon. A query opens only the
files of the sectors that the grid's cover of its region names."""
from pathlib import Path

import numpy as np

from . import layout
from .errors import CatalogueError
from .staging import is_staging_folder


def angular_distance_deg(lon1_deg, lat1_deg, lon2_deg, lat2_deg):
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


def unit_vectors(lon_deg, lat_deg):
    lon, lat = np.radians(lon_deg), np.radians(lat_deg)
    return np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1
    )


def inside_polygon(lon_deg, lat_deg, lons_deg, lats_deg):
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
    in_left = crossings % 2 == 0
    return in_left if left_is_smaller else ~in_left


def in_box(lon_deg, lat_deg, lon_min, lon_max, lat_min, lat_max):
    """Longitudes modulo 360 within [lon_min, lon_max] (across 0 when
    lon_min > lon_max), latitudes within [lat_min, lat_max], edges in."""
    lon = np.mod(lon_deg, 360.0)
    lo, hi = lon_min % 360.0, lon_max % 360.0
    if lon_max - lon_min >= 360.0:
        along = np.ones(len(lon), dtype=bool)
    elif lo <= hi:
        along = (lon >= lo) & (lon <= hi)
    else:
        along = (lon >= lo) | (lon <= hi)
    return along & (lat_deg >= lat_min) & (lat_deg <= lat_max)


class Catalogue:
    """A catalogue folder, opened with tesmor.catalogue.open(folder).

    len(cat)        rows
    cat.order       grid order n;  cat.limit: cap limit, degrees
    cat.columns     column names;  cat.dtype: the rows' numpy dtype
    cat.sectors     sector numbers that have a file (int64 array)
    """

    def __init__(self, folder):
        self.folder = Path(folder).absolute()
        if is_staging_folder(self.folder):
            raise CatalogueError(
                f"{self.folder}: an unfinished run's folder, not a catalogue"
            )
        self.properties = layout.read_properties(self.folder)
        self.order = int(self.properties["order"])
        self.limit = float(self.properties["limit_deg"])
        self.lon, self.lat = (
            self.properties["lon_column"],
            self.properties["lat_column"],
        )
        self.dtype = layout.columns_dtype(self.properties)
        self.columns = list(self.dtype.names)
        manifest = layout.read_manifest(self.folder)
        self.rows_of = {s: r for s, r, _ in manifest}
        self.sha256_of = {s: h for s, _, h in manifest}
        self.sectors = np.array(sorted(self.rows_of), dtype=np.int64)
        if sum(self.rows_of.values()) != self.properties["rows"]:
            raise CatalogueError(
                f"{self.folder}: the manifest's rows do not add up to properties.json's"
            )

    def __len__(self):
        return int(self.properties["rows"])

    def __repr__(self):
        return f"<tesmor catalogue {self.folder.name}: {len(self)} rows, order {self.order}, limit {self.limit:g}>"

    def path(self, sector):
        return layout.sector_path(self.folder, sector)

    def load(self, sector):
        """The rows of one sector as a structured array (empty without a file)."""
        if int(sector) not in self.rows_of:
            return np.empty(0, dtype=self.dtype)
        return load_table(self.path(sector), self.dtype)

    def rows(self, sectors=None):
        """The rows of the given sectors (all when None), in sector order."""
        chosen = (
            self.sectors
            if sectors is None
            else np.intersect1d(np.asarray(sectors, dtype=np.int64), self.sectors)
        )
        parts = [self.load(s) for s in chosen.tolist()]
        return np.concatenate(parts) if parts else np.empty(0, dtype=self.dtype)

    def read(self, sectors=None):
        """A pandas DataFrame of every row, or of the rows of `sectors`."""
        import pandas as pd

        return pd.DataFrame(self.rows(sectors))

    def cone(self, lon, lat, radius):
        """The rows whose angular distance from (lon, lat) is at most `radius`
        degrees (0 <= radius < 180), as a DataFrame."""
        import pandas as pd
        import tesmor

        cover = tesmor.cone_sectors(lon, lat, radius, self.limit, self.order)
        rows = self.rows(cover)
        keep = angular_distance_deg(lon, lat, rows[self.lon], rows[self.lat]) <= radius
        return pd.DataFrame(rows[keep])

    def box(self, lon_min, lon_max, lat_min, lat_max):
        """The rows in a longitude-latitude box, edges included, degrees;
        lon_min > lon_max wraps across longitude 0."""
        import pandas as pd
        import tesmor

        cover = tesmor.box_sectors(
            lon_min, lon_max, lat_min, lat_max, self.limit, self.order
        )
        rows = self.rows(cover)
        keep = in_box(
            rows[self.lon].astype(float),
            rows[self.lat].astype(float),
            lon_min,
            lon_max,
            lat_min,
            lat_max,
        )
        return pd.DataFrame(rows[keep])

    def polygon(self, lons, lats):
        """The rows inside a polygon of great-circle edges (the smaller of the
        two regions its vertices bound, in either order), degrees."""
        import pandas as pd
        import tesmor

        cover = tesmor.polygon_sectors(
            np.asarray(lons, float), np.asarray(lats, float), self.limit, self.order
        )
        rows = self.rows(cover)
        keep = inside_polygon(rows[self.lon], rows[self.lat], lons, lats)
        return pd.DataFrame(rows[keep])

    def to_dask(self):
        """A dask DataFrame, one partition per sector file, in sector order."""
        import dask.dataframe as dd
        import pandas as pd
        from dask import delayed

        meta = pd.DataFrame(np.empty(0, dtype=self.dtype))
        parts = [
            delayed(load_frame)(str(self.path(s)), self.dtype)
            for s in self.sectors.tolist()
        ]
        if not parts:
            return dd.from_pandas(meta, npartitions=1)
        return dd.from_delayed(parts, meta=meta, verify_meta=False)


def load_table(path, dtype):
    """The rows of a sector file, refused unless its columns are `dtype`."""
    table = np.load(path, allow_pickle=False)
    if table.dtype != dtype:
        raise CatalogueError(f"{path}: columns {table.dtype} instead of {dtype}")
    return table


def load_frame(path, dtype):
    import pandas as pd

    return pd.DataFrame(load_table(path, dtype))


def open(folder):
    """Opens a catalogue folder written by tesmor.catalogue.partition."""
    return Catalogue(folder)
