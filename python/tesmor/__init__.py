# SPDX-License-Identifier: MIT
"""libtesmor's sphere geometry on numpy arrays.

The functions are numpy ufuncs over the module's own native functions: they
broadcast, take out= and where=, accept scalars and give scalars back, and
release the GIL while they run. Angles are in degrees throughout, as in the
script functions, and every result equals the script call's bit for bit.

    stereo(lon, lat, lon0, lat0, fov, cx, cy) -> (x, y)   float64
    getraws(lon, lat, n)                      -> int32
    getsect(lon, lat, limit, n)               -> int32
    getcol(index, n), getrow(index, n)        -> int32
    round(value, places)                      -> float64

MAX_ORDER is the largest grid order n, the module's TESMOR_MAX_ORDER.
__version__ is the project's version, as the build gives it.
array_path() names the vector path getraws and getsect take (environment
variable TESMOR_ARRAY_PATH: scalar, avx2 or avx512).

The functions work on dask arrays through numpy's ufunc protocol and stay lazy, all but
stereo, whose two results Dask does not pass on for a foreign ufunc: use
stereo_dask there.

`from tesmor import *` takes every function but round, which would hide
Python's own round: it stays tesmor.round.

Grid queries (see tesmor.grid): sector_bounds, sector_centre,
sector_neighbours, cone_sectors, box_sectors, polygon_sectors,
polygon_contains.

separation_deg(lon1, lat1, lon2, lat2) is the package's separation rule (a
ufunc, float64 degrees); tesmor.match.match_arrays cross-matches arrays of
coordinates by it.
"""
from ._ufuncs import (
    MAX_ORDER,
    array_path,
    getcol,
    getraws,
    getrow,
    getsect,
    round,
    stereo,
)
from ._dask import stereo_dask
from ._match import separation_deg
from ._version import __version__
from .grid import (
    box_sectors,
    cone_sectors,
    polygon_contains,
    polygon_sectors,
    sector_bounds,
    sector_centre,
    sector_neighbours,
)

__all__ = [
    "MAX_ORDER",
    "stereo",
    "getraws",
    "getsect",
    "getcol",
    "getrow",
    "stereo_dask",
    "sector_bounds",
    "sector_centre",
    "sector_neighbours",
    "cone_sectors",
    "box_sectors",
    "polygon_sectors",
    "polygon_contains",
    "array_path",
    "separation_deg",
]
