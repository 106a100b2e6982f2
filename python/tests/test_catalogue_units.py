# SPDX-License-Identifier: MIT
"""Angles with units: astropy Quantities and Angles for every radius,
longitude and latitude of the searches and the cross-match, and the command
line's 5arcsec, 30arcmin and 1.5deg, against rows placed at known distances
from a point; bare numbers stay degrees; anything that is not an angle is
refused in one line naming the argument. And the package without astropy."""
import json
import subprocess
import textwrap

import astropy.units as u
import numpy as np
import pytest
from astropy.coordinates import Angle

from catalogue_support import PYTHON, absolute_env, cli, one_message
from tesmor import catalogue
from tesmor.catalogue import cluster

CENTRE = (40.0, 10.0)
# Rows due north and south of the centre, at these distances in degrees:
# along a meridian the distance is the difference in latitude. None lies
# within 1e-7 degrees of a radius tested below.
OFFSETS_DEG = [1e-4, 4 / 3600, 6 / 3600, 0.5, 0.999, 1.001, 4.9, 5.1]


def ids_within(radius_deg):
    """The ids of the rows at most radius_deg from the centre, by
    construction."""
    return {i for i, d in enumerate(np.repeat(OFFSETS_DEG, 2)) if d <= radius_deg}


@pytest.fixture(scope="module")
def folders(tmp_path_factory):
    """Catalogue "rows" (the rows about the centre) and "centre" (the centre
    alone), on a grid whose sector borders run close by."""
    folder = tmp_path_factory.mktemp("units")
    rows = np.empty(
        2 * len(OFFSETS_DEG), dtype=[("id", "<i8"), ("lon", "<f8"), ("lat", "<f8")]
    )
    rows["id"] = np.arange(len(rows))
    rows["lon"] = CENTRE[0]
    rows["lat"] = CENTRE[1] + np.repeat(OFFSETS_DEG, 2) * np.tile(
        [1, -1], len(OFFSETS_DEG)
    )
    centre = np.array([(-1, *CENTRE)], dtype=rows.dtype)
    np.save(folder / "rows.npy", rows)
    np.save(folder / "centre.npy", centre)
    with cluster.dask_client(workers=1) as client:
        for name in ("rows", "centre"):
            catalogue.partition(
                [folder / f"{name}.npy"],
                folder / name,
                order=32,
                limit=80.0,
                client=client,
            )
    return folder


ONE_DEGREE = [
    (1, "a bare int is degrees"),
    (1.0, "a bare float is degrees"),
    (np.float32(1.0), "a numpy number is degrees"),
    (1 * u.deg, "a Quantity in degrees"),
    (60 * u.arcmin, "a Quantity in arcmin"),
    (3600 * u.arcsec, "a Quantity in arcsec"),
    (np.pi / 180 * u.rad, "a Quantity in radians"),
    (Angle(1, u.deg), "an Angle"),
    (Angle("0h4m0s"), "an Angle from text, in hours"),
    (Angle(3600, u.arcsec), "an Angle in arcsec"),
]
RADII = [(r, 1.0, why) for r, why in ONE_DEGREE] + [
    (5 * u.arcsec, 5 / 3600, "5 arcsec is not 5 degrees"),
    (5, 5.0, "a bare 5 is 5 degrees"),
    (300 * u.arcmin, 5.0, "5 degrees in arcmin"),
]


@pytest.mark.parametrize("radius, radius_deg, reason", RADII)
def test_cone_and_crossmatch_take_radii_in_any_angle_unit(
    folders, radius, radius_deg, reason
):
    rows, centre = catalogue.open(folders / "rows"), catalogue.open(folders / "centre")
    want = ids_within(radius_deg)
    assert 0 < len(want) < len(OFFSETS_DEG) * 2, "the radius splits the rows"
    got = rows.cone(CENTRE[0] * u.deg, Angle(CENTRE[1] * 60, u.arcmin), radius)
    assert set(got["id"]) == want, reason
    matches = catalogue.crossmatch(centre, rows, radius, k=100)
    assert set(matches["id_b"]) == want, reason


