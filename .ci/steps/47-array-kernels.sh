#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Array kernels: a short run of the verification program (10^7 points per
# vector path; scripts/verify-kernels runs 10^9) and of their benchmark on
# 10^5 points, to prove that both build and run and that every vector path
# gives the module's results. Timings are not judged here.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${KERNELS_VERIFY_BUILD_DIR:-build-verify-ci} scripts/verify-kernels 10000000 4
BUILD_DIR=${KERNELS_BENCH_BUILD_DIR:-build-bench-kernels-ci} scripts/bench-kernels --points 100000
