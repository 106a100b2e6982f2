# SPDX-License-Identifier: MIT
"""Cross-matching coordinate arrays, natively.

    match_arrays(a_lon, a_lat, b_lon, b_lat, radius_deg, k=1)
        -> (a_index, b_index, separation_deg)

For each row of a, its k nearest rows of b within radius_deg degrees; with
k=None, every row of b within it.

a_lon, a_lat, b_lon, b_lat: 1-D arrays of degrees (float64 in any strides
    is read in place; other numbers are converted). Longitudes are any
    finite degrees, latitudes from -90 to 90; a NaN, an infinite longitude
    or a latitude outside that range raises ValueError naming the row.
radius_deg: 0 to 180. A pair is within it when separation_deg(a, b) <=
    radius_deg, with tesmor.separation_deg, the package's one separation
    rule; radius 0 keeps pairs at the same point only.
k: a whole number of at least 1 (more than len(b) keeps every row within
    the radius), or None for every pair within the radius.

Result: a_index and b_index (int64 rows of a and b) and separation_deg
(float64), one entry per pair, ordered by a's row, then separation, then
b's row. Ties: rows of b at the same separation from a row of a come in
the order of b's rows, and where k cuts between them the lower rows are
kept. Rows of a with no match within the radius give no entry. Memory
grows with the rows and the pairs found, not with k.

The match runs in native code on one thread, without the GIL.
"""
from ._match import match_arrays, separation_deg

__all__ = ["match_arrays", "separation_deg"]
