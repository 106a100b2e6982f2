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
#define TESMOR_MATCH_WIDE_VECTORS 1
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

void unit_vectors_within_turn(const double* lon_deg, const double* lat_deg, size_t n,
                              const UnitVectorColumns& out) {
#ifdef TESMOR_MATCH_WIDE_VECTORS
  if (__builtin_cpu_supports("avx512f")) return columns_avx512(lon_deg, lat_deg, n, out);
  if (__builtin_cpu_supports("avx2")) return columns_avx2(lon_deg, lat_deg, n, out);
#endif
  columns_baseline(lon_deg, lat_deg, n, out);
}

}  // namespace tesmor::match
