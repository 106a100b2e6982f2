#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Turns the Bright Star Catalogue file that Debian's xplanet package ships
# (stars/BSC, find it with `dpkg -L xplanet | grep stars/BSC`) into the
# compact star file the sky chart reads: one star a line, right ascension in
# hours, declination in degrees and visual magnitude, each number exactly as
# the catalogue gives it. Only needed to regenerate bright-stars.txt.
#
#   examples/skychart/data/convert-bsc.sh BSC > examples/skychart/data/bright-stars.txt
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BSC-FILE > bright-stars.txt" >&2
  exit 2
fi

cat <<'HEADER'
# Bright Star Catalogue, 5th Revised Edition (Hoffleit and Warren, 1991),
# J2000 positions; public data. Made by convert-bsc.sh from the stars/BSC
# file of Debian's xplanet package, which takes it from VizieR.
# Columns: right ascension (hours), declination (degrees), visual magnitude.
# Brightest first.
HEADER
# The source columns are declination, right ascension, magnitude, then name
# and catalogue numbers; comment and blank lines are skipped.
awk '
  /^[[:space:]]*#/ || NF == 0 { next }
  NF < 3 { printf "convert-bsc.sh: line %d has fewer than 3 fields\n", NR > "/dev/stderr"; bad = 1; next }
  { print $2, $1, $3; n++ }
  END {
    if (bad) exit 1
    if (n < 9000) { printf "convert-bsc.sh: only %d stars read\n", n > "/dev/stderr"; exit 1 }
  }' "$1"
