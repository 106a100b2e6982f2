// SPDX-License-Identifier: MIT
// The projection against its step-by-step definition: the same image, to a
// stated bound, and the same choice of azimuth, over millions of points
// spread over the sphere and packed into the bands where the azimuth tests
// decide: about the quadrant boundaries, the tie just below 3pi/2, next to
// the frame zenith and nadir, and next to the antipode.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "stereo_literal.h"
#include "tesmor.h"

namespace {

using tesmor_support::kPi;

// Two correct evaluations of the projection differ by a few units in the
// last place of the view-frame components, which the projection scales by
// R / m^2 (m = 1 + cos of the distance from the centre, 2 at the centre, 0
// at the antipode). The bound is 1e-12 x R where m >= 1 (the hemisphere in
// front of the centre) and grows as 1 / m^2 behind it.
double bound(double r, double m) {
  const double scale = m >= 1.0 ? 1.0 : 1.0 / (m * m);
  return 1e-12 * std::fabs(r) * scale;
}

struct View {
  double lon0, lat0, fov, cx, cy;
};

struct Image {
  double x, y;
};

Image module_image(double lon, double lat, const View& v) {
  Image img{};
  tesmor_stereo(lon, lat, v.lon0, v.lat0, v.fov, v.cx, v.cy, &img.x, &img.y);
  return img;
}

// The image the steps give for one azimuth choice.
Image image_at(const stereo_literal::Steps& st, double az, const View& v) {
  Image img{};
  stereo_literal::image(st, az, v.cx, v.cy, &img.x, &img.y);
  return img;
}

// The five azimuths the tests can choose between, in test order.
std::vector<double> candidate_azimuths(const stereo_literal::Steps& st) {
  return {st.av + stereo_literal::kTwoPi, kPi - st.av, kPi - st.au, st.av, st.au};
}

double distance(const Image& a, const Image& b) {
  return std::fmax(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Compares one point. Within the bound of the literal image, and, for
// every other azimuth choice whose image lies more than twice the bound
// away, outside the bound of that one: the module took the same quadrant.
struct Comparison {
  int compared = 0;
  int failures = 0;
  double worst_ratio = 0.0;  // largest difference / bound
  int tests_seen[6] = {};

  void check(double lon, double lat, const View& v) {
    const stereo_literal::Steps st = stereo_literal::steps(lon, lat, v.lon0, v.lat0, v.fov, v.cx);
    const Image want = image_at(st, st.az, v);
    const Image got = module_image(lon, lat, v);
    ++compared;
    ++tests_seen[st.test];
    if (!std::isfinite(want.x) || !std::isfinite(want.y)) {
      // At the antipode, and for non-finite views, the steps themselves
      // decide: the same values, NaN for NaN.
      if (!same_value(got.x, want.x) || !same_value(got.y, want.y)) {
        if (++failures <= 10) {
          ADD_FAILURE() << "got (" << got.x << ", " << got.y << ") for (" << want.x << ", "
                        << want.y << ") at lon " << lon << " lat " << lat;
        }
      }
      return;
    }
    const double m = 1.0 + st.q * std::cos(st.az);
    const double b = bound(st.r, m);
    const double diff = distance(got, want);
    if (!(diff <= b)) {
      if (++failures <= 10) {
        ADD_FAILURE() << "image differs by " << diff << " (bound " << b << ") at lon " << lon
                      << " lat " << lat << " centre " << v.lon0 << ", " << v.lat0 << " fov "
                      << v.fov << ": test " << st.test << " q " << st.q;
      }
      return;
    }
    worst_ratio = std::fmax(worst_ratio, b > 0 ? diff / b : 0.0);
    const std::vector<double> azimuths = candidate_azimuths(st);
    for (int test = 1; test <= 5; ++test) {
      const Image other = image_at(st, azimuths[static_cast<std::size_t>(test - 1)], v);
      if (distance(other, want) > 2 * b && !(distance(got, other) > b)) {
        if (++failures <= 10) {
          ADD_FAILURE() << "module took the azimuth of test " << test
                        << " where the steps take test " << st.test << " at lon " << lon << " lat "
                        << lat;
        }
      }
    }
  }
};

// A point given in the view frame of a centre: altitude and azimuth about
// the centre, turned back into longitude and latitude.
void point_from_frame(const View& v, double alt, double az, double* lon, double* lat) {
  const double toward = std::cos(alt) * std::cos(az);
  const double east = std::cos(alt) * std::sin(az);
  const double zenith = std::sin(alt);
  const double sl0 = std::sin(v.lat0), cl0 = std::cos(v.lat0);
  const double so0 = std::sin(v.lon0), co0 = std::cos(v.lon0);
  const double x = toward * cl0 * co0 - east * so0 - zenith * sl0 * co0;
  const double y = toward * cl0 * so0 + east * co0 - zenith * sl0 * so0;
  const double z = toward * sl0 + zenith * cl0;
  *lon = std::atan2(y, x);
  *lat = std::atan2(z, std::hypot(x, y));
}

View random_view(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  View v;
  v.lon0 = (unit(rng) - 0.5) * 4 * kPi;
  v.lat0 = std::asin(2 * unit(rng) - 1);
  v.fov = 0.01 + unit(rng) * 3.0;
  v.cx = 1 + unit(rng) * 2000;
  v.cy = (unit(rng) - 0.5) * 2000;
  return v;
}

TEST(StereoAgainstSteps, PointsUniformOnTheSphere) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Comparison cmp;
  for (int centre = 0; centre < 200 && cmp.failures == 0; ++centre) {
    const View v = random_view(rng);
    for (int i = 0; i < 10000; ++i) {
      const double lon = (unit(rng) - 0.5) * 4 * kPi;
      const double lat = std::asin(2 * unit(rng) - 1);
      cmp.check(lon, lat, v);
    }
  }
  EXPECT_EQ(cmp.failures, 0);
  EXPECT_EQ(cmp.compared, 2000000);
  RecordProperty("worst_difference_over_bound", std::to_string(cmp.worst_ratio));
}

// Azimuths packed about every place where the tests change their minds:
// the quadrant boundaries, the ends of the overlaps of two tests, and the
// tie band below 3pi/2, at altitudes from the frame zenith down to the
// horizon and beyond, on both sides of each place.
TEST(StereoAgainstSteps, BandsWhereTheAzimuthTestsDecide) {
  const double tie = 2.132679489652567e-05;  // width of the tie band
  const double overlap = 2.5e-5;             // tests 2 and 3 past pi and pi/2
  const double places[] = {
      0.0,          kPi / 2 - overlap, kPi / 2,     kPi / 2 + tie,         kPi - overlap,
      kPi,          3 * kPi / 2 - tie, 3 * kPi / 2, 3 * kPi / 2 + overlap, tie,
      2 * kPi - tie};
  const double offsets_exponent_min = -16, offsets_exponent_max = -1;
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Comparison cmp;
  for (int centre = 0; centre < 40 && cmp.failures == 0; ++centre) {
    const View v = random_view(rng);
    for (double place : places) {
      for (int i = 0; i < 2500; ++i) {
        const double exponent =
            offsets_exponent_min + unit(rng) * (offsets_exponent_max - offsets_exponent_min);
        const double offset = (i % 2 ? 1 : -1) * std::pow(10.0, exponent);
        const double az = place + offset;
        // Altitudes from the horizon to the frame zenith and nadir, with
        // many next to them.
        const double alt_from_pole = std::pow(10.0, -8 + 8.2 * unit(rng));
        const double alt = (i % 4 < 2 ? 1 : -1) * (kPi / 2 - std::fmin(alt_from_pole, kPi / 2));
        double lon, lat;
        point_from_frame(v, alt, az, &lon, &lat);
        cmp.check(lon, lat, v);
      }
    }
  }
  EXPECT_EQ(cmp.failures, 0);
  EXPECT_GT(cmp.tests_seen[1], 0);
  EXPECT_GT(cmp.tests_seen[2], 0);
  EXPECT_GT(cmp.tests_seen[3], 0);
  EXPECT_GT(cmp.tests_seen[4], 0);
  EXPECT_GT(cmp.tests_seen[5], 0);
  RecordProperty("worst_difference_over_bound", std::to_string(cmp.worst_ratio));
}

// Every azimuth, within 0.05 of the frame zenith and nadir, where the rounding
// of the altitude weighs most and test 5 takes the points closest to them.
TEST(StereoAgainstSteps, NextToTheFrameZenithAndNadir) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Comparison cmp;
  for (int centre = 0; centre < 100 && cmp.failures == 0; ++centre) {
    const View v = random_view(rng);
    for (int i = 0; i < 5000; ++i) {
      const double from_pole = std::pow(10.0, -9 + 7.7 * unit(rng));
      const double alt = (i % 2 ? 1 : -1) * (kPi / 2 - from_pole);
      double lon, lat;
      point_from_frame(v, alt, 2 * kPi * unit(rng), &lon, &lat);
      cmp.check(lon, lat, v);
    }
  }
  EXPECT_EQ(cmp.failures, 0);
  EXPECT_GT(cmp.tests_seen[5], 0);
}

// The steps give the centre, and the points straight north of it, the
// azimuth 2pi, whose sine is -2.4e-16 rather than 0: they land a hair west
// of cx. The module keeps that to the last bit.
TEST(StereoAgainstSteps, CentreAndPointsNorthOfItKeepTheAzimuthTwoPi) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int west_of_cx = 0;
  for (int i = 0; i < 2000; ++i) {
    const View v = random_view(rng);
    const double north = (i % 2) ? 0.0 : unit(rng) * (kPi / 2 - v.lat0);
    double want_x, want_y;
    stereo_literal::stereo(v.lon0, v.lat0 + north, v.lon0, v.lat0, v.fov, v.cx, v.cy, &want_x,
                           &want_y);
    const Image got = module_image(v.lon0, v.lat0 + north, v);
    ASSERT_EQ(got.x, want_x) << "centre " << v.lon0 << ", " << v.lat0 << " north " << north;
    ASSERT_EQ(got.y, want_y) << "centre " << v.lon0 << ", " << v.lat0 << " north " << north;
    if (got.x < v.cx) ++west_of_cx;
  }
  EXPECT_GT(west_of_cx, 1000);
}

