# SPDX-License-Identifier: MIT
"""Cross-matching two catalogues: for each row of a, its k nearest rows of
b within a radius, sector by sector. Each sector of a is matched against
the sectors of b that the sector's bounds grown by the radius meet (the
grid's box cover, or a polar cone where the grown sector reaches a pole),
so that pairs across sector borders and at the poles are all found."""
import functools
import json
import math
import os
from collections.abc import Callable, Iterator, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, Optional, TypedDict, TypeVar, Union, overload

import numpy as np
import numpy.typing as npt

import tesmor

from . import defaults, layout
from .angles import AngleLike, to_degrees
from .check import inspect_file
from .cluster import check_workers_see, run_tasks, worker_count
from .errors import CatalogueError
from .geometry import angular_distance_deg, in_box, unit_vectors
from .output_checks import refuse_output_over_inputs
from .query import Catalogue
from .staging import Staging, put_back_earlier_copy

if TYPE_CHECKING:
    import pandas as pd
    from dask.distributed import Client
    from scipy.spatial import cKDTree

SEPARATION = "separation_deg"
HOWS = ("inner", "left")

# A sector's (lon_min, lon_max, lat_min, lat_max), degrees.
Bounds = tuple[float, float, float, float]
# A box of rows near a sector: lon_lo and lon_hi None for all longitudes.
GrownBox = tuple[Optional[float], Optional[float], float, float]
# A sector of a to match: its number, its bounds and the sectors of b it
# meets.
Job = tuple[int, Bounds, set[int]]
Columns = dict[str, np.ndarray]
PathLike = str | os.PathLike[str]
# A catalogue, or its folder.
CatalogueLike = Union[Catalogue, PathLike]
# What a task of a cross-match gives back.
Result = TypeVar("Result")


class MatchSummary(TypedDict):
    """What crossmatch returns with `out`."""

    rows: int
    files: int
    folder: str


def as_catalogue(c: CatalogueLike) -> Catalogue:
    return c if isinstance(c, Catalogue) else Catalogue(c)


def match_dtype(a_dtype: np.dtype, b_dtype: np.dtype) -> np.dtype:
    return np.dtype(
        [(f"{n}_a", a_dtype[n]) for n in layout.column_names(a_dtype)]
        + [(f"{n}_b", b_dtype[n]) for n in layout.column_names(b_dtype)]
        + [(SEPARATION, "<f8")]
    )


def grown_box(bounds: Bounds, radius: float) -> GrownBox:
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


def grown_cover(
    sector: int, radius: float, a: Catalogue, b: Catalogue
) -> npt.NDArray[np.int64]:
    """The sectors of b within `radius` degrees of a's sector `sector`: the
    grid's box cover of the grown sector, or a cone about the pole it
    reaches."""
    lon_lo, lon_hi, lat_lo, lat_hi = grown_box(
        tesmor.sector_bounds(sector, a.limit, a.order), radius
    )
    if lat_hi >= 90.0 and lat_lo <= -90.0:
        return b.sectors
    if lat_hi >= 90.0:
        return b.cone_cover(0.0, 90.0, 90.0 - lat_lo)
    if lat_lo <= -90.0:
        return b.cone_cover(0.0, -90.0, lat_hi + 90.0)
    if lon_lo is None or lon_hi is None:
        return b.box_cover(0.0, 360.0, lat_lo, lat_hi)
    # The box cover takes the longitudes modulo 360.
    return b.box_cover(lon_lo, lon_hi, lat_lo, lat_hi)


# Relative and absolute slack, on chords, under which two distances may be
# equal separations: candidates that near the k-th are all ranked exactly.
TIE_SLACK, TIE_FLOOR = 1e-9, 1e-14


