# SPDX-License-Identifier: MIT
"""stereo on dask arrays.

Dask hands a foreign ufunc with two results on only when the ufunc reports a
core signature, and numpy reports none for one whose core dimensions are all
scalars, so tesmor.stereo on a dask array is refused (NotImplemented). This
adapter runs it through dask.array.apply_gufunc with the all-scalar signature,
which keeps it lazy and blockwise.
"""

_STEREO_SIGNATURE = "(),(),(),(),(),(),()->(),()"


def stereo_dask(lon, lat, lon0, lat0, fov, cx, cy):
    """tesmor.stereo on dask arrays, lazily: returns the dask arrays (x, y).

    Arguments are dask arrays, numpy arrays or scalars, broadcast as by
    tesmor.stereo and with its units (degrees; cx, cy in view units). Each
    block is computed by tesmor.stereo itself, so the results equal it bit
    for bit.
    """
    import dask.array as da
    import numpy as np

    from ._ufuncs import stereo

    return da.apply_gufunc(
        stereo,
        _STEREO_SIGNATURE,
        lon, lat, lon0, lat0, fov, cx, cy,
        output_dtypes=(np.float64, np.float64),
        vectorize=False,
    )
