// SPDX-License-Identifier: MIT
// The unit vectors made many at a time, in every width this CPU runs,
// against the separation rule's own unit_vector_within_turn and
// sincos_deg_within_turn, bit for bit: where the quadrant's choices flip
// (multiples of 45 and 90 degrees and next to them), at signed zeros, a
// hair inside a turn, at the poles, and anywhere; on every block length up
// to a few vectors and misaligned.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "separation.h"
#include "unit_vectors.h"

namespace {

namespace tm = tesmor::match;

struct Width {
  const char* name;
  tm::VectorWidth width;
};
const Width kWidths[] = {{"baseline", tm::VectorWidth::baseline},
                         {"avx2", tm::VectorWidth::avx2},
                         {"avx512", tm::VectorWidth::avx512}};

// Angles below a turn in size where the reduction or the quadrant's choice
// could go wrong, then random ones; longitudes and latitudes both take them
// (latitudes clamped to [-90, 90]).
std::vector<double> angles() {
  std::vector<double> out;
  for (int q = -8; q <= 8; ++q) {
    const double at = 45.0 * q;
    if (std::fabs(at) >= 360.0) continue;
    out.push_back(at);
    out.push_back(std::nextafter(at, 400.0));
    out.push_back(std::nextafter(at, -400.0));
  }
  for (const double d : {0.0, -0.0, 1e-300, -1e-300, 5e-324, 359.99999999999994,
                         -359.99999999999994, 1e-9, 89.999999999, 270.0000001}) {
    out.push_back(d);
  }
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> any(-360.0, 360.0);
  while (out.size() < 2000) {
    const double d = any(rng);
    if (std::fabs(d) < 360.0) out.push_back(d);
  }
  return out;
}

bool same_bits(double x, double y) {
  return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
}

TEST(UnitVectors, EveryWidthGivesTheRulesValues) {
  const std::vector<double> lon = angles();
  std::vector<double> lat(lon.size());
  // Latitudes: the same angles folded into [-90, 90], in another order.
  for (size_t i = 0; i < lon.size(); ++i) {
    const double d = lon[(i * 7 + 3) % lon.size()];
    lat[i] = std::fabs(d) <= 90.0 ? d : (d > 0.0 ? 180.0 - d : -180.0 - d);
    if (std::fabs(lat[i]) > 90.0) lat[i] = d > 0.0 ? 90.0 : -90.0;
  }
  int widths_run = 0;
  for (const Width& w : kWidths) {
    if (!tm::cpu_runs(w.width)) continue;
    ++widths_run;
    // Every length up to 40 from every offset up to 3, then the whole.
    for (size_t offset = 0; offset < 4; ++offset) {
      for (size_t n = 0; n <= 40; ++n) {
        std::vector<double> x(n + 1, -7.0), y(n + 1, -7.0), z(n + 1, -7.0), c(n + 1, -7.0);
        tm::unit_vectors_within_turn_in(w.width, lon.data() + offset, lat.data() + offset, n,
                                        {x.data(), y.data(), z.data(), c.data()});
        for (size_t i = 0; i < n; ++i) {
          const tm::UnitVector want = tm::unit_vector_within_turn(lon[offset + i], lat[offset + i]);
          const double want_cos = tm::sincos_deg_within_turn(lat[offset + i]).cos;
          ASSERT_TRUE(same_bits(x[i], want.x) && same_bits(y[i], want.y) &&
                      same_bits(z[i], want.z) && same_bits(c[i], want_cos))
              << w.name << ": lon " << lon[offset + i] << ", lat " << lat[offset + i];
        }
        // Nothing written past the end.
        ASSERT_EQ(x[n], -7.0) << w.name << ", " << n << " points";
        ASSERT_EQ(c[n], -7.0) << w.name << ", " << n << " points";
      }
    }
    const size_t n = lon.size();
    std::vector<double> x(n), y(n), z(n), c(n);
    tm::unit_vectors_within_turn_in(w.width, lon.data(), lat.data(), n,
                                    {x.data(), y.data(), z.data(), c.data()});
    for (size_t i = 0; i < n; ++i) {
      const tm::UnitVector want = tm::unit_vector_within_turn(lon[i], lat[i]);
      ASSERT_TRUE(same_bits(x[i], want.x) && same_bits(y[i], want.y) && same_bits(z[i], want.z) &&
                  same_bits(c[i], tm::sincos_deg_within_turn(lat[i]).cos))
          << w.name << ": lon " << lon[i] << ", lat " << lat[i];
    }
  }
  // The x86-64 baseline at least; on this project's machines all three.
  EXPECT_GE(widths_run, 1);
}

TEST(UnitVectors, TheChosenWidthGivesTheRulesValues) {
  const std::vector<double> lon = angles();
  std::vector<double> lat(lon.size());
  for (size_t i = 0; i < lon.size(); ++i) lat[i] = std::fmod(lon[i], 90.0);
  const size_t n = lon.size();
  std::vector<double> x(n), y(n), z(n), c(n);
  tm::unit_vectors_within_turn(lon.data(), lat.data(), n, {x.data(), y.data(), z.data(), c.data()});
  for (size_t i = 0; i < n; ++i) {
    const tm::UnitVector want = tm::unit_vector_within_turn(lon[i], lat[i]);
    ASSERT_TRUE(same_bits(x[i], want.x) && same_bits(y[i], want.y) && same_bits(z[i], want.z))
        << "lon " << lon[i] << ", lat " << lat[i];
  }
}

}  // namespace
