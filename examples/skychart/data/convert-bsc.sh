#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Turns the Bright Star Catalogue file that Debian's xplanet package ships
# (stars/BSC, find it with `dpkg -L xplanet | grep stars/BSC`) into the
# compact star file the sky chart reads: one star a line, right ascension in
# hours, declination in degrees, visual magnitude and the star's number in
# the catalogue (its HR number), each exactly as the catalogue gives it.
# Only needed to regenerate bright-stars.txt.
#
#   examples/skychart/data/convert-bsc.sh BSC > examples/skychart/data/bright-stars.txt
#
# This script is MIT-licensed; the file it writes is data taken from
# xplanet and stays under xplanet's licence, as its header says.
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BSC-FILE > bright-stars.txt" >&2
  exit 2
fi

cat <<'HEADER'
# SPDX-License-Identifier: GPL-2.0-or-later
# Bright Star Catalogue, 5th Revised Edition (Hoffleit and Warren, Yale
# University Observatory, 1991; catalogue V/50 of the astronomical data
# centres), J2000 positions. Converted by convert-bsc.sh from the stars/BSC
# file of Debian's xplanet package, which takes it from VizieR.
#
# Licence: Debian's copyright file for xplanet puts all of xplanet's files
# under the GNU General Public License, version 2 or later (GPL-2+). This
# data file is distributed under those same terms, as a separate data file
# read by the sky chart at run time; it is not covered by the MIT licence
# of the rest of this project.
#
# Columns: right ascension (hours), declination (degrees), visual
# magnitude, HR number (the star's number in the catalogue). Brightest
# first.
HEADER
# The source columns are declination, right ascension, magnitude, a quoted
# name that may hold spaces, then the HR, HD and SAO numbers; comment and
# blank lines are skipped.
awk '
  /^[[:space:]]*#/ || NF == 0 { next }
  NF < 7 { printf "convert-bsc.sh: line %d has fewer than 7 fields\n", NR > "/dev/stderr"; bad = 1; next }
  { print $2, $1, $3, $(NF - 2); n++ }
  END {
    if (bad) exit 1
    if (n < 9000) { printf "convert-bsc.sh: only %d stars read\n", n > "/dev/stderr"; exit 1 }
  }' "$1"
