# SPDX-License-Identifier: MIT
"""Angles with units: astropy's Quantity and Angle taken in degrees, and
the command line's 5arcsec, 30arcmin and 1.5deg. A bare number is degrees.

astropy is never imported here unless the value came from it: a Quantity
can only exist once astropy.units is loaded, so a program without astropy
never pays for it, and the package works where astropy is not installed."""
import math
import re
import sys
from collections.abc import Callable, Sequence
from typing import Any, Protocol, Union, overload

import numpy.typing as npt

from .errors import CatalogueError

# Each unit in radians as astropy defines it (a degree is pi/180 rad, an
# arcmin 1/60 deg, an arcsec 1/3600 deg, a mas 1/1000 arcsec), and so in
# degrees as astropy converts: by the ratio of the two, so that "5arcsec"
# here and 5 * u.arcsec through astropy are the same double.
RADIANS_PER_DEGREE = math.pi / 180.0
RADIANS_PER_ARCSEC = (1.0 / 3600.0) * RADIANS_PER_DEGREE
RADIANS_PER_UNIT = {
    "deg": RADIANS_PER_DEGREE,
    "arcmin": (1.0 / 60.0) * RADIANS_PER_DEGREE,
    "arcsec": RADIANS_PER_ARCSEC,
    "mas": 0.001 * RADIANS_PER_ARCSEC,
}
SYMBOLS = {"°": "deg", "'": "arcmin", "′": "arcmin", '"': "arcsec", "″": "arcsec"}
DEGREES_PER_UNIT = {
    name: RADIANS_PER_UNIT[SYMBOLS.get(name, name)] / RADIANS_PER_DEGREE
    for name in [*RADIANS_PER_UNIT, *SYMBOLS]
}
# A number as the command line writes one before a unit.
NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
UNITS_HELP = "degrees, or a number with deg, arcmin ('), arcsec (\") or mas"


class HasUnit(Protocol):
    """An astropy Quantity or Angle, as far as the types go (astropy ships
    none)."""

    @property
    def unit(self) -> Any:
        ...


# An angle argument: a number of degrees, or a Quantity or Angle.
AngleLike = Union[float, HasUnit]


class NotAnAngle(CatalogueError, ValueError):
    """An argument with a unit that is not an angle's: a CatalogueError for
    the command line, a ValueError as numpy's and astropy's refusals are."""


def has_unit(value: object) -> bool:
    """Whether `value` carries an astropy unit: a Quantity, an Angle, or an
    astropy table column with a unit. Without astropy loaded none can."""
    if "astropy.units" not in sys.modules:
        return False
    return getattr(value, "unit", None) is not None


@overload
def to_degrees(value: AngleLike, name: str) -> float:
    ...


@overload
def to_degrees(
    value: npt.ArrayLike | Sequence[AngleLike] | HasUnit, name: str
) -> npt.ArrayLike:
    ...


def to_degrees(value: Any, name: str) -> Any:
    """`value` in degrees: a Quantity or Angle (a scalar or an array)
    converted as astropy converts it, a list or tuple element by element,
    anything else as it is, a bare number being degrees already. A unit
    that is not an angle's is refused with a NotAnAngle naming `name`."""
    if isinstance(value, (list, tuple)):
        if not any(has_unit(v) for v in value):
            return value
        return [to_degrees(v, name) for v in value]
    if not has_unit(value):
        return value
    import astropy.units as u

    quantity = u.Quantity(value, copy=False)
    try:
        degrees = quantity.to_value(u.deg)
    except u.UnitsError:
        unit = str(quantity.unit)
        if quantity.ndim == 0:
            what = f"{quantity.value:g} {unit}".rstrip()
        else:
            what = f"values in {unit}" if unit else "values without a unit"
        kind = quantity.unit.physical_type
        raise NotAnAngle(f"{name} must be an angle, not {what} ({kind})") from None
    return float(degrees) if getattr(degrees, "ndim", 0) == 0 else degrees


def parse_angle(text: str) -> float:
    """Degrees from the command line's text: a bare number is degrees (as
    float() reads it), a number followed by deg (or °), arcmin (or '),
    arcsec (or ") or mas is in that unit. Anything else raises ValueError."""
    text = text.strip()
    for unit, degrees_per_unit in DEGREES_PER_UNIT.items():
        if text.endswith(unit):
            number = text[: -len(unit)].strip()
            if not NUMBER.fullmatch(number):
                raise ValueError(f"not a number of {unit}: {text!r}")
            return float(number) * degrees_per_unit
    return float(text)


def angle_option(command: str, option: str) -> Callable[[str], float]:
    """An argparse type for an angle option or argument: its text in
    degrees, or the process ends with one line naming `option` and status
    2, that of bad usage (argparse's own refusal would print the whole
    usage first)."""

    def degrees(text: str) -> float:
        try:
            return parse_angle(text)
        except ValueError:
            print(
                f"{command}: {option}: {text!r} is not an angle: give {UNITS_HELP}",
                file=sys.stderr,
            )
            raise SystemExit(2) from None

    return degrees
