// SPDX-License-Identifier: MIT
// Oblique stereographic projection about a centre of view: the terms of the
// centre, and the image of a point about them. Header-only so that the
// array forms built beside the module compute exactly what it computes.
//
// The point is expressed in the view frame about the centre: its component
// toward the centre (the cosine of its distance from it), toward the east
// and toward the frame zenith (the sine of its altitude). The image is the
// stereographic projection of that frame.
//
// The defining steps, written out in support/stereo_literal.h, recover the
// azimuth from its cosine and sine through acos and asin, and four tests on
// their sum and difference, rounded to 4 decimals, pick its quadrant; the
// first test that holds wins. That fixes what happens at and near the
// quadrant boundaries, next to the frame zenith and nadir and for
// non-finite values. Elsewhere the azimuth round trip gives back the
// components it started from, to a few units in the last place, and the
// image follows from them directly. So the function takes the direct form
// wherever the round trip is well conditioned and the tests cannot disagree
// with the quadrant, and the steps themselves (image_by_steps) everywhere
// else: in narrow bands about the azimuths 0, pi/2, pi and 3pi/2, next to
// the frame zenith and nadir, and wherever the direct form is not finite.
// StereoAgainstSteps (tests/module/stereo_fast_test.cpp) checks the result
// against the steps on uniform points, on points packed into those bands and
// next to the frame zenith and nadir.
#ifndef TESMOR_SRC_STEREO_CORE_H
#define TESMOR_SRC_STEREO_CORE_H

#include <cmath>

#include "arith.h"

namespace tesmor::stereo {

// Limits a cosine or sine computed from rounded factors to [-1, 1]; NaN
// stays NaN.
inline double clamp_unit(double value) {
  if (value > 1.0) return 1.0;
  if (value < -1.0) return -1.0;
  return value;
}

inline double round4(double value) { return tesmor::round_with_scale(value, 10000.0); }

// The point in the view frame, computed once for both ways to the image.
struct FramePoint {
  double zenith;  // sine of the altitude
  double toward;  // cosine of the distance from the centre
  double east;    // component toward larger longitude
};

// The smallest component the azimuth round trip may work from. The acos or
// asin of the round trip gives back the other component with an error of a
// few units in the last place divided by this one: below 1/256, more than
// about 1e-13. It also keeps the point 1/256 away from the frame zenith and
// nadir, where the rounding of the altitude could make the azimuth tests
// disagree with the quadrant.
constexpr double kMinComponent = 1.0 / 256.0;

// True where the direct form gives the image of the defining steps. Between
// the azimuths pi/2 and pi the steps take the azimuth from acos, which gives
// back the east component badly where it is small; everywhere else from
// asin, which gives back the cosine badly where that is small. About the
// azimuth 0 the steps make it 2pi, whose rounding and sine decide the sign
// and the last places of a small east component: the points straight north
// of the centre, and the centre itself, land a hair west of cx. So both
// components must be clear of 0. NaN fails both tests.
inline bool direct_form_holds(const FramePoint& p) {
  return std::fabs(p.toward) >= kMinComponent && std::fabs(p.east) >= kMinComponent;
}

// The defining steps from the altitude on, grouped as support/stereo_literal.h
// groups them: the azimuth from acos and asin, the quadrant tests, and the
// image of the frame point at that azimuth.
[[gnu::cold, gnu::noinline]] inline void image_by_steps(const FramePoint& p, double r, double cx,
                                                        double cy, double* outx, double* outy) {
  const double pi4 = round4(kPi);  // 3.1416

  // Rounding can carry the sine of the altitude just past +-1 at the frame
  // zenith and nadir; limiting it keeps those points off NaN.
  const double alt = std::asin(clamp_unit(p.zenith));
  const double q = std::cos(alt);  // never 0 for a finite altitude

  const double u = clamp_unit(-p.toward / q);
  const double v = clamp_unit(p.east / q);

  const double au = std::acos(u);
  const double av = std::asin(v);
  const double d = au - av;
  const double s = au + av;

  double az;
  if (round4(d) == pi4) {
    az = av + kTwoPi;
  } else if (round4(s) == 0.0) {
    az = kPi - av;
  } else if (round4(d) == 0.0) {
    az = kPi - au;
  } else if (round4(s) == pi4) {
    az = av;
  } else {
    az = au;
  }

  const double k = q * std::cos(az);
  const double j = q * std::sin(az);
  const double m = 1.0 + k;

  *outx = cx + (j * r) / m;
  *outy = cy - (r * std::sin(alt)) / m;
}

// The terms of the centre of view and the field, which every point of one
// view shares.
struct Centre {
  double r;       // R = cx / tan(fov_rad / 4)
  double turned;  // the centre's longitude plus pi, reduced to (-2pi, 2pi)
  double sin_c;   // sine and cosine of the centre's colatitude
  double cos_c;
};

inline Centre centre_of_view(double lon0_rad, double lat0_rad, double fov_rad, double cx) {
  Centre centre;
  const double f = 0.5 * fov_rad;
  const double t = std::sin(f) / (std::cos(f) + 1.0);  // tan(fov_rad / 4)
  centre.r = cx / t;

  // fmod leaves values below 2pi unchanged, so it is only called for larger
  // ones.
  double turned = lon0_rad + kPi;
  if (!(std::fabs(turned) < kTwoPi)) turned = std::fmod(turned, kTwoPi);
  centre.turned = turned;
  const double c = kHalfPi - lat0_rad;  // colatitude of the centre
  centre.sin_c = std::sin(c);
  centre.cos_c = std::cos(c);
  return centre;
}

// The image of the point (lon_rad, lat_rad) about a centre of view whose
// image is (cx, cy).
inline void project(const Centre& centre, double lon_rad, double lat_rad, double cx, double cy,
                    double* outx, double* outy) {
  const double r = centre.r;
  const double h = centre.turned - lon_rad;
  const double sin_c = centre.sin_c;
  const double cos_c = centre.cos_c;
  const double sin_lat = std::sin(lat_rad);
  const double cos_lat = std::cos(lat_rad);
  const double cos_h = std::cos(h);
  const double sin_h = std::sin(h);

  FramePoint p;
  p.zenith = sin_c * sin_lat + (cos_lat * cos_c) * cos_h;
  p.toward = -((sin_c * cos_lat) * cos_h - sin_lat * cos_c);
  p.east = sin_h * cos_lat;

  if (direct_form_holds(p)) {
    // The image's distance from (cx, cy) is R / (1 + toward) times the
    // point's distance from the frame axis, grouped as the steps group it.
    const double m = 1.0 + p.toward;
    const double x = cx + (p.east * r) / m;
    const double y = cy - (r * p.zenith) / m;
    if (std::isfinite(x) && std::isfinite(y)) {
      *outx = x;
      *outy = y;
      return;
    }
  }
  image_by_steps(p, r, cx, cy, outx, outy);
}

}  // namespace tesmor::stereo

#endif  // TESMOR_SRC_STEREO_CORE_H
