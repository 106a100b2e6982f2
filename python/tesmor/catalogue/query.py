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
        (0 <= radius < 180 degrees), as a DataFrame; angles in degrees or as
        astropy Quantities."""
        import pandas as pd

        lon, lat = to_degrees(lon, "lon"), to_degrees(lat, "lat")
        radius = to_degrees(radius, "radius")
        rows = self.rows(self.cone_cover(lon, lat, radius))
        keep = angular_distance_deg(lon, lat, rows[self.lon], rows[self.lat]) <= radius
        return pd.DataFrame(rows[keep])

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
        """A dask DataFrame, one partition per sector file, in sector order."""
        import dask.dataframe as dd
        import pandas as pd
        from dask import delayed

        self.reader.check_unchanged()
        meta = pd.DataFrame(np.empty(0, dtype=self.dtype))
        load = delayed(self.reader.load_frame, pure=True)
        parts = [load(s) for s in self.sectors.tolist()]
        frame = (
            dd.from_delayed(parts, meta=meta, verify_meta=False)
            if parts
            else dd.from_pandas(meta, npartitions=1)
        )
        # Either is a DataFrame, made of a DataFrame's meta.
        return cast("dask.dataframe.DataFrame", frame)


def open(folder: str | os.PathLike[str]) -> Catalogue:
    """Opens a catalogue folder written by tesmor.catalogue.partition."""
    return Catalogue(folder)