def candidates(
    tree: "cKDTree", a_xyz: np.ndarray, n_b: int, chord: float, k: int | None
) -> tuple[np.ndarray, np.ndarray]:
    """(a index, b index) of rows of b within `chord` of each row of a: all
    of them for k None, otherwise each row's k nearest and every row of b as
    near as its k-th (so that equal separations at the k-th all compete)."""
    if k is None:
        from scipy.spatial import cKDTree

        pairs = cKDTree(a_xyz, leafsize=16, balanced_tree=False).sparse_distance_matrix(
            tree, chord, output_type="ndarray"
        )
        return pairs["i"].astype(np.intp), pairs["j"].astype(np.intp)
    q = min(k + 1, n_b)
    dist, found = tree.query(a_xyz, k=q, distance_upper_bound=chord)
    dist, found = dist.reshape(len(a_xyz), q), found.reshape(len(a_xyz), q)
    if q > k:
        kth, next_ = dist[:, k - 1], dist[:, k]
        tied = np.isfinite(next_) & (next_ <= kth * (1 + TIE_SLACK) + TIE_FLOOR)
        dist, found = dist[:, :k], found[:, :k]
    else:
        tied = np.zeros(len(a_xyz), dtype=bool)
    found[tied] = n_b
    ai, slot = np.nonzero(found < n_b)
    bi = found[ai, slot]
    rows = np.flatnonzero(tied)
    if len(rows):
        balls = tree.query_ball_point(
            a_xyz[rows], dist[rows, k - 1] * (1 + TIE_SLACK) + TIE_FLOOR
        )
        counts = np.array([len(x) for x in balls], dtype=np.intp)
        ai = np.concatenate([ai, np.repeat(rows, counts)])
        bi = np.concatenate(
            [bi, np.concatenate([np.asarray(x, dtype=np.intp) for x in balls])]
        )
    return ai, bi


def match_rows(
    a_rows: np.ndarray,
    b_rows: np.ndarray,
    a_lonlat: tuple[str, str],
    b_lonlat: tuple[str, str],
    radius: float,
    k: int | None,
    dtype: np.dtype,
    how: str = "inner",
) -> np.ndarray:
    """The matches of a_rows among b_rows as a structured array of `dtype`,
    by row of a (in a's order), then by separation, then by row of b; k None
    for all within the radius. With how "left" a row of a without a match
    gives one row whose b columns are zero (NaN if floating) and whose
    separation is NaN."""
    from scipy.spatial import cKDTree

    a_lon, a_lat = (a_rows[c].astype(np.float64, copy=False) for c in a_lonlat)
    if len(a_rows) == 0 or len(b_rows) == 0:
        ai = bi = np.empty(0, dtype=np.intp)
        sep = np.empty(0)
    else:
        b_lon, b_lat = (b_rows[c].astype(np.float64, copy=False) for c in b_lonlat)
        tree = cKDTree(
            unit_vectors(b_lon, b_lat),
            leafsize=16,
            balanced_tree=False,
            compact_nodes=False,
        )
        chord = (
            2.0 * math.sin(math.radians(min(radius, 180.0)) / 2.0) * (1 + 1e-9) + 1e-12
        )
        ai, bi = candidates(tree, unit_vectors(a_lon, a_lat), len(b_rows), chord, k)
        sep = angular_distance_deg(a_lon[ai], a_lat[ai], b_lon[bi], b_lat[bi])
        keep = sep <= radius
        ai, bi, sep = ai[keep], bi[keep], sep[keep]
        order = np.lexsort((bi, sep, ai))
        ai, bi, sep = ai[order], bi[order], sep[order]
        if k is not None and len(ai):
            # The first k of each row of a.
            first = np.flatnonzero(np.r_[True, ai[1:] != ai[:-1]])
            rank = np.arange(len(ai)) - np.repeat(first, np.diff(np.r_[first, len(ai)]))
            keep = rank < k
            ai, bi, sep = ai[keep], bi[keep], sep[keep]
    if how == "left":
        alone = np.setdiff1d(np.arange(len(a_rows)), ai)
        order = np.argsort(np.concatenate([ai, alone]), kind="stable")
        ai = np.concatenate([ai, alone])[order]
        bi = np.concatenate([bi, np.full(len(alone), -1, dtype=np.intp)])[order]
        sep = np.concatenate([sep, np.full(len(alone), np.nan)])[order]
    out = np.zeros(len(ai), dtype=dtype)
    for n in layout.column_names(a_rows.dtype):
        out[f"{n}_a"] = a_rows[n][ai]
    matched = bi >= 0
    for n in layout.column_names(b_rows.dtype):
        out[f"{n}_b"][matched] = b_rows[n][bi[matched]]
        if b_rows.dtype[n].kind in "fc":
            out[f"{n}_b"][~matched] = np.nan
    out[SEPARATION] = sep
    return out


