#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sky chart's window in a real X server: the window tests start Xvfb
# themselves and drive the window with xdotool; under CI=true they fail
# instead of skipping when either is missing. Then the README's window
# screenshot command runs under xvfb-run with frame times reported.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
CI=true ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^ChartWindow\.'
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  "$build"/bin/skychart --window --figures --names 30 --sky-grid --frames 20 --frame-times \
  --screenshot "$out"/window.png
[[ -s "$out"/window.png ]] || { echo "no window screenshot" >&2; exit 1; }
echo "sky chart window: ok"
