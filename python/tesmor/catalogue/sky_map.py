# SPDX-License-Identifier: MIT
"""A catalogue's rows per unit area on an equal-area (Mollweide) sky map,
from its manifest alone: each sector's rows divided by the sector's area,
drawn as the sector's shape, right ascension growing to the left as on the
sky. The figure is matplotlib's, made without pyplot (no display, no
global state); write_map saves it as a PNG beside the target and renames
it into place."""
import math
import os
from pathlib import Path
from typing import TYPE_CHECKING, NamedTuple

import numpy as np
import numpy.typing as npt

import tesmor

from .errors import CatalogueError

if TYPE_CHECKING:
    from matplotlib.figure import Figure

    from .query import Catalogue

FloatArray = npt.NDArray[np.float64]
IntArray = npt.NDArray[np.int64]

SQUARE_DEGREES_PER_STERADIAN = (180.0 / math.pi) ** 2
# Grids up to this order are drawn sector by sector; finer ones on a grid of
# about this order (4 * 64**2 + 2 = 16386 shapes).
MOST_DRAWN_ORDER = 64
# A colour scale is logarithmic when the densest drawn sector holds more
# than this many times the rows per square degree of the sparsest with rows.
WIDE_SPREAD = 10.0
FIGURE_INCHES, DOTS_PER_INCH = (10.0, 6.0), 100  # a 1000 x 600 picture
EMPTY_COLOUR = "#d9d9d9"
COLOUR_MAP = "viridis"


class Density(NamedTuple):
    """The rows per square degree of the sectors of a grid (the catalogue's,
    or the coarser one it is drawn on), sectors of no area left out."""

    order: int
    limit: float
    sectors: IntArray
    rows: IntArray
    areas_deg2: FloatArray
    rows_not_drawn: int

    @property
    def per_deg2(self) -> FloatArray:
        return self.rows / self.areas_deg2


def band_sines(
    sectors: IntArray, order: int, limit: float
) -> tuple[FloatArray, FloatArray]:
    """The sines of the southern and northern latitude of each sector's part
    outside the caps: band b of the grid of order n spans the sines
    (n - b - 1)/n to (n - b)/n, cut to +-sin(limit); the north cap (0) spans
    sin(limit) to 1, the south cap (4n^2 + 1) -1 to -sin(limit)."""
    n = order
    cap_sine = math.sin(math.radians(limit))
    band = (sectors - 1) // (2 * n)
    low = np.maximum((n - band - 1) / n, -cap_sine)
    high = np.minimum((n - band) / n, cap_sine)
    north, south = sectors == 0, sectors == 4 * n * n + 1
    low[north], high[north] = cap_sine, 1.0
    low[south], high[south] = -1.0, -cap_sine
    return low, np.maximum(high, low)


def sector_areas_deg2(sectors: IntArray, order: int, limit: float) -> FloatArray:
    """The area of each sector in square degrees, from the grid's definition:
    its longitudes (180/n degrees, all 360 for a cap) times its span in the
    sine of latitude. A grid sector clear of the caps covers 1/(4n^2) of the
    sphere; one that a cap cuts, less; one wholly inside a cap, none."""
    low, high = band_sines(sectors, order, limit)
    width = np.where(
        (sectors == 0) | (sectors == 4 * order * order + 1), 360.0, 180.0 / order
    )
    result: FloatArray = np.radians(width) * (high - low) * SQUARE_DEGREES_PER_STERADIAN
    return result


def sector_centres(
    sectors: IntArray, order: int, limit: float
) -> tuple[FloatArray, FloatArray]:
    """The centre of area of each sector's part outside the caps, degrees:
    the middle of its column, and the latitude whose sine is the mean of its
    part's; the caps' centres are the poles."""
    low, high = band_sines(sectors, order, limit)
    column = (sectors - 1) % (2 * order) + 1
    lon = (column - 0.5) * (180.0 / order)
    lat = np.degrees(np.arcsin((low + high) / 2.0))
    return lon, lat


