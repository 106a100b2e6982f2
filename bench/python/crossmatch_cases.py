# SPDX-License-Identifier: MIT
"""What the cross-match benchmarks measure on, made once for all of them:
the sets of rows and the reference matcher, scipy's cKDTree.

Sets, for N rows on each side, from one fixed seed (the same rows in every
benchmark and every run):
  uniform    a and b uniform on the sphere, 1 arcsec
  shifted    b = a, each row moved by 0.3 arcsec in a random direction,
             1 arcsec
  clumped    90 % of the rows in 100 clumps (Gaussian, sigma 0.5 degrees),
             the rest uniform, 1 arcsec and 60 arcsec

cKDTree runs as the catalogue's matching used it: unit vectors of b, a tree
(leafsize 16), a query of a's unit vectors for the nearest within the
chord, then the separation rule on the pairs found.
"""
import math

import numpy as np
from scipy.spatial import cKDTree

import tesmor

ARCSEC = 1.0 / 3600.0
SEED = 20260103
SET_NAMES = ("uniform", "shifted", "clumped")
# The radii each set is matched at, arcseconds.
RADII_ARCSEC = {"uniform": (1.0,), "shifted": (1.0,), "clumped": (1.0, 60.0)}


def uniform(rng, n):
    return rng.uniform(0.0, 360.0, n), np.degrees(np.arcsin(rng.uniform(-1, 1, n)))


def shifted(rng, lon, lat, arcsec):
    angle = rng.uniform(0.0, 2.0 * np.pi, len(lon))
    step = arcsec * ARCSEC
    cos = np.maximum(np.cos(np.radians(lat)), 1e-9)
    lon2 = (lon + step * np.cos(angle) / cos) % 360.0
    return lon2, np.clip(lat + step * np.sin(angle), -90.0, 90.0)


def clumped(rng, n, centres):
    lon, lat = uniform(rng, n)
    inside = rng.random(n) < 0.9
    which = rng.integers(0, len(centres[0]), n)
    m = int(inside.sum())
    clat = centres[1][which[inside]] + rng.normal(0.0, 0.5, m)
    # Past a pole: over it, to the other side.
    over = np.abs(clat) > 90.0
    clat[over] = np.sign(clat[over]) * 180.0 - clat[over]
    cos = np.maximum(np.cos(np.radians(centres[1][which[inside]])), 0.05)
    lon[inside] = (centres[0][which[inside]] + rng.normal(0.0, 0.5, m) / cos) % 360.0
    lat[inside] = clat
    return lon, lat


def match_sets(n, names=SET_NAMES):
    """[(set name, a, b, arcsec)] for the named sets of n rows a side, a and
    b as (lon, lat) arrays of degrees, one entry per radius. The rows are
    drawn in one fixed sequence whichever sets are asked for, so that a set
    is the same alone as among the others; the draws stop after the last
    set asked for."""
    unknown = set(names) - set(SET_NAMES)
    if unknown:
        raise ValueError(f"unknown sets {sorted(unknown)}; known: {SET_NAMES}")
    rng = np.random.default_rng(SEED)
    centres = uniform(rng, 100)
    a_uniform = uniform(rng, n)
    b_uniform = uniform(rng, n)
    drawn = {"uniform": (a_uniform, b_uniform)}
    if "shifted" in names or "clumped" in names:
        drawn["shifted"] = (a_uniform, shifted(rng, *a_uniform, 0.3))
    if "clumped" in names:
        drawn["clumped"] = (clumped(rng, n, centres), clumped(rng, n, centres))
    return [
        (name, *drawn[name], arcsec)
        for name in SET_NAMES
        if name in names
        for arcsec in RADII_ARCSEC[name]
    ]


def unit_vectors(lon_deg, lat_deg):
    lon, lat = np.radians(lon_deg), np.radians(lat_deg)
    return np.stack(
        [np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1
    )


def chord_of(radius_deg):
    """The chord of `radius_deg` degrees with a margin above its rounding:
    the separation rule decides the pairs it lets through."""
    return 2.0 * math.sin(math.radians(radius_deg) / 2.0) * (1 + 1e-9) + 1e-12


def ckdtree(b_lon, b_lat):
    return cKDTree(
        unit_vectors(b_lon, b_lat),
        leafsize=16,
        balanced_tree=False,
        compact_nodes=False,
    )


def nearest_in_tree(tree, b_lon, b_lat, a_lon, a_lat, radius_deg):
    """(a index, b index, separation_deg) of each row of a and its nearest
    row of b in `tree` (built of b_lon, b_lat) within the radius."""
    _, found = tree.query(
        unit_vectors(a_lon, a_lat), k=1, distance_upper_bound=chord_of(radius_deg)
    )
    ai = np.nonzero(found < len(b_lon))[0]
    bi = found[ai]
    sep = tesmor.separation_deg(a_lon[ai], a_lat[ai], b_lon[bi], b_lat[bi])
    keep = sep <= radius_deg
    return ai[keep], bi[keep], sep[keep]


def ckdtree_match(a, b, radius_deg):
    """(a index, b index, separation_deg) of each row of a and its nearest
    row of b within the radius; a and b (lon, lat) arrays of degrees."""
    return nearest_in_tree(ckdtree(*b), *b, *a, radius_deg)
