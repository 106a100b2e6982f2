# SPDX-License-Identifier: MIT
"""Cross-matching two catalogues: for each row of a, its k nearest rows of
b within a radius. Runs of consecutive sectors of a are matched, each in
one call of the native matcher, against the rows of b in the sectors that
their bounds grown by the radius meet (the grid's box cover of each run of
a band's sectors, or a polar cone where the grown bounds reach a pole),
cut to those grown bounds, so that pairs across sector borders and at the
poles are all found; the result columns are gathered natively from the
rows of a and b."""
import functools
import json
import math
import os
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, Optional, TypedDict, TypeVar, Union, cast, overload

import numpy as np
import numpy.typing as npt

import tesmor
from tesmor._rows import take_rows
from tesmor.match import match_arrays

from . import defaults, layout
from .angles import AngleLike, to_degrees
from .check import inspect_file
from .cluster import check_workers_see, run_tasks, worker_count
from .errors import CatalogueError
from .geometry import in_box
from .output_checks import refuse_output_over_inputs
from .query import Catalogue
from .staging import Staging, put_back_earlier_copy

if TYPE_CHECKING:
    import dask.dataframe
    import pandas as pd
    from dask.distributed import Client

SEPARATION = "separation_deg"
HOWS = ("inner", "left")

# A sector's (lon_min, lon_max, lat_min, lat_max), degrees.
Bounds = tuple[float, float, float, float]
# A sector of a to match: its number and its bounds.
Job = tuple[int, Bounds]
# A box of rows near a run of sectors of a: (lon_lo, lon_hi, lat_lo,
# lat_hi), degrees, lon_lo and lon_hi None for all longitudes.
GrownBox = tuple[Optional[float], Optional[float], float, float]
# What a task matches: a run of consecutive sectors of a, and of b the
# sectors within the radius of any of them (ascending), the grown boxes of
# the run and, for each of those sectors, whether its rows are all inside.
Group = tuple[list[Job], list[int], list[GrownBox], list[bool]]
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
    degrees of a longitude-latitude box of a (a sector's bounds, or a run of
    a band's sectors), with a small margin against rounding; lon_lo and
    lon_hi are None for all longitudes (the grown box reaches a pole or
    goes round)."""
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


def grown_cover(box: GrownBox, b: Catalogue) -> npt.NDArray[np.int64]:
    """The sectors of b that a grown box meets: the grid's box cover, or a
    cone about the pole it reaches."""
    lon_lo, lon_hi, lat_lo, lat_hi = box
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


def holds(box: GrownBox, bounds: Bounds) -> bool:
    """Whether a sector's bounds lie inside a grown box, longitudes modulo
    360 (a sector of b whose rows need no cut)."""
    lon_lo, lon_hi, lat_lo, lat_hi = box
    lon_min, lon_max, lat_min, lat_max = bounds
    if not (lat_lo <= lat_min and lat_max <= lat_hi):
        return False
    if lon_lo is None or lon_hi is None:
        return True
    start = (lon_min - lon_lo) % 360.0
    return start + (lon_max - lon_min) <= lon_hi - lon_lo


def in_boxes(
    rows: np.ndarray, lon: str, lat: str, boxes: Sequence[GrownBox]
) -> np.ndarray:
    """Which rows lie in any of the grown boxes, edges in."""
    row_lat = rows[lat].astype(np.float64, copy=False)
    keep = np.zeros(len(rows), dtype=bool)
    row_lon = None
    for lon_lo, lon_hi, lat_lo, lat_hi in boxes:
        if lon_lo is None or lon_hi is None:
            keep |= (row_lat >= lat_lo) & (row_lat <= lat_hi)
        else:
            if row_lon is None:
                row_lon = rows[lon].astype(np.float64)
            keep |= in_box(row_lon, row_lat, lon_lo, lon_hi, lat_lo, lat_hi)
    return keep


def band_runs(jobs: Sequence[Job]) -> list[Bounds]:
    """The bounds of the jobs' sectors joined where they follow each other
    along a band: sectors of the same latitudes, each starting at the
    longitude where the one before ends. The grown box of such a run is the
    union of its sectors' grown boxes (the longitude margin is the band's),
    so its cover is the union of theirs."""
    runs: list[Bounds] = []
    for _, (lon_min, lon_max, lat_min, lat_max) in jobs:
        if runs:
            last = runs[-1]
            if (last[2], last[3]) == (lat_min, lat_max) and last[1] == lon_min:
                runs[-1] = (last[0], lon_max, lat_min, lat_max)
                continue
        runs.append((lon_min, lon_max, lat_min, lat_max))
    return runs


def group_cover(
    jobs: Sequence[Job], radius: float, b: Catalogue
) -> tuple[list[int], list[GrownBox], list[bool]]:
    """The sectors of b within `radius` degrees of the jobs' sectors, in
    ascending order; the grown boxes of the jobs' runs along bands; and for
    each of those sectors of b whether it lies wholly in one of the boxes
    (else its rows are cut to the boxes before the match)."""
    boxes = [grown_box(bounds, radius) for bounds in band_runs(jobs)]
    cover: set[int] = set()
    for box in boxes:
        cover.update(grown_cover(box, b).tolist())
    sectors = sorted(cover)
    whole = [
        any(holds(box, tesmor.sector_bounds(s, b.limit, b.order)) for box in boxes)
        for s in sectors
    ]
    return sectors, boxes, whole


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

    def load_all(self, sectors: Sequence[int]) -> np.ndarray:
        """The rows of `sectors`, in that order, in one array."""
        return self.reader.load_many(sectors)

    def starts(self, sectors: Sequence[int]) -> npt.NDArray[np.int64]:
        """Where each of `sectors` starts in load_all(sectors)."""
        lines = (self.reader.index(s) for s in sectors)
        counts = [0 if i is None else int(self.reader.rows[i]) for i in lines]
        return np.cumsum([0] + counts[:-1], dtype=np.int64)


# Where a column's bytes go in a result: (array, offset in its record,
# offset in the source record, bytes).
Target = tuple[np.ndarray, int, int, int]


def record_targets(
    src: np.dtype, out: np.ndarray, suffix: str, names: Sequence[str]
) -> list[Target]:
    """Targets copying each column n of `src` records into column n+suffix
    of the structured array `out`, runs of columns that lie alike in both
    joined into one."""
    out_dtype = out.dtype
    assert out_dtype.fields is not None and src.fields is not None
    targets: list[list[int]] = []
    for n in names:
        size = src[n].itemsize
        src_at, out_at = src.fields[n][1], out_dtype.fields[f"{n}{suffix}"][1]
        last = targets[-1] if targets else None
        if last and last[0] + last[2] == out_at and last[1] + last[2] == src_at:
            last[2] += size
        else:
            targets.append([out_at, src_at, size])
    return [(out, o, s, size) for o, s, size in targets]


def column_targets(src: np.dtype, out: Columns, suffix: str) -> list[Target]:
    """Targets copying each column n of `src` records into the array
    out[n + suffix]."""
    assert src.fields is not None
    return [
        (out[f"{n}{suffix}"], 0, src.fields[n][1], src[n].itemsize)
        for n in layout.column_names(src)
    ]


class GroupMatches:
    """A group's matches as indices into its rows of a and its pool of b's
    rows, by a's sector and row, then separation, then b's sector and row;
    b_index -1 and NaN separation for a row of a kept alone by a left join."""

    def __init__(
        self,
        a_rows: np.ndarray,
        a_starts: npt.NDArray[np.int64],
        b_rows: np.ndarray,
        a_index: npt.NDArray[np.int64],
        b_index: npt.NDArray[np.int64],
        separation_deg: npt.NDArray[np.float64],
    ) -> None:
        self.a_rows, self.a_starts, self.b_rows = a_rows, a_starts, b_rows
        self.a_index, self.b_index = a_index, b_index
        self.separation_deg = separation_deg

    def __len__(self) -> int:
        return len(self.a_index)

    def sector_cuts(self) -> npt.NDArray[np.int64]:
        """Where each of the group's sectors of a starts in the matches, and
        their end."""
        return np.searchsorted(
            self.a_index, np.append(self.a_starts, len(self.a_rows))
        ).astype(np.int64)

    def fill(self, out: np.ndarray | Columns) -> None:
        """a's and b's columns copied into `out` (records or columns), each
        source row read once; b's columns of rows without a match left as
        they are."""
        names_a = layout.column_names(self.a_rows.dtype)
        names_b = layout.column_names(self.b_rows.dtype)
        if isinstance(out, np.ndarray):
            a_t = record_targets(self.a_rows.dtype, out, "_a", names_a)
            b_t = record_targets(self.b_rows.dtype, out, "_b", names_b)
            out[SEPARATION] = self.separation_deg
        else:
            a_t = column_targets(self.a_rows.dtype, out, "_a")
            b_t = column_targets(self.b_rows.dtype, out, "_b")
            out[SEPARATION][:] = self.separation_deg
        take_rows(self.a_rows, self.a_index, a_t)
        take_rows(self.b_rows, self.b_index, b_t)

    def unmatched(self) -> npt.NDArray[np.bool_]:
        return self.b_index < 0


def left_join(
    rows: int,
    a_index: npt.NDArray[np.int64],
    b_index: npt.NDArray[np.int64],
    sep: npt.NDArray[np.float64],
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.float64]]:
    """The pairs (ordered by a's row) with one entry more, b index -1 and
    NaN separation, for each of a's `rows` rows without a pair, in its
    place by a's row."""
    alone = np.bincount(a_index, minlength=rows) == 0
    if not alone.any():
        return a_index, b_index, sep
    before = np.cumsum(alone) - alone
    at = np.arange(len(a_index)) + before[a_index]
    total = len(a_index) + int(alone.sum())
    ai = np.empty(total, dtype=np.int64)
    bi = np.full(total, -1, dtype=np.int64)
    out_sep = np.full(total, np.nan)
    ai[at], bi[at], out_sep[at] = a_index, b_index, sep
    lone = np.flatnonzero(alone)
    ai[np.searchsorted(a_index, lone) + before[lone]] = lone
    return ai, bi, out_sep


def group_matches(
    a: Side, b: Side, group: Group, radius: float, k: int | None, how: str
) -> GroupMatches:
    """The matches of a group of a's sectors against every row of b in
    their covers, in one call of the native matcher (rows of b beyond the
    radius of every row of a are never pairs, so a pool larger than each
    sector's own cover changes nothing)."""
    jobs, cover, boxes, whole = group
    sectors = [s for s, _ in jobs]
    a_rows, a_starts = a.load_all(sectors), a.starts(sectors)
    b_rows = b.load_all(cover)
    if not all(whole):
        # Rows of b about the run's edges, in files that reach beyond its
        # grown boxes, cut to them (in b's order: the tie rule holds).
        keep = np.ones(len(b_rows), dtype=bool)
        starts = np.append(b.starts(cover), len(b_rows))
        for i in np.flatnonzero(~np.array(whole)):
            lo, hi = int(starts[i]), int(starts[i + 1])
            keep[lo:hi] = in_boxes(b_rows[lo:hi], b.lon, b.lat, boxes)
        if not keep.all():
            b_rows = b_rows[keep]
    try:
        ai, bi, sep = match_arrays(
            a_rows[a.lon], a_rows[a.lat], b_rows[b.lon], b_rows[b.lat], radius, k
        )
    except ValueError as e:
        raise CatalogueError(f"a row's coordinates are out of range: {e}") from None
    if how == "left":
        ai, bi, sep = left_join(len(a_rows), ai, bi, sep)
    return GroupMatches(a_rows, a_starts, b_rows, ai, bi, sep)


def empty_b_values(
    out: np.ndarray | Columns, b_dtype: np.dtype, unmatched: np.ndarray
) -> None:
    """NaN in b's floating columns for rows of a left join without a match
    (the other columns stay zero)."""
    if not unmatched.any():
        return
    for n in layout.column_names(b_dtype):
        if b_dtype[n].kind in "fc":
            out[f"{n}_b"][unmatched] = np.nan


def columns_of(m: GroupMatches, dtype: np.dtype) -> Columns:
    """A group's matches as {column: array} of the match dtype."""
    # Every entry is written but b's of a left join's lone rows, which
    # start as zeros.
    fresh = np.zeros if m.unmatched().any() else np.empty
    columns = {n: fresh(len(m), dtype=dtype[n]) for n in layout.column_names(dtype)}
    m.fill(columns)
    empty_b_values(columns, m.b_rows.dtype, m.unmatched())
    return columns


def match_group(
    a: Side, b: Side, group: Group, radius: float, k: int | None, how: str
) -> Columns:
    """The matches of a group of a's sectors as {column: array}."""
    return columns_of(
        group_matches(a, b, group, radius, k, how), match_dtype(a.dtype, b.dtype)
    )


def group_frame(
    a: Side, b: Side, group: Group, radius: float, k: int | None, how: str
) -> "pd.DataFrame":
    """The matches of a group of a's sectors as a DataFrame indexed by a's
    sector (the index `sector`)."""
    import pandas as pd

    m = group_matches(a, b, group, radius, k, how)
    sectors = np.repeat(
        np.array([s for s, _ in group[0]], dtype=np.int64), np.diff(m.sector_cuts())
    )
    dtype = match_dtype(a.dtype, b.dtype)
    return matches_frame(
        columns_of(m, dtype), dtype, b.dtype, how, pd.Index(sectors, name="sector")
    )


def write_group(
    a: Side,
    b: Side,
    group: Group,
    radius: float,
    k: int | None,
    how: str,
    out: str,
) -> list[layout.SectorFile]:
    """The matches of a group of a's sectors, each sector's written as its
    file in `out` (none for a sector without matches)."""
    dtype = match_dtype(a.dtype, b.dtype)
    m = group_matches(a, b, group, radius, k, how)
    records = (np.zeros if m.unmatched().any() else np.empty)(len(m), dtype=dtype)
    m.fill(records)
    empty_b_values(records, b.dtype, m.unmatched())
    cuts = m.sector_cuts()
    written = []
    for (sector, _), lo, hi in zip(group[0], cuts[:-1], cuts[1:]):
        if hi > lo:
            rows, sha = layout.write_sector_file(
                layout.sector_path(out, sector), dtype, [records[lo:hi]]
            )
            written.append(layout.SectorFile(sector, rows, sha))
    return written


def columns_here(
    a: Catalogue,
    b: Catalogue,
    jobs: Sequence[Job],
    radius: float,
    k: int | None,
    how: str,
    dtype: np.dtype,
) -> Columns:
    """The matches of every group, matched one after another in this
    process, as {column: array}: each column is made once at its full
    length and each group's part gathered straight into it (no joining
    copy), so the groups' rows are kept until their part is gathered."""
    side_a, side_b = Side(a), Side(b)
    matched = [
        group_matches(side_a, side_b, g, radius, k, how)
        for g in groups_of(jobs, a, b, radius, 1)
    ]
    total = sum(len(m) for m in matched)
    fresh = np.zeros if any(m.unmatched().any() for m in matched) else np.empty
    columns = {n: fresh(total, dtype=dtype[n]) for n in layout.column_names(dtype)}
    at = 0
    while matched:
        m = matched.pop(0)
        part = {n: c[at : at + len(m)] for n, c in columns.items()}
        m.fill(part)
        empty_b_values(part, b.dtype, m.unmatched())
        at += len(m)
    return columns


def as_columns(parts: Sequence[Columns], dtype: np.dtype) -> Columns:
    """{column: array}s of `dtype`'s columns joined as {column: contiguous
    array} (one part is taken as it is): what the DataFrame is built from,
    with no row-wise copy in between."""
    if len(parts) == 1:
        return dict(parts[0])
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
    client: a dask.distributed Client to run the groups of a's sectors on
    (about two per worker), whose workers must see both catalogues and the
    output's folder at the same paths; None runs them one after another in
    this process. crossmatch_to_dask leaves the matches on the workers.
    """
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
        (s, tesmor.sector_bounds(s, a.limit, a.order)) for s in a.sectors.tolist()
    ]
    if out is None:
        if client is not None:
            check_workers_see(client, None, catalogue_files(a, b))
        if client is None:
            columns = columns_here(a, b, jobs, radius, k, how, dtype)
        else:
            task = functools.partial(
                match_group, Side(a), Side(b), radius=radius, k=k, how=how
            )
            columns = as_columns(run(client, task, jobs, a, b, radius), dtype)
        return matches_frame(columns, dtype, b.dtype, how)
    return write_matches(a, b, dtype, jobs, radius, k, how, out, client)


def matches_frame(
    columns: Columns,
    dtype: np.dtype,
    b_dtype: np.dtype,
    how: str,
    index: "pd.Index | None" = None,
) -> "pd.DataFrame":
    """The DataFrame of matches over their columns (no copy but of byte
    strings, which become Python bytes as pandas makes them of a structured
    array), a left join's b columns empty where a row has no match."""
    import pandas as pd

    frame: dict[str, object] = {}
    for n in layout.column_names(dtype):
        frame[n] = columns[n].astype(object) if dtype[n].kind in "SV" else columns[n]
    if how == "left":
        empty_b_columns(frame, b_dtype, np.isnan(columns[SEPARATION]))
    return pd.DataFrame(frame, index=index, copy=False)


def crossmatch_to_dask(
    a: CatalogueLike,
    b: CatalogueLike,
    radius: AngleLike,
    k: int | None = defaults.MATCHES_PER_ROW,
    how: str = "inner",
    client: "Client | None" = None,
) -> "dask.dataframe.DataFrame":
    """crossmatch's matches as a lazy dask DataFrame: one partition per
    group of consecutive sectors of a, computed where dask computes (on a
    dask.distributed client's workers, which keep the results until they
    are asked for), indexed by a's sector (the index `sector`) with known
    divisions. Its rows, columns and order are crossmatch's.

    client: the Client it will be computed on, if any: its workers must see
    both catalogues at the same paths (checked now), and the groups are cut
    for them (about two per worker; without one, two per core here).
    """
    import dask.dataframe as dd
    import pandas as pd
    from dask import delayed

    radius = to_degrees(radius, "radius")
    check_match_arguments(radius, k, how)
    a, b = as_catalogue(a), as_catalogue(b)
    dtype = match_dtype(a.dtype, b.dtype)
    jobs: list[Job] = [
        (s, tesmor.sector_bounds(s, a.limit, a.order)) for s in a.sectors.tolist()
    ]
    if client is not None:
        check_workers_see(client, None, catalogue_files(a, b))
        workers = worker_count(client)
    else:
        workers = os.cpu_count() or 1
    groups = groups_of(jobs, a, b, radius, GROUPS_PER_WORKER * workers)
    empty = {n: np.empty(0, dtype=dtype[n]) for n in layout.column_names(dtype)}
    meta = matches_frame(
        empty, dtype, b.dtype, how, pd.Index(np.empty(0, np.int64), name="sector")
    )
    if not groups:
        return cast("dask.dataframe.DataFrame", dd.from_pandas(meta, npartitions=1))
    task = delayed(group_frame, pure=False)
    parts = [task(Side(a), Side(b), g, radius, k, how) for g in groups]
    firsts = tuple(g[0][0][0] for g in groups)
    frame = dd.from_delayed(
        parts, meta=meta, divisions=firsts + (groups[-1][0][-1][0],), verify_meta=False
    )
    return cast("dask.dataframe.DataFrame", frame)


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
# Groups of a's sectors asked of each worker: more balance the load, fewer
# share more of b's rows (each group also reads b's rows about its edge).
GROUPS_PER_WORKER = 2


def group_cuts(rows: Sequence[int], groups: int, most: int | None = None) -> list[int]:
    """Cuts of the jobs, whose sectors of a hold `rows` rows, into runs of
    consecutive sectors of about equal rows: about `groups` of them, and
    none over `most` rows unless one sector holds more. A task without
    `out` holds its run's matches, up to k for each of those rows; `most`
    is GROUP_ROWS unless given."""
    most = GROUP_ROWS if most is None else most
    per = max(1, min(most, math.ceil(sum(rows) / max(1, groups))))
    cuts, held = [0], 0
    for i, r in enumerate(rows):
        if held and held + r > per:
            cuts.append(i)
            held = 0
        held += r
    return cuts + [len(rows)] if len(rows) else cuts


def groups_of(
    jobs: Sequence[Job], a: Catalogue, b: Catalogue, radius: float, groups: int
) -> list[Group]:
    """The jobs cut into about `groups` runs of consecutive sectors of a
    (which share most of b's files), none over GROUP_ROWS rows of a unless
    one sector holds more, each with its cover in b."""
    cuts = group_cuts([a.rows_of[s] for s, _ in jobs], groups)
    return [
        (list(jobs[lo:hi]), *group_cover(jobs[lo:hi], radius, b))
        for lo, hi in zip(cuts[:-1], cuts[1:])
        if hi > lo
    ]


def run(
    client: "Client | None",
    task: Callable[[Group], Result],
    jobs: Sequence[Job],
    a: Catalogue,
    b: Catalogue,
    radius: float,
) -> list[Result]:
    """`task` (match_group or write_group with all but its group given) over
    groups of a's sectors: one after another in this process without a
    client, about two per worker (or more) on Dask."""
    if client is None:
        return [task(g) for g in groups_of(jobs, a, b, radius, 1)]
    futures = [
        client.submit(task, g, pure=False)
        for g in groups_of(jobs, a, b, radius, GROUPS_PER_WORKER * worker_count(client))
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
        files = [f for part in run(client, task, jobs, a, b, radius) for f in part]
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
