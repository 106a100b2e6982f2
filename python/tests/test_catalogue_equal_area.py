# SPDX-License-Identifier: MIT
"""The equal-area test of the self-check: on correct partitions, sparse or
dense, it fails no more often than its stated false-alarm rate; it refuses
skewed counts; it needs no memory of the order's size."""
import numpy as np
import pytest
from scipy.stats import binom

import tesmor
from tesmor.catalogue.check import equal_area_faults


def uniform_counts(rng, rows, limit, order):
    """(sector, rows) of a correct partition of `rows` uniform points."""
    lon = rng.random(rows) * 360.0
    lat = np.degrees(np.arcsin(rng.random(rows) * 2.0 - 1.0))
    sectors, counts = np.unique(
        tesmor.getsect(lon, lat, limit, order), return_counts=True
    )
    return list(zip(sectors.tolist(), counts.tolist()))


def failures(rng, trials, rows, limit, order, rate):
    return sum(
        bool(
            equal_area_faults(
                uniform_counts(rng, rows, limit, order), rows, limit, order, rate
            )[0]
        )
        for _ in range(trials)
    )


GRIDS = [
    # (rows, order, limit, reason)
    (1000, 64, 80.0, "sparse: 1000 rows in 16386 sectors"),
    (50, 8, 60.0, "a few rows"),
    (200_000, 8, 80.0, "dense"),
    (2000, tesmor.MAX_ORDER, 45.0, "the largest order"),
]


@pytest.mark.parametrize("rows,order,limit,reason", GRIDS, ids=[g[3] for g in GRIDS])
def test_correct_partitions_fail_no_more_than_the_rate(rows, order, limit, reason):
    rng = np.random.default_rng(rows + order)
    trials = 200
    # At the stated 1e-6 not one of 200 may fail; at a rate of 0.05 the
    # failures stay within what 0.05 allows (the 1e-6 upper quantile).
    assert failures(rng, trials, rows, limit, order, 1e-6) == 0, reason
    assert failures(rng, trials, rows, limit, order, 0.05) <= binom.isf(
        1e-6, trials, 0.05
    ), reason


def test_skewed_counts_are_refused():
    rng = np.random.default_rng(3)
    files = uniform_counts(rng, 1_000_000, 70.0, 4)
    assert equal_area_faults(files, 1_000_000, 70.0, 4)[0] == []
    # 2 % more in the north half of the grid, 2 % fewer in the south.
    skewed = [
        (s, round(c * (1.02 if 1 <= s <= 32 else 0.98 if 33 <= s <= 64 else 1)))
        for s, c in files
    ]
    faults, _ = equal_area_faults(skewed, sum(c for _, c in skewed), 70.0, 4)
    assert any("hemisphere" in f for f in faults), faults
    # Rows in a sector that lies wholly inside a cap (band 0 of order 4 is
    # above asin(3/4), 48.6 degrees).
    capped = uniform_counts(rng, 100_000, 45.0, 4) + [(1, 5)]
    faults, _ = equal_area_faults(capped, 100_005, 45.0, 4)
    assert any("no area" in f for f in faults), faults
    # One sector with twice its share.
    doubled = [(s, c * 2 if s == 40 else c) for s, c in files]
    faults, _ = equal_area_faults(doubled, sum(c for _, c in doubled), 70.0, 4)
    assert any("sector 40" in f for f in faults), faults
