// SPDX-License-Identifier: MIT
// The inputs every benchmark shares: points uniform on the sphere from a
// fixed seed, in degrees and in radians, and one centre of view.
#ifndef TESMOR_BENCH_POINTS_H
#define TESMOR_BENCH_POINTS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "arith.h"
#include "math_constants.h"

namespace tesmor_bench {

using tesmor::radians_from_degrees;
using tesmor_support::kPi;
inline constexpr uint64_t kSeed = 20261222;
// Enough points to defeat branch-history memorisation, few enough to stay
// in the first two cache levels.
inline constexpr std::size_t kPointCount = 4096;

struct SpherePoints {
  std::vector<double> lon_deg, lat_deg;  // lon in [0, 360), lat in [-90, 90]
  std::vector<double> lon_rad, lat_rad;
};

// Uniform in [0, 1) from the top 53 bits, the same on every platform.
inline double unit_interval(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

inline SpherePoints make_points(std::size_t count, uint64_t seed = kSeed) {
  std::mt19937_64 rng(seed);
  SpherePoints p;
  for (std::size_t i = 0; i < count; ++i) {
    const double lon = 360.0 * unit_interval(rng);
    const double lat = std::asin(2.0 * unit_interval(rng) - 1.0) * 180.0 / kPi;
    p.lon_deg.push_back(lon);
    p.lat_deg.push_back(lat);
    p.lon_rad.push_back(radians_from_degrees(lon));
    p.lat_rad.push_back(radians_from_degrees(lat));
  }
  return p;
}

inline const SpherePoints& points() {
  static const SpherePoints shared = make_points(kPointCount);
  return shared;
}

// The centre of view and the view: 90 degrees across an 800 x 600 view.
struct View {
  double lon0_deg = 20.0, lat0_deg = 35.0, fov_deg = 90.0;
  double cx = 400.0, cy = 300.0;
  double lon0() const { return radians_from_degrees(lon0_deg); }
  double lat0() const { return radians_from_degrees(lat0_deg); }
  double fov() const { return radians_from_degrees(fov_deg); }
};

// The grid order of the sector benchmarks, and the HEALPix resolution with
// about as many cells (12 * 74^2 = 65712 against 4 * 128^2 = 65536).
inline constexpr int32_t kGridOrder = 128;
inline constexpr long kHealpixNside = 74;

}  // namespace tesmor_bench

#endif  // TESMOR_BENCH_POINTS_H
