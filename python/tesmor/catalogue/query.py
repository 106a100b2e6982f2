# SPDX-License-Identifier: MIT
"""Opening a catalogue folder and reading its rows: all of them, some
sectors, or those in a cone, a box or a polygon. A query opens only the
files of the sectors that the grid's cover of its region names; a cover
too large for an array of its sectors is walked as runs (covers.py)."""
import functools
import os
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, cast

import numpy as np
import numpy.typing as npt

import tesmor

from . import covers, layout
from .angles import AngleLike, to_degrees
from .errors import CatalogueError
from .geometry import angular_distance_deg, in_box, inside_polygon
from .sector_reader import SectorReader
from .staging import is_staging_folder

if TYPE_CHECKING:
    import dask.dataframe
    import pandas as pd
    from matplotlib.figure import Figure

Sectors = npt.NDArray[np.int64]

# A cover of more sectors than this is intersected with the catalogue's
# sectors run by run (covers.py), never made as an array of every sector.
LIBRARY_COVER_MOST = 1 << 22

# A cone away from the poles keeps the rows whose computed separation is at
# most radius + CONE_SLACK_DEG: ten times the formula's rounding (below
# 1e-13 degrees for longitudes from -360 to 720), so that a row at exactly
# the radius is never lost to it. The cover is taken of the grown radius.
CONE_SLACK_DEG = 1e-12


def pole_distance_cut(
    lat: npt.NDArray[np.float64], north: bool, radius: float
) -> tuple[npt.NDArray[np.bool_], npt.NDArray[np.float64]]:
    """Rows within `radius` of a pole, and their separations: 90 - lat
    (north) or 90 + lat (south) compared with the radius exactly (the
    rounded difference and its error, by Knuth's two-sum), so that the cut
    is the exact latitude cut; the separations are the differences
    correctly rounded, never above the radius for a row kept."""
    b = -lat if north else lat
    s = 90.0 + b
    bb = s - 90.0
    err = (90.0 - (s - bb)) + (b - bb)
    keep = (s < radius) | ((s == radius) & (err <= 0.0))
    return keep, s


def separation_column(columns: Sequence[str]) -> str:
    """The name of a cone's separation column: separation_deg, with _cone
    after it while the catalogue has a column of that name."""
    name = "separation_deg"
    while name in columns:
        name += "_cone"
    return name


def sector_frame(reader: SectorReader, sector: int) -> "pd.DataFrame":
    """A sector's rows, indexed by their sector (the index `sector`)."""
    import pandas as pd

    frame = pd.DataFrame(reader.load(sector))
    frame.index = pd.Index(np.full(len(frame), sector, dtype=np.int64), name="sector")
    return frame


