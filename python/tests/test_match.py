# SPDX-License-Identifier: MIT
"""tesmor.match.match_arrays against brute force (every pair computed with
tesmor.separation_deg, the documented rule, cut at the radius and at k in
the documented order) and against scipy's cKDTree; its refusals; and the
separation rule against a long double reference. Run with Debian's
/usr/bin/python3."""
from typing import Callable, NamedTuple, Optional, Set, Tuple

import numpy as np
import pytest
from scipy.spatial import cKDTree

import tesmor
from tesmor.match import match_arrays

ARCSEC = 1.0 / 3600.0
Rows = Tuple[np.ndarray, np.ndarray]


def uniform(n: int, seed: int) -> Rows:
    rng = np.random.default_rng(seed)
    return rng.uniform(0.0, 360.0, n), np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))


def shifted(rows: Rows, arcsec: float, seed: int) -> Rows:
    """Each row moved by `arcsec` in a random direction."""
    lon, lat = rows
    angle = np.random.default_rng(seed).uniform(0.0, 2 * np.pi, len(lon))
    step = arcsec * ARCSEC
    lat2 = np.clip(lat + step * np.sin(angle), -90.0, 90.0)
    cos = np.maximum(np.cos(np.radians(lat)), 1e-9)
    return lon + step * np.cos(angle) / cos, lat2


def clumped(n: int, seed: int) -> Rows:
    """90 % of the rows in 20 clumps of about 0.05 degrees."""
    rng = np.random.default_rng(seed)
    centres = uniform(20, seed + 1000)
    lon, lat = uniform(n, seed)
    inside = rng.random(n) < 0.9
    which = rng.integers(0, 20, n)
    lat = np.where(
        inside, np.clip(centres[1][which] + rng.normal(0, 0.05, n), -90, 90), lat
    )
    lon = np.where(inside, centres[0][which] + rng.normal(0, 0.05, n), lon)
    return lon, lat


def polar(n: int, spread: float, seed: int) -> Rows:
    """Rows within `spread` degrees of both poles, a tenth on them."""
    rng = np.random.default_rng(seed)
    lat = 90.0 - rng.uniform(0.0, spread, n)
    lat[::10] = 90.0
    lat[1::2] *= -1
    return rng.uniform(-180.0, 540.0, n), lat


def across_lon_zero(n: int, seed: int) -> Rows:
    """Rows next to longitude 0, written from -360 to 720."""
    rng = np.random.default_rng(seed)
    turns = np.array([0.0, 360.0, -360.0, 720.0])[np.arange(n) % 4]
    return rng.uniform(-0.4, 0.4, n) + turns, rng.uniform(-1.0, 1.0, n)


def same_points(rows: Rows) -> Rows:
    """Each row, the same point a turn of longitude away, and a point a
    hair away; the poles at other longitudes."""
    lon, lat = (np.round(v * 2.0**30) / 2.0**30 for v in rows)
    lon = np.concatenate([lon, lon + 360.0, lon, [17.0, 250.0]])
    lat = np.concatenate([lat, lat, np.nextafter(lat, 0.0), [90.0, -90.0]])
    return lon, lat


def edge_rows() -> Tuple[Rows, Rows, float]:
    """Rows of b exactly at the radius from a's and a relative 1e-12 either
    side of it; the radius is the rule's separation of the first pair."""
    places = np.array([[0.0, 0.0], [359.9, 45.0], [120.0, 89.2], [200.0, -89.7]])
    d = 0.5 * np.array([1.0, 1.0 - 1e-12, 1.0 + 1e-12])
    b_lon = np.repeat(places[:, 0], 3)
    b_lat = (places[:, 1][:, None] + d).ravel()
    radius = float(tesmor.separation_deg(0.0, 0.0, 0.0, 0.5))
    return (places[:, 0], places[:, 1]), (b_lon, b_lat), radius


def with_poles(rows: Rows) -> Rows:
    return np.append(rows[0], [0.0, 99.0]), np.append(rows[1], [90.0, -90.0])


def rounded(rows: Rows) -> Rows:
    return tuple(np.round(v * 2.0**30) / 2.0**30 for v in rows)  # type: ignore


def brute_force(a: Rows, b: Rows, radius: float, k: Optional[int]) -> Tuple:
    sep = tesmor.separation_deg(a[0][:, None], a[1][:, None], b[0], b[1])
    ai, bi = np.nonzero(sep <= radius)
    s = sep[ai, bi]
    order = np.lexsort((bi, s, ai))
    ai, bi, s = ai[order], bi[order], s[order]
    if k is not None and len(ai):
        first = np.searchsorted(ai, ai)
        keep = np.arange(len(ai)) - first < k
        ai, bi, s = ai[keep], bi[keep], s[keep]
    return ai, bi, s


