// SPDX-License-Identifier: MIT
// Decimal rounding: halves go upward (toward +inf), for negative values too.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tesmor.h"

namespace {

// Checks tesmor_round against exact expected values, then covers fractional places, NaN and whole
// numbers. The table rows agree with floor(value * 10^places + 0.5) / 10^places: -2.5 at 0 places
// gives floor(-2.0) = -2, and 567 at -1 gives floor(57.2) = 57, hence 570.
struct RoundCase {
  double value;
  double places;
  double expected;
  const char* why;
};

const RoundCase kRoundCases[] = {
    {2.5, 0, 3, "a half goes up"},
    {-2.5, 0, -2, "a negative half goes up too, not away from zero"},
    {-2.6, 0, -3, "below a negative half goes down"},
    {-0.5, 0, 0, "-0.5 goes up to zero"},
    {0.125, 2, 0.13, "exact half at two places"},
    {-0.125, 2, -0.12, "negative exact half at two places"},
    {1.236, 2, 1.24, "plain rounding"},
    {3.14159265358979323846, 4, 3.1416, "pi to four places, used by the projection"},
    {567, -1, 570, "negative places round to tens"},

};

TEST(Round, TableOfCases) {
  for (const RoundCase& c : kRoundCases) {
    // Equality treats -0.0 and 0.0 as the same, so the -0.5 row does not fix the sign of the zero.
    EXPECT_EQ(tesmor_round(c.value, c.places), c.expected)
        << c.why << ": round(" << c.value << ", " << c.places << ")";
  }
}

TEST(Round, FractionalPlacesUseThePowerAsItIs) {
  // 10^0.5 = 3.162...: 1 * 3.162 + 0.5 floors to 3, and 3 / sqrt(10) comes
  // back; rounding the places to 0 or 1 would give 1.
  EXPECT_DOUBLE_EQ(tesmor_round(1.0, 0.5), 3.0 / std::sqrt(10.0));
}

// isnan is used because an equality check against NaN would always fail.
TEST(Round, NanInEitherArgumentGivesNan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(tesmor_round(nan, 2)));
  EXPECT_TRUE(std::isnan(tesmor_round(1.5, nan)));
}

TEST(Round, ZeroPlacesOnWholeNumbersIsIdentity) {
  for (double v : {0.0, 1.0, -1.0, 17.0, 2147395601.0, -2147483648.0}) {
    EXPECT_EQ(tesmor_round(v, 0), v);
  }
}

}  // namespace
