// Oblique stereographic projection about a centre of view.
//
// The point is first expressed in the view frame (altitude and azimuth about
// the centre), then projected stereographically about the frame point
// (altitude 0, azimuth 0). The azimuth is recovered from its cosine and sine
// through acos and asin, and four tests on their sum and difference, rounded
// to 4 decimals, pick its quadrant; the first test that holds wins, which
// fixes what the projection gives at and near the quadrant boundaries.
#include <cmath>

#include "arith.h"
#include "tesmor.h"

namespace {

using tesmor::kHalfPi;
using tesmor::kPi;
using tesmor::kTwoPi;

// Limits a cosine or sine computed from rounded factors to [-1, 1]; NaN
// stays NaN.
inline double clamp_unit(double value) {
  if (value > 1.0) return 1.0;
  if (value < -1.0) return -1.0;
  return value;
}

inline double round4(double value) {
  return tesmor::round_with_scale(value, 10000.0);
}

}  // namespace

extern "C" void tesmor_stereo(double lon, double lat, double lon0, double lat0,
                              double fov, double cx, double cy, double *outx,
                              double *outy) {
  const double p = round4(kPi);  // 3.1416

  const double h = std::fmod(lon0 + kPi, kTwoPi) - lon;
  const double c = kHalfPi - lat0;  // colatitude of the centre
  const double sin_c = std::sin(c);
  const double cos_c = std::cos(c);
  const double sin_lat = std::sin(lat);
  const double cos_lat = std::cos(lat);
  const double cos_h = std::cos(h);
  const double sin_h = std::sin(h);

  // Rounding can carry the sine of the altitude just past +-1 at the frame
  // zenith and nadir; limiting it keeps those points off NaN.
  const double alt =
      std::asin(clamp_unit(sin_c * sin_lat + (cos_lat * cos_c) * cos_h));
  const double q = std::cos(alt);  // never 0 for a finite altitude

  const double u = clamp_unit(((sin_c * cos_lat) * cos_h - sin_lat * cos_c) / q);
  const double v = clamp_unit((sin_h * cos_lat) / q);

  const double au = std::acos(u);
  const double av = std::asin(v);
  const double d = au - av;
  const double s = au + av;

  double az;
  if (round4(d) == p) {
    az = av + kTwoPi;
  } else if (round4(s) == 0.0) {
    az = kPi - av;
  } else if (round4(d) == 0.0) {
    az = kPi - au;
  } else if (round4(s) == p) {
    az = av;
  } else {
    az = au;
  }

  const double f = 0.5 * fov;
  const double t = std::sin(f) / (std::cos(f) + 1.0);  // tan(fov / 4)
  const double r = cx / t;

  const double k = q * std::cos(az);
  const double j = q * std::sin(az);
  const double m = 1.0 + k;

  const double x = cx + (j * r) / m;
  const double y = cy - (r * std::sin(alt)) / m;
  *outx = x;
  *outy = y;
}
