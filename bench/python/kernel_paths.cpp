// SPDX-License-Identifier: MIT
// The array kernels on a path named by the caller, for the benchmark, which
// times every path in one process (TESMOR_ARRAY_PATH fixes one per process).
// Called once per array through ctypes.
#include <cstddef>
#include <cstdint>

#include "array_path.h"
#include "sect_arrays_on.h"

extern "C" {

// The best path this CPU has: 0 scalar, 1 AVX2, 2 AVX-512.
__attribute__((visibility("default"))) int kernel_best_path() {
  return static_cast<int>(tesmor::kernels::best_array_path());
}

// getsect over contiguous arrays on `path`, which must be at most the best.
__attribute__((visibility("default"))) void kernel_getsect(int path, const double* lon,
                                                           const double* lat, double limit,
                                                           int32_t n, std::size_t count,
                                                           int32_t* out) {
  tesmor::kernels::sect_arrays_on(static_cast<tesmor::kernels::ArrayPath>(path), lon, 8, lat, 8,
                                  out, 4, count, tesmor::kernels::SectArgs{limit, n, true});
}

}  // extern "C"
