// SPDX-License-Identifier: MIT
// The array forms on every path this CPU has, against the module's own
// tesmor_getsect and tesmor_getraws, element for element, bit for bit: on
// boundaries and next to them, on non-finite and out-of-range values, for
// orders outside the grid, on random bit patterns, and on every layout
// (lengths 0 to 40, misaligned, strided, reversed, repeated).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "array_path.h"
#include "math_constants.h"
#include "sect_arrays_on.h"
#include "tesmor.h"
#include "tesmor_arrays.h"

// A path prints as its name in the tests' messages.
namespace tesmor::kernels {
// Checks the array routines against the module's scalar calls, tesmor_getsect and tesmor_getraws.
// Generator functions fill a Points with coordinate pairs, expect_equal runs one path over them
// and compares the output with expected(), and the layout tests call sect_arrays_on themselves so
// that they can vary pointers, strides and lengths. In the tests run per path the output starts as
// a filler value, so a skipped element or a stray write shows up as a mismatch. Those tests are
// instantiated once for each ArrayPath value, and the fixture skips the values above
// best_array_path().
static void PrintTo(ArrayPath path, std::ostream* os) { *os << array_path_name(path); }
}  // namespace tesmor::kernels

namespace {

using tesmor::kernels::array_path_for;
using tesmor::kernels::array_path_name;
using tesmor::kernels::ArrayPath;
using tesmor::kernels::best_array_path;
using tesmor::kernels::sect_arrays_on;
using tesmor::kernels::SectArgs;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSub = std::numeric_limits<double>::denorm_min();
// For a floating type min() is the smallest positive normal number, not the most negative value,
// so kMinSub is smaller than this.
constexpr double kMinNormal = std::numeric_limits<double>::min();

// lon[i] and lat[i] make one point. Filling through add keeps the two vectors equally long, which
// the comparisons need because they take the count from lon alone.
struct Points {
  std::vector<double> lon;
  std::vector<double> lat;
  void add(double lon_deg, double lat_deg) {
    lon.push_back(lon_deg);
    lat.push_back(lat_deg);
  }
};

// value, then `ulps` neighbours on each side.
std::vector<double> with_neighbours(double value, int ulps) {
  // The result holds 1 + 2 * ulps entries whatever the value. nextafter moves by one representable
  // double at any magnitude and crosses zero: from 0.0 the first pair is plus and minus the
  // smallest subnormal. NaN stays NaN, and an infinity repeats itself on its outer side.
  std::vector<double> out{value};
  double up = value;
  double down = value;
  for (int k = 0; k < ulps; ++k) {
    up = std::nextafter(up, kInf);
    down = std::nextafter(down, -kInf);
    out.push_back(up);
    out.push_back(down);
  }
  return out;
}

// 19 has boundaries whose column quotient rounds just below the whole number.
const int32_t kGridOrders[] = {1, 2, 3, 7, 10, 19, 128, 180, 1000, TESMOR_MAX_ORDER};
// Latitudes inside bands, away from boundaries, to pair with boundary
// longitudes (and the reverse).
const double kPlainLats[] = {0.3, -41.7, 77.1};
const double kPlainLons[] = {0.37, 123.4, 359.1};

// Every column boundary k * 180 / n of an order, both ways of computing it,
// +-8 ulps; for large orders every 97th boundary and the last ones.
void add_column_boundaries(Points& points, int32_t n) {
  const int32_t columns = 2 * n;
  const int32_t step = n > 200 ? 97 : 1;
  // The last stretch is walked one by one so that the final boundary is always reached. For n =
  // 1000, k goes 0, 97, up to 1940; since 1940 + 97 would pass 2000 it then goes 1941, 1942, up to
  // 2000, where adding step ends the loop.
  for (int32_t k = 0; k <= columns; k += (k + step > columns && k != columns) ? 1 : step) {
    // k * 180.0 is exact here, so only the division rounds. The second form rounds 180 / n first
    // and then scales that error by k, so the two can land on different doubles for the same
    // boundary.
    const double product_first = (k * 180.0) / n;
    const double width_first = k * (180.0 / n);
    for (double lon : with_neighbours(product_first, 8)) {
      for (double lat : kPlainLats) points.add(lon, lat);
    }
    for (double lon : with_neighbours(width_first, 8)) points.add(lon, kPlainLats[0]);
  }
}

// Every band boundary: latitudes whose sine is j / n, +-16 ulps.
void add_band_boundaries(Points& points, int32_t n) {
  const int32_t step = n > 200 ? 89 : 1;
  for (int32_t j = -n; j <= n; j += (j + step > n && j != n) ? 1 : step) {
    // Boundary j lies where the sine is j / n: for n = 2 and j = 1 that is asin(0.5), or 30
    // degrees. The cast keeps the integer division from truncating to 0. At j = n and j = -n the
    // neighbours also step beyond the poles.
    const double lat = std::asin(static_cast<double>(j) / n) * 180.0 / tesmor_support::kPi;
    for (double l : with_neighbours(lat, 16)) {
      for (double lon : kPlainLons) points.add(lon, l);
    }
  }
}

// Values where every shortcut must hand over to the module.
const double kSpecial[] = {0.0,    -0.0,         kMinSub,      -kMinSub,   kMinNormal, -kMinNormal,
                           1e-300, kNaN,         -kNaN,        kInf,       -kInf,      90.0,
                           -90.0,  89.999999999, -89.99999999, 90.0000001, -90.000001, 180.0,
                           360.0,  -1e-9,        720.5,        1e6,        1e12,       -1e15,
                           1e300,  -1e300,       2147483648.0, 4.5e15};

// Gives 952 points: the 28 special values paired with each other (784), then each one as longitude
// and as latitude with three plain partners (84 and 84). The plain partners matter because in a
// pair of two special values one coordinate can hide how the other is handled.
Points special_points() {
  Points points;
  for (double lon : kSpecial) {
    for (double lat : kSpecial) points.add(lon, lat);
    for (double lat : kPlainLats) points.add(lon, lat);
  }
  for (double lat : kSpecial) {
    for (double lon : kPlainLons) points.add(lon, lat);
  }
  return points;
}

// Raw 64-bit draws are copied into doubles, so NaNs with odd payloads, infinities, subnormals and
// extreme exponents all turn up. memcpy is the defined way to reinterpret the bits, and the fixed
// seed makes a failure repeatable.
Points random_bit_patterns(std::size_t count) {
  std::mt19937_64 random(20261224);
  Points points;
  for (std::size_t i = 0; i < count; ++i) {
    const uint64_t a = random();
    const uint64_t b = random();
    double lon;
    double lat;
    std::memcpy(&lon, &a, sizeof lon);
    std::memcpy(&lat, &b, sizeof lat);
    points.add(lon, lat);
  }
  return points;
}

Points uniform_points(std::size_t count) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Points points;
  for (std::size_t i = 0; i < count; ++i) {
    // The draw is uniform in the sine of the latitude, which spreads points evenly over the sphere
    // instead of crowding them at the poles. A draw of 0.75 gives asin(0.5), or 30 degrees; the
    // last factor turns radians into degrees.
    points.add(unit(random) * 360.0, std::asin(unit(random) * 2.0 - 1.0) * 57.29577951308232);
  }
  return points;
}

