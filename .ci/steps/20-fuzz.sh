#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzz smoke runs: each libFuzzer target for a bounded time under
# AddressSanitizer and UndefinedBehaviorSanitizer, from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/fuzz "${FUZZ_SECONDS:-60}"