class Side:
    """What a task needs of a catalogue: its checked sector reader and
    coordinate columns (no reopening of its properties and manifest per
    sector)."""

    def __init__(self, cat: Catalogue) -> None:
        self.reader, self.lon, self.lat, self.dtype = (
            cat.reader,
            cat.lon,
            cat.lat,
            cat.dtype,
        )

    def load(self, sector: int) -> np.ndarray:
        return self.reader.load(sector)


def near_rows(rows: np.ndarray, side: Side, box: GrownBox) -> np.ndarray:
    """The rows inside a grown box (a cheap first cut; the k-d tree and the
    exact separation do the rest)."""
    lon_lo, lon_hi, lat_lo, lat_hi = box
    lat = rows[side.lat].astype(np.float64)
    if lon_lo is None or lon_hi is None:
        return rows[(lat >= lat_lo) & (lat <= lat_hi)]
    return rows[
        in_box(rows[side.lon].astype(np.float64), lat, lon_lo, lon_hi, lat_lo, lat_hi)
    ]


def last_uses(jobs: Sequence[Job]) -> dict[int, int]:
    """For each sector of b in the jobs' covers, the index of the last job
    whose cover holds it."""
    last = {}
    for i, (_, _, cover) in enumerate(jobs):
        for s in cover:
            last[s] = i
    return last


def sector_matches(
    a: Side, b: Side, jobs: Sequence[Job], radius: float, k: int | None, how: str
) -> Iterator[tuple[int, np.ndarray]]:
    """The matches of a group of a's sectors, sector by sector, as
    structured arrays of match_dtype. Each file of b is read once for the
    group and dropped after the last sector whose cover holds it, so that a
    task holds the group's files of a one at a time and b's files near the
    sector being matched."""
    dtype = match_dtype(a.dtype, b.dtype)
    last = last_uses(jobs)
    cache: dict[int, np.ndarray] = {}
    for i, (sector, bounds, cover) in enumerate(jobs):
        for s in cover:
            if s not in cache:
                cache[s] = b.load(s)
        box = grown_box(bounds, radius)
        pool = [near_rows(cache[s], b, box) for s in sorted(cover)]
        b_rows = np.concatenate(pool) if pool else np.empty(0, dtype=b.dtype)
        matches = match_rows(
            a.load(sector),
            b_rows,
            (a.lon, a.lat),
            (b.lon, b.lat),
            radius,
            k,
            dtype,
            how,
        )
        for s in cover:
            if last[s] == i:
                del cache[s]
        yield sector, matches


def match_group(
    a: Side, b: Side, jobs: Sequence[Job], radius: float, k: int | None, how: str
) -> Columns:
    """The matches of a group of a's sectors as {column: array}; the task
    holds them all."""
    parts = [matches for _, matches in sector_matches(a, b, jobs, radius, k, how)]
    return as_columns(parts, match_dtype(a.dtype, b.dtype))


def write_group(
    a: Side,
    b: Side,
    jobs: Sequence[Job],
    radius: float,
    k: int | None,
    how: str,
    out: str,
) -> list[layout.SectorFile]:
    """The matches of a group of a's sectors, each sector's written as its
    file in `out` (none for a sector without matches); the task holds one
    sector's matches at a time."""
    dtype = match_dtype(a.dtype, b.dtype)
    written = []
    for sector, matches in sector_matches(a, b, jobs, radius, k, how):
        if len(matches):
            rows, sha = layout.write_sector_file(
                layout.sector_path(out, sector), dtype, [matches]
            )
            written.append(layout.SectorFile(sector, rows, sha))
    return written