def unit(rows: Rows) -> np.ndarray:
    lon, lat = np.radians(rows[0]), np.radians(rows[1])
    return np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], 1
    )


def kdtree_pairs(a: Rows, b: Rows, radius: float, k: Optional[int]) -> Set:
    """cKDTree on unit vectors, the chord a little beyond the radius, then
    the radius by the rule (as the catalogue's matching does)."""
    if len(a[0]) == 0 or len(b[0]) == 0:
        return set()
    tree = cKDTree(unit(b))
    chord = 2 * np.sin(np.radians(radius) / 2) * (1 + 1e-9) + 1e-12
    if k is None:
        lists = tree.query_ball_point(unit(a), chord)
        pairs = [(i, j) for i, js in enumerate(lists) for j in js]
    else:
        _, found = tree.query(unit(a), k=k, distance_upper_bound=chord)
        found = found.reshape(len(a[0]), k)
        pairs = [
            (i, j) for i, row in enumerate(found.tolist()) for j in row if j < len(b[0])
        ]
    if not pairs:
        return set()
    i, j = np.array(pairs).T
    keep = tesmor.separation_deg(a[0][i], a[1][i], b[0][j], b[1][j]) <= radius
    return set(zip(i[keep].tolist(), j[keep].tolist()))


class Case(NamedTuple):
    why: str
    a: Callable[[], Rows]
    b: Callable[[], Rows]
    radius: float
    k: Optional[int]
    kdtree: bool  # no ties or exact coincidences: cKDTree picks the same rows


CASES = [
    Case(
        "uniform at 1 degree, nearest",
        lambda: uniform(3000, 1),
        lambda: uniform(3000, 2),
        1.0,
        1,
        True,
    ),
    Case(
        "uniform at 1 degree, three nearest",
        lambda: uniform(3000, 3),
        lambda: uniform(3000, 4),
        1.0,
        3,
        True,
    ),
    Case(
        "uniform at 1 degree, every pair",
        lambda: uniform(3000, 5),
        lambda: uniform(3000, 6),
        1.0,
        None,
        True,
    ),
    Case(
        "b is a moved by 0.3 arcsec, at 1 arcsec",
        lambda: uniform(3000, 7),
        lambda: shifted(uniform(3000, 7), 0.3, 8),
        ARCSEC,
        1,
        True,
    ),
    Case(
        "clumped rows at 60 arcsec, nearest",
        lambda: clumped(4000, 9),
        lambda: clumped(4000, 10),
        60 * ARCSEC,
        1,
        True,
    ),
    Case(
        "clumped rows at 60 arcsec, three nearest",
        lambda: clumped(4000, 11),
        lambda: clumped(4000, 12),
        60 * ARCSEC,
        3,
        True,
    ),
    Case(
        "every pair within 60 degrees",
        lambda: uniform(200, 13),
        lambda: uniform(300, 14),
        60.0,
        None,
        True,
    ),
    Case(
        "radius 180 keeps every pair",
        lambda: with_poles(uniform(40, 15)),
        lambda: with_poles(uniform(50, 16)),
        180.0,
        None,
        False,
    ),
    Case(
        "radius 0: the same point, however written",
        lambda: with_poles(rounded(uniform(400, 17))),
        lambda: same_points(with_poles(uniform(400, 17))),
        0.0,
        None,
        False,
    ),
    Case("exact duplicates in b: the lower rows first", lambda: uniform(500, 18), lambda: tuple(np.tile(v, 3) for v in uniform(300, 19)), 5.0, None, False),  # type: ignore
    Case("exact duplicates in b: k keeps the lower rows", lambda: uniform(500, 20), lambda: tuple(np.tile(v, 3) for v in uniform(300, 21)), 5.0, 2, False),  # type: ignore
    Case(
        "both poles crowded, two nearest",
        lambda: polar(1500, 0.5, 22),
        lambda: polar(1500, 0.5, 23),
        0.05,
        2,
        False,
    ),
    Case(
        "across longitude 0, every pair",
        lambda: across_lon_zero(800, 24),
        lambda: across_lon_zero(800, 25),
        0.3,
        None,
        True,
    ),
    Case(
        "at the radius and 1e-12 either side",
        lambda: edge_rows()[0],
        lambda: edge_rows()[1],
        edge_rows()[2],
        None,
        False,
    ),
    Case(
        "five rows of a, many of b",
        lambda: uniform(5, 26),
        lambda: uniform(20000, 27),
        2.0,
        3,
        True,
    ),
    Case(
        "many rows of a, three of b, k beyond them",
        lambda: uniform(3000, 28),
        lambda: uniform(3, 29),
        90.0,
        10,
        False,
    ),
    Case(
        "no rows of a", lambda: uniform(0, 30), lambda: uniform(100, 31), 10.0, 1, True
    ),
    Case(
        "no rows of b",
        lambda: uniform(100, 32),
        lambda: uniform(0, 33),
        10.0,
        None,
        True,
    ),
]


