#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmark suite: builds it in Release and runs every benchmark once, very
# briefly, to prove that it builds and runs, and that the references agree
# with the module. Its timings are not judged here.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BENCH_BUILD_DIR:-build-bench-ci}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESMOR_WERROR=ON -DTESMOR_BUILD_BENCH=ON \
  -DTESMOR_BUILD_TESTS=OFF -DTESMOR_BUILD_EXAMPLES=OFF > /dev/null
cmake --build "$build" -j"$(nproc)"
quick=(--benchmark_min_time=0.001)
"$build/bin/tesmor_bench" "${quick[@]}"
"$build/bin/tesmor_bench_draw" "${quick[@]}"
if [[ -x "$build/bin/tesmor_bench_gl" ]]; then "$build/bin/tesmor_bench_gl" "${quick[@]}"; fi
"$build/bin/tesmor_bench_grid" "${quick[@]}"
bench/cli_vs_proj.sh "$build" 1000
if [[ -d "$build/python/tesmor" ]]; then
  PYTHONPATH="$build/python" bench/python/bench_ufuncs.py \
    --loops "$build/lib/libtesmor_bench_native_loops.so" --points 20000 --repeat 1
  PYTHONPATH="$build/python" bench/python/scale_partition.py --points 200000 --workers 1,2
  PYTHONPATH="$build/python" bench/python/check_partition.py --points 20000 --orders 16 --workers 1
  PYTHONPATH="$build/python" bench/python/bench_grid.py --centres 50 --repeat 1
  PYTHONPATH="$build/python" bench/python/bench_match.py --sizes 20000 --repeat 1
  PYTHONPATH="$build/python" bench/python/bench_catalogue.py --points 200000 --sizes 20000 \
    --workers 1,2 --repeat 1 --skip-astropy
fi
