// SPDX-License-Identifier: MIT
// Sphere sectors: the numbering rules on the grid, the caps, the inverse
// column and row, equal areas, boundary sides, and hostile inputs.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "math_constants.h"
#include "tesmor.h"

namespace {

using tesmor_support::kPi;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct RawCase {
  double lon, lat;
  int32_t n;
  int32_t expected;
  const char* why;
};

const RawCase kRawCases[] = {
    {0, 45, 2, 1, "first sector"},
    {100, 45, 2, 2, "second column"},
    {359.9, 45, 2, 4, "last column"},
    {200, -10, 2, 11, "south of the equator"},
    {300, -60, 2, 16, "southernmost band"},
    {90, 10, 2, 6, "a column boundary belongs to the larger longitude"},
    {-0.0, 10, 2, 5, "-0 counts as 0"},
    {0, 0, 2, 9, "the equator lies in the band south of it"},
    {45, 90, 2, 1, "the north pole lies in band 0"},
    {300, -90, 2, 16, "the south pole lies in the southernmost band"},
    {0, -90, 1, 3, "the south pole, order 1"},
    {-10, 45, 2, 0, "longitudes are not reduced: column 0"},
    {-90, 10, 2, 4, "column 0 of band 1"},
    {360, 45, 2, 5, "column 5 of band 0"},
    {0, 0, 1, 3, "order 1: equator"},
    {359, 89, 1, 2, "order 1: north-east"},
    {359, -89, 1, 4, "order 1: south-east"},
    {59.9, 40, 3, 7, "order 3"},
    {60, 40, 3, 8, "order 3, on a column boundary"},
    {60, 42, 3, 2, "order 3, above asin(2/3)"},
    {120, -20, 3, 27, "order 3, south"},
    {0, -19, 3, 19, "order 3, just north of -asin(1/3)"},
    {250, -50, 3, 35, "order 3, southernmost band"},
    {180, 45, 7, 35, "order 7: 180 is column 7 although 180/7 is inexact"},
    {360, 45, 7, 42, "order 7: 360 is column 14"},
};

TEST(Sectors, RawNumbers) {
  for (const RawCase& c : kRawCases) {
    EXPECT_EQ(tesmor_getraws(c.lon, c.lat, c.n), c.expected)
        << c.why << ": getraws(" << c.lon << ", " << c.lat << ", " << c.n << ")";
  }
}

struct SectCase {
  double lon, lat, limit;
  int32_t n;
  int32_t expected;
  const char* why;
};

const SectCase kSectCases[] = {
    {45, 80, 75, 2, 0, "north cap"},
    {45, -80, 75, 2, 17, "south cap"},
    {45, 75, 75, 2, 1, "the north limit itself lies in the grid"},
    {45, -75, 75, 2, 13, "the south limit itself lies in the grid"},
    {45, 10, -5, 2, 0, "negative limit: above it, north cap"},
    {45, -10, -5, 2, 17, "negative limit: the rest, south cap"},
    {45, 0, 0, 2, 9, "zero limit: the equator is in the grid"},
    {45, 1, 0, 2, 0, "zero limit: north of the equator"},
    {45, -1, 0, 2, 17, "zero limit: south of the equator"},
    {45, 10, kNan, 2, 5, "NaN limit: raw numbers everywhere"},
    {300, -90, 90, 2, 16, "limit 90: no caps, the south pole in the grid"},
    {300, -90, 89.9, 2, 17, "below 90: the south pole is in the south cap"},
    {45, 89, 80, 3, 0, "order 3, north cap"},
    {45, -81, 80, 3, 37, "order 3, south cap"},
    {200, -70, 80, 3, 34, "order 3, inside the limit"},
};

TEST(Sectors, CappedNumbers) {
  for (const SectCase& c : kSectCases) {
    EXPECT_EQ(tesmor_getsect(c.lon, c.lat, c.limit, c.n), c.expected) << c.why;
  }
}

TEST(Sectors, ColumnAndRowInvertTheNumbering) {
  for (int32_t n : {1, 2, 3, 7, 64}) {
    for (int32_t band = 0; band < 2 * n; ++band) {
      for (int32_t col = 1; col <= 2 * n; ++col) {
        const int32_t index = 2 * n * band + col;
        ASSERT_EQ(tesmor_getcol(index, n), col) << "n " << n << " index " << index;
        ASSERT_EQ(tesmor_getrow(index, n), band + 1) << "n " << n << " index " << index;
      }
    }
    EXPECT_EQ(tesmor_getcol(0, n), 2 * n) << "north cap, n " << n;
    EXPECT_EQ(tesmor_getrow(0, n), 0) << "north cap, n " << n;
    EXPECT_EQ(tesmor_getcol(4 * n * n + 1, n), 1) << "south cap, n " << n;
    EXPECT_EQ(tesmor_getrow(4 * n * n + 1, n), 2 * n + 1) << "south cap, n " << n;
  }
  // The largest order's south cap, 4n^2 + 1, is the largest number of all.
  const int32_t n = TESMOR_MAX_ORDER;
  const int32_t south_cap = static_cast<int32_t>(4 * int64_t{n} * n + 1);
  EXPECT_EQ(tesmor_getcol(south_cap, n), 1);
  EXPECT_EQ(tesmor_getrow(south_cap, n), 2 * n + 1);
}

// The order limit is the largest n whose south cap number 4n^2 + 1 fits an
// int32_t: the next order's would not.
TEST(Sectors, MaxOrderIsTheLargestWhoseSouthCapFitsInt32) {
  const int64_t n = TESMOR_MAX_ORDER;
  EXPECT_LE(4 * n * n + 1, int64_t{INT32_MAX});
  EXPECT_GT(4 * (n + 1) * (n + 1) + 1, int64_t{INT32_MAX});
}

// Outside the orders 1 to TESMOR_MAX_ORDER, where 2n is zero or overflows, both give
// INT32_MIN for every index instead of dividing.
TEST(Sectors, ColumnAndRowOfAnOrderOutsideTheGridAreInt32Min) {
  const int32_t orders[] = {0, -1, -2, TESMOR_MAX_ORDER + 1, 1073741824, INT32_MAX, INT32_MIN};
  const int32_t indexes[] = {0, 1, 5, -7, 2147395601, INT32_MAX, INT32_MIN};
  for (int32_t n : orders) {
    for (int32_t index : indexes) {
      EXPECT_EQ(tesmor_getcol(index, n), INT32_MIN) << "index " << index << " n " << n;
      EXPECT_EQ(tesmor_getrow(index, n), INT32_MIN) << "index " << index << " n " << n;
    }
  }
  // The ends of the range are orders of the grid.
  EXPECT_EQ(tesmor_getcol(5, 1), 1);
  EXPECT_EQ(tesmor_getrow(5, 1), 3);
  const int32_t m = 2 * TESMOR_MAX_ORDER;
  EXPECT_EQ(tesmor_getcol(INT32_MIN, TESMOR_MAX_ORDER), INT32_MIN % m);
  EXPECT_EQ(tesmor_getrow(INT32_MIN, TESMOR_MAX_ORDER), INT32_MIN / m + 1);
}

// Upper chi-square quantile by the Wilson-Hilferty approximation.
double chi_square_bound(int dof, double z) {
  const double a = 2.0 / (9.0 * dof);
  return dof * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

TEST(Sectors, UniformPointsFillEverySectorEqually) {
  // Points uniform on the sphere (uniform longitude, uniform sine of the
  // latitude). With equal areas the counts follow a multinomial law; the
  // bound is the chi-square quantile at a false-alarm rate of 1e-6
  // (z = 4.753), so a correct grid fails about once in a million seeds.
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> lon(0.0, 360.0);
  std::uniform_real_distribution<double> z(-1.0, 1.0);
  for (int32_t n : {1, 3, 8}) {
    const int cells = 4 * n * n;
    const int per_cell = 4000;
    std::vector<int> counts(cells + 2, 0);
    for (int i = 0; i < cells * per_cell; ++i) {
      const double lat = std::asin(z(rng)) * 180.0 / kPi;
      const int32_t s = tesmor_getraws(lon(rng), lat, n);
      ASSERT_GE(s, 1);
      ASSERT_LE(s, cells);
      ++counts[s];
    }
    double chi2 = 0;
    for (int s = 1; s <= cells; ++s) {
      const double d = counts[s] - per_cell;
      chi2 += d * d / per_cell;
    }
    EXPECT_LT(chi2, chi_square_bound(cells - 1, 4.753)) << "n " << n;
  }
}

TEST(Sectors, ColumnBoundariesGoToTheLargerLongitude) {
  // Orders whose column width is exact in doubles, so the boundaries are
  // exact too; the double just below a boundary stays in the column west.
  for (int32_t n : {1, 2, 3, 4, 5, 8}) {
    const double width = 180.0 / n;
    for (int k = 1; k < 2 * n; ++k) {
      const double boundary = k * width;
      const int32_t band_offset = 2 * n * (n - 1);  // band n-1, just north of the equator
      EXPECT_EQ(tesmor_getraws(boundary, 1.0, n), band_offset + k + 1) << n << " " << k;
      EXPECT_EQ(tesmor_getraws(std::nextafter(boundary, 0.0), 1.0, n), band_offset + k)
          << n << " " << k;
    }
    EXPECT_EQ(tesmor_getraws(1e-300, 1.0, n), 2 * n * (n - 1) + 1);
    EXPECT_EQ(tesmor_getraws(std::nextafter(360.0, 0.0), 1.0, n), 2 * n * n);
  }
}

TEST(Sectors, EveryExactColumnBoundaryGoesToTheNextColumnOnly) {
  // k times the column width, as a double, is a boundary wherever fmod
  // says so; there the column is k + 1. The quotient lon * n / 180 can come
  // out a hair above k (order 41: 5 * 180/41 gives 5.000000000000001),
  // whose ceiling plus one would skip to column k + 2. Off a boundary, a
  // product within rounding of it must still land in column k or k + 1.
  int exact = 0;
  for (int32_t n = 1; n <= 400; ++n) {
    const double width = 180.0 / n;
    for (int k = 1; k < 2 * n; ++k) {
      const double lon = k * width;
      // Column 1 of the band that holds latitude 45, to count columns from.
      const int32_t first = tesmor_getraws(width / 2, 45.0, n);
      const int32_t col = tesmor_getraws(lon, 45.0, n) - first + 1;
      if (std::fmod(lon, width) == 0.0) {
        ++exact;
        ASSERT_EQ(col, k + 1) << "n " << n << " k " << k << " lon " << lon;
      } else {
        ASSERT_TRUE(col == k || col == k + 1) << "n " << n << " k " << k << " lon " << lon;
      }
    }
  }
  EXPECT_GT(exact, 1000);
  EXPECT_EQ(tesmor_getraws(21.951219512195124, 45, 41), 990);
}

TEST(Sectors, SubnormalLongitudesStayInColumnOne) {
  // The column position underflows to 0 for these; they still lie east of
  // longitude 0, in column 1, not in a column 0 that repeats another
  // band's last sector (or, at the pole, the north cap's number).
  for (double lon : {4.9e-324, 1e-321, 2.2e-308}) {
    EXPECT_EQ(tesmor_getraws(lon, 90, 7), 1) << lon;
    EXPECT_EQ(tesmor_getraws(lon, 1, 2), 5) << lon;
  }
  EXPECT_EQ(tesmor_getraws(-4.9e-324, 1, 2), 4) << "just west of 0 is column 0";
}

TEST(Sectors, BandBoundariesGoToTheBandSouth) {
  for (int32_t n : {1, 2, 3, 7}) {
    // The equator is an exact boundary: it and -0 go south, a latitude just
    // north of it goes north (1e-300: subnormal latitudes underflow to 0 in
    // the conversion to radians and count as the equator).
    EXPECT_EQ(tesmor_getraws(1, 0.0, n), 2 * n * n + 1);
    EXPECT_EQ(tesmor_getraws(1, -0.0, n), 2 * n * n + 1);
    EXPECT_EQ(tesmor_getraws(1, 1e-300, n), 2 * n * (n - 1) + 1);
    EXPECT_EQ(tesmor_getraws(1, std::nextafter(90.0, 0.0), n), 1);
    // Other boundaries lie at asin(k/n), where the computed sine decides
    // the last bit; a hair away on either side the side is certain.
    for (int k = -n + 1; k < n; ++k) {
      if (k == 0) continue;
      const double lat = std::asin(static_cast<double>(k) / n) * 180.0 / kPi;
      const int32_t south_band = n - k;  // the band just south of the boundary
      EXPECT_EQ(tesmor_getraws(1, lat - 1e-9, n), 2 * n * south_band + 1) << n << " " << k;
      EXPECT_EQ(tesmor_getraws(1, lat + 1e-9, n), 2 * n * (south_band - 1) + 1) << n << " " << k;
    }
  }
}

struct HostileCase {
  double lon, lat, limit;
  int32_t n;
  int32_t raws, sect;  // expected results
  const char* why;
};

const HostileCase kHostileCases[] = {
    {kNan, 10, 75, 2, INT32_MIN, INT32_MIN, "NaN longitude"},
    {10, kNan, 75, 2, INT32_MIN, INT32_MIN, "NaN latitude: both cap tests fail"},
    {kInf, 10, 75, 2, INT32_MIN, INT32_MIN, "infinite longitude"},
    {10, kInf, 75, 2, INT32_MIN, 0, "infinite latitude is above any limit"},
    {10, -kInf, 75, 2, INT32_MIN, 17, "minus infinity is below any limit"},
    // n = 1, band 0: the number is the column, ceil(lon / 180).
    {180 * 2147483646.5, 90, 95, 1, INT32_MAX, INT32_MAX, "2^31 - 1, the last number that fits"},
    {180 * 2147483647.5, 90, 95, 1, INT32_MIN, INT32_MIN, "2^31, the first that does not"},
    {1e300, 10, 75, 2, INT32_MIN, INT32_MIN, "a longitude past the 32-bit range"},
    {-1e300, 10, 75, 2, INT32_MIN, INT32_MIN, "and far west"},
    {10, 10, 75, 0, 0, 0, "order 0: infinite column width, number 0"},
    {10, -80, 75, 0, 0, 1, "order 0: the south cap is 4*0*0 + 1"},
    {10, -80, 75, INT32_MAX, INT32_MIN, 5, "INT_MAX: the cap number wraps to 5"},
    {10, -80, 75, INT32_MIN, INT32_MIN, 1, "INT_MIN: -n in doubles, cap wraps to 1"},
    // 23171: band 45989 (23171 + floor(0.98480775 * 23171)), column 1288
    // (ceil(231710 / 180)); the cap number 4n^2 + 1 wraps around 2^32.
    {10, -80, 75, 23171, 2131223526, -2147386331, "first order past the range"},
    // -3: column ceil(-30 / 180) = 0, band -3 + floor(-2.954) = -6,
    // number -6 * -6 + 0.
    {10, -80, 75, -3, 36, 37, "negative order: the formulas continue"},
};

TEST(Sectors, HostileInputsGiveDefinedResults) {
  for (const HostileCase& c : kHostileCases) {
    EXPECT_EQ(tesmor_getraws(c.lon, c.lat, c.n), c.raws) << c.why;
    EXPECT_EQ(tesmor_getsect(c.lon, c.lat, c.limit, c.n), c.sect) << c.why;
  }
}

TEST_F(LoadedModule, SectorScriptFunctions) {
  EXPECT_EQ(call("getraws", nums({100, 45, 2})), std::vector<double>{2});
  EXPECT_EQ(call("getsect", nums({45, -80, 75, 2})), std::vector<double>{17});
  // Hostile values pass the host's checks and come back defined.
  for (const HostileCase& c : kHostileCases) {
    const std::vector<double> raws = call("getraws", nums({c.lon, c.lat, double(c.n)}));
    const std::vector<double> sect = call("getsect", nums({c.lon, c.lat, c.limit, double(c.n)}));
    EXPECT_EQ(raws, std::vector<double>{double(c.raws)}) << c.why;
    EXPECT_EQ(sect, std::vector<double>{double(c.sect)}) << c.why;
  }
}

}  // namespace
