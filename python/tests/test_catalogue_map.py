# SPDX-License-Identifier: MIT
"""The sky map: the density each sector's shape shows equals the rows the
manifest counts in it over its area from the grid's bounds (a spherical
box: its longitudes in radians times its span in the sine of latitude),
zero elsewhere; finer grids drawn on a coarser one; the command writes a
whole PNG in place, without a display, or refuses in one line."""
import math
import os
import struct
import subprocess

import numpy as np
import pytest

import tesmor
from catalogue_support import PYTHON, absolute_env, cli, one_message, read_folder
from tesmor import catalogue
from tesmor.catalogue import cluster

LIMIT = 70.0
MAP_ORDER = 64  # the documented order finer grids are drawn on


def box_area_deg2(bounds):
    lon_min, lon_max, lat_min, lat_max = bounds
    sines = math.sin(math.radians(lat_max)) - math.sin(math.radians(lat_min))
    return math.radians(lon_max - lon_min) * sines * (180.0 / math.pi) ** 2


def occurring_sectors(order):
    """The sectors that occur on the grid (the grid library refuses the
    bounds of those wholly inside a cap)."""
    count = 0
    for sector in range(4 * order * order + 2):
        try:
            tesmor.sector_bounds(sector, LIMIT, order)
            count += 1
        except ValueError:
            pass
    return count


def rows_in_boxes(rng, boxes):
    """Rows uniform in longitude-latitude boxes: (rows, lon_lo, lon_hi,
    lat_lo, lat_hi)."""
    parts = []
    for count, lon_lo, lon_hi, lat_lo, lat_hi in boxes:
        part = np.empty(count, dtype=[("lon", "<f8"), ("lat", "<f8")])
        part["lon"] = rng.uniform(lon_lo, lon_hi, count)
        part["lat"] = rng.uniform(lat_lo, lat_hi, count)
        parts.append(part)
    return np.concatenate(parts)


@pytest.fixture(scope="module")
def client():
    with cluster.dask_client(workers=1) as c:
        yield c


@pytest.fixture(scope="module")
def small(tmp_path_factory, client):
    """A catalogue of order 4 whose 37 rows lie in one sector."""
    folder = tmp_path_factory.mktemp("small")
    rows = rows_in_boxes(np.random.default_rng(3), [SECTOR_BOX])
    return make_catalogue(folder, rows, 4, client)


def make_catalogue(folder, rows, order, client):
    np.save(folder / "rows.npy", rows)
    catalogue.partition(
        [folder / "rows.npy"], folder / "cat", order=order, limit=LIMIT, client=client
    )
    return folder / "cat"


def drawn(fig, order):
    """{sector: (rows per square degree, (lon_min, lon_max, lat_min,
    lat_max))} of the coloured shapes, and the number of grey ones. Each
    shape's sector is the one that holds its middle on the grid of `order`;
    its bounds are read from its corners (x is minus the longitude, radians)."""
    ax = fig.axes[0]
    (coloured,) = [
        c for c in ax.collections if c.get_label() == "rows per square degree"
    ]
    (empty,) = [c for c in ax.collections if c.get_label() == "no rows"]
    shapes = {}
    for path, value in zip(coloured.get_paths(), coloured.get_array()):
        x, y = np.degrees(path.vertices).T
        west, east = -x.max(), -x.min()
        lat_min, lat_max = y.min(), y.max()
        middle = ((west + east) / 2 % 360, (lat_min + lat_max) / 2)
        sector = int(tesmor.getsect(*middle, LIMIT, order))
        assert sector not in shapes, "one shape per sector"
        lon_min = 0.0 if east - west >= 360 else west % 360  # a cap: all of them
        shapes[sector] = (
            float(value),
            (lon_min, lon_min + east - west, lat_min, lat_max),
        )
    return shapes, len(empty.get_paths())


def expected_density(folder, order, map_order):
    """Rows per square degree of each sector of the map's grid, from the
    manifest read on its own: each sector's rows counted in the map sector
    holding the sector's centre (the sector itself on the catalogue's own
    grid), over that map sector's area from its bounds."""
    _, manifest, _ = read_folder(folder)
    rows = {}
    for sector, count, _ in manifest:
        if map_order != order:
            sector = int(
                tesmor.getsect(
                    *tesmor.sector_centre(sector, LIMIT, order), LIMIT, map_order
                )
            )
        rows[sector] = rows.get(sector, 0) + count
    return {
        s: (
            r / box_area_deg2(tesmor.sector_bounds(s, LIMIT, map_order)),
            tesmor.sector_bounds(s, LIMIT, map_order),
        )
        for s, r in rows.items()
    }


# (rows, lon range, lat range): a box inside a sector of order 4, the north
# cap, a band-0 sector that the cap cuts, the south cap.
SECTOR_BOX = (37, 100.0, 101.0, 10.0, 11.0)
CAP_ROWS = (5, 0.0, 360.0, 80.0, 85.0)
CUT_SECTOR = (11, 200.0, 201.0, 59.0, 61.0)
SOUTH_CAP = (3, 10.0, 20.0, -80.0, -75.0)


