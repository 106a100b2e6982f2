// SPDX-License-Identifier: MIT
// Sine and cosine of degrees, and the angle whose sine and cosine are
// proportional to two given numbers, in plain double arithmetic: additions,
// multiplications and divisions, each rounded once by IEEE rules, and fmod
// (exact) for angles of a turn or more. No other C library routine and no
// fused multiply-add takes part (this code is compiled with
// -ffp-contract=off), so every result is the same bit for bit on every
// x86-64 CPU and C library.
//
// sincos_deg reduces its argument exactly, in degrees: sin(90°) is 1,
// cos(90°) and sin(180°) are 0, and longitudes 360° apart give the same
// values. The polynomials are the classic minimax kernels on [-pi/4, pi/4];
// sines and cosines are within two units in the last place, arc tangents
// within one (tests/match/ measures both).
#ifndef TESMOR_MATCH_DEGREE_TRIG_H
#define TESMOR_MATCH_DEGREE_TRIG_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace tesmor::match {

struct SinCos {
  double sin;
  double cos;
};

namespace trig_detail {

// pi/180 and 180/pi as the sum of two doubles.
inline constexpr double kRadPerDegHi = 0x1.1df46a2529d39p-6;
inline constexpr double kRadPerDegLo = 0x1.5c1d8becdd291p-62;
inline constexpr double kDegPerRadHi = 0x1.ca5dc1a63c1f8p+5;
inline constexpr double kDegPerRadLo = -0x1.1e7ab456405f9p-49;
inline constexpr double kPiHi = 0x1.921fb54442d18p+1;
inline constexpr double kPiLo = 0x1.1a62633145c07p-53;
// Adding and subtracting 1.5 * 2^52 rounds a number below 2^51 in size to
// the nearest whole number, ties to even; its low bits are that number.
inline constexpr double kRoundingShift = 0x1.8p52;

// sin(x) for |x| <= pi/4.
inline double sin_kernel(double x) {
  constexpr double s1 = -1.66666666666666324348e-01;
  constexpr double s2 = 8.33333333332248946124e-03;
  constexpr double s3 = -1.98412698298579493134e-04;
  constexpr double s4 = 2.75573137070700676789e-06;
  constexpr double s5 = -2.50507602534068634195e-08;
  constexpr double s6 = 1.58969099521155010221e-10;
  const double z = x * x;
  const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
  return x + (z * x) * (s1 + z * r);
}

// cos(x) for |x| <= pi/4: 1 - x²/2 carried in two parts.
inline double cos_kernel(double x) {
  constexpr double c1 = 4.16666666666666019037e-02;
  constexpr double c2 = -1.38888888888741095749e-03;
  constexpr double c3 = 2.48015872894767294178e-05;
  constexpr double c4 = -2.75573143513906633035e-07;
  constexpr double c5 = 2.08757232129817482790e-09;
  constexpr double c6 = -1.13596475577881948265e-11;
  const double z = x * x;
  const double r = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
  const double half_z = 0.5 * z;
  const double w = 1.0 - half_z;
  return w + (((1.0 - w) - half_z) + z * r);
}

// atan(t) for t >= 0 (+infinity included; NaN gives NaN): below 2^-7 a
// short series; beyond, the argument is moved next to 0, 0.5, 1, 1.5 or
// infinity, whose arc tangents are known to twice double precision, and the
// rest is an odd polynomial.
inline double atan_nonnegative(double t) {
  constexpr double atan_hi[4] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                 9.82793723247329054082e-01, 1.57079632679489655800e+00};
  constexpr double atan_lo[4] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                 1.39033110312309984516e-17, 6.12323399573676603587e-17};
  constexpr double a[11] = {
      3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
      -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
      6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
      -3.65315727442169155270e-02, 1.62858201153657823623e-02};
  if (t >= 0x1p66) return atan_hi[3] + atan_lo[3];
  if (t < 0x1p-7) {
    // Small angles, where most matches are: the series to t^7 (t^9 / 9 is
    // below 2^-56 of t), a shorter path than the polynomial's.
    const double z = t * t;
    return t + t * (z * (-1.0 / 3.0 + z * (0.2 + z * (-1.0 / 7.0))));
  }
  int id;
  if (t < 0.4375) {
    id = -1;
  } else if (t < 1.1875) {
    if (t < 0.6875) {
      id = 0;
      t = (2.0 * t - 1.0) / (2.0 + t);
    } else {
      id = 1;
      t = (t - 1.0) / (t + 1.0);
    }
  } else if (t < 2.4375) {
    id = 2;
    t = (t - 1.5) / (1.0 + 1.5 * t);
  } else {
    id = 3;
    t = -1.0 / t;
  }
  const double z = t * t;
  const double w = z * z;
  const double s1 = z * (a[0] + w * (a[2] + w * (a[4] + w * (a[6] + w * (a[8] + w * a[10])))));
  const double s2 = w * (a[1] + w * (a[3] + w * (a[5] + w * (a[7] + w * a[9]))));
  if (id < 0) return t - t * (s1 + s2);
  return atan_hi[id] - ((t * (s1 + s2) - atan_lo[id]) - t);
}

