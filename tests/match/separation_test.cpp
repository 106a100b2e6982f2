// SPDX-License-Identifier: MIT
// The separation rule and its trigonometry against long double references
// (the C library's sinl, cosl, atanl and atan2l on 64-bit significands), and
// the exact values its definition promises.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "degree_trig.h"
#include "separation.h"

namespace {

namespace tm = tesmor::match;

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Units in the last place of `want`'s double.
double ulps(double got, long double want) {
  const double w = static_cast<double>(want);
  if (w == 0.0) return got == 0.0 ? 0.0 : INFINITY;
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want)) /
         std::ldexp(1.0, std::ilogb(w) - 52);
}

// sin and cos of degrees in long double, reduced exactly by quarter turns
// first (as remainder and whole multiples of 90 are exact).
void reference_sincos(double degrees, long double& s, long double& c) {
  const long double turn = std::remainder(static_cast<long double>(degrees), 360.0L);
  const long double quarters = std::nearbyint(turn / 90.0L);
  const long double x = (turn - 90.0L * quarters) * kPiL / 180.0L;
  const long double sx = sinl(x), cx = cosl(x);
  switch ((static_cast<int>(quarters) % 4 + 4) % 4) {
    case 0:
      s = sx, c = cx;
      break;
    case 1:
      s = cx, c = -sx;
      break;
    case 2:
      s = -sx, c = -cx;
      break;
    default:
      s = -cx, c = sx;
  }
}

TEST(DegreeTrig, SineAndCosineWithinTwoUlps) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> wide(-1080.0, 1080.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  double worst_sin = 0.0, worst_cos = 0.0;
  for (int i = 0; i < 300000; ++i) {
    // Anywhere, next to whole degrees (where quarter turns and their
    // neighbours are) and tiny angles.
    double d = wide(rng);
    if (i % 3 == 1) d = std::round(d) + std::ldexp(unit(rng), -30);
    if (i % 3 == 2) d = std::ldexp(unit(rng), -(i % 60));
    long double s, c;
    reference_sincos(d, s, c);
    const tm::SinCos got = tm::sincos_deg(d);
    worst_sin = std::max(worst_sin, ulps(got.sin, s));
    worst_cos = std::max(worst_cos, ulps(got.cos, c));
  }
  EXPECT_LE(worst_sin, 2.0);
  EXPECT_LE(worst_cos, 2.0);
}

TEST(DegreeTrig, ArcTangentWithinOneUlp) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  double worst = 0.0;
  for (int i = 0; i < 300000; ++i) {
    const double t = std::exp(exponent(rng));
    worst = std::max(worst, ulps(tm::trig_detail::atan_nonnegative(t), atanl(t)));
  }
  EXPECT_LE(worst, 1.0);
}

TEST(DegreeTrig, QuarterTurnsAreExact) {
  struct Case {
    double deg, sin, cos;
  };
  for (const Case c :
       {Case{0, 0, 1}, Case{90, 1, 0}, Case{180, 0, -1}, Case{270, -1, 0}, Case{-90, -1, 0},
        Case{360, 0, 1}, Case{-720, 0, 1}, Case{360.0 * 0x1p50, 0, 1}}) {
    const tm::SinCos got = tm::sincos_deg(c.deg);
    EXPECT_EQ(got.sin, c.sin) << c.deg;
    EXPECT_EQ(got.cos, c.cos) << c.deg;
  }
}

TEST(DegreeTrig, WholeTurnsApartGiveTheSameBits) {
  for (const double d : {0.1, 37.25, 359.999, -0.1, 123.456789}) {
    for (const double turns : {-3.0, -1.0, 1.0, 2.0, 1000.0}) {
      const tm::SinCos x = tm::sincos_deg(d), y = tm::sincos_deg(d + 360.0 * turns);
      // d + 360 * turns is itself rounded; compare with what it rounded to.
      const double back = (d + 360.0 * turns) - 360.0 * turns;
      if (back != d) continue;
      EXPECT_EQ(x.sin, y.sin) << d << " " << turns;
      EXPECT_EQ(x.cos, y.cos) << d << " " << turns;
    }
  }
}

TEST(DegreeTrig, NonFiniteGivesNan) {
  for (const double d : {INFINITY, -INFINITY, NAN}) {
    EXPECT_TRUE(std::isnan(tm::sincos_deg(d).sin));
    EXPECT_TRUE(std::isnan(tm::sincos_deg(d).cos));
  }
}

// Vincenty's formula on longitude and latitude, in long double.
long double reference_separation(double lon1, double lat1, double lon2, double lat2) {
  const long double f1 = lat1 * kPiL / 180.0L, f2 = lat2 * kPiL / 180.0L;
  const long double dl =
      std::remainder(static_cast<long double>(lon2) - lon1, 360.0L) * kPiL / 180.0L;
  const long double across =
      hypotl(cosl(f2) * sinl(dl), cosl(f1) * sinl(f2) - sinl(f1) * cosl(f2) * cosl(dl));
  const long double along = sinl(f1) * sinl(f2) + cosl(f1) * cosl(f2) * cosl(dl);
  return atan2l(across, along) * 180.0L / kPiL;
}