// The reference result, one scalar call per element. limit_deg is used only when caps is set,
// which is why the raw cases can pass 0.0 for it.
std::vector<int32_t> expected(const Points& points, const SectArgs& args) {
  std::vector<int32_t> out(points.lon.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = args.caps ? tesmor_getsect(points.lon[i], points.lat[i], args.limit_deg, args.n)
                       : tesmor_getraws(points.lon[i], points.lat[i], args.n);
  }
  return out;
}

std::string describe(const Points& points, std::size_t i, const SectArgs& args) {
  char text[200];
  // 17 significant digits are enough to read a double back unchanged, so a failing point one ulp
  // from a boundary can be reproduced from the message.
  std::snprintf(text, sizeof text, "lon %.17g lat %.17g limit %.17g n %d %s", points.lon[i],
                points.lat[i], args.limit_deg, args.n, args.caps ? "getsect" : "getraws");
  return text;
}

// Every path is a test instance; those this CPU lacks are skipped, saying so.
class SectArraysOnPath : public testing::TestWithParam<ArrayPath> {
 protected:
  // The comparison relies on the ArrayPath values being ordered from scalar upwards. Skipping in
  // SetUp keeps the test body from running, so instructions this CPU lacks are not executed.
  void SetUp() override {
    if (GetParam() > best_array_path()) {
      GTEST_SKIP() << array_path_name(GetParam()) << " path not tested: this CPU lacks it";
    }
  }

