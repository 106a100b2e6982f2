#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Render memory: peak resident memory of tesmor-run --render 64x64 on 10^5
# and 10^7 quads, measured with /usr/bin/time -v. The peak must not grow with
# the number of quads: under 150 MB for 10^7, and both pictures identical.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DTESMOR_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tesmor-run tesmor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit_kb=$((150 * 1024))
declare -A peak_kb
for quads in 100000 10000000; do
  awk -v n="$quads" 'BEGIN { for (i = 0; i < n; i++) print "tesmor.square(32, 32, 1)" }' \
    >"$work/quads.tesmor"
  /usr/bin/time -v -o "$work/time.txt" "$build/bin/tesmor-run" --render 64x64 \
    -o "$work/$quads.png" "$work/quads.tesmor"
  peak_kb[$quads]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  echo "$quads quads at 64x64: peak ${peak_kb[$quads]} kB, $seconds (m:ss)"
done
cmp "$work/100000.png" "$work/10000000.png"
if ((peak_kb[10000000] > limit_kb)); then
  echo "render memory: ${peak_kb[10000000]} kB for 10^7 quads, over $limit_kb kB" >&2
  exit 1
fi
