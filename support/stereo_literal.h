// SPDX-License-Identifier: MIT
// The projection's defining steps, one by one and in their order, with the
// quadrant of the azimuth picked by the five tests on its acos and asin: the
// reference that tests/module/stereo_fast_test.cpp checks tesmor_stereo's
// direct form against and the benchmarks time beside it. It also reports
// which of the five azimuth tests took the point.
#ifndef TESMOR_SUPPORT_STEREO_LITERAL_H
#define TESMOR_SUPPORT_STEREO_LITERAL_H

#include <cmath>
#include "math_constants.h"

namespace stereo_literal {

using tesmor_support::kHalfPi;
using tesmor_support::kPi;
using tesmor_support::kTwoPi;

inline double clamp_unit(double value) {
  if (value > 1.0) return 1.0;
  if (value < -1.0) return -1.0;
  return value;
}

inline double round4(double value) { return std::floor(value * 10000.0 + 0.5) / 10000.0; }

// The intermediate values that decide the azimuth, for tests that need
// them.
struct Steps {
  double alt, q, u, v, au, av, d, s, az, r;
  int test;  // 1 to 5: the first azimuth test that held
};

inline Steps steps(double lon, double lat, double lon0, double lat0, double fov, double cx) {
  Steps st{};
  const double p = round4(kPi);

  const double h = std::fmod(lon0 + kPi, kTwoPi) - lon;
  const double c = kHalfPi - lat0;
  const double sin_c = std::sin(c);
  const double cos_c = std::cos(c);
  const double sin_lat = std::sin(lat);
  const double cos_lat = std::cos(lat);
  const double cos_h = std::cos(h);
  const double sin_h = std::sin(h);

  st.alt = std::asin(clamp_unit(sin_c * sin_lat + (cos_lat * cos_c) * cos_h));
  st.q = std::cos(st.alt);
  st.u = clamp_unit(((sin_c * cos_lat) * cos_h - sin_lat * cos_c) / st.q);
  st.v = clamp_unit((sin_h * cos_lat) / st.q);
  st.au = std::acos(st.u);
  st.av = std::asin(st.v);
  st.d = st.au - st.av;
  st.s = st.au + st.av;

  if (round4(st.d) == p) {
    st.az = st.av + kTwoPi;
    st.test = 1;
  } else if (round4(st.s) == 0.0) {
    st.az = kPi - st.av;
    st.test = 2;
  } else if (round4(st.d) == 0.0) {
    st.az = kPi - st.au;
    st.test = 3;
  } else if (round4(st.s) == p) {
    st.az = st.av;
    st.test = 4;
  } else {
    st.az = st.au;
    st.test = 5;
  }

  const double f = 0.5 * fov;
  const double t = std::sin(f) / (std::cos(f) + 1.0);
  st.r = cx / t;
  return st;
}

// The image of a point whose view-frame altitude and azimuth are given:
// steps 12 and 13.
inline void image(const Steps& st, double az, double cx, double cy, double* outx, double* outy) {
  const double k = st.q * std::cos(az);
  const double j = st.q * std::sin(az);
  const double m = 1.0 + k;
  *outx = cx + (j * st.r) / m;
  *outy = cy - (st.r * std::sin(st.alt)) / m;
}

inline void stereo(double lon, double lat, double lon0, double lat0, double fov, double cx,
                   double cy, double* outx, double* outy) {
  const Steps st = steps(lon, lat, lon0, lat0, fov, cx);
  image(st, st.az, cx, cy, outx, outy);
}

}  // namespace stereo_literal

#endif  // TESMOR_SUPPORT_STEREO_LITERAL_H
