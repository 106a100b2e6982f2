#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package python3-tesmor as Debian's own Python packages behave:
# byte-compiled on install, its compiled files replaced when a rebuilt
# package is installed over it (a change to a .py file of the same size and
# time takes effect), and nothing of it left after a purge, even after root
# has imported it. Purges everything it installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
packages=(python3-tesmor libtesmor-grid1 libtesmor1 libi-standin1)
package_dir=/usr/lib/python3/dist-packages/tesmor
export DEBIAN_FRONTEND=noninteractive
installed=0
cleanup() {
  [[ $installed -eq 0 ]] || purge_packages "${packages[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../lib/checks.sh
source .ci/lib/checks.sh
# shellcheck source=../lib/packages.sh
source .ci/lib/packages.sh

for p in $(packages_present "${packages[@]}"); do
  echo "python purge: $p is installed already; purge it first" >&2
  exit 1
done
if ! can_install_packages; then
  echo "python purge: skipped, installing packages needs root or sudo"
  exit 0
fi

# Python as root in a clean environment, from outside the tree.
root_python() { (cd / && $as_root env -i /usr/bin/python3 "$@"); }
expect_output() { # EXPECTED COMMAND...
  local output
  output=$("${@:2}")
  echo "$output"
  [[ "$output" == "$1" ]]
}

version=$(sed -n 's/^project(tesmor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The same number of characters, every digit another.
changed_version=$(tr '0-9' '1-90' <<<"$version")

check "the packages build" env BUILD_DIR="$work/package-build" scripts/package "$work/debs"
debs=()
for p in "${packages[@]}"; do debs+=("$work"/debs/"$p"_*.deb); done

# The rebuilt python3-tesmor: _version.py changed in place, its size and
# time kept.
rebuild_with_changed_version() {
  local tree=$work/rebuilt file=usr/lib/python3/dist-packages/tesmor/_version.py
  dpkg-deb -R "$work"/debs/python3-tesmor_*.deb "$tree"
  cp -p "$tree/$file" "$work/original.py"
  sed -i "s/\"$version\"/\"$changed_version\"/" "$tree/$file"
  touch -r "$work/original.py" "$tree/$file"
  cmp -s "$work/original.py" "$tree/$file" && return 1
  [[ $(stat -c %s "$work/original.py") == $(stat -c %s "$tree/$file") ]]
  sed -i "s|^[0-9a-f]*  $file\$|$(md5sum "$tree/$file" | cut -d' ' -f1)  $file|" "$tree/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -b "$tree" "$work/python3-tesmor-rebuilt.deb"
}

installed=1
check "python3-tesmor installs" \
  $as_root apt-get install -y -qq --no-install-recommends "${debs[@]}"
cache_tag=$(/usr/bin/python3 -c 'import sys; print(sys.implementation.cache_tag)')
check "it is byte-compiled on install" \
  test -f "$package_dir/__pycache__/__init__.$cache_tag.pyc"
check "it is typed (py.typed)" test -f "$package_dir/py.typed"
check "root imports it" expect_output "$version" root_python -c \
  'import tesmor; assert int(tesmor.getraws(100, 45, 2)) == 2; print(tesmor.__version__)'
# The catalogue's command line from the installed package alone, outside
# the tree, its output in a folder of its own.
catalogue_from_package() {
  root_python -m tesmor.catalogue partition --bright-stars --out "$work/stars" >/dev/null &&
    root_python -m tesmor.catalogue info "$work/stars" | grep -q 'rows'
}
check "python3 -m tesmor.catalogue partition runs from the package" catalogue_from_package
check "a rebuilt package with a same-size change to _version.py" rebuild_with_changed_version
check "installs over it" $as_root dpkg -i "$work/python3-tesmor-rebuilt.deb"
check "and its change takes effect" expect_output "$changed_version" root_python -c \
  'import tesmor; print(tesmor.__version__)'
# Root's imports may write compiled files of their own.
root_python -c 'import tesmor, tesmor._dask, tesmor.catalogue' >/dev/null 2>&1 || true
check "the packages purge" $as_root apt-get purge -y -qq "${packages[@]}"
check "dpkg knows none of them after it" no_packages_present "${packages[@]}"
installed=0
check "nothing is left under $package_dir" test ! -e "$package_dir"
check "import tesmor fails after the purge" \
  root_python -c 'import importlib.util, sys; sys.exit(importlib.util.find_spec("tesmor") is not None)'

echo "python purge: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
