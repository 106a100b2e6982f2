# SPDX-License-Identifier: MIT
"""Cross-matching two catalogues: for each row of a, its k nearest rows of
b within a radius, sector by sector. Each sector of a is matched against
the sectors of b that the sector's bounds grown by the radius meet (the
grid's box cover, or a polar cone where the grown sector reaches a pole),
so that pairs across sector borders and at the poles are all found."""
import json
import math
from pathlib import Path

import numpy as np

from . import layout
from .errors import CatalogueError
from .query import Catalogue, angular_distance_deg, unit_vectors

SEPARATION = "separation_deg"


def as_catalogue(c):
    return c if isinstance(c, Catalogue) else Catalogue(c)


def match_dtype(a_dtype, b_dtype):
    return np.dtype(
        [(f"{n}_a", a_dtype[n]) for n in a_dtype.names]
        + [(f"{n}_b", b_dtype[n]) for n in b_dtype.names]
        + [(SEPARATION, "<f8")]
    )


def grown_box(bounds, radius):
    """(lon_lo, lon_hi, lat_lo, lat_hi) holding every point within `radius`
    degrees of a sector's bounds, with a small margin against rounding;
    lon_lo is None for all longitudes (the grown sector reaches a pole)."""
    lon_min, lon_max, lat_min, lat_max = bounds
    grow = radius * (1 + 1e-9) + 1e-9
    lat_lo, lat_hi = lat_min - grow, lat_max + grow
    if lat_hi >= 90.0 or lat_lo <= -90.0:
        return None, None, max(lat_lo, -90.0), min(lat_hi, 90.0)
    widest = math.radians(max(abs(lat_min), abs(lat_max)))
    dlon = math.degrees(
        math.asin(min(1.0, math.sin(math.radians(grow)) / math.cos(widest)))
    )
    dlon = dlon * (1 + 1e-9) + 1e-9
    if lon_max - lon_min + 2 * dlon >= 360.0:
        return None, None, lat_lo, lat_hi
    return lon_min - dlon, lon_max + dlon, lat_lo, lat_hi


def grown_cover(sector, radius, a, b):
    """The sectors of b within `radius` degrees of a's sector `sector`: the
    grid's box cover of the grown sector, or a cone about the pole it
    reaches."""
    import tesmor

    lon_lo, lon_hi, lat_lo, lat_hi = grown_box(
        tesmor.sector_bounds(sector, a.limit, a.order), radius
    )
    if lat_hi >= 90.0 and lat_lo <= -90.0:
        return b.sectors
    if lat_hi >= 90.0:
        cover = tesmor.cone_sectors(0.0, 90.0, 90.0 - lat_lo, b.limit, b.order)
    elif lat_lo <= -90.0:
        cover = tesmor.cone_sectors(0.0, -90.0, lat_hi + 90.0, b.limit, b.order)
    elif lon_lo is None:
        cover = tesmor.box_sectors(0.0, 360.0, lat_lo, lat_hi, b.limit, b.order)
    else:
        # The box cover takes the longitudes modulo 360.
        cover = tesmor.box_sectors(lon_lo, lon_hi, lat_lo, lat_hi, b.limit, b.order)
    return np.intersect1d(np.asarray(cover, dtype=np.int64), b.sectors)


def match_rows(a_rows, b_rows, a_lonlat, b_lonlat, radius, k, dtype):
    """The matches of a_rows among b_rows as a structured array of `dtype`,
    by row of a (in a's order), then by separation."""
    from scipy.spatial import cKDTree

    out = np.empty(0, dtype=dtype)
    if len(a_rows) == 0 or len(b_rows) == 0:
        return out
    a_lon, a_lat = (a_rows[c].astype(np.float64, copy=False) for c in a_lonlat)
    b_lon, b_lat = (b_rows[c].astype(np.float64, copy=False) for c in b_lonlat)
    tree = cKDTree(
        unit_vectors(b_lon, b_lat),
        leafsize=16,
        balanced_tree=False,
        compact_nodes=False,
    )
    chord = 2.0 * math.sin(math.radians(min(radius, 180.0)) / 2.0) * (1 + 1e-9) + 1e-12
    _, found = tree.query(unit_vectors(a_lon, a_lat), k=k, distance_upper_bound=chord)
    found = found.reshape(len(a_rows), k)
    ai, slot = np.nonzero(found < len(b_rows))
    bi = found[ai, slot]
    sep = angular_distance_deg(a_lon[ai], a_lat[ai], b_lon[bi], b_lat[bi])
    keep = sep <= radius
    ai, bi, sep = ai[keep], bi[keep], sep[keep]
    if k > 1:
        # With k = 1 each row of a has at most one match and np.nonzero
        # already gives them in a's order.
        order = np.lexsort((bi, sep, ai))
        ai, bi, sep = ai[order], bi[order], sep[order]
    out = np.empty(len(ai), dtype=dtype)
    for n in a_rows.dtype.names:
        out[f"{n}_a"] = a_rows[n][ai]
    for n in b_rows.dtype.names:
        out[f"{n}_b"] = b_rows[n][bi]
    out[SEPARATION] = sep
    return out