def as_columns(parts: Sequence[np.ndarray | Columns], dtype: np.dtype) -> Columns:
    """Structured arrays of `dtype` (or {column: array}s of its columns)
    joined as {column: contiguous array}: what travels back from a task and
    what the DataFrame is built from, with no row-wise copy in between."""
    return {
        n: (
            np.concatenate([p[n] for p in parts])
            if parts
            else np.empty(0, dtype=dtype[n])
        )
        for n in layout.column_names(dtype)
    }


def catalogue_files(*cats: Catalogue) -> list[Path]:
    """Every file of the catalogues: what each worker must see at the same
    path (check_workers_see)."""
    return [
        path
        for cat in cats
        for path in [cat.folder / layout.PROPERTIES, cat.folder / layout.MANIFEST]
        + [cat.path(s) for s in cat.sectors.tolist()]
    ]


def a_rows(a: Catalogue) -> list[int]:
    """The rows of each of a's sectors, in sector order."""
    return [a.rows_of[s] for s in a.sectors.tolist()]


def check_match_arguments(radius: float, k: int | None, how: str) -> None:
    if not (
        isinstance(radius, (int, float, np.floating, np.integer))
        and 0.0 <= radius < 180.0
    ):
        raise CatalogueError(
            f"the radius must be from 0 to below 180 degrees, not {radius!r}"
        )
    if k is not None and (
        isinstance(k, bool) or not isinstance(k, (int, np.integer)) or k < 1
    ):
        raise CatalogueError(
            f"k must be a whole number of at least 1, or None for all, not {k!r}"
        )
    if how not in HOWS:
        raise CatalogueError(f"how must be 'inner' or 'left', not {how!r}")


@overload
def crossmatch(
    a: CatalogueLike,
    b: CatalogueLike,
    radius: AngleLike,
    k: int | None = ...,
    out: None = ...,
    client: "Client | None" = ...,
    how: str = ...,
) -> "pd.DataFrame":
    ...


@overload
def crossmatch(
    a: CatalogueLike,
    b: CatalogueLike,
    radius: AngleLike,
    k: int | None = ...,
    *,
    out: PathLike,
    client: "Client | None" = ...,
    how: str = ...,
) -> MatchSummary:
    ...


@overload
def crossmatch(
    a: CatalogueLike,
    b: CatalogueLike,
    radius: AngleLike,
    k: int | None,
    out: PathLike,
    client: "Client | None" = ...,
    how: str = ...,
) -> MatchSummary:
    ...


def crossmatch(
    a: CatalogueLike,
    b: CatalogueLike,
    radius: AngleLike,
    k: int | None = defaults.MATCHES_PER_ROW,
    out: PathLike | None = None,
    client: "Client | None" = None,
    how: str = "inner",
) -> "pd.DataFrame | MatchSummary":
    """For each row of catalogue a, its k nearest rows of catalogue b within
    `radius` (0 <= radius < 180 degrees; degrees, or an astropy Quantity),
    across sector borders and at the poles.

    a, b: catalogues (tesmor.catalogue.open) or their folders.
    k: None for every row of b within the radius.
    Result: a's columns with the suffix _a, b's with _b, and separation_deg,
    one row per match, by a's sector and row, then by separation, then by
    b's sector and row in its file (the rule for equal separations, which k
    obeys too). how "inner": a row of a with no match gives none; "left": it
    gives one row with NaN separation and empty b columns (NaN floats, <NA>
    in nullable integers and booleans, None bytes; in a written catalogue
    zeros, NaN floats). Without `out`, a pandas
    DataFrame; with `out`, a catalogue folder of the matches partitioned as
    a is (on lon_a, lat_a), written as partition writes (complete and checked
    before it replaces anything), and its summary dict is returned; an `out`
    that is a or b, lies inside one or holds one is refused.
    client: a dask.distributed Client to run one task per sector of a on,
    whose workers must see both catalogues and the output's folder at the
    same paths; None runs the sectors one after another in this process.
    """
    import pandas as pd

    if out is not None:
        put_back_earlier_copy(out)
    radius = to_degrees(radius, "radius")
    check_match_arguments(radius, k, how)
    if out is not None:
        refuse_output_over_inputs(
            out, [c.folder if isinstance(c, Catalogue) else c for c in (a, b)]
        )
    a, b = as_catalogue(a), as_catalogue(b)
    dtype = match_dtype(a.dtype, b.dtype)
    jobs: list[Job] = [
        (
            s,
            tesmor.sector_bounds(s, a.limit, a.order),
            set(grown_cover(s, radius, a, b).tolist()),
        )
        for s in a.sectors.tolist()
    ]
    if out is None:
        if client is not None:
            check_workers_see(client, None, catalogue_files(a, b))
        task = functools.partial(
            match_group, Side(a), Side(b), radius=radius, k=k, how=how
        )
        columns = as_columns(run(client, task, jobs, a_rows(a)), dtype)
        frame: dict[str, object] = {}
        for n in layout.column_names(dtype):
            # Byte strings as Python bytes, as pandas makes them of a
            # structured array.
            frame[n] = (
                columns[n].astype(object) if dtype[n].kind in "SV" else columns[n]
            )
        if how == "left":
            empty_b_columns(frame, b.dtype, np.isnan(columns[SEPARATION]))
        return pd.DataFrame(frame, copy=False)
    return write_matches(a, b, dtype, jobs, radius, k, how, out, client)


