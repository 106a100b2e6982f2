#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sky chart example: the README's picture commands run and each makes a
# PNG of the documented size.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
examples/skychart/make-pictures.sh "$out"
check_size() {
  local file=$1 width=$2 height=$3
  # PNG header: width and height are the big-endian words at bytes 16 and 20.
  local got
  got=$(od -An -tu1 -j16 -N8 "$file" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  if [[ "$got" != "${width}x${height}" ]]; then
    echo "$file: ${got}, expected ${width}x${height}" >&2
    exit 1
  fi
}
check_size "$out"/skychart.png 1200 800
check_size "$out"/skychart-figures.png 1200 800
check_size "$out"/skychart-grid.png 1200 800
check_size "$out"/sector-grid.png 1200 600
check_size "$out"/skychart-window.png 1000 700
echo "sky chart pictures: ok"
