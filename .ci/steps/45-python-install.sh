#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Python install check: installs the module, host and python components for
# the prefix /usr into a staging folder and imports the staged package in a
# clean environment, so that the extension finds the staged module through
# its own run path, checks that it is typed (py.typed and its stubs), and
# runs the catalogue command line from it; then the same for a prefix of its
# own.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PYTHON_INSTALL_BUILD_DIR:-build-python-install}
work=$(mktemp -d)
trap 'rm -rf "$work" "$build"' EXIT

check_import() {  # check_import PACKAGE_DIR
  env -i /usr/bin/python3 -c "
import sys
sys.path.insert(0, '$1')
import importlib.metadata
import tesmor
assert tesmor.__file__.startswith('$1'), tesmor.__file__
assert importlib.metadata.version('tesmor') == tesmor.__version__, importlib.metadata.version('tesmor')
assert int(tesmor.getraws(100, 45, 2)) == 2
assert list(tesmor.cone_sectors(135, 15, 0, None, 2)) == [6]
import tesmor.match
assert tesmor.match.match_arrays([1.0], [2.0], [361.0], [2.0], 0.0)[1].tolist() == [0]
print('import tesmor from', tesmor.__file__)"
}

for prefix in /usr "$work/prefix"; do
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DTESMOR_WERROR=ON -DTESMOR_BUILD_PYTHON=ON -DTESMOR_BUILD_TESTS=OFF \
    -DTESMOR_BUILD_EXAMPLES=OFF -DTESMOR_BUILD_BENCH=OFF > /dev/null
  cmake --build "$build" -j"$(nproc)" --target tesmor libi_standin tesmor-run tesmor_python tesmor_python_grid tesmor_python_match tesmor_python_partition tesmor_python_rows > /dev/null
  stage="$work/stage"
  rm -rf "$stage"
  for component in module grid libi-standin python; do
    DESTDIR="$stage" cmake --install "$build" --component "$component" > /dev/null
  done
  init=$(find "$stage" -path '*/tesmor/__init__.py')
  case "$prefix:$init" in
    /usr:"$stage/usr/lib/python3/dist-packages/tesmor/__init__.py") ;;
    /usr:*) echo "the package is not in Debian's dist-packages folder: $init" >&2; exit 1 ;;
  esac
  check_import "$(dirname "$(dirname "$init")")/"
  # A typed package: the marker and the stubs of the compiled and generated
  # modules.
  for typed in py.typed _ufuncs.pyi _grid.pyi _match.pyi _partition.pyi _version.pyi; do
    [[ -f "$(dirname "$init")/$typed" ]] || { echo "the package has no $typed" >&2; exit 1; }
  done
  # The catalogue command line from the staged package alone, with its
  # bundled Bright Star Catalogue.
  env -i PYTHONPATH="$(dirname "$(dirname "$init")")" /usr/bin/python3 -m tesmor.catalogue \
    partition --bright-stars --out "$work/stars" --workers 1 > "$work/partition.txt"
  grep "^9096 rows into" "$work/partition.txt" > /dev/null
  env -i PYTHONPATH="$(dirname "$(dirname "$init")")" /usr/bin/python3 -m tesmor.catalogue \
    info "$work/stars" > "$work/info.txt"
  grep "^columns: hr <i4, lon <f8, lat <f8, mag <f8$" "$work/info.txt" > /dev/null
  rm -rf "$work/stars" "$work/.stars.lock"
done
echo "python install: ok"