class Catalogue:
    """A catalogue folder, opened with tesmor.catalogue.open(folder).

    len(cat)        rows
    cat.order       grid order n;  cat.limit: cap limit, degrees
    cat.columns     column names;  cat.dtype: the rows' numpy dtype
    cat.sectors     sector numbers that have a file (int64 array)

    Every file is checked before it is used (layout.read_properties,
    layout.read_manifest, sector_reader): a folder from anyone gives its
    rows, or one CatalogueError, never a hang or a wrong answer.
    """

    def __init__(self, folder: str | os.PathLike[str]) -> None:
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
        self.columns = list(layout.column_names(self.dtype))
        manifest = layout.read_manifest(self.folder, self.properties)
        self.sectors = manifest.sectors
        self.reader = SectorReader.of_folder(self.folder, self.dtype, manifest)

    @functools.cached_property
    def rows_of(self) -> dict[int, int]:
        """{sector: rows} of the manifest."""
        return dict(zip(self.sectors.tolist(), self.reader.rows.tolist()))

    @functools.cached_property
    def sha256_of(self) -> dict[int, str]:
        """{sector: SHA-256} of the manifest."""
        return dict(zip(self.sectors.tolist(), self.reader.sha256))

    def __len__(self) -> int:
        return int(self.properties["rows"])

    def __repr__(self) -> str:
        return f"<tesmor catalogue {self.folder.name}: {len(self)} rows, order {self.order}, limit {self.limit:g}>"

    def path(self, sector: int) -> Path:
        return layout.sector_path(self.folder, sector)

    def load(self, sector: int) -> np.ndarray:
        """The rows of one sector as a structured array (empty without a file)."""
        return self.reader.load(int(sector))

    def rows(self, sectors: npt.ArrayLike | None = None) -> np.ndarray:
        """The rows of the given sectors (all when None), in sector order."""
        self.reader.check_unchanged()
        chosen = (
            self.sectors
            if sectors is None
            else np.intersect1d(np.asarray(sectors, dtype=np.int64), self.sectors)
        )
        parts = [self.load(s) for s in chosen.tolist()]
        return np.concatenate(parts) if parts else np.empty(0, dtype=self.dtype)

    def covered(self, runs: covers.Runs, cover: Callable[[], npt.ArrayLike]) -> Sectors:
        """The catalogue's sectors in a region's cover: the grid library's
        cover (`cover()`) where the runs that hold it are small, else the
        sectors in the runs."""
        if covers.runs_size(runs) <= LIBRARY_COVER_MOST:
            return np.intersect1d(np.asarray(cover(), dtype=np.int64), self.sectors)
        return covers.sectors_in_runs(self.sectors, runs)

    def cone_cover(self, lon: float, lat: float, radius: float) -> Sectors:
        """The catalogue's sectors that a cone meets (ValueError for a bad
        argument, as tesmor.cone_sectors)."""
        tesmor.cone_sectors(lon, lat, radius, self.limit, 1)
        return self.covered(
            covers.cone_runs(lon, lat, radius, self.limit, self.order),
            lambda: tesmor.cone_sectors(lon, lat, radius, self.limit, self.order),
        )

    def box_cover(
        self, lon_min: float, lon_max: float, lat_min: float, lat_max: float
    ) -> Sectors:
        """The catalogue's sectors that a box meets."""
        tesmor.box_sectors(lon_min, lon_max, lat_min, lat_max, self.limit, 1)
        return self.covered(
            covers.box_runs(lon_min, lon_max, lat_min, lat_max, self.limit, self.order),
            lambda: tesmor.box_sectors(
                lon_min, lon_max, lat_min, lat_max, self.limit, self.order
            ),
        )

    def polygon_cover(self, lons: npt.ArrayLike, lats: npt.ArrayLike) -> Sectors:
        """The catalogue's sectors that a polygon (one ring or a list of
        rings) meets."""
        from tesmor.grid import _polygon_arrays

        tesmor.polygon_sectors(lons, lats, self.limit, 1)
        # Every ring's vertices together bound the cap the runs are cut from.
        flat_lons, flat_lats, _ = _polygon_arrays(lons, lats)
        return self.covered(
            covers.polygon_runs(flat_lons, flat_lats, self.limit, self.order),
            lambda: tesmor.polygon_sectors(lons, lats, self.limit, self.order),
        )

    def read(self, sectors: npt.ArrayLike | None = None) -> "pd.DataFrame":
        """A pandas DataFrame of every row, or of the rows of `sectors`."""
        import pandas as pd

        return pd.DataFrame(self.rows(sectors))

    def cone(self, lon: AngleLike, lat: AngleLike, radius: AngleLike) -> "pd.DataFrame":
        """The rows whose angular distance from (lon, lat) is at most `radius`
        (0 <= radius < 180 degrees), as a DataFrame with their distance in
        a last column, separation_deg; angles in degrees or as astropy
        Quantities. About a pole (lat exactly 90 or -90) the cone is the
        exact latitude cut; elsewhere a row counts while its computed
        separation is at most radius + CONE_SLACK_DEG."""
        import pandas as pd

        lon, lat = to_degrees(lon, "lon"), to_degrees(lat, "lat")
        radius = to_degrees(radius, "radius")
        grown = radius + CONE_SLACK_DEG
        tesmor.cone_sectors(lon, lat, radius, self.limit, 1)  # the arguments' checks
        rows = self.rows(self.cone_cover(lon, lat, grown if grown < 180.0 else radius))
        row_lat = rows[self.lat].astype(np.float64)
        if abs(lat) == 90.0:
            keep, separation = pole_distance_cut(row_lat, lat > 0, radius)
        else:
            separation = angular_distance_deg(lon, lat, rows[self.lon], row_lat)
            keep = separation <= grown
        frame = pd.DataFrame(rows[keep])
        frame[separation_column(self.columns)] = separation[keep]
        return frame

    def box(
        self,
        lon_min: AngleLike,
        lon_max: AngleLike,
        lat_min: AngleLike,
        lat_max: AngleLike,
    ) -> "pd.DataFrame":
        """The rows in a longitude-latitude box, edges included, degrees or
        astropy Quantities; lon_min > lon_max wraps across longitude 0."""
        import pandas as pd

        lon_min = to_degrees(lon_min, "lon_min")
        lon_max = to_degrees(lon_max, "lon_max")
        lat_min = to_degrees(lat_min, "lat_min")
        lat_max = to_degrees(lat_max, "lat_max")
        rows = self.rows(self.box_cover(lon_min, lon_max, lat_min, lat_max))
        keep = in_box(
            rows[self.lon].astype(float),
            rows[self.lat].astype(float),
            lon_min,
            lon_max,
            lat_min,
            lat_max,
        )
        return pd.DataFrame(rows[keep])

    def polygon(
        self,
        lons: npt.ArrayLike | Sequence[AngleLike],
        lats: npt.ArrayLike | Sequence[AngleLike],
    ) -> "pd.DataFrame":
        """The rows inside a polygon of great-circle edges, degrees or astropy
        Quantities: one ring or a list of rings, the region
        tesmor.polygon_contains decides (the rule of docs/grid.md), which its
        sector cover holds."""
        import pandas as pd

        lons, lats = to_degrees(lons, "lons"), to_degrees(lats, "lats")
        rows = self.rows(self.polygon_cover(lons, lats))
        keep = inside_polygon(rows[self.lon], rows[self.lat], lons, lats)
        return pd.DataFrame(rows[keep])

    def plot(self) -> "Figure":
        """A matplotlib figure of the rows per square degree on an equal-area
        (Mollweide) sky map, from the manifest's counts (tesmor.catalogue.
        sky_map)."""
        from .sky_map import figure

        return figure(self)

    def to_dask(self) -> "dask.dataframe.DataFrame":
        """A dask DataFrame, one partition per sector file, in sector order,
        indexed by the sector (the index `sector`) with known divisions:
        the sectors, the last one repeated."""
        import dask.dataframe as dd
        import pandas as pd
        from dask import delayed

        self.reader.check_unchanged()
        meta = pd.DataFrame(np.empty(0, dtype=self.dtype))
        meta.index = pd.Index(np.empty(0, dtype=np.int64), name="sector")
        load = delayed(sector_frame, pure=True)
        sectors = self.sectors.tolist()
        parts = [load(self.reader, s) for s in sectors]
        frame = (
            dd.from_delayed(
                parts,
                meta=meta,
                divisions=tuple(sectors) + (sectors[-1],),
                verify_meta=False,
            )
            if parts
            else dd.from_pandas(meta, npartitions=1)
        )
        # Either is a DataFrame, made of a DataFrame's meta.
        return cast("dask.dataframe.DataFrame", frame)


def open(folder: str | os.PathLike[str]) -> Catalogue:
    """Opens a catalogue folder written by tesmor.catalogue.partition."""
    return Catalogue(folder)
