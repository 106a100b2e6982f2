// SPDX-License-Identifier: MIT
// Writes the same points twice: as a script of tesmor.stereo calls for the
// command-line host, and as "lon lat" lines in degrees for PROJ's proj.
//
//   tesmor_bench_points COUNT SCRIPT_FILE PROJ_INPUT_FILE
#include <cstdio>
#include <cstdlib>

#include "bench_points.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT SCRIPT_FILE PROJ_INPUT_FILE\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  if (count <= 0) {
    std::fprintf(stderr, "%s: COUNT must be a positive number\n", argv[0]);
    return 2;
  }
  std::FILE* script = std::fopen(argv[2], "w");
  std::FILE* plain = std::fopen(argv[3], "w");
  if (!script || !plain) {
    std::fprintf(stderr, "%s: cannot write the output files\n", argv[0]);
    return 2;
  }
  const tesmor_bench::View v;
  const auto p = tesmor_bench::make_points(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    std::fprintf(script, "tesmor.stereo(%.10f, %.10f, %g, %g, %g, %g, %g)\n", p.lon_deg[k],
                 p.lat_deg[k], v.lon0_deg, v.lat0_deg, v.fov_deg, v.cx, v.cy);
    std::fprintf(plain, "%.10f %.10f\n", p.lon_deg[k], p.lat_deg[k]);
  }
  const bool ok = std::fclose(script) == 0 && std::fclose(plain) == 0;
  return ok ? 0 : 1;
}