  // Contiguous run of all points; every mismatch is reported (up to 10).
  void expect_equal(const Points& points, const SectArgs& args) {
    const std::vector<int32_t> want = expected(points, args);
    // An element the path never writes keeps this filler and so differs from the module's value,
    // where a zero could pass for a real result.
    std::vector<int32_t> got(want.size(), 0x5a5a5a5a);
    // The steps are in bytes, not elements: 8 for each double and 4 for each int32_t describe a
    // contiguous run.
    sect_arrays_on(GetParam(), points.lon.data(), sizeof(double), points.lat.data(), sizeof(double),
                   got.data(), sizeof(int32_t), got.size(), args);
    int reported = 0;
    for (std::size_t i = 0; i < want.size() && reported < 10; ++i) {
      if (got[i] != want[i]) {
        ++reported;
        ADD_FAILURE() << describe(points, i, args) << ": " << got[i] << ", module " << want[i];
      }
    }
  }
};

TEST(ArrayPaths, TheMachineHas) {
  // Says which paths the tests below run on; the others are skipped.
  const ArrayPath best = best_array_path();
  std::printf("array paths tested: scalar%s%s\n", best >= ArrayPath::avx2 ? ", avx2" : "",
              best >= ArrayPath::avx512 ? ", avx512" : "");
  if (best < ArrayPath::avx512) std::printf("skipped: avx512 (this CPU lacks it)\n");
  if (best < ArrayPath::avx2) std::printf("skipped: avx2 (this CPU lacks it)\n");
  // Applies the same selection rule to the environment variable here, so the test holds whether
  // TESMOR_ARRAY_PATH is set or not.
  EXPECT_STREQ(tesmor_array_path(),
               array_path_name(array_path_for(std::getenv("TESMOR_ARRAY_PATH"), best)));
}

// best is passed in, so every fallback can be checked on any CPU without running vector code. The
// table fixes three rules: null or empty takes the best, a known name takes the lower of itself
// and the best, and any other spelling takes scalar.
TEST(ArrayPaths, RequestedPathAndItsFallbacks) {
  struct Case {
    const char* requested;
    ArrayPath best;
    ArrayPath chosen;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, ArrayPath::avx512, ArrayPath::avx512, "unset: the best"},
      {"", ArrayPath::avx2, ArrayPath::avx2, "empty: the best"},
      {"scalar", ArrayPath::avx512, ArrayPath::scalar, "scalar on any CPU"},
      {"avx2", ArrayPath::avx512, ArrayPath::avx2, "below the best"},
      {"avx512", ArrayPath::avx512, ArrayPath::avx512, "the best itself"},
      {"avx512", ArrayPath::avx2, ArrayPath::avx2, "lacking AVX-512: the best below"},
      {"avx512", ArrayPath::scalar, ArrayPath::scalar, "baseline CPU"},
      {"avx2", ArrayPath::scalar, ArrayPath::scalar, "baseline CPU"},
      {"AVX2", ArrayPath::avx512, ArrayPath::scalar, "names are lower case"},
      {"fast", ArrayPath::avx512, ArrayPath::scalar, "no such path: scalar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(array_path_for(c.requested, c.best), c.chosen)
        << (c.requested ? c.requested : "(unset)") << ": " << c.why;
  }
}

TEST_P(SectArraysOnPath, ColumnBoundariesOfEveryOrder) {
  for (int32_t n : kGridOrders) {
    Points points;
    add_column_boundaries(points, n);
    expect_equal(points, SectArgs{0.0, n, false});
    // Of the plain latitudes just 77.1 lies beyond 75, so the column boundaries are met both
    // inside and outside a cap.
    expect_equal(points, SectArgs{75.0, n, true});
  }
}

TEST_P(SectArraysOnPath, BandBoundariesOfEveryOrder) {
  for (int32_t n : kGridOrders) {
    Points points;
    add_band_boundaries(points, n);
    expect_equal(points, SectArgs{0.0, n, false});
    // A limit of 90 puts the cap edge on the band boundary j = n, whose neighbours fall on both
    // sides of it.
    expect_equal(points, SectArgs{90.0, n, true});
  }
}

TEST_P(SectArraysOnPath, NonFiniteSubnormalHugeAndPolarValues) {
  const Points points = special_points();
  for (int32_t n : {1, 3, 128, TESMOR_MAX_ORDER}) {
    expect_equal(points, SectArgs{0.0, n, false});
    expect_equal(points, SectArgs{60.0, n, true});
    // Ordered comparisons with NaN are false, so a path that tests the cap with the opposite
    // comparison would part from the module here.
    expect_equal(points, SectArgs{kNaN, n, true});
  }
}