def test_box_and_polygon_take_angles_in_any_unit(folders):
    """The box and polygon about the centre, 0.5 degrees either side of it
    in longitude and 1 degree in latitude, given in several units at once:
    the rows within 1 degree (0.999 in, 1.001 out)."""
    cat = catalogue.open(folders / "rows")
    want = ids_within(1.0)
    lon0, lat0 = CENTRE
    box = cat.box(
        (lon0 - 0.5) * u.deg,
        Angle((lon0 + 0.5) * 60, u.arcmin),
        (lat0 - 1) * 3600 * u.arcsec,
        lat0 + 1,
    )
    assert set(box["id"]) == want
    lons = [lon0 - 0.5, lon0 + 0.5, lon0 + 0.5, lon0 - 0.5]
    lats = [lat0 - 1, lat0 - 1, lat0 + 1, lat0 + 1]
    for polygon_lons, polygon_lats in [
        (lons * u.deg, Angle(lats, u.deg)),
        ([v * 60 * u.arcmin for v in lons], lats),  # a list of Quantities
    ]:
        assert set(cat.polygon(polygon_lons, polygon_lats)["id"]) == want


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda cat: cat.cone(40, 10, 5 * u.m), "radius"),
        (lambda cat: cat.cone(40 * u.s, 10, 1), "lon"),
        (lambda cat: cat.cone(40, 10 * u.dimensionless_unscaled, 1), "lat"),
        (lambda cat: cat.box(0, 10, 5 * u.kg, 20), "lat_min"),
        (lambda cat: cat.polygon([1, 2, 3] * u.m, [0, 1, 0]), "lons"),
        (lambda cat: catalogue.crossmatch(cat, cat, 5 * u.m), "radius"),
    ],
)
def test_a_quantity_that_is_not_an_angle_is_refused_naming_the_argument(
    folders, call, name
):
    cat = catalogue.open(folders / "rows")
    with pytest.raises(ValueError) as refusal:
        call(cat)
    message = str(refusal.value)
    assert message.startswith(f"{name} must be an angle") and "\n" not in message
    assert isinstance(refusal.value, catalogue.CatalogueError)


WRITTEN = ["5arcsec", "30arcmin", "1.5deg", "1e-3arcsec", "-2.5deg", "+7.125arcmin"]
WRITTEN += ["1.5 deg", ".5arcsec", "0.25mas", "123.456789mas", "0deg"]


@pytest.mark.parametrize("unit", ["deg", "arcmin", "arcsec", "mas"])
def test_command_line_units_are_astropy_s(unit):
    """The command line's text gives the very double astropy gives, for
    numbers as written and random ones of every size."""
    from tesmor.catalogue.angles import parse_angle

    numbers = np.random.default_rng(5).random(300) * 10.0 ** np.arange(-6, 9).repeat(20)
    texts = [t for t in WRITTEN if t.endswith(unit)] + [f"{x!r}{unit}" for x in numbers]
    got = [parse_angle(t) for t in texts]
    assert got == [u.Quantity(t).to_value(u.deg) for t in texts]
    symbol = {"deg": "°", "arcmin": "'", "arcsec": '"', "mas": "mas"}[unit]
    assert [parse_angle(t.replace(unit, symbol)) for t in texts] == got


