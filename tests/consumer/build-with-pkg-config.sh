#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the consumer programs against an installed libtesmor found through
# pkg-config (set PKG_CONFIG_PATH for a tree outside the default search path).
# usage: build-with-pkg-config.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build-with-pkg-config.sh OUTDIR}
mkdir -p "$out"
cc=${CC:-cc}
cxx=${CXX:-c++}
warn=(-Wall -Wextra -Wpedantic -Werror)

libdir=$(pkg-config --variable=libdir tesmor)
# An installed tree outside the loader's search path is found through the
# programs' run path; -rdynamic exports their glBegin & co. to the module.
link=(-rdynamic "-Wl,-rpath,$libdir")

# shellcheck disable=SC2046  # pkg-config prints separate flags
"$cc" -std=c99 "${warn[@]}" $(pkg-config --cflags tesmor) \
  "$here/consumer.c" -o "$out/consumer_c" "${link[@]}" $(pkg-config --libs tesmor)
# shellcheck disable=SC2046
"$cxx" -std=c++20 "${warn[@]}" $(pkg-config --cflags tesmor tesmor-libi-standin) \
  -DTESMOR_MODULE_FILE="\"$libdir/libtesmor.so.1\"" \
  "$here/consumer.cpp" -o "$out/consumer_cpp" "${link[@]}" \
  $(pkg-config --libs tesmor tesmor-libi-standin)