// Views at the edges of the arithmetic, and the points where the projection
// degenerates: the steps' own values come out, NaN and infinities included.
TEST(StereoAgainstSteps, DegenerateViewsAndPoints) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const View views[] = {
      {0.3, 0.6, 1.5, 400, 300},     {0.3, 0.6, 0.0, 400, 300},      {0.3, 0.6, 2 * kPi, 400, 300},
      {0.3, 0.6, 1.5, 0.0, 300},     {0.3, 0.6, 1.5, -0.0, 300},     {0.3, 0.6, 1.5, inf, 300},
      {0.3, 0.6, 1.5, 400, -inf},    {0.3, 0.6, nan, 400, 300},      {0.3, 0.6, 1e-300, 400, 300},
      {0.3, 0.6, 1.5, 1e300, 1e300}, {1e6, 0.6, 1.5, 400, 300},      {-7 * kPi, 0.6, 1.5, 400, 300},
      {0.3, kPi / 2, 1.5, 400, 300}, {0.3, -kPi / 2, 1.5, 400, 300}, {inf, 0.6, 1.5, 400, 300},
      {0.3, nan, 1.5, 400, 300},
  };
  Comparison cmp;
  for (const View& v : views) {
    const double points[][2] = {
        {v.lon0, v.lat0},                  // the centre
        {v.lon0 + kPi, -v.lat0},           // the antipode
        {v.lon0 + kPi, kPi / 2 - v.lat0},  // the frame zenith
        {v.lon0, v.lat0 - kPi / 2},        // the frame nadir
        {v.lon0 + 0.2, v.lat0 - 0.1},
        {v.lon0 - 2.5, -0.4},
        {v.lon0 + 1e-300, v.lat0},
        {nan, 0.1},
        {0.1, inf},
        {-0.0, -0.0},
    };
    for (const auto& pt : points) cmp.check(pt[0], pt[1], v);
  }
  EXPECT_EQ(cmp.failures, 0);
}

}  // namespace