class Side:
    """What a task needs of a catalogue: its folder, coordinate columns and
    dtype (no reopening of its properties and manifest per sector)."""

    def __init__(self, cat):
        self.folder, self.lon, self.lat, self.dtype = (
            str(cat.folder),
            cat.lon,
            cat.lat,
            cat.dtype,
        )

    def load(self, sector):
        return np.load(layout.sector_path(self.folder, sector), allow_pickle=False)


def near_rows(rows, side, box):
    """The rows inside a grown box (a cheap first cut; the k-d tree and the
    exact separation do the rest)."""
    from .query import in_box

    lon_lo, lon_hi, lat_lo, lat_hi = box
    lat = rows[side.lat].astype(np.float64)
    if lon_lo is None:
        return rows[(lat >= lat_lo) & (lat <= lat_hi)]
    return rows[
        in_box(rows[side.lon].astype(np.float64), lat, lon_lo, lon_hi, lat_lo, lat_hi)
    ]


def last_uses(jobs):
    """For each sector of b in the jobs' covers, the index of the last job
    whose cover holds it."""
    last = {}
    for i, (_, _, cover) in enumerate(jobs):
        for s in cover:
            last[s] = i
    return last


def match_group(a, b, jobs, radius, k, out=None):
    """The matches of a group of a's sectors, [(sector, bounds, b's cover)].
    Each file of b is read once for the group and dropped after the last
    sector whose cover holds it, so that a task holds the group's files of a
    one at a time, b's files near the sector being matched, and its matches.
    Without `out`, the matches as {column: array}; with it, each sector's
    file written there and [(sector, rows, sha256)] returned."""
    dtype = match_dtype(a.dtype, b.dtype)
    last = last_uses(jobs)
    cache, parts, written = {}, [], []
    for i, (sector, bounds, cover) in enumerate(jobs):
        for s in cover:
            if s not in cache:
                cache[s] = b.load(s)
        box = grown_box(bounds, radius)
        pool = [near_rows(cache[s], b, box) for s in sorted(cover)]
        b_rows = np.concatenate(pool) if pool else np.empty(0, dtype=b.dtype)
        matches = match_rows(
            a.load(sector), b_rows, (a.lon, a.lat), (b.lon, b.lat), radius, k, dtype
        )
        for s in cover:
            if last[s] == i:
                del cache[s]
        if out is None:
            parts.append(matches)
        elif len(matches):
            rows, sha = layout.write_sector_file(
                layout.sector_path(out, sector), dtype, [matches]
            )
            written.append((sector, rows, sha))
    if out is None:
        return as_columns(parts, dtype)
    return written


def as_columns(parts, dtype):
    """Structured arrays of `dtype` (or {column: array}s of its columns)
    joined as {column: contiguous array}: what travels back from a task and
    what the DataFrame is built from, with no row-wise copy in between."""
    return {
        n: (
            np.concatenate([p[n] for p in parts])
            if parts
            else np.empty(0, dtype=dtype[n])
        )
        for n in dtype.names
    }


def a_rows(a):
    return [a.rows_of[s] for s in a.sectors.tolist()]


def check_match_arguments(radius, k):
    if not (
        isinstance(radius, (int, float, np.floating, np.integer))
        and 0.0 <= radius < 180.0
    ):
        raise CatalogueError(
            f"the radius must be from 0 to below 180 degrees, not {radius!r}"
        )
    if isinstance(k, bool) or not isinstance(k, (int, np.integer)) or k < 1:
        raise CatalogueError(f"k must be a whole number of at least 1, not {k!r}")


