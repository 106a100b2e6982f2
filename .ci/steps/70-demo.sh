#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first command: scripts/demo prints, line for line, what the
# "#>" comments of examples/hello.tesmor say its calls print.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/^#> \{0,1\}//p' examples/hello.tesmor >"$work/expected"
scripts/demo >"$work/got"
if ! diff -u "$work/expected" "$work/got"; then
  echo "scripts/demo: output differs from examples/hello.tesmor's #> lines" >&2
  exit 1
fi
echo "scripts/demo: ok"