// An angle below a turn in size less its nearest multiple of 90: the sine
// and cosine of the rest and the multiple's quadrant (0 to 3).
struct Reduced {
  double sin;
  double cos;
  uint64_t quadrant;
};

inline Reduced reduced(double turn) {
  // Taking off a multiple of 90 within 45 of an angle below 360 in size is
  // exact (the two are within a factor of two).
  const double shifted = turn * (1.0 / 90.0) + kRoundingShift;
  const double quarters = shifted - kRoundingShift;
  const double rest_deg = turn - quarters * 90.0;
  const double x = rest_deg * kRadPerDegHi + rest_deg * kRadPerDegLo;
  return {sin_kernel(x), cos_kernel(x), std::bit_cast<uint64_t>(shifted) & 3};
}

// when (0 or 1) ? yes : no, as a choice of bits.
inline double select(uint64_t when, double yes, double no) {
  const uint64_t mask = uint64_t{0} - when;
  return std::bit_cast<double>((std::bit_cast<uint64_t>(yes) & mask) |
                               (std::bit_cast<uint64_t>(no) & ~mask));
}

}  // namespace trig_detail

// sin and cos of an angle below a turn in size (|degrees| < 360): the same
// values as sincos_deg, which takes any angle to this.
inline SinCos sincos_deg_within_turn(double turn) {
  const trig_detail::Reduced r = trig_detail::reduced(turn);
  // The quadrant from the low bits: odd ones swap sine and cosine, and
  // 0.0 - v negates with +0 where v is 0.
  const bool swap = (r.quadrant & 1) != 0;
  const double sin_part = swap ? r.cos : r.sin;
  const double cos_part = swap ? r.sin : r.cos;
  const bool negate_sin = r.quadrant >= 2;
  const bool negate_cos = r.quadrant == 1 || r.quadrant == 2;
  return {negate_sin ? 0.0 - sin_part : sin_part, negate_cos ? 0.0 - cos_part : cos_part};
}

// The same values with the quadrant's choices made as bits, with no branch
// and nothing that could trap left to a branch: the form that a loop over
// many angles vectorises (unit_vectors.cpp). One call alone is slower.
inline SinCos sincos_deg_within_turn_as_bits(double turn) {
  using trig_detail::select;
  const trig_detail::Reduced r = trig_detail::reduced(turn);
  // Quadrants 1 and 3 swap, 2 and 3 negate the sine, 1 and 2 the cosine.
  const uint64_t swap = r.quadrant & 1;
  const double sin_part = select(swap, r.cos, r.sin);
  const double cos_part = select(swap, r.sin, r.cos);
  return {select(r.quadrant >> 1, 0.0 - sin_part, sin_part),
          select(((r.quadrant + 1) >> 1) & 1, 0.0 - cos_part, cos_part)};
}

// sin and cos of an angle in degrees; NaN for a non-finite angle. fmod is
// exact and gives back an angle below 360 in size as it is.
inline SinCos sincos_deg(double degrees) {
  return sincos_deg_within_turn(std::fabs(degrees) < 360.0 ? degrees : std::fmod(degrees, 360.0));
}

// The angle in degrees, 0 to 180, whose sine and cosine are in the ratio
// sine : cosine (sine >= 0, not both 0).
inline double angle_deg(double sine, double cosine) {
  using namespace trig_detail;
  // fabs: a cosine of -0 is a right angle too.
  const double rad = cosine < 0.0 ? (kPiHi - atan_nonnegative(sine / (0.0 - cosine))) + kPiLo
                                  : atan_nonnegative(sine / std::fabs(cosine));
  const double deg = rad * kDegPerRadHi + rad * kDegPerRadLo;
  return deg < 180.0 ? deg : (deg >= 180.0 ? 180.0 : deg);
}

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_DEGREE_TRIG_H
