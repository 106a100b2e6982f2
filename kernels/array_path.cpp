// SPDX-License-Identifier: MIT
#include "array_path.h"

#include <cstdlib>
#include <cstring>

namespace tesmor::kernels {

const char* array_path_name(ArrayPath path) {
  switch (path) {
    case ArrayPath::avx512:
      return "avx512";
    case ArrayPath::avx2:
      return "avx2";
    case ArrayPath::scalar:
      break;
  }
  return "scalar";
}

ArrayPath best_array_path() {
#if defined(__x86_64__)
  // GCC's feature bits include the operating system's support for the
  // wider registers (XGETBV), not only the CPU's.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    return ArrayPath::avx512;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return ArrayPath::avx2;
#endif
  return ArrayPath::scalar;
}

ArrayPath array_path_for(const char* requested, ArrayPath best) {
  if (requested == nullptr || requested[0] == '\0') return best;
  ArrayPath asked;
  if (std::strcmp(requested, "avx512") == 0) {
    asked = ArrayPath::avx512;
  } else if (std::strcmp(requested, "avx2") == 0) {
    asked = ArrayPath::avx2;
  } else {
    // scalar, and every value that names no path: the module's own loop.
    return ArrayPath::scalar;
  }
  return asked < best ? asked : best;
}

ArrayPath process_array_path() {
  static const ArrayPath path = array_path_for(std::getenv("TESMOR_ARRAY_PATH"), best_array_path());
  return path;
}

}  // namespace tesmor::kernels
