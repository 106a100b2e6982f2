#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pixel check: the tests that draw in a real offscreen OpenGL context skip
# themselves on a machine without one; here CI=true makes them fail instead,
# so they must actually run and pass. Builds the test programs it runs; the
# first chart's test also installs the module into a scratch prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DTESMOR_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tesmor_pixel_tests tesmor_cli_tests tesmor-run tesmor \
  first_chart_tests libi_standin
CI=true ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^(RealContext|HostRendering|FirstChart)\.'
