// SPDX-License-Identifier: MIT
// The vector paths' sine polynomial and the margins within which a lane
// keeps its own band and column: where v = p(x') * -n and q' = lon_deg *
// fl(n / 180) lie further than the margins from every whole number, both
// are the module's, and every other lane goes to the module. The proof,
// with the bound E on the polynomial's error, is in docs/performance.md
// ("Why a vector lane gives the module's number").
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
