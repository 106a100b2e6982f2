#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Points per second of the command-line host on a script of tesmor.stereo
# calls, beside PROJ's proj program on the same points, both writing their
# results to a file. Each program runs three times; the best run counts.
#
#   bench/cli_vs_proj.sh BUILD_DIR [COUNT]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [COUNT]}
count=${2:-1000000}
bin="$build/bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/tesmor_bench_points" "$count" "$work/points.tesmor" "$work/points.txt"

# Best wall-clock seconds of three runs of "$@" (its output goes to a file).
best_seconds() {
  local best="" start end secs
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" > "$work/out.txt"
    end=$(date +%s.%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [[ -z "$best" ]] || awk -v s="$secs" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best=$secs
    fi
  done
  echo "$best"
}

printf 'command-line host against proj, %d points, results written to a file:\n' "$count"
cli=$(best_seconds "$bin/tesmor-run" "$work/points.tesmor")
lines=$(wc -l < "$work/out.txt")
if [[ "$lines" -ne "$count" ]]; then
  echo "tesmor-run wrote $lines lines for $count calls" >&2
  exit 1
fi
cli_rate=$(awk -v n="$count" -v s="$cli" 'BEGIN { printf "%.1f", n / s }')
printf '  %-44s %8.3f s  %12.0f points/s\n' "tesmor-run, one tesmor.stereo a line" "$cli" "$cli_rate"

if ! command -v proj > /dev/null; then
  echo "  reference skipped: proj (Debian's proj-bin is not installed)"
  exit 0
fi
# The same centre of view as the script; proj reads degrees and writes metres.
ref=$(best_seconds proj +proj=stere +R=1 +k_0=1 +lat_0=35 +lon_0=20 -f %.10f "$work/points.txt")
proj_rate=$(awk -v n="$count" -v s="$ref" 'BEGIN { printf "%.1f", n / s }')
printf '  %-44s %8.3f s  %12.0f points/s\n' "proj +proj=stere, one point a line" "$ref" "$proj_rate"
awk -v c="$cli_rate" -v p="$proj_rate" 'BEGIN {
  printf "  %-44s %8.3f (goal >= 2.00: %s)\n", "tesmor-run points/s / proj points/s", c / p,
         (c >= 2 * p) ? "reached" : "missed" }'
