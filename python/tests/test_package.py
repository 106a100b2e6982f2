# SPDX-License-Identifier: MIT
"""The package's own names: its version and what a star-import brings."""
import builtins
import importlib.metadata
import os
import re
from pathlib import Path

import tesmor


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
