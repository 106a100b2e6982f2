#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzz smoke runs: each libFuzzer target for a bounded time under
# AddressSanitizer and UndefinedBehaviorSanitizer, from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/fuzz "${FUZZ_SECONDS:-60}"
# The parser once more with inputs long enough to cross the 16 KiB read
# chunks and the 64 KiB line limit.
FUZZ_MAX_LEN=131072 scripts/fuzz "${FUZZ_LONG_SECONDS:-30}" fuzz_parser
