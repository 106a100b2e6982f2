#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the sky chart program and makes the README's pictures with it; the
# window's picture is its first frame, read back from a window in Xvfb.
#
#   examples/skychart/make-pictures.sh [DIR]    pictures into DIR (default docs/images)
#
# Uses the build directory in BUILD_DIR (default build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
out=${1:-docs/images}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target skychart
mkdir -p "$out"
"$build"/bin/skychart -o "$out"/skychart.png
"$build"/bin/skychart --figures --names 40 --sky-grid -o "$out"/skychart-figures.png
"$build"/bin/skychart --grid -o "$out"/skychart-grid.png
"$build"/bin/skychart --sector-grid --order 4 --cap-limit 70 --size 1200x600 -o "$out"/sector-grid.png
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  "$build"/bin/skychart --window --ra 11.5 --dec 50 --fov 70 --size 1000x700 --figures --names 30 \
  --sky-grid --frames 1 --screenshot "$out"/skychart-window.png