def crossmatch_ids(folders, radius_text):
    result = cli(
        "crossmatch",
        folders / "centre",
        folders / "rows",
        "--radius",
        radius_text,
        "--k",
        100,
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    column = lines[0].split(",").index("id_b")
    return {int(line.split(",")[column]) for line in lines[1:]}


@pytest.mark.parametrize(
    "radius_text, radius_deg",
    [
        ("1", 1.0),
        ("1deg", 1.0),
        ("60arcmin", 1.0),
        ("3600arcsec", 1.0),
        ("60'", 1.0),
        ('3600"', 1.0),
        ("1°", 1.0),
        ("5arcsec", 5 / 3600),
        ("5", 5.0),
    ],
)
def test_command_line_radius_takes_units(folders, radius_text, radius_deg):
    assert crossmatch_ids(folders, radius_text) == ids_within(radius_deg)


def test_command_line_cone_takes_units(folders):
    """LON, LAT and RADIUS with units; a negative latitude with a unit after
    --, as any argument that starts with a minus sign and is not a bare
    number."""
    for args in (["40deg", "600arcmin", "3600arcsec"], ["--", "2400'", "10", "1"]):
        result = cli("cone", folders / "rows", *args)
        assert result.returncode == 0, result.stderr
        ids = {int(line.split(",")[0]) for line in result.stdout.splitlines()[1:]}
        assert ids == ids_within(1.0)
    result = cli("cone", folders / "centre", "--", "40", "-10deg", "20.5deg")
    assert result.returncode == 0 and len(result.stdout.splitlines()) == 2


@pytest.mark.parametrize(
    "args, option",
    [
        (["crossmatch", "{a}", "{a}", "--radius", "5parsec"], "--radius"),
        (["crossmatch", "{a}", "{a}", "--radius", "abc"], "--radius"),
        (["crossmatch", "{a}", "{a}", "--radius", "5 m"], "--radius"),
        (["crossmatch", "{a}", "{a}", "--radius", "arcsec"], "--radius"),
        (["cone", "{a}", "40", "1x", "1"], "LAT"),
        (["cone", "{a}", "40", "10", "1h"], "RADIUS"),
        (
            ["partition", "--synthetic", "10", "--limit", "80parsec", "--out", "{a}x"],
            "--limit",
        ),
    ],
)
def test_command_line_refuses_what_is_not_an_angle_in_one_line(folders, args, option):
    result = cli(*[a.format(a=folders / "rows") for a in args])
    assert result.returncode == 2
    assert len(result.stderr.splitlines()) == 1, result.stderr
    assert (
        f": {option}: " in one_message(result.stderr)
        and "not an angle" in result.stderr
    )


def test_partition_takes_a_cap_limit_with_a_unit(tmp_path):
    result = cli(
        "partition",
        "--synthetic",
        "100",
        "--limit",
        "4800arcmin",
        "--order",
        "2",
        "--workers",
        "1",
        "--out",
        tmp_path / "cat",
    )
    assert result.returncode == 0, result.stderr
    assert (
        json.loads((tmp_path / "cat" / "properties.json").read_text())["limit_deg"]
        == 80.0
    )


def test_the_package_needs_no_astropy(folders, tmp_path):
    """With astropy not importable, the catalogue imports, searches,
    cross-matches, parses the command line's units and draws its map; and a
    plain import loads neither astropy nor matplotlib."""
    program = textwrap.dedent(
        f"""
        import sys
        import tesmor.catalogue as tc
        assert not {{"astropy", "matplotlib"}} & set(sys.modules), sorted(sys.modules)
        sys.modules["astropy"] = None  # import astropy now fails
        rows, centre = tc.open({str(folders / "rows")!r}), tc.open({str(folders / "centre")!r})
        print(len(rows.cone(40, 10, 1.0)), len(tc.crossmatch(centre, rows, 1, k=100)))
        print(len(rows.box(39.5, 40.5, 9, 11)), len(rows.polygon([39.5, 40.5, 40.5], [9, 9, 11])))
        rows.plot()
        from tesmor.catalogue.cli import main
        sys.exit(main(["cone", {str(folders / "rows")!r}, "40", "10", "60arcmin"]))
        """
    )
    result = subprocess.run(
        [PYTHON, "-c", program],
        capture_output=True,
        text=True,
        env=absolute_env(),
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    n = len(ids_within(1.0))
    assert lines[0] == f"{n} {n}" and lines[1].split()[0] == str(n)
    assert len(lines) == 2 + 1 + n  # the cone's CSV: a header and its rows
