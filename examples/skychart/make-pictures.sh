#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the sky chart program and makes the README's pictures with it.
#
#   examples/skychart/make-pictures.sh [DIR]    pictures into DIR (default docs/images)
#
# Uses the build directory in BUILD_DIR (default build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
out=${1:-docs/images}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target skychart
mkdir -p "$out"
"$build"/bin/skychart -o "$out"/skychart.png
"$build"/bin/skychart --grid -o "$out"/skychart-grid.png
"$build"/bin/skychart --sector-grid --order 4 --cap-limit 70 --size 1200x600 -o "$out"/sector-grid.png