def drawn_order(order: int) -> int:
    """The order of the grid a catalogue is drawn on: its own up to
    MOST_DRAWN_ORDER; beyond, the largest divisor of its order from half of
    MOST_DRAWN_ORDER up to it (whose every sector holds whole sectors of the
    catalogue's), else MOST_DRAWN_ORDER itself."""
    if order <= MOST_DRAWN_ORDER:
        return order
    for m in range(MOST_DRAWN_ORDER, MOST_DRAWN_ORDER // 2 - 1, -1):
        if order % m == 0:
            return m
    return MOST_DRAWN_ORDER


def density(cat: "Catalogue") -> Density:
    """Rows per square degree of every sector of the grid the catalogue is
    drawn on, from its manifest's row counts. On a coarser grid each sector's
    rows are counted in the sector holding its centre."""
    sectors = np.asarray(cat.sectors, dtype=np.int64)
    rows = np.array([cat.rows_of[s] for s in sectors.tolist()], dtype=np.int64)
    order, limit = cat.order, cat.limit
    m = drawn_order(order)
    if m != order:
        lon, lat = sector_centres(sectors, order, limit)
        # A cap's centre lies in the map's cap of the same limit.
        sectors = tesmor.getsect(lon, lat, limit, m).astype(np.int64)
    counts = np.bincount(sectors, weights=rows, minlength=4 * m * m + 2)
    every = np.arange(4 * m * m + 2, dtype=np.int64)
    areas = sector_areas_deg2(every, m, limit)
    drawn = areas > 0
    return Density(
        m,
        limit,
        every[drawn],
        counts[drawn].astype(np.int64),
        areas[drawn],
        int(counts[~drawn].sum()),
    )


def map_x(lon_deg: FloatArray) -> FloatArray:
    """Longitudes from -180 to 180 degrees as the Mollweide axes' x in
    radians: longitude 0 in the middle, growing to the left as on the sky."""
    return np.radians(-lon_deg)


def sector_outlines(d: Density) -> npt.NDArray[np.float64]:
    """Each drawn sector as the corners of its longitude-latitude box on the
    axes (x, y) in radians, shape (sectors, 4, 2). The axes draw a box's
    edges along the parallels and meridians of the projection."""
    s, m = d.sectors, d.order
    low, high = band_sines(s, m, d.limit)
    column = (s - 1) % (2 * m) + 1
    first = (column - 1) * (180.0 / m)
    last = column * (180.0 / m)
    # A column from 180 on is taken 360 back, onto the right half: no
    # sector crosses the rim.
    west = np.where(first >= 180.0, first - 360.0, first)
    east = np.where(first >= 180.0, last - 360.0, last)
    caps = (s == 0) | (s == 4 * m * m + 1)
    west[caps], east[caps] = -180.0, 180.0
    x0, x1 = map_x(west), map_x(east)
    y0, y1 = np.arcsin(low), np.arcsin(high)
    return np.stack(
        [
            np.stack([x0, y0], -1),
            np.stack([x1, y0], -1),
            np.stack([x1, y1], -1),
            np.stack([x0, y1], -1),
        ],
        axis=1,
    )


def is_wide(values: FloatArray) -> bool:
    """Whether densities spread widely enough for a logarithmic scale."""
    return len(values) > 0 and values.max() > WIDE_SPREAD * values.min()


def describe(d: Density) -> str:
    """What a map shows, in one line."""
    values = d.per_deg2[d.rows > 0]
    if not len(values):
        return "no rows"
    scale = "logarithmic" if is_wide(values) else "linear"
    sectors = f"{len(values)} sector" + ("s" if len(values) != 1 else "")
    text = (
        f"{int(d.rows.sum())} rows in {sectors} of order {d.order}, "
        f"{values.min():.3g} to {values.max():.3g} rows per square degree "
        f"({scale} scale)"
    )
    if d.rows_not_drawn:
        text += f"; {d.rows_not_drawn} rows in sectors of no area not drawn"
    return text


def figure(cat: "Catalogue", d: Density | None = None) -> "Figure":
    """The sky map of a catalogue's rows per square degree (its density(),
    unless given): every sector with rows in a colour of the scale, the
    others grey."""
    from matplotlib.collections import PolyCollection
    from matplotlib.colors import LogNorm, Normalize
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch

    d = density(cat) if d is None else d
    outlines = sector_outlines(d)
    per_deg2 = d.per_deg2
    full = d.rows > 0
    fig = Figure(figsize=FIGURE_INCHES, dpi=DOTS_PER_INCH)
    ax = fig.add_subplot(projection="mollweide")
    edges = (
        dict(linewidths=0.3, edgecolors="white")
        if d.order <= 16
        else dict(linewidths=0.25, edgecolors="face")
    )
    empty = PolyCollection(list(outlines[~full]), facecolors=EMPTY_COLOUR, **edges)
    empty.set_label("no rows")
    ax.add_collection(empty)
    values = per_deg2[full]
    if len(values):
        low, high = float(values.min()), float(values.max())
        norm = LogNorm(low, high) if is_wide(values) else Normalize(low, high)
        coloured = PolyCollection(
            list(outlines[full]), cmap=COLOUR_MAP, norm=norm, **edges
        )
        coloured.set_array(values)
        coloured.set_label("rows per square degree")
        ax.add_collection(coloured)
        bar = fig.colorbar(
            coloured,
            ax=ax,
            orientation="horizontal",
            shrink=0.6,
            pad=0.08,
            fraction=0.05,
        )
        bar.set_label(
            "rows per square degree"
            + (" (logarithmic)" if isinstance(norm, LogNorm) else "")
        )
    ticks = np.arange(-150, 151, 30)
    ax.set_xticks(np.radians(ticks))
    ax.set_xticklabels([f"{(-t) % 360:d}°" for t in ticks], fontsize=8)
    for label in ax.get_xticklabels():
        label.set_bbox(dict(facecolor="white", alpha=0.7, edgecolor="none", pad=1))
    ax.tick_params(axis="y", labelsize=8)
    ax.grid(True, color="black", alpha=0.3, linewidth=0.5, linestyle=":")
    ax.set_xlabel(f"RA ({cat.lon}), degrees, growing to the left")
    ax.set_ylabel(f"Dec ({cat.lat}), degrees")
    drawn = f", drawn on order {d.order}" if d.order != cat.order else ""
    ax.set_title(
        f"{cat.folder.name}: {len(cat)} rows in {len(cat.sectors)} files, "
        f"order {cat.order}, caps beyond ±{cat.limit:g}°{drawn}",
        fontsize=11,
        pad=22,
    )
    if (~full).any():
        ax.legend(
            handles=[Patch(facecolor=EMPTY_COLOUR, label="no rows")],
            loc="lower left",
            fontsize=8,
            framealpha=0.8,
            bbox_to_anchor=(0.0, -0.02),
        )
    return fig


def write_map(cat: "Catalogue", out: str | os.PathLike[str]) -> Density:
    """Draws the catalogue's map into the PNG file `out`: written beside it
    and renamed into place once whole, so that `out` is never a half-written
    file; created as a new file under the umask. Refused in one message when
    `out`'s folder is missing or `out` is no .png name. Gives the density
    drawn."""
    given, out = out, Path(out).absolute()
    if out.suffix.lower() != ".png":
        raise CatalogueError(f"{given}: the map is a PNG: give a name ending in .png")
    if not out.parent.is_dir():
        raise CatalogueError(f"{given}: no such folder {out.parent.name!r}")
    if out.is_dir():
        raise CatalogueError(f"{given}: a folder, not a file")
    d = density(cat)
    fig = figure(cat, d)
    partial = out.with_name(f".{out.name}.partial-{os.getpid()}")
    try:
        partial.unlink(missing_ok=True)
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
        fd = os.open(partial, flags, 0o666)
    except OSError as e:
        raise CatalogueError(f"{given}: cannot be written ({e.strerror})") from None
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, format="png")
            f.flush()
            os.fsync(f.fileno())
        os.replace(partial, out)
    except BaseException:
        partial.unlink(missing_ok=True)
        raise
    return d
