#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every C and C++ file in the tree is formatted as .clang-format says, every
# Python file as black does, and the Python package type-checks with mypy.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/format --check