@pytest.mark.parametrize(
    "boxes, logarithmic, reason",
    [
        (
            [SECTOR_BOX, CAP_ROWS, CUT_SECTOR, SOUTH_CAP],
            True,
            "densities 14 times apart",
        ),
        ([SECTOR_BOX, CUT_SECTOR], False, "densities 2.6 times apart"),
    ],
)
def test_each_sector_shows_its_rows_over_its_area(
    tmp_path, client, boxes, logarithmic, reason
):
    """Order 4: all 66 sectors drawn, those with rows in colour at their
    rows over their area, in the shape of their bounds; the others grey.
    The scale is logarithmic when the densest is over 10 times the
    sparsest."""
    from matplotlib.colors import LogNorm

    folder = make_catalogue(
        tmp_path, rows_in_boxes(np.random.default_rng(1), boxes), 4, client
    )
    fig = catalogue.open(folder).plot()
    shapes, grey = drawn(fig, 4)
    want = expected_density(folder, 4, 4)
    assert len(want) == len(boxes), "each box lies in one sector"
    assert sorted(shapes) == sorted(want)
    for sector, (density, bounds) in want.items():
        assert shapes[sector][0] == pytest.approx(density, rel=1e-12), sector
        assert shapes[sector][1] == pytest.approx(bounds, abs=1e-9), sector
    assert grey == 4 * 4**2 + 2 - len(want) == occurring_sectors(4) - len(want)
    ax, bar = fig.axes
    assert isinstance(ax.collections[-1].norm, LogNorm) == logarithmic, reason
    assert bar.get_xlabel().startswith("rows per square degree")
    assert "RA" in ax.get_xlabel() and "Dec" in ax.get_ylabel()


@pytest.mark.parametrize("order", [128, 67])
def test_a_fine_grid_is_drawn_on_a_coarser_one(tmp_path, client, order):
    """Order 128 is drawn on order 64, which divides it: each of its sectors
    lies in one sector of the map. Order 67 (prime) is drawn on order 64,
    each sector counted where its centre lies."""
    rng = np.random.default_rng(2)
    boxes = [(400, 99.0, 104.0, 18.0, 22.0), CAP_ROWS, (50, 300.0, 300.5, -40.0, -39.5)]
    folder = make_catalogue(tmp_path, rows_in_boxes(rng, boxes), order, client)
    shapes, grey = drawn(catalogue.open(folder).plot(), MAP_ORDER)
    want = expected_density(folder, order, MAP_ORDER)
    assert len(want) > len(boxes), "the rows span several sectors of the map"
    assert sorted(shapes) == sorted(want)
    for sector, (density, bounds) in want.items():
        assert shapes[sector][0] == pytest.approx(density, rel=1e-12), sector
        assert shapes[sector][1] == pytest.approx(bounds, abs=1e-9), sector
    assert grey == occurring_sectors(MAP_ORDER) - len(want), "every other sector grey"


def png_size(data):
    """(width, height) of a PNG, after checking its signature and that its
    first chunk is the header and its last the end."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13
    assert data[-12:] == b"\x00\x00\x00\x00IEND\xaeB`\x82"
    return struct.unpack(">II", data[16:24])


def test_the_command_writes_a_whole_png_in_place_without_a_display(tmp_path, small):
    out = tmp_path / "maps"
    out.mkdir()
    env = {
        k: v
        for k, v in absolute_env().items()
        if k not in ("DISPLAY", "WAYLAND_DISPLAY")
    }
    env["MPLBACKEND"] = "TkAgg"  # a display's backend, which the map must not use
    (out / "sky.png").write_bytes(b"an older map")
    for _ in range(2):  # replacing an older file, then its own
        result = subprocess.run(
            [
                PYTHON,
                "-m",
                "tesmor.catalogue",
                "map",
                str(small),
                "--out",
                str(out / "sky.png"),
            ],
            capture_output=True,
            text=True,
            env=env,
            timeout=120,
            preexec_fn=lambda: os.umask(0o027),
        )
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith(
            f"{out / 'sky.png'}: 37 rows in 1 sector of order 4"
        )
        assert sorted(p.name for p in out.iterdir()) == [
            "sky.png"
        ], "nothing left beside it"
        assert png_size((out / "sky.png").read_bytes()) == (1000, 600)
        assert (
            out / "sky.png"
        ).stat().st_mode & 0o777 == 0o640, "a new file under the umask"


@pytest.mark.parametrize(
    "target, words",
    [
        ("missing/sky.png", "no such folder"),
        ("sky.jpg", "give a name ending in .png"),
        ("folder.png", "a folder, not a file"),
    ],
)
def test_the_command_refuses_a_target_it_cannot_write_in_one_line(
    tmp_path, small, target, words
):
    (tmp_path / "folder.png").mkdir()
    before = sorted(p.name for p in tmp_path.rglob("*"))
    result = cli("map", small, "--out", tmp_path / target)
    assert result.returncode == 1
    assert len(result.stderr.splitlines()) == 1 and words in one_message(result.stderr)
    assert sorted(p.name for p in tmp_path.rglob("*")) == before


def test_a_failed_write_leaves_the_old_map(tmp_path, small, monkeypatch):
    """A write that fails half-way leaves the old file as it was and no
    partial file."""
    from matplotlib.figure import Figure

    from tesmor.catalogue.sky_map import write_map

    (tmp_path / "sky.png").write_bytes(b"the old map")

    def half_then_fail(self, f, **kwargs):
        f.write(b"\x89PNG half")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(Figure, "savefig", half_then_fail)
    with pytest.raises(OSError, match="No space"):
        write_map(catalogue.open(small), tmp_path / "sky.png")
    assert (tmp_path / "sky.png").read_bytes() == b"the old map"
    assert not [p for p in tmp_path.iterdir() if "partial" in p.name]
