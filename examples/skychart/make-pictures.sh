#!/usr/bin/env bash
# Builds the sky chart program and makes the README's pictures with it,
# into docs/images/. Run from anywhere; uses the build directory in
# BUILD_DIR (default build/).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target skychart
mkdir -p docs/images
"$build"/bin/skychart -o docs/images/skychart.png
"$build"/bin/skychart --grid -o docs/images/skychart-grid.png
"$build"/bin/skychart --sector-grid --order 4 --cap-limit 70 --size 1200x600 -o docs/images/sector-grid.png
