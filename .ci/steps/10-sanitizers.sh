#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sanitizer runs: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the concurrency test under
# ThreadSanitizer. Each stops at its first report.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/sanitize address
scripts/sanitize thread