TEST_P(SectArraysOnPath, CapLimitsOnAndNextToTheLatitude) {
  struct Case {
    double limit_deg;
    const char* why;
  };
  const Case cases[] = {
      {45.0, "a plain limit"},
      {0.0, "both caps meet at the equator"},
      {-0.0, "negative zero"},
      {-30.0, "negative: every point in a cap, north first"},
      {90.0, "no caps"},
      {95.0, "beyond the poles"},
      {kInf, "infinite"},
      {-kInf, "minus infinity"},
      {kNaN, "NaN: raw everywhere"},
      {kMinSub, "subnormal"},
      {89.99999999999999, "just below the pole"},
  };
  for (const Case& c : cases) {
    Points points;
    // Both signs are needed because there is a cap at each end. Each case gives 2 edges, 7
    // latitudes per edge and 5 longitudes, or 70 points.
    for (double limit : {c.limit_deg, -c.limit_deg}) {
      for (double lat : with_neighbours(limit, 3)) {
        for (double lon : kPlainLons) points.add(lon, lat);
        // NaN and huge longitudes on both sides of the edge show whether a path weighs the cap
        // against the longitude in the same order as the module.
        points.add(kNaN, lat);
        points.add(1e300, lat);
      }
    }
    // expect_equal reports the point and the arguments but not the case, so the trace adds its
    // description to each failure.
    SCOPED_TRACE(c.why);
    expect_equal(points, SectArgs{c.limit_deg, 128, true});
  }
}

TEST_P(SectArraysOnPath, OrdersInsideAndOutsideTheGrid) {
  Points points = uniform_points(200);
  const Points special = special_points();
  points.lon.insert(points.lon.end(), special.lon.begin(), special.lon.end());
  points.lat.insert(points.lat.end(), special.lat.begin(), special.lat.end());
  // Besides the grid's own limits, these orders strain 32-bit arithmetic: 46341 squared is
  // 2147488281, just above INT32_MAX, doubling INT32_MAX overflows, and INT32_MIN has no positive
  // counterpart.
  for (int32_t n :
       {0, 1, 2, TESMOR_MAX_ORDER, TESMOR_MAX_ORDER + 1, -1, -128, 46341, INT32_MAX, INT32_MIN}) {
    expect_equal(points, SectArgs{0.0, n, false});
    expect_equal(points, SectArgs{70.0, n, true});
  }
}

TEST_P(SectArraysOnPath, RandomBitPatternsAndUniformPoints) {
  const Points bits = random_bit_patterns(20000);
  const Points uniform = uniform_points(100000);
  for (int32_t n : {1, 128, TESMOR_MAX_ORDER}) {
    expect_equal(bits, SectArgs{0.0, n, false});
    expect_equal(bits, SectArgs{80.0, n, true});
    expect_equal(uniform, SectArgs{0.0, n, false});
    expect_equal(uniform, SectArgs{80.0, n, true});
  }
}

// Layouts: the same points read through every length, offset, stride and
// direction, each result against the module's for the element it names.
TEST_P(SectArraysOnPath, EveryLengthOffsetStrideAndDirection) {
  const Points pool = uniform_points(400);
  // A mix of fast lanes and lanes that fall back, spread over the vectors.
  std::vector<double> lon = pool.lon;
  std::vector<double> lat = pool.lat;
  // The steps 7, 11 and 13 share no factor with 4 or 8 doubles per vector, so the altered elements
  // move through every lane position. Where two loops hit the same latitude the later one wins:
  // lat[70] ends as 85.0, not 0.0.
  for (std::size_t i = 0; i < lon.size(); i += 7) lat[i] = 0.0;    // equator: falls back
  for (std::size_t i = 3; i < lon.size(); i += 11) lon[i] = 90.0;  // column boundary
  for (std::size_t i = 5; i < lon.size(); i += 13) lat[i] = 85.0;  // north cap
  struct Layout {
    std::ptrdiff_t lon_step;  // in elements
    std::ptrdiff_t lat_step;
    std::ptrdiff_t out_step;
    const char* why;
  };
  const Layout layouts[] = {
      {1, 1, 1, "contiguous"},
      {2, 3, 2, "strided"},
      {-1, -1, -1, "reversed"},
      {1, -1, 3, "mixed directions"},
      {0, 1, 1, "one longitude for all"},
  };
  const SectArgs args{80.0, 128, true};
  for (const Layout& layout : layouts) {
    for (std::size_t offset = 0; offset < 8; offset += 3) {  // misaligned to the vectors
      for (std::size_t length = 0; length <= 40; ++length) {
        // Starting at element 150 leaves room in both directions: the reads stay between 150 - 39
        // = 111 and 150 + 6 + 39 * 3 = 273, inside the 400 elements.
        const double* lon0 = lon.data() + 150 + offset;
        const double* lat0 = lat.data() + 150 + offset;
        std::vector<int32_t> out(400, 0x5a5a5a5a);
        int32_t* out0 = out.data() + 200;
        sect_arrays_on(GetParam(), lon0, layout.lon_step * 8, lat0, layout.lat_step * 8, out0,
                       layout.out_step * 4, length, args);
        // Marking single slots instead of a range lets one check cover the gaps between strided
        // outputs as well as both ends. At length 0 no slot is marked, so the whole buffer must
        // keep its filler.
        std::vector<bool> written(out.size(), false);
        for (std::size_t i = 0; i < length; ++i) {
          const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i);
          const double lo = lon0[k * layout.lon_step];
          const double la = lat0[k * layout.lat_step];
          const std::ptrdiff_t o = 200 + k * layout.out_step;
          written[static_cast<std::size_t>(o)] = true;
          ASSERT_EQ(out[static_cast<std::size_t>(o)], tesmor_getsect(lo, la, 80.0, 128))
              << layout.why << ", offset " << offset << ", length " << length << ", element " << i;
        }
        for (std::size_t j = 0; j < out.size(); ++j) {
          if (!written[j]) {
            ASSERT_EQ(out[j], 0x5a5a5a5a)
                << layout.why << ": wrote outside the output, length " << length << ", slot " << j;
          }
        }
      }
    }
  }
}

