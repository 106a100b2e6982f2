// SPDX-License-Identifier: MIT
#include "unit_vectors.h"

#include "separation.h"

namespace tesmor::match {
namespace {

// The loop each width is compiled from; inlined into each, so that each
// vectorises it for its own instructions.
[[gnu::always_inline]] inline void columns(const double* __restrict lon_deg,
                                           const double* __restrict lat_deg, size_t n,
                                           double* __restrict x, double* __restrict y,
                                           double* __restrict z, double* __restrict cos_lat) {
  // No output column may overlap another column: __restrict promises this to the compiler, which
  // then vectorises without overlap checks. With n 0 nothing is read or written.
  for (size_t i = 0; i < n; ++i) {
    const SinCos lon = sincos_deg_within_turn_as_bits(lon_deg[i]);
    const SinCos lat = sincos_deg_within_turn_as_bits(lat_deg[i]);
    const UnitVector u = unit_vector_of(lon, lat);
    x[i] = u.x;
    y[i] = u.y;
    z[i] = u.z;
    cos_lat[i] = lat.cos;
  }
}

void columns_baseline(const double* lon_deg, const double* lat_deg, size_t n,
                      const UnitVectorColumns& out) {
  columns(lon_deg, lat_deg, n, out.x, out.y, out.z, out.cos_lat);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Set where the compiler knows target attributes and __builtin_cpu_supports; elsewhere cpu_runs
// refuses both wide widths and the dispatch falls to the baseline.
#define TESMOR_MATCH_WIDE_VECTORS 1
// The attribute allows AVX2 instructions in this function alone, so it may be entered just where
// cpu_runs(avx2) holds; another CPU could stop on an illegal instruction.
[[gnu::target("avx2")]] void columns_avx2(const double* lon_deg, const double* lat_deg, size_t n,
                                          const UnitVectorColumns& out) {
  columns(lon_deg, lat_deg, n, out.x, out.y, out.z, out.cos_lat);
}

[[gnu::target("avx512f")]] void columns_avx512(const double* lon_deg, const double* lat_deg,
                                               size_t n, const UnitVectorColumns& out) {
  columns(lon_deg, lat_deg, n, out.x, out.y, out.z, out.cos_lat);
}
#endif

}  // namespace

bool cpu_runs(VectorWidth width) {
#ifdef TESMOR_MATCH_WIDE_VECTORS
  // GCC's feature bits include the operating system's support for the
  // wider registers (XGETBV), not only the CPU's.
  __builtin_cpu_init();
#endif
  switch (width) {
#ifdef TESMOR_MATCH_WIDE_VECTORS
    case VectorWidth::avx512:
      return __builtin_cpu_supports("avx512f");
    case VectorWidth::avx2:
      return __builtin_cpu_supports("avx2");
#endif
    case VectorWidth::baseline:
      return true;
    // A width left out of this build is refused like one the CPU lacks.
    default:
      return false;
  }
}

void unit_vectors_within_turn_in(VectorWidth width, const double* lon_deg, const double* lat_deg,
                                 size_t n, const UnitVectorColumns& out) {
  // Nothing here asks the CPU, so a width it lacks must be ruled out with cpu_runs first. A wide
  // width that was not compiled in runs the baseline loop.
  switch (width) {
#ifdef TESMOR_MATCH_WIDE_VECTORS
    case VectorWidth::avx512:
      return columns_avx512(lon_deg, lat_deg, n, out);
    case VectorWidth::avx2:
      return columns_avx2(lon_deg, lat_deg, n, out);
#endif
    default:
      return columns_baseline(lon_deg, lat_deg, n, out);
  }
}

void unit_vectors_within_turn(const double* lon_deg, const double* lat_deg, size_t n,
                              const UnitVectorColumns& out) {
  // Widest first, since a CPU with AVX-512F has AVX2 too. The choice is made again at each call,
  // so callers do best to pass many points at a time, as search_rows does with blocks of 256.
  const VectorWidth width = cpu_runs(VectorWidth::avx512) ? VectorWidth::avx512
                            : cpu_runs(VectorWidth::avx2) ? VectorWidth::avx2
                                                          : VectorWidth::baseline;
  unit_vectors_within_turn_in(width, lon_deg, lat_deg, n, out);
}

}  // namespace tesmor::match
