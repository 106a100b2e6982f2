// SPDX-License-Identifier: MIT
// The sector numbers against their step-by-step definition: exactly the
// same number for every input, on and next to every column and band
// boundary, for many grid orders, and for the inputs that leave the grid.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sect_literal.h"
#include "tesmor.h"

namespace {

using tesmor_support::kPi;

struct Mismatches {
  int count = 0;
  void check(double lon, double lat, double limit, int32_t n) {
    const int32_t raw = tesmor_getraws(lon, lat, n);
    const int32_t want_raw = sect_literal::getraws(lon, lat, n);
    const int32_t sect = tesmor_getsect(lon, lat, limit, n);
    const int32_t want_sect = sect_literal::getsect(lon, lat, limit, n);
    if (raw != want_raw || sect != want_sect) {
      if (++count <= 10) {
        ADD_FAILURE() << "lon " << lon << " lat " << lat << " limit " << limit << " n " << n
                      << ": getraws " << raw << " (steps " << want_raw << "), getsect " << sect
                      << " (steps " << want_sect << ")";
      }
    }
  }
};

std::vector<int32_t> grid_orders() {
  std::vector<int32_t> orders;
  for (int32_t n = 1; n <= 64; ++n) orders.push_back(n);
  for (int32_t n :
       {90, 97, 100, 128, 180, 360, 1000, 4095, 9999, TESMOR_MAX_ORDER - 1, TESMOR_MAX_ORDER})
    orders.push_back(n);
  return orders;
}

// Longitudes on every column boundary k * (180 / n) from below 0 to past
// 360, and one and two units in the last place either side; latitudes on,
// just inside and just outside every band boundary asin(k / n).
TEST(SectorsAgainstSteps, EveryColumnAndBandBoundary) {
  Mismatches bad;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32_t n : grid_orders()) {
    const double width = 180.0 / n;
    const int32_t columns = 2 * n;
    const int32_t column_step = columns > 512 ? columns / 512 : 1;
    for (int32_t k = -2; k <= columns + 2; k += column_step) {
      const double boundaries[] = {k * width, (k * 180.0) / n, k * (180.0 / n)};
      for (double b : boundaries) {
        double lon = b;
        for (int step = 0; step < 2; ++step) lon = std::nextafter(lon, -1e300);
        for (int step = 0; step < 5; ++step, lon = std::nextafter(lon, 1e300)) {
          bad.check(lon, std::asin(2 * unit(rng) - 1) * 180 / kPi, 75.0, n);
        }
      }
    }
    const int32_t band_step = n > 256 ? n / 256 : 1;
    for (int32_t k = -n; k <= n; k += band_step) {
      double lat = std::asin(static_cast<double>(k) / n) * 180.0 / kPi;
      for (int step = 0; step < 2; ++step) lat = std::nextafter(lat, -1e300);
      for (int step = 0; step < 5; ++step, lat = std::nextafter(lat, 1e300)) {
        bad.check(360 * unit(rng), lat, 75.0, n);
      }
    }
  }
  EXPECT_EQ(bad.count, 0);
}

TEST(SectorsAgainstSteps, PointsUniformOnTheSphere) {
  Mismatches bad;
  std::mt19937_64 rng(6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<int32_t> orders = grid_orders();
  for (int i = 0; i < 2000000 && bad.count == 0; ++i) {
    const int32_t n = orders[static_cast<std::size_t>(i) % orders.size()];
    // Longitudes mostly in [0, 360), some well outside it.
    const double lon = (i % 10 == 0) ? (unit(rng) - 0.5) * 1e4 : 360 * unit(rng);
    const double lat = std::asin(2 * unit(rng) - 1) * 180 / kPi;
    bad.check(lon, lat, 90 * unit(rng), n);
  }
  EXPECT_EQ(bad.count, 0);
}

// Orders outside 1 to TESMOR_MAX_ORDER, non-finite angles, the poles, longitudes so
// far out that the number leaves the 32-bit range, and the caps' limits.
TEST(SectorsAgainstSteps, InputsOutsideTheGrid) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double lons[] = {
      0.0, -0.0, 45.0, 359.99999999999994, 360.0, -1e-320, 5e-324, 1e9, -1e9, 1e300,
      inf, -inf, nan};
  const double lats[] = {
      90.0,  -90.0,  0.0, -0.0, 89.99999999999999, -89.99999999999999, 30.0, 1e-320,
      400.0, -1e300, inf, nan};
  const double limits[] = {75.0, 90.0, 0.0, -5.0, nan, inf, -inf};
  const int32_t orders[] = {1,        2, 3,  7,  TESMOR_MAX_ORDER,  TESMOR_MAX_ORDER + 1,
                            46341,    0, -1, -2, -TESMOR_MAX_ORDER, INT32_MAX,
                            INT32_MIN};
  Mismatches bad;
  for (double lon : lons)
    for (double lat : lats)
      for (double limit : limits)
        for (int32_t n : orders) bad.check(lon, lat, limit, n);
  EXPECT_EQ(bad.count, 0);
}

}  // namespace
