# SPDX-License-Identifier: MIT
"""pip and python3 -m build on a copy of the tree, without a network: the
package installs into a fresh virtual environment and imports there from
outside the tree, with the tree nowhere on sys.path."""
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

SOURCE = Path(os.environ["TESMOR_SOURCE_DIR"])
PYTHON = "/usr/bin/python3"
# A subpackage with a data file that the copy of the tree gains: the build
# must pick them up with every other file under python/tesmor/, with no list
# to add them to.
PROBE = "_subpackage_probe"
# What makes the package typed for a type checker: the marker, and stubs of
# the compiled and generated modules.
TYPED = {
    "tesmor/py.typed",
    "tesmor/_ufuncs.pyi",
    "tesmor/_grid.pyi",
    "tesmor/_partition.pyi",
    "tesmor/_match.pyi",
    "tesmor/_version.pyi",
}


def cmake_project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"^project\(tesmor VERSION ([0-9.]+)", text, re.M).group(1)


def clean_env(**extra):
    """The environment of a user's shell: nothing of the test's build tree."""
    env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/")}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = "4"
    # Nothing written into the user's pip cache, no look-up of pip's version.
    env["PIP_NO_CACHE_DIR"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env.update(extra)
    return env


def run(*command, cwd):
    result = subprocess.run(
        [str(c) for c in command],
        cwd=cwd,
        env=clean_env(),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    assert result.returncode == 0, result.stdout
    return result.stdout


def copy_tree(destination):
    """The tree's files as a checkout has them, without its build folders."""
    listed = subprocess.run(
        ["git", "-C", SOURCE, "ls-files", "-z", "-co", "--exclude-standard"],
        stdout=subprocess.PIPE,
    )
    if listed.returncode == 0:
        for name in listed.stdout.decode().split("\0"):
            if name and (SOURCE / name).is_file():
                (destination / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(SOURCE / name, destination / name)
    else:
        shutil.copytree(
            SOURCE,
            destination,
            dirs_exist_ok=True,
            ignore=shutil.ignore_patterns(".git", "build*", "dist", "__pycache__"),
        )


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    tree = tmp_path_factory.mktemp("tree")
    copy_tree(tree)
    probe = tree / "python" / "tesmor" / PROBE
    probe.mkdir()
    (probe / "__init__.py").write_text("VALUE = 42\n")
    (probe / "data").mkdir()
    (probe / "data" / "probe.txt").write_text("probe data\n")
    return tree


@pytest.fixture(scope="module")
def wheel(tree, tmp_path_factory):
    """The wheel python3 -m build makes from its source distribution, which
    must hold all that the build reads."""
    dist = tmp_path_factory.mktemp("dist")
    run(PYTHON, "-m", "build", "--no-isolation", "--outdir", dist, tree, cwd=tree)
    assert len(list(dist.glob("*.tar.gz"))) == 1
    (wheel,) = dist.glob("*.whl")
    return wheel


@pytest.fixture(scope="module")
def venv(tree, tmp_path_factory):
    """A virtual environment with the tree itself installed by pip."""
    venv = tmp_path_factory.mktemp("venv")
    run(PYTHON, "-m", "venv", "--system-site-packages", venv, cwd=venv)
    # --no-index: numpy must come from the system, as nothing else can be
    # reached.
    pip = [venv / "bin" / "pip", "install", "--no-build-isolation", "--no-index"]
    run(*pip, tree, cwd=tree)
    return venv


def test_wheel_holds_the_package_and_the_libraries_it_loads(tree, wheel):
    names = set(zipfile.ZipFile(wheel).namelist())
    package = tree / "python" / "tesmor"
    sources = {
        "tesmor/" + p.relative_to(package).as_posix()
        for p in package.rglob("*")
        if p.is_file()
    }
    assert f"tesmor/{PROBE}/data/probe.txt" in sources
    assert sources <= names
    expected_native = {
        "tesmor/_version.py",
        "tesmor/_libs/libtesmor.so.1",
        "tesmor/_libs/tesmor/libi.so.1",
    }
    assert expected_native <= names
    # The marker of a typed package, and the types of the modules that have
    # no Python source.
    assert TYPED <= names
    for extension in ("_ufuncs", "_grid", "_match", "_partition"):
        assert [n for n in names if re.fullmatch(rf"tesmor/{extension}\..*\.so", n)]
    # No second copy of a library under its full version, nothing outside
    # the package but its metadata.
    assert not [n for n in names if re.search(r"\.so\.\d+\.\d+", n)]
    assert {n.split("/")[0] for n in names} == {
        "tesmor",
        f"tesmor-{cmake_project_version()}.dist-info",
    }


IMPORT_CHECK = f"""
import builtins, importlib.metadata, sys
import tesmor, tesmor.{PROBE}
print(tesmor.__file__)
print("\\n".join(sys.path))
assert tesmor.__version__ == importlib.metadata.version("tesmor"), tesmor.__version__
print("version", tesmor.__version__)
assert tesmor.{PROBE}.VALUE == 42
import importlib.resources
probe_data = importlib.resources.files("tesmor.{PROBE}") / "data" / "probe.txt"
assert probe_data.read_text() == "probe data\\n"
assert int(tesmor.getraws(100, 45, 2)) == 2
import tesmor.match
assert tesmor.match.match_arrays([0.0], [0.0], [360.0], [0.0], 0.0)[1].tolist() == [0]
namespace = {{}}
exec("from tesmor import *", namespace)
assert "round" not in namespace and "stereo" in namespace
exec("from tesmor import *")
assert round is builtins.round and tesmor.round is not builtins.round
print("ok")
"""


def test_venv_imports_the_installed_package_from_outside_the_tree(tree, venv, tmp_path):
    output = run(venv / "bin" / "python", "-c", IMPORT_CHECK, cwd=tmp_path)
    lines = output.splitlines()
    site = venv / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}"
    assert lines[0] == str(site / "site-packages" / "tesmor" / "__init__.py")
    assert not [p for p in lines[1:] if p.startswith((str(tree), str(SOURCE)))]
    assert f"version {cmake_project_version()}" in lines
    assert lines[-1] == "ok"


def test_installed_libraries_have_run_paths_relative_to_themselves_only(venv):
    package = next(venv.glob("lib/python*/site-packages/tesmor"))
    libraries = [p for p in package.rglob("*.so*") if p.is_file()]
    assert len(libraries) >= 3
    for library in libraries:
        dynamic = run("readelf", "-d", library, cwd=package)
        for paths in re.findall(r"\((?:RUNPATH|RPATH)\)[^[]*\[([^]]*)\]", dynamic):
            for entry in paths.split(":"):
                assert entry.startswith("$ORIGIN"), f"{library}: {paths!r}"


# A user's file checked against the installed package: a revealed type of
# each kind (a stub's, a function's of the package, an overload's) and a call
# that its hints refuse.
USER_FILE = """
import tesmor
import tesmor.catalogue as tc
reveal_type(tesmor.cone_sectors(0.0, 0.0, 1.0, None, 2))
reveal_type(tesmor.__version__)
reveal_type(tc.crossmatch("a", "b", 0.1, out="c"))
tesmor.cone_sectors("north", 0.0, 1.0, None, 2)
"""


def test_mypy_reads_the_installed_package_as_typed(venv, tmp_path):
    """Without py.typed mypy skips an installed package ("missing library
    stubs or py.typed marker") and checks none of these."""
    pytest.importorskip("mypy")
    (tmp_path / "use.py").write_text(USER_FILE)
    result = subprocess.run(
        [
            PYTHON,
            "-m",
            "mypy",
            "--python-executable",
            venv / "bin" / "python",
            "--cache-dir",
            os.devnull,
            "use.py",
        ],
        cwd=tmp_path,
        env=clean_env(),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    lines = result.stdout.splitlines()
    assert lines[:3] == [
        'use.py:4: note: Revealed type is "numpy.ndarray[Any, '
        'numpy.dtype[numpy.signedinteger[numpy._typing._32Bit]]]"',
        'use.py:5: note: Revealed type is "builtins.str"',
        "use.py:6: note: Revealed type is \"TypedDict('tesmor.catalogue.matching."
        "MatchSummary', {'rows': builtins.int, 'files': builtins.int, "
        "'folder': builtins.str})\"",
    ], result.stdout
    assert lines[3].startswith(
        'use.py:7: error: Argument 1 to "cone_sectors" has incompatible type "str"'
    ), result.stdout
    assert lines[-1] == "Found 1 error in 1 file (checked 1 source file)"
