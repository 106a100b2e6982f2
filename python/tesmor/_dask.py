# SPDX-License-Identifier: MIT
"""stereo on dask arrays.

Dask hands a foreign ufunc with two results on only when the ufunc reports a
core signature, and numpy reports none for one whose core dimensions are all
scalars, so tesmor.stereo on a dask array is refused (NotImplemented). This
adapter maps it over the blocks itself: one task per block computes both
coordinates, stacked on a last axis of length 2, and x and y are the two
lazy slices of that.
"""
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from ._ufuncs import stereo

if TYPE_CHECKING:
    import dask.array


def _stereo_block(*blocks: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    return np.stack(stereo(*blocks), axis=-1)


def stereo_dask(
    lon: Any, lat: Any, lon0: Any, lat0: Any, fov: Any, cx: Any, cy: Any
) -> "tuple[dask.array.Array, dask.array.Array]":
    """tesmor.stereo on dask arrays, lazily: returns the dask arrays (x, y).

    Arguments are dask arrays, numpy arrays or scalars, broadcast as by
    tesmor.stereo (their chunks are aligned), with its units: degrees, cx and
    cy in view units. Each block is computed by tesmor.stereo itself, so the
    results equal it bit for bit.
    """
    import dask.array as da

    args = [da.asarray(a) for a in (lon, lat, lon0, lat0, fov, cx, cy)]
    ndim = max(a.ndim for a in args)
    index = tuple(range(ndim))
    pairs = []
    for a in args:
        pairs += [a, index[ndim - a.ndim :]]
    xy = da.blockwise(
        _stereo_block,
        index + (ndim,),
        *pairs,
        new_axes={ndim: 2},
        dtype=np.float64,
        meta=np.empty((0,) * (ndim + 1)),
    )
    return xy[..., 0], xy[..., 1]
