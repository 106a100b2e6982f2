# SPDX-License-Identifier: MIT
"""Builds the Python package tesmor with the project's CMake build.

The extension, the module libtesmor.so.1 and the stand-in host library it
links against are built by CMake and installed into the package folder:

    tesmor/                  the files of python/tesmor/, _version.py, the extensions
    tesmor/_libs/            libtesmor.so.1 (run path $ORIGIN/tesmor)
    tesmor/_libs/tesmor/     libi.so.1, the stand-in

The extensions find the module through the run path $ORIGIN/_libs. The
version is the one of project(tesmor VERSION ...) in CMakeLists.txt, which
the CMake build also writes into tesmor/_version.py. The CMake build folder
is build-pip/cmake-TAG (TAG: cpython-311, say); CMAKE_BUILD_PARALLEL_LEVEL
sets its jobs (default: up to 8).
"""
import os
import re
import shutil
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

# Not resolved: a tree of links builds in its own folder, not the linked one.
ROOT = Path(__file__).absolute().parent
BUILD_BASE = "build-pip"
# Where the package's own libraries go, relative to the wheel's top.
LIBDIR = "tesmor/_libs"
# The components that make up the package: the module, the stand-in it
# needs, the grid library, and the Python files with the extensions.
COMPONENTS = ("module", "libi-standin", "grid", "python")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"^project\(tesmor\s+VERSION\s+([0-9.]+)", text, re.MULTILINE)
    if not match:
        sys.exit("setup.py: no project(tesmor VERSION ...) in CMakeLists.txt")
    return match.group(1)


def keep_sonames_only(libdir):
    """Replaces each link to a library by the library itself.

    A wheel holds no symbolic links, so libtesmor.so.1 -> libtesmor.so.1.0.0
    would be packed twice; the loader needs only the file named by the
    library's SONAME, which is the link.
    """
    for link in sorted(libdir.rglob("*")):
        if link.is_symlink():
            target = link.resolve()
            link.unlink()
            target.rename(link)


class CMakeBuild(build_ext):
    """Builds and installs the CMake components into the build folder."""

    def run(self):
        if self.inplace:
            sys.exit("setup.py: editable installs are not supported; use pip install .")
        # One CMake build per interpreter version: its cache names the
        # interpreter, its headers and its extension suffix.
        cmake_build = ROOT / BUILD_BASE / f"cmake-{sys.implementation.cache_tag}"
        stage = ROOT / BUILD_BASE / "stage"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
            min(8, os.cpu_count() or 1)
        )
        self.spawn(
            [
                "cmake",
                "-S",
                str(ROOT),
                "-B",
                str(cmake_build),
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                f"-DPython3_EXECUTABLE={sys.executable}",
                "-DTESMOR_BUILD_PYTHON=ON",
                "-DTESMOR_BUILD_TESTS=OFF",
                "-DTESMOR_BUILD_TOOLS=OFF",
                "-DTESMOR_BUILD_EXAMPLES=OFF",
                "-DTESMOR_BUILD_BENCH=OFF",
                "-DTESMOR_BUILD_FUZZ=OFF",
                "-DTESMOR_PYTHON_INSTALL_DIR=.",
                f"-DCMAKE_INSTALL_LIBDIR={LIBDIR}",
            ]
        )
        self.spawn(["cmake", "--build", str(cmake_build), "-j", jobs])
        # A fresh stage each time: nothing of an earlier build is packed.
        shutil.rmtree(stage, ignore_errors=True)
        for component in COMPONENTS:
            self.spawn(
                [
                    "cmake",
                    "--install",
                    str(cmake_build),
                    "--prefix",
                    str(stage),
                    "--component",
                    component,
                    # No debugging information in the wheel.
                    "--strip",
                ]
            )
        package = stage / "tesmor"
        keep_sonames_only(package / Path(LIBDIR).relative_to("tesmor"))
        # The package is the CMake install alone, so nothing of an earlier
        # build stays in it.
        built = Path(self.build_lib) / "tesmor"
        shutil.rmtree(built, ignore_errors=True)
        shutil.copytree(package, built)


# egg_info writes its folder only into one that exists.
(ROOT / BUILD_BASE).mkdir(exist_ok=True)

setup(
    version=project_version(),
    # The CMake install puts every file of the package in place, all those
    # of python/tesmor/ among them; the one extension named here stands
    # for that build and makes the wheel one for this platform and
    # interpreter.
    packages=[],
    ext_modules=[Extension("tesmor._ufuncs", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": BUILD_BASE},
        "egg_info": {"egg_base": BUILD_BASE},
    },
    zip_safe=False,
)
