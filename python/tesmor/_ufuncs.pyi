# SPDX-License-Identifier: MIT
# The types of the compiled module tesmor._ufuncs (src/ufuncs.cpp): the
# module's functions as numpy ufuncs.
import numpy as np

MAX_ORDER: int

stereo: np.ufunc
getraws: np.ufunc
getsect: np.ufunc
getcol: np.ufunc
getrow: np.ufunc
round: np.ufunc

def array_path() -> str: ...