def empty_b_columns(
    frame: dict[str, object], b_dtype: np.dtype, unmatched: np.ndarray
) -> None:
    """b's columns of a left join with the rows of a without a match made
    empty: NaN in floating columns, <NA> in integer and boolean ones (as
    pandas' nullable Int64, UInt8, boolean... of the same width), None in
    byte-string ones."""
    import pandas as pd

    for n in layout.column_names(b_dtype):
        name, kind = f"{n}_b", b_dtype[n].kind
        values = frame[name]
        assert isinstance(values, np.ndarray)
        if kind in "iu":
            frame[name] = pd.arrays.IntegerArray(values, unmatched.copy())
        elif kind == "b":
            frame[name] = pd.arrays.BooleanArray(values, unmatched.copy())
        elif kind not in "fc":
            values = values.copy()
            values[unmatched] = None
            frame[name] = values


GROUP_ROWS = 2_000_000


def group_cuts(rows: Sequence[int], groups: int, most: int = GROUP_ROWS) -> list[int]:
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


def run(
    client: "Client | None",
    task: Callable[[Sequence[Job]], Result],
    jobs: Sequence[Job],
    rows: Sequence[int],
) -> list[Result]:
    """`task` (match_group or write_group with all but its jobs given) over
    runs of consecutive sectors of a, which share most of b's files: one
    run in this process without a client, about four per worker on Dask
    (more when they would hold over GROUP_ROWS rows of a); `rows`: the rows
    of each job's sector."""
    if client is None:
        return [task(jobs)]
    cuts = group_cuts(rows, 4 * worker_count(client))
    futures = [
        client.submit(task, jobs[lo:hi], pure=False)
        for lo, hi in zip(cuts[:-1], cuts[1:])
        if hi > lo
    ]
    return run_tasks(client, futures, "matching", False)


def write_matches(
    a: Catalogue,
    b: Catalogue,
    dtype: np.dtype,
    jobs: Sequence[Job],
    radius: float,
    k: int | None,
    how: str,
    out: PathLike,
    client: "Client | None",
) -> MatchSummary:
    staging = Staging(out)
    with staging as folder:
        if client is not None:
            check_workers_see(client, str(folder), catalogue_files(a, b))
        task = functools.partial(
            write_group,
            Side(a),
            Side(b),
            radius=radius,
            k=k,
            how=how,
            out=str(folder),
        )
        files = [f for part in run(client, task, jobs, a_rows(a)) for f in part]
        layout.write_text_file(folder / layout.MANIFEST, layout.manifest_text(files))
        faults = []
        inspect = [
            (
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
            seen = [inspect_file(*args) for args in inspect]
        else:
            # Each file read back on a worker, as the partitioning's check does.
            seen = run_tasks(
                client,
                [client.submit(inspect_file, *args, pure=False) for args in inspect],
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
                "k": None if k is None else int(k),
                "how": how,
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