@pytest.mark.parametrize("case", CASES, ids=[c.why for c in CASES])
def test_same_pairs_as_brute_force_and_ckdtree(case: Case) -> None:
    a, b = case.a(), case.b()
    got = match_arrays(a[0], a[1], b[0], b[1], case.radius, k=case.k)
    want = brute_force(a, b, case.radius, case.k)
    for g, w, dtype in zip(got, want, ["int64", "int64", "float64"]):
        assert g.dtype == dtype
        np.testing.assert_array_equal(g, w)
    if case.kdtree:
        assert set(zip(got[0].tolist(), got[1].tolist())) == kdtree_pairs(
            a, b, case.radius, case.k
        )


def test_edge_sets_hold_what_they_are_for() -> None:
    # The pairs the edge cases are about are there in the oracle itself.
    a, b, radius = edge_rows()
    ai, bi, sep = brute_force(a, b, radius, None)
    assert (0, 0, radius) in zip(ai.tolist(), bi.tolist(), sep.tolist())
    assert (0, 1) in zip(ai.tolist(), bi.tolist())
    assert (0, 2) not in zip(ai.tolist(), bi.tolist())
    a = with_poles(rounded(uniform(400, 17)))
    assert len(brute_force(a, same_points(a), 0.0, None)[0]) >= 2 * 402
    a, b = uniform(500, 18), tuple(np.tile(v, 3) for v in uniform(300, 19))
    ai, bi, sep = brute_force(a, b, 5.0, None)  # type: ignore
    assert np.any((ai[1:] == ai[:-1]) & (sep[1:] == sep[:-1]))


def test_k_past_len_b_is_every_pair() -> None:
    a, b = uniform(300, 40), uniform(400, 41)
    every = match_arrays(*a, *b, 20.0, k=None)
    for k in (400, 10**30):
        for g, w in zip(match_arrays(*a, *b, 20.0, k=k), every):
            np.testing.assert_array_equal(g, w)


def test_any_strides_and_number_types() -> None:
    a, b = uniform(600, 42), uniform(2000, 43)
    want = match_arrays(a[0][::-2].copy(), a[1][::-2].copy(), b[0], b[1], 3.0, k=2)
    wide = np.stack([b[0], b[1]], 1)  # b's coordinates as columns: stride 16
    got = match_arrays(a[0][::-2], a[1][::-2], wide[:, 0], wide[:, 1], 3.0, k=2)
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)
    ints = match_arrays(
        [10, 20], [0, 0], np.array([10.5, 20], np.float32), [0, 0], 1, k=1
    )
    np.testing.assert_array_equal(ints[1], [0, 1])
    np.testing.assert_array_equal(ints[2], [tesmor.separation_deg(10, 0, 10.5, 0), 0.0])


def test_results_own_their_memory() -> None:
    a = uniform(2000, 44)
    ai, bi, sep = match_arrays(*a, *a, 1.0, k=1)
    del a
    assert ai.flags.writeable and ai.flags.c_contiguous
    np.testing.assert_array_equal(ai, np.arange(2000))
    np.testing.assert_array_equal(bi, np.arange(2000))
    assert not sep.any()


GOOD = np.array([10.0, 20.0, 30.0])


