# SPDX-License-Identifier: MIT
"""Sky catalogues partitioned by tesmor sector: one .npy file per sector,
with properties.json and manifest.csv, readable with numpy alone.

    partition(inputs, out, lon=, lat=, order=, limit=, ...)   write a catalogue
    open(folder) -> Catalogue      len, order, limit, columns, read, cone,
                                   box, polygon, to_dask, plot
    crossmatch(a, b, radius, k=1, out=None, client=None, how="inner")
    crossmatch_to_dask(a, b, radius, k=1, how="inner", client=None)

Angles are in degrees, or astropy Quantities and Angles. Every failure raises CatalogueError with the whole
message. The command line is python3 -m tesmor.catalogue.
"""
from .errors import CatalogueError
from .geometry import angular_distance_deg
from .matching import crossmatch, crossmatch_to_dask
from .partitioning import partition
from .query import Catalogue, open

__all__ = [
    "partition",
    "open",
    "crossmatch",
    "crossmatch_to_dask",
    "Catalogue",
    "CatalogueError",
    "angular_distance_deg",
]
