#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Consumer check: installs libtesmor into a temporary prefix and builds and
# runs the consumer programs of tests/consumer against it, once through
# find_package and once through pkg-config; runs the installed command-line
# host; then builds the Debian packages and repeats the builds against their
# unpacked files.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
# check NAME COMMAND...: runs the command, keeps its output for a failure.
check() {
  local name=$1
  shift
  if "$@" >"$work/log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
    sed 's/^/      /' "$work/log"
  fi
}

# consumers_against NAME PREFIX [SYSROOT]: both programs, both ways, against
# the tree installed at PREFIX (seen under SYSROOT, for unpacked packages).
consumers_against() {
  local name=$1 prefix=$2 sysroot=${3:-}
  local tree=$sysroot$prefix
  local pcdir
  pcdir=$(dirname "$(find "$tree" -name tesmor.pc -print -quit)")
  check "$name: find_package build" cmake_build "$tree" "$work/$name-cmake"
  check "$name: find_package C program" "$work/$name-cmake/consumer_c"
  check "$name: find_package C++ program" "$work/$name-cmake/consumer_cpp"
  check "$name: pkg-config build" env PKG_CONFIG_LIBDIR="$pcdir" \
    PKG_CONFIG_SYSROOT_DIR="$sysroot" \
    tests/consumer/build-with-pkg-config.sh "$work/$name-pc"
  check "$name: pkg-config C program" "$work/$name-pc/consumer_c"
  check "$name: pkg-config C++ program" "$work/$name-pc/consumer_cpp"
  check "$name: installed tesmor-run finds the module" \
    expect_output "17" "$tree/bin/tesmor-run" - <<<'tesmor.getsect(45, -80, 75, 2)'
  check "$name: no run path into the build" no_foreign_runpath "$tree"
}

cmake_build() {
  cmake -S tests/consumer -B "$2" -DCMAKE_PREFIX_PATH="$1" &&
    cmake --build "$2"
}

expect_output() {
  local want=$1
  shift
  local got
  got=$("$@")
  [[ "$got" == "$want" ]] || { echo "expected '$want', got '$got'"; return 1; }
}

# computed_depends DEB PACKAGE...: the package's Depends names each PACKAGE.
computed_depends() {
  local deb=$1 depends
  shift
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for p in "$@"; do
    [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || return 1
  done
}

# Installed binaries may only look beside themselves ($ORIGIN).
no_foreign_runpath() {
  local f bad=0
  while IFS= read -r f; do
    # shellcheck disable=SC2016  # a literal $ORIGIN
    if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN[^:]*\]$'; then
      echo "$f"
      bad=1
    fi
  done < <(find "$1" -type f \( -name '*.so*' -o -path '*/bin/*' \))
  return $bad
}

echo "--- installed tree"
cmake -S . -B "$build" -DTESMOR_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tesmor libi_standin tesmor-run >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
consumers_against installed "$work/prefix"

echo "--- Debian packages"
check "packages build" env BUILD_DIR="$work/package-build" scripts/package "$work/debs"
mkdir -p "$work/unpacked"
for deb in "$work"/debs/*.deb; do
  dpkg-deb -x "$deb" "$work/unpacked"
done
# libopengl0 and libc6 come only from reading the module's binary.
check "module package's dependencies are computed" \
  computed_depends "$work"/debs/libtesmor_*.deb libc6 libopengl0
check "packages' dependencies resolve" \
  apt-get install --simulate --no-install-recommends "$work"/debs/*.deb
consumers_against package /usr "$work/unpacked"

echo "consumer: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