TEST(Separation, WithinRoundingOfTheTrueAngleAtEveryDistance) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> lon(-360.0, 720.0), sin_lat(-1.0, 1.0), unit(-1.0, 1.0);
  double worst_deg = 0.0, worst_close_deg = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double lon1 = lon(rng), lat1 = std::asin(sin_lat(rng)) * 180.0 / M_PI;
    double lon2, lat2;
    if (i % 2 == 0) {  // anywhere, antipodes included
      lon2 = i % 4 == 0 ? lon1 + 180.0 + unit(rng) * 1e-6 : lon(rng);
      lat2 = i % 4 == 0 ? std::clamp(-lat1 + unit(rng) * 1e-6, -90.0, 90.0)
                        : std::asin(sin_lat(rng)) * 180.0 / M_PI;
    } else {  // within an arcsecond
      const double step = std::ldexp(1.0, -(i % 20)) / 3600.0;
      lon2 = lon1 + unit(rng) * step;
      lat2 = std::clamp(lat1 + unit(rng) * step, -90.0, 90.0);
    }
    const long double want = reference_separation(lon1, lat1, lon2, lat2);
    const double got = tm::separation_deg(lon1, lat1, lon2, lat2);
    const double err = static_cast<double>(std::fabs(static_cast<long double>(got) - want));
    (i % 2 == 0 ? worst_deg : worst_close_deg) =
        std::max(i % 2 == 0 ? worst_deg : worst_close_deg, err);
  }
  // The inputs are exact and the rule's unit vectors within a few units of
  // 2^-53 of the true ones: its angle is within about 1e-15 rad (6e-14
  // degrees) at every distance, close points included.
  EXPECT_LT(worst_deg, 6e-14);
  EXPECT_LT(worst_close_deg, 6e-14);
  std::printf("worst error %.3g degrees, %.3g within an arcsecond\n", worst_deg, worst_close_deg);
}

TEST(Separation, ExactValuesOfTheDefinition) {
  struct Case {
    const char* why;
    double lon1, lat1, lon2, lat2, want;
  };
  const Case cases[] = {
      {"the same point", 123.4, -56.7, 123.4, -56.7, 0.0},
      {"longitudes a turn apart", 10.5, 20.0, 370.5, 20.0, 0.0},
      {"a negative longitude and its turn", -10.5, 20.0, 349.5, 20.0, 0.0},
      {"the north pole at two longitudes", 0.0, 90.0, 123.0, 90.0, 0.0},
      {"the south pole at two longitudes", -45.0, -90.0, 200.0, -90.0, 0.0},
      {"a quarter turn along the equator", 0.0, 0.0, 90.0, 0.0, 90.0},
      {"equator to pole", 33.0, 0.0, 0.0, 90.0, 90.0},
      {"antipodes on the equator", 0.0, 0.0, 180.0, 0.0, 180.0},
      {"pole to pole", 0.0, 90.0, 0.0, -90.0, 180.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tm::separation_deg(c.lon1, c.lat1, c.lon2, c.lat2), c.want) << c.why;
  }
}

TEST(Separation, SymmetricBitForBitAndNeverOutside0To180) {
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> lon(-720.0, 720.0), lat(-90.0, 90.0), tiny(-1e-9, 1e-9);
  for (int i = 0; i < 100000; ++i) {
    const double lon1 = lon(rng), lat1 = lat(rng);
    const double lon2 = i % 2 ? lon(rng) : lon1 + 180.0 + tiny(rng);
    const double lat2 = i % 2 ? lat(rng) : -lat1;
    const double ab = tm::separation_deg(lon1, lat1, lon2, lat2);
    ASSERT_EQ(ab, tm::separation_deg(lon2, lat2, lon1, lat1));
    ASSERT_GE(ab, 0.0);
    ASSERT_LE(ab, 180.0);
  }
}

TEST(Separation, TinySeparationsDoNotUnderflowToZero) {
  // 1e-200 degrees apart: the squares of the cross product would underflow.
  EXPECT_GT(tm::separation_deg(0.0, 0.0, 0.0, 1e-200), 0.0);
  EXPECT_NEAR(tm::separation_deg(0.0, 0.0, 0.0, 1e-200) / 1e-200, 1.0, 1e-12);
}

TEST(Separation, NanForNonFiniteInput) {
  EXPECT_TRUE(std::isnan(tm::separation_deg(NAN, 0.0, 0.0, 0.0)));
  EXPECT_TRUE(std::isnan(tm::separation_deg(0.0, 0.0, INFINITY, 0.0)));
  EXPECT_TRUE(std::isnan(tm::separation_deg(0.0, 0.0, 0.0, NAN)));
}

}  // namespace