@pytest.mark.parametrize(
    "why, args, kwargs, error, message",
    [
        (
            "NaN latitude",
            (GOOD, [0, np.nan, 0], GOOD, GOOD),
            {},
            ValueError,
            r"a_lat\[1\] is nan",
        ),
        (
            "NaN longitude",
            (GOOD, GOOD, [0, 0, np.nan], GOOD),
            {},
            ValueError,
            r"b_lon\[2\] is nan",
        ),
        (
            "infinite longitude",
            ([np.inf, 0, 0], GOOD, GOOD, GOOD),
            {},
            ValueError,
            r"a_lon\[0\] is inf",
        ),
        (
            "latitude past the pole",
            (GOOD, GOOD, GOOD, [0, 90.000001, 0]),
            {},
            ValueError,
            r"b_lat\[1\] is 90.000001: latitudes",
        ),
        (
            "negative radius",
            (GOOD,) * 4,
            {"radius_deg": -1e-9},
            ValueError,
            "radius_deg",
        ),
        ("NaN radius", (GOOD,) * 4, {"radius_deg": np.nan}, ValueError, "radius_deg"),
        (
            "radius past 180",
            (GOOD,) * 4,
            {"radius_deg": 180.5},
            ValueError,
            "radius_deg",
        ),
        ("radius not a number", (GOOD,) * 4, {"radius_deg": "1"}, TypeError, ""),
        (
            "k of 0",
            (GOOD,) * 4,
            {"radius_deg": 1, "k": 0},
            ValueError,
            "k must be at least 1",
        ),
        (
            "negative k",
            (GOOD,) * 4,
            {"radius_deg": 1, "k": -(10**30)},
            ValueError,
            "k must be at least 1",
        ),
        (
            "k a bool",
            (GOOD,) * 4,
            {"radius_deg": 1, "k": True},
            TypeError,
            "k must be a whole number",
        ),
        (
            "k a float",
            (GOOD,) * 4,
            {"radius_deg": 1, "k": 1.5},
            TypeError,
            "k must be a whole number",
        ),
        ("lengths differ", (GOOD, GOOD[:2], GOOD, GOOD), {}, ValueError, "same length"),
        (
            "a 2-D array",
            (GOOD, GOOD, np.zeros((3, 1)), GOOD),
            {},
            ValueError,
            "b_lon must be a 1-D array",
        ),
        (
            "a scalar",
            (1.0, GOOD, GOOD, GOOD),
            {},
            ValueError,
            "a_lon must be a 1-D array",
        ),
        ("complex coordinates", (GOOD + 1j, GOOD, GOOD, GOOD), {}, TypeError, ""),
    ],
)
def test_refuses(
    why: str, args: tuple, kwargs: dict, error: type, message: str
) -> None:
    kwargs = {"radius_deg": 1.0, **kwargs}
    with pytest.raises(error, match=message):
        match_arrays(*args, **kwargs)


def reference_separation(lon1, lat1, lon2, lat2) -> np.ndarray:  # type: ignore
    """Vincenty's formula on longitude and latitude in long double."""
    f = np.longdouble
    pi = f("3.14159265358979323846264338327950288")
    p1, p2 = (np.asarray(v, f) * pi / 180 for v in (lat1, lat2))
    dl = np.remainder(np.asarray(lon2, f) - np.asarray(lon1, f), 360) * pi / 180
    across = np.hypot(
        np.cos(p2) * np.sin(dl),
        np.cos(p1) * np.sin(p2) - np.sin(p1) * np.cos(p2) * np.cos(dl),
    )
    along = np.sin(p1) * np.sin(p2) + np.cos(p1) * np.cos(p2) * np.cos(dl)
    return np.arctan2(across, along) * 180 / pi


def test_separation_within_rounding_of_the_true_angle() -> None:
    rng = np.random.default_rng(50)
    lon1, lat1 = uniform(200000, 51)
    far = uniform(100000, 52)
    near = shifted((lon1[100000:], lat1[100000:]), 1.0, 53)
    lon2 = np.concatenate([far[0], near[0]])
    lat2 = np.concatenate([far[1], near[1]])
    lon1 = lon1 + 360.0 * rng.integers(-2, 3, len(lon1))
    got = tesmor.separation_deg(lon1, lat1, lon2, lat2)
    err = np.abs(got - reference_separation(lon1, lat1, lon2, lat2))
    # About 1e-15 rad at every distance.
    assert err.max() < 6e-14


@pytest.mark.parametrize(
    "why, points, want",
    [
        ("the same point", (123.4, -56.7, 123.4, -56.7), 0.0),
        ("longitudes a turn apart", (10.5, 20.0, 370.5, 20.0), 0.0),
        ("the north pole at two longitudes", (0.0, 90.0, 123.0, 90.0), 0.0),
        ("a quarter turn", (0.0, 0.0, 90.0, 0.0), 90.0),
        ("antipodes", (10.0, 0.0, 190.0, 0.0), 180.0),
        ("pole to pole", (0.0, 90.0, 45.0, -90.0), 180.0),
    ],
)
def test_separation_exact_values(why: str, points: tuple, want: float) -> None:
    assert tesmor.separation_deg(*points) == want


def test_separation_is_a_ufunc_symmetric_and_quiet_on_nan() -> None:
    lon1, lat1 = uniform(1000, 60)
    lon2, lat2 = uniform(1000, 61)
    ab = tesmor.separation_deg(lon1, lat1, lon2, lat2)
    np.testing.assert_array_equal(ab, tesmor.separation_deg(lon2, lat2, lon1, lat1))
    assert ab.min() >= 0.0 and ab.max() <= 180.0
    out = np.empty((3, 1000))
    tesmor.separation_deg(lon1, lat1, lon2, lat2, out=out)
    np.testing.assert_array_equal(out[2], ab)
    assert tesmor.separation_deg is tesmor.match.separation_deg
    with np.errstate(all="raise"):
        got = tesmor.separation_deg([np.nan, 0.0, np.inf], 0.0, 0.0, [0.0, np.nan, 0.0])
    assert np.isnan(got).all()