// Strided runs are gathered in blocks of points: runs over several blocks,
// each ending at a block boundary, just past one, and within one, must read
// and write every element of every block.
TEST_P(SectArraysOnPath, StridedRunsOverSeveralBlocks) {
  struct Case {
    std::size_t count;
    const char* why;
  };
  const Case cases[] = {
      {1024, "exactly one block"},
      {1025, "one point past a block"},
      {2048, "two whole blocks"},
      {2 * 1024 + 37, "a short last block"},
  };
  // The longitudes are read at every other element, up to index 2 * 2084 = 4168 for the largest
  // count, so the pool needs twice that count.
  const Points pool = uniform_points(2 * (2 * 1024 + 37));
  for (const Case& c : cases) {
    // Longitudes every other element, latitudes reversed, every other output.
    const double* lon0 = pool.lon.data();
    const double* lat0 = pool.lat.data() + c.count - 1;
    std::vector<int32_t> out(2 * c.count, 0x5a5a5a5a);
    // In bytes, the steps are two doubles forward, one double back and two int32_t forward. Result
    // i therefore sits in out[2 * i] and belongs to lon[2 * i] and lat[count - 1 - i].
    sect_arrays_on(GetParam(), lon0, 16, lat0, -8, out.data(), 8, c.count,
                   SectArgs{80.0, 128, true});
    for (std::size_t i = 0; i < c.count; ++i) {
      const double lo = pool.lon[2 * i];
      const double la = pool.lat[c.count - 1 - i];
      ASSERT_EQ(out[2 * i], tesmor_getsect(lo, la, 80.0, 128)) << c.why << ", element " << i;
      ASSERT_EQ(out[2 * i + 1], 0x5a5a5a5a) << c.why << ": wrote between the outputs, " << i;
    }
  }
}

// The public functions take the process's path and the same layouts.
TEST(SectArrays, PublicFunctionsEqualTheModule) {
  const Points points = special_points();
  const std::size_t count = points.lon.size();
  std::vector<int32_t> raws(count);
  std::vector<int32_t> sects(2 * count, -7);
  tesmor_getraws_array(points.lon.data(), 8, points.lat.data(), 8, 7, raws.data(), 4, count);
  // This call starts at the last point and steps backwards, so its result i belongs to point count
  // - 1 - i, while the raw call above keeps the order of the points.
  tesmor_getsect_array(points.lon.data() + count - 1, -8, points.lat.data() + count - 1, -8, 33.0,
                       7, sects.data(), 8, count);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(raws[i], tesmor_getraws(points.lon[i], points.lat[i], 7))
        << describe(points, i, {0, 7, false});
    const std::size_t r = count - 1 - i;
    ASSERT_EQ(sects[2 * i], tesmor_getsect(points.lon[r], points.lat[r], 33.0, 7))
        << describe(points, r, {33.0, 7, true});
    ASSERT_EQ(sects[2 * i + 1], -7) << "stride 8 bytes leaves every other slot alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SectArraysOnPath,
                         testing::Values(ArrayPath::scalar, ArrayPath::avx2, ArrayPath::avx512),
                         [](const testing::TestParamInfo<ArrayPath>& info) {
                           // gtest accepts only letters, digits and underscores here and needs the
                           // names to be unique, so the name of any added path must fit that.
                           return std::string(array_path_name(info.param));
                         });

}  // namespace
