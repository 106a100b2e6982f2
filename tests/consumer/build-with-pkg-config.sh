#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the consumer programs against an installed libtesmor found through
# pkg-config (set PKG_CONFIG_PATH for a tree outside the default search path),
# with the command lines of docs/install.md: the C programs of the module,
# the grid library and the kernels with cc, the module's C++ program with
# c++. With --standin-only, only the stand-in's program, for a tree that has
# no module.
# usage: build-with-pkg-config.sh [--standin-only] OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
standin_only=0
if [[ "${1:-}" == "--standin-only" ]]; then
  standin_only=1
  shift
fi
out=${1:?usage: build-with-pkg-config.sh [--standin-only] OUTDIR}
mkdir -p "$out"
cc=${CC:-cc}
cxx=${CXX:-c++}
warn=(-Wall -Wextra -Wpedantic -Werror)

# The stand-in's pkg-config file carries the run path to its private folder.
# shellcheck disable=SC2046  # pkg-config prints separate flags
"$cc" -std=c99 "${warn[@]}" "$here/standin.c" $(pkg-config --cflags --libs tesmor-libi-standin) \
  -o "$out/standin_c"
[[ $standin_only -eq 1 ]] && exit 0

# An installed tree outside the loader's search path is found through the
# programs' run path; -rdynamic exports their glBegin & co. to the module.
libdir=$(pkg-config --variable=libdir tesmor)
version_of() { echo "-DCONSUMER_VERSION=\"$(pkg-config --modversion "$1")\""; }
# shellcheck disable=SC2046
"$cc" -std=c99 "${warn[@]}" "$(version_of tesmor)" -rdynamic "$here/consumer.c" \
  $(pkg-config --cflags --libs tesmor) -Wl,-rpath,"$libdir" -o "$out/consumer_c"
# shellcheck disable=SC2046
"$cc" -std=c99 "${warn[@]}" "$(version_of tesmor-grid)" "$here/grid.c" \
  $(pkg-config --cflags --libs tesmor-grid) -Wl,-rpath,"$libdir" -o "$out/grid_c"
# shellcheck disable=SC2046
"$cc" -std=c99 "${warn[@]}" "$here/kernels.c" $(pkg-config --cflags --libs tesmor-kernels) \
  -Wl,-rpath,"$libdir" -o "$out/kernels_c"
# shellcheck disable=SC2046
"$cxx" -std=c++20 "${warn[@]}" -rdynamic -DTESMOR_MODULE_FILE="\"$libdir/libtesmor.so.1\"" \
  "$here/consumer.cpp" $(pkg-config --cflags --libs tesmor tesmor-libi-standin) \
  -Wl,-rpath,"$libdir" -o "$out/consumer_cpp"
