// SPDX-License-Identifier: MIT
// What the vector paths compute for a lane, and why it is the module's
// number wherever they keep it.
//
// Band. The module takes it from s = sin(x), glibc's sine of
// x = (lat_deg * pi) / 180, as dn + floor(s * -dn). The vector paths take
// x' = lat_deg * fl(pi / 180), one product instead of a product and a
// quotient, and replace sin by
//
//   p(x') = x' * Q(x'^2),  Q(y) = c1 + c3 y + c5 y^2 + ... + c19 y^9,
//
// the Taylor polynomial of degree 19, c_k = (-1)^((k-1)/2) / k! rounded to
// double, evaluated by Horner's rule in y with fused multiply-adds, for
// |lat_deg| <= 90 (|x|, |x'| < pi/2 + 1e-15). Its distance from s:
//
//   truncation:   |sin t - T19(t)| <= |t|^21 / 21! <= 2.6e-16 for
//                 |t| <= pi/2 + 1e-15 (alternating series with falling
//                 terms);
//   coefficients and evaluation: every term c_k t^k reaches the result
//                 through at most 20 roundings (the rounded coefficient,
//                 y = t^2 once for each of its up to 9 factors y, the up to
//                 9 multiply-adds after it, the final product by t), so the
//                 computed p is sum c_k t^k (1 + e_k) with
//                 |e_k| <= 20u / (1 - 20u), u = 2^-53: at most
//                 2.23e-15 * sinh(pi/2) = 5.1e-15;
//   the argument: x and x' both lie within 2u|X| (two roundings each) of
//                 X = lat_deg * kPi / 180, so |sin x' - sin x| <= 4.1u * pi/2
//                 = 7.1e-16;
//   glibc's sin:  not correctly rounded, but within 1 ulp of sin x on
//                 x86-64 (glibc's own error table); 2 ulps of a value
//                 below 1 are at most 2.2e-16.
//
// So |p - s| <= E = 6.3e-15 < 2^-47. With v = fl(p * -dn), the module's
// product fl(s * -dn) lies within E*n + 2u*n of v (each product rounds by at
// most u*n, |v| <= n), and rounding keeps a product that lies strictly
// between two whole numbers between them, so both floors agree wherever v
// lies more than E*n + 2u*n from every whole number. The paths require
// |v - round(v)| > kBandMargin * n = 2^-43 * n, both sides exact (the
// distance from the nearest whole number is representable, and so is the
// margin), which exceeds E*n + 2u*n for every n >= 1, 17 times over.
// Every other lane, the poles (v = -+n) and the equator (v = 0) among them,
// goes to the module. getsect with limit <= 90 needs no test of |lat| <= 90:
// every lane beyond the poles is then a cap, whose number comes from the
// module's own comparisons.
//
// Column. The module's quotient q = (lon_deg * dn) / 180 gives the column
// ceil(q) wherever q lies further than 4e-16 |q| from every whole number
// (its fast branch). The paths take q' = lon_deg * fl(dn / 180), one product
// instead of a product and a quotient. Both lie within 2u of Q =
// lon_deg * dn / 180 (relative, while nothing underflows), so
// |q - q'| <= 4.1u |q'| = 4.6e-16 |q'|. Where q' lies further than
// kColumnMargin * |q'| = 1e-15 |q'| from every whole number (measured
// exactly as |q' - round(q')|, against the margin rounded by at most u,
// relative), q lies further than (1e-15 (1 - u) - 4.6e-16) |q'| >
// 4e-16 (1 + 4.6e-16) |q'| >= 4e-16 |q| (and the module's own differences
// round by at most u, relative): the module takes its fast branch, and q
// and q' lie between the same two whole numbers, so ceil(q') is its column. The paths also require
// |q'| >= 2^-960, which keeps every product and quotient above the
// subnormals; q' at or above 2^52 is whole and never passes the test, so
// nothing overflows either.
#ifndef TESMOR_KERNELS_LANE_BOUNDS_H
#define TESMOR_KERNELS_LANE_BOUNDS_H

namespace tesmor::kernels {

// c1 .. c19 of Q, lowest first.
inline constexpr double kSineCoefficients[10] = {
    1.0,
    -0x1.5555555555555p-3,   // -1/3!
    0x1.1111111111111p-7,    // 1/5!
    -0x1.a01a01a01a01ap-13,  // -1/7!
    0x1.71de3a556c734p-19,   // 1/9!
    -0x1.ae64567f544e4p-26,  // -1/11!
    0x1.6124613a86d09p-33,   // 1/13!
    -0x1.ae7f3e733b81fp-41,  // -1/15!
    0x1.952c77030ad4ap-49,   // 1/17!
    -0x1.2f49b46814157p-57,  // -1/19!
};

// A lane's band is trusted where v lies further than this times n from every
// whole number.
inline constexpr double kBandMargin = 0x1p-43;

// The proven bound E on |p(x') - glibc sin(x)| over |lat_deg| <= 90.
inline constexpr double kSineErrorBound = 6.3e-15;

// A lane's column is trusted where q' lies further than this times |q'|
// from every whole number, and |q'| is at least kColumnSmallest.
inline constexpr double kColumnMargin = 1e-15;
inline constexpr double kColumnSmallest = 0x1p-960;

// The polynomial in scalar arithmetic with the same operations in the same
// order as the vector paths (for the verification program's measurement of
// the error actually reached).
inline double sine_polynomial(double x) {
  const double* c = kSineCoefficients;
  const double y = x * x;
  double q = c[9];
  for (int k = 8; k >= 0; --k) q = __builtin_fma(q, y, c[k]);
  return x * q;
}

}  // namespace tesmor::kernels

#endif  // TESMOR_KERNELS_LANE_BOUNDS_H