def crossmatch(a, b, radius, k=1, out=None, client=None):
    """For each row of catalogue a, its k nearest rows of catalogue b within
    `radius` degrees (0 <= radius < 180), across sector borders and at the
    poles.

    a, b: catalogues (tesmor.catalogue.open) or their folders.
    Result: a's columns with the suffix _a, b's with _b, and separation_deg,
    one row per match, by a's sector and row, then by separation; a row of a
    with no match within the radius gives none. Without `out`, a pandas
    DataFrame; with `out`, a catalogue folder of the matches partitioned as
    a is (on lon_a, lat_a), written as partition writes (complete and checked
    before it replaces anything), and its summary dict is returned.
    client: a dask.distributed Client to run one task per sector of a on;
    None runs the sectors one after another in this process.
    """
    import pandas as pd

    check_match_arguments(radius, k)
    a, b = as_catalogue(a), as_catalogue(b)
    dtype = match_dtype(a.dtype, b.dtype)
    import tesmor

    jobs = [
        (
            s,
            tesmor.sector_bounds(s, a.limit, a.order),
            set(grown_cover(s, radius, a, b).tolist()),
        )
        for s in a.sectors.tolist()
    ]
    if out is None:
        groups = run(client, Side(a), Side(b), jobs, radius, k, None, a_rows(a))
        columns = as_columns(groups, dtype)
        for n in dtype.names:
            # Byte strings as Python bytes, as pandas makes them of a
            # structured array.
            if dtype[n].kind in "SV":
                columns[n] = columns[n].astype(object)
        return pd.DataFrame(columns, copy=False)
    return write_matches(a, b, dtype, jobs, radius, k, out, client)


GROUP_ROWS = 2_000_000


def group_cuts(rows, groups, most=GROUP_ROWS):
    """Cuts of the jobs, whose sectors of a hold `rows` rows, into runs of
    consecutive sectors of about equal rows: about `groups` of them, and
    none over `most` rows unless one sector holds more. A task without
    `out` holds its run's matches, up to k for each of those rows."""
    per = max(1, min(most, math.ceil(sum(rows) / max(1, groups))))
    cuts, held = [0], 0
    for i, r in enumerate(rows):
        if held and held + r > per:
            cuts.append(i)
            held = 0
        held += r
    return cuts + [len(rows)] if len(rows) else cuts


def run(client, a, b, jobs, radius, k, out, rows):
    """match_group over runs of consecutive sectors of a, which share most
    of b's files: one run in this process without a client, about four per
    worker on Dask (more when they would hold over GROUP_ROWS rows of a)."""
    if client is None:
        return [match_group(a, b, jobs, radius, k, out)]
    from .partitioning import run_tasks

    cuts = group_cuts(rows, 4 * max(1, len(client.scheduler_info()["workers"])))
    futures = [
        client.submit(match_group, a, b, jobs[lo:hi], radius, k, out, pure=False)
        for lo, hi in zip(cuts[:-1], cuts[1:])
        if hi > lo
    ]
    return run_tasks(client, futures, "matching", False)


def write_matches(a, b, dtype, jobs, radius, k, out, client):
    from .check import inspect_file
    from .staging import Staging

    staging = Staging(out)
    with staging as folder:
        results = run(client, Side(a), Side(b), jobs, radius, k, str(folder), a_rows(a))
        results = [r for part in results for r in part]
        files = [r for r in results if r[1] > 0]
        layout.write_text_file(folder / layout.MANIFEST, layout.manifest_text(files))
        faults = []
        calls = [
            (
                inspect_file,
                layout.sector_path(folder, sector),
                sector,
                dtype,
                f"{a.lon}_a",
                f"{a.lat}_a",
                a.limit,
                a.order,
            )
            for sector, _, _ in files
        ]
        if client is None:
            seen = [f(*args) for f, *args in calls]
        else:
            from .partitioning import run_tasks

            # Each file read back on a worker, as the partitioning's check does.
            seen = run_tasks(
                client,
                [client.submit(*c, pure=False) for c in calls],
                "checking",
                False,
            )
        for (sector, rows, sha), (got_rows, _, got_sha, more) in zip(files, seen):
            faults += more
            if (got_rows, got_sha) != (rows, sha):
                faults.append(
                    f"{layout.sector_name(sector)}: differs from what was written"
                )
        if faults:
            raise CatalogueError(
                "the matches failed their check:\n  " + "\n  ".join(faults[:20])
            )
        total = sum(r for _, r, _ in files)
        inputs = [
            {
                "kind": "crossmatch",
                "a": str(a.folder),
                "b": str(b.folder),
                "radius_deg": float(radius),
                "k": int(k),
            }
        ]
        props = layout.properties_dict(
            a.order,
            a.limit,
            f"{a.lon}_a",
            f"{a.lat}_a",
            dtype,
            total,
            len(files),
            inputs,
        )
        layout.write_text_file(
            folder / layout.PROPERTIES, json.dumps(props, indent=2) + "\n"
        )
        staging.commit()
    return {"rows": total, "files": len(files), "folder": str(Path(out).absolute())}
