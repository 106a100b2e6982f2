// SPDX-License-Identifier: MIT
// The vector paths' sine of the latitude, and why its band is the module's.
//
// The module takes the band from s = sin(x), glibc's sine of
// x = (lat_deg * pi) / 180, as dn + floor(s * -dn). The vector paths compute
// x the same way (a product, then a quotient: two correctly rounded
// operations, no fused multiply-add) and replace sin by
//
//   p(x) = x * Q(x^2),  Q(y) = c1 + c3 y + c5 y^2 + ... + c19 y^9,
//
// the Taylor polynomial of degree 19, c_k = (-1)^((k-1)/2) / k! rounded to
// double, evaluated in Estrin form with fused multiply-adds, for |x| <= pi/2
// (|lat_deg| <= 90; x is then at most fl(pi)/2 < pi/2). Its distance from s:
//
//   truncation:   |sin x - T19(x)| <= |x|^21 / 21! <= (pi/2)^21 / 21!
//                 = 2.6e-16 (alternating series with falling terms);
//   coefficients and evaluation: every term c_k x^k reaches the result
//                 through at most 20 roundings (the rounded coefficient,
//                 x^2, its powers y^2, y^4, y^8 taken as squares, the
//                 multiply-adds of its Estrin branch, the final product
//                 by x), so the computed p is sum c_k x^k (1 + t_k) with
//                 |t_k| <= 20u / (1 - 20u), u = 2^-53: at most
//                 2.23e-15 * sum |c_k| |x|^k <= 2.23e-15 * sinh(pi/2)
//                 = 5.1e-15;
//   glibc's sin:  not correctly rounded, but within 1 ulp of sin x on
//                 x86-64 (glibc's own error table); 2 ulps of a value
//                 below 1 are at most 2.2e-16.
//
// So |p - s| <= E = 5.6e-15 < 2^-47. With v = fl(p * -dn), the module's
// product fl(s * -dn) lies within E*n + 2u*n of v (each product rounds by at
// most u*n, |v| <= n), and rounding keeps a product that lies strictly
// between two whole numbers between them, so both floors agree wherever v
// lies more than E*n + 2u*n from every whole number. The paths require more
// than kBandMargin * n = 2^-43 * n, measured as v - floor(v) (exact) and
// floor(v) + 1 - v (rounded by at most u): the true distance is then above
// 2^-43 * n - u, which exceeds E*n + 2u*n for every n >= 1, 16 times over at
// n = 1. Every other lane, the poles (v = -+n) and the equator (v = 0)
// among them, goes to the module.
#ifndef TESMOR_KERNELS_SINE_BOUND_H
#define TESMOR_KERNELS_SINE_BOUND_H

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

// The proven bound E on |p - glibc sin| over |x| <= pi/2.
inline constexpr double kSineErrorBound = 5.6e-15;

// The polynomial in scalar arithmetic with the same operations in the same
// order as the vector paths (for the verification program's measurement of
// the error actually reached).
inline double sine_polynomial(double x) {
  const double* c = kSineCoefficients;
  const double y = x * x;
  const double y2 = y * y;
  const double y4 = y2 * y2;
  const double y8 = y4 * y4;
  const double p01 = __builtin_fma(c[1], y, c[0]);
  const double p23 = __builtin_fma(c[3], y, c[2]);
  const double p45 = __builtin_fma(c[5], y, c[4]);
  const double p67 = __builtin_fma(c[7], y, c[6]);
  const double p89 = __builtin_fma(c[9], y, c[8]);
  const double q03 = __builtin_fma(p23, y2, p01);
  const double q47 = __builtin_fma(p67, y2, p45);
  const double r07 = __builtin_fma(q47, y4, q03);
  const double q = __builtin_fma(p89, y8, r07);
  return x * q;
}

}  // namespace tesmor::kernels

#endif  // TESMOR_KERNELS_SINE_BOUND_H
