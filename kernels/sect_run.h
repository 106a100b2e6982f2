// SPDX-License-Identifier: MIT
// The array kernels' internal interface: a run of contiguous points with one
// order and one cap limit, and the runs of each path over it.
#ifndef TESMOR_KERNELS_SECT_RUN_H
#define TESMOR_KERNELS_SECT_RUN_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tesmor.h"

namespace tesmor::kernels {

// What a run computes: getsect with caps beyond limit_deg, or getraws.
struct SectArgs {
  double limit_deg;
  int32_t n;
  bool caps;
};

// The module's own answer for one point: what every path gives, and what
// the vector paths hand their uncertain lanes to.
inline int32_t sect_one(double lon_deg, double lat_deg, const SectArgs& args) {
  return args.caps ? tesmor_getsect(lon_deg, lat_deg, args.limit_deg, args.n)
                   : tesmor_getraws(lon_deg, lat_deg, args.n);
}

// The lanes of the vector at `first` whose bits are set in `undecided`,
// recomputed by the module; returns how many. The vector paths read them
// from the arrays again (out never overlaps them), not from spilled
// registers: a local copy of a vector register gets aligned stores, which
// the stack of a sanitizer build need not honour.
inline std::size_t redo_lanes(unsigned undecided, std::size_t first, const double* lon_deg,
                              const double* lat_deg, int32_t* out, const SectArgs& args) {
  for (unsigned m = undecided; m != 0; m &= m - 1) {
    const std::size_t k = first + static_cast<std::size_t>(__builtin_ctz(m));
    out[k] = sect_one(lon_deg[k], lat_deg[k], args);
  }
  return static_cast<std::size_t>(__builtin_popcount(undecided));
}

// out[i] for i < count from lon_deg[i] and lat_deg[i]; the arrays are
// contiguous but need no alignment. Each returns how many points it handed
// to the module (all of them on the scalar path; on the vector paths the
// uncertain lanes and the tail shorter than a vector). The vector runs exist
// on x86-64 only and must only be called where the CPU has their features.
std::size_t sect_run_scalar(const double* lon_deg, const double* lat_deg, int32_t* out,
                            std::size_t count, const SectArgs& args);

// The vector paths' choice among the instances of their run: run(caps,
// lat_range) calls it with both as std::bool_constant. The constants (2n,
// 4n^2 + 1, the margins) are exact only for the grid's orders, so every
// other order takes the module throughout. lat_range is the test
// |lat| <= 90, which getsect leaves out where limit <= 90: every lane beyond
// the poles is then a cap.
template <typename Run>
std::size_t choose_vector_run(const double* lon_deg, const double* lat_deg, int32_t* out,
                              std::size_t count, const SectArgs& args, Run run) {
  if (args.n < 1 || args.n > TESMOR_MAX_ORDER) {
    return sect_run_scalar(lon_deg, lat_deg, out, count, args);
  }
  if (!args.caps) return run(std::false_type{}, std::true_type{});
  if (args.limit_deg <= 90.0) return run(std::true_type{}, std::false_type{});
  return run(std::true_type{}, std::true_type{});
}

#if defined(__x86_64__)
std::size_t sect_run_avx2(const double* lon_deg, const double* lat_deg, int32_t* out,
                          std::size_t count, const SectArgs& args);
std::size_t sect_run_avx512(const double* lon_deg, const double* lat_deg, int32_t* out,
                            std::size_t count, const SectArgs& args);
#endif

}  // namespace tesmor::kernels

#endif  // TESMOR_KERNELS_SECT_RUN_H
