# SPDX-License-Identifier: MIT
"""The package's own names: its version, what a star-import brings, and
the stubs that give the types of its compiled modules."""
import ast
import builtins
import importlib.metadata
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import tesmor
from tesmor import _grid


def cmake_project_version():
    """The version in project(tesmor VERSION ...), read from CMakeLists.txt."""
    text = (Path(os.environ["TESMOR_SOURCE_DIR"]) / "CMakeLists.txt").read_text()
    return re.search(r"^project\(tesmor VERSION ([0-9.]+)", text, re.M).group(1)


def test_version_is_the_cmake_project_version():
    assert tesmor.__version__ == cmake_project_version()


def test_metadata_beside_the_package_has_its_version():
    metadata = importlib.metadata.distribution("tesmor")
    assert metadata.version == cmake_project_version()
    # The metadata found is the one beside the package imported.
    assert Path(metadata.locate_file("tesmor")) == Path(tesmor.__file__).parent


def test_star_import_brings_every_public_name_and_hides_no_builtin():
    namespace = {}
    exec("from tesmor import *", namespace)
    assert set(tesmor.__all__) <= set(namespace)
    # The ufunc round stays reachable, but Python's own is not replaced.
    assert "round" not in namespace
    assert tesmor.round is not builtins.round
    assert not set(tesmor.__all__) & set(dir(builtins))
    assert "__version__" not in namespace


PACKAGE = Path(tesmor.__file__).parent


def test_stubs_match_the_compiled_and_generated_modules(tmp_path):
    """mypy's stubtest: every name of each module in its stub and none that
    is not, the constants of the stubbed types, the ufuncs ufuncs."""
    pytest.importorskip("mypy")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "--concise"]
        + ["tesmor._ufuncs", "tesmor._grid", "tesmor._version"],
        cwd=tmp_path,
        env={
            **os.environ,
            "PYTHONPATH": str(PACKAGE.parent),
            "MYPYPATH": str(PACKAGE.parent),
        },
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    assert result.returncode == 0, result.stdout
    assert (PACKAGE / "py.typed").is_file()


# A value for each argument name of the grid's queries.
GRID_ARGUMENTS = {
    "sector": 5,
    "limit": 75.0,
    "n": 2,
    "lon": 10.0,
    "lat": 20.0,
    "radius": 5.0,
    "lon_min": 0.0,
    "lon_max": 10.0,
    "lat_min": 0.0,
    "lat_max": 10.0,
    "lons": [0.0, 10.0, 10.0],
    "lats": [0.0, 0.0, 10.0],
    "counts": None,
}


def test_grid_stub_names_the_arguments_the_module_takes():
    """The compiled functions have no signature stubtest can read: each is
    called with the stub's argument names as keywords instead."""
    stub = ast.parse((PACKAGE / "_grid.pyi").read_text())
    functions = [f for f in stub.body if isinstance(f, ast.FunctionDef)]
    assert len(functions) == 7
    for function in functions:
        names = [a.arg for a in function.args.args]
        getattr(_grid, function.name)(**{n: GRID_ARGUMENTS[n] for n in names})
