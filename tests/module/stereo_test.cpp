// SPDX-License-Identifier: MIT
// The stereographic projection: reference images, the pole centres, the
// quadrant ties and the degenerate inputs.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "math_constants.h"
#include "tesmor.h"

namespace {

using tesmor_support::kPi;
constexpr double kCx = 400.0;
constexpr double kCy = 300.0;
// The projection puts a point at angular distance d from the centre at R * tan(d / 2), with R = cx
// / tan(fov / 4), so that d = fov / 2 lands at cx. Here R = 400 / 0.414214 = 965.685425.
const double kR = kCx / std::tan(kPi / 8.0);  // fov = pi/2

struct Image {
  double x, y;
};

// All angles are radians. The defaults match kR, so a test that passes another fov or cx can't
// compare its image with kR.
Image project(double lon, double lat, double lon0, double lat0, double fov = kPi / 2,
              double cx = kCx, double cy = kCy) {
  Image img{};
  tesmor_stereo(lon, lat, lon0, lat0, fov, cx, cy, &img.x, &img.y);
  return img;
}

struct ImageCase {
  double lon, lat, lon0, lat0;
  double x, y;
  const char* why;
};

// Expected values follow from R: 90 degrees east gives x = 400 + 965.685425, and the frame zenith
// gives y = 300 - 965.685425, since y grows downward.
const ImageCase kImageCases[] = {
    {kPi / 4, 0, 0, 0, 800, 300, "half the fov east lands at distance cx"},
    {-kPi / 4, 0, 0, 0, 0, 300, "half the fov west"},
    {0, kPi / 4, 0, 0, 400, -100, "north goes to smaller y"},
    {0, -kPi / 4, 0, 0, 400, 700, "south goes to larger y"},
    {kPi / 2, 0, 0, 0, 1365.685425, 300, "90 degrees lands at R"},
    {1, kPi / 2, 0, 0, 400, -665.685425, "north pole is the frame zenith"},
    {1, -kPi / 2, 0, 0, 400, 1265.685425, "south pole is the frame nadir"},
    {0.1, 0.2, 0, 0, 447.836857, 202.868085, "a general point"},
    {0, kPi / 4, 0, kPi / 2, 400, 700, "north pole centre: meridian lon0 toward larger y"},
    {kPi / 2, kPi / 4, 0, kPi / 2, 800, 300, "north pole centre: lon0 + 90 toward larger x"},
    {kPi, kPi / 4, 0, kPi / 2, 400, -100, "north pole centre: lon0 + 180 toward smaller y"},
    {kPi / 2, -kPi / 4, 0, -kPi / 2, 800, 300, "south pole centre: lon0 + 90 toward larger x"},
    {0, -kPi / 4, 0, -kPi / 2, 400, -100, "south pole centre: lon0 toward smaller y"},
    {-kPi / 2 - 0.00001, 0.3, 0, 0, -522.545710, 14.62317, "just below 3pi/2: the tie mirrors it"},
    {-kPi / 2 + 0.00001, 0.3, 0, 0, -522.545710, 14.62317, "just above 3pi/2"},
    {kPi / 2 - 0.00001, 0.3, 0, 0, 1322.545710, 14.62317, "just below pi/2: no tie"},
    {kPi / 2 + 0.00001, 0.3, 0, 0, 1322.563337, 14.617717, "just above pi/2: a different image"},
};

TEST(Stereo, ReferenceImages) {
  for (const ImageCase& c : kImageCases) {
    const Image img = project(c.lon, c.lat, c.lon0, c.lat0);
    // The table is rounded to six decimals, so the tolerance is half a unit in the last one.
    EXPECT_NEAR(img.x, c.x, 5e-7) << c.why;
    EXPECT_NEAR(img.y, c.y, 5e-7) << c.why;
  }
}

TEST(Stereo, TieBelowThreeHalvesPiGivesTheSameImage) {
  // Test 1 takes the point short of 3pi/2 and mirrors it: both images come
  // from the same azimuth, so they agree to rounding.
  const Image below = project(-kPi / 2 - 0.00001, 0.3, 0, 0);
  const Image above = project(-kPi / 2 + 0.00001, 0.3, 0, 0);
  // The bound is tight enough to show the mirroring: on the pi/2 side, where no tie acts, the same
  // 2e-5 step moves x from 1322.545710 to 1322.563337, about 0.018.
  EXPECT_NEAR(below.x, above.x, 1e-9);
  EXPECT_NEAR(below.y, above.y, 1e-9);
}

TEST(Stereo, CentreLandsOnCxCyForManyCentres) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> lon(-4 * kPi, 4 * kPi);
  // A uniform sine of the latitude spreads the centres evenly over the sphere. Such draws
  // practically never hit a pole exactly, so both poles get their own loop below.
  std::uniform_real_distribution<double> z(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    const double lon0 = lon(rng);
    const double lat0 = std::asin(z(rng));
    const Image img = project(lon0, lat0, lon0, lat0);
    ASSERT_NEAR(img.x, kCx, 1e-9) << lon0 << " " << lat0;
    ASSERT_NEAR(img.y, kCy, 1e-9) << lon0 << " " << lat0;
  }
  for (double lat0 : {kPi / 2, -kPi / 2}) {
    const Image img = project(0.3, lat0, 0.3, lat0);
    EXPECT_NEAR(img.x, kCx, 1e-9);
    EXPECT_NEAR(img.y, kCy, 1e-9);
  }
}

// The point reached from the centre by going `dist` along bearing `bearing`.
void destination(double lon0, double lat0, double bearing, double dist, double& lon, double& lat) {
  // Spherical law of cosines, with the bearing clockwise from north. The latitude has to come
  // first because the longitude formula uses it, and atan2 keeps the quadrant for distances past
  // 90 degrees.
  lat = std::asin(std::sin(lat0) * std::cos(dist) +
                  std::cos(lat0) * std::sin(dist) * std::cos(bearing));
  lon = lon0 + std::atan2(std::sin(bearing) * std::sin(dist) * std::cos(lat0),
                          std::cos(dist) - std::sin(lat0) * std::sin(lat));
}

TEST(Stereo, FovCircleLandsAtDistanceCxInTheBearingsDirection) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 5000; ++i) {
    const double lon0 = 2 * kPi * unit(rng);
    // At a pole both atan2 arguments in destination() vanish and rounding would pick the bearing.
    // The factor holds centres within 88.2 degrees of the equator.
    const double lat0 = std::asin(2 * unit(rng) - 1) * 0.98;  // off the poles
    const double fov = 0.05 + 3.0 * unit(rng);
    const double bearing = 2 * kPi * unit(rng);
    double lon, lat;
    // Half the fov away means R * tan(fov / 4) = cx from the centre, whatever fov was drawn, so
    // one expected radius serves every view.
    destination(lon0, lat0, bearing, fov / 2, lon, lat);
    const Image img = project(lon, lat, lon0, lat0, fov);
    const double dx = img.x - kCx, dy = img.y - kCy;
    // Within the narrow band where the quadrant ties act, the image moves by
    // a few 1e-5 of cx; everywhere else it is exact to rounding.
    ASSERT_NEAR(std::hypot(dx, dy), kCx, 0.05) << lon0 << " " << lat0 << " " << bearing;
    // The radius alone would accept a turned or mirrored image; these two pin the direction. North
    // (bearing 0) must give dy = -cx.
    ASSERT_NEAR(dx, kCx * std::sin(bearing), 0.05);
    ASSERT_NEAR(dy, -kCx * std::cos(bearing), 0.05);
  }
}

TEST(Stereo, WholeTurnsOfLonAndLon0GiveTheSameImage) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const double lon = 2 * kPi * unit(rng), lat = std::asin(2 * unit(rng) - 1);
    const double lon0 = 2 * kPi * unit(rng), lat0 = 0.5 * (unit(rng) - 0.5);
    const Image base = project(lon, lat, lon0, lat0);
    // Towards the antipode the image runs off to infinity and magnifies the rounding of the added
    // turns beyond the tolerance below. The cut at 1e4 drops roughly the last ten degrees around
    // it.
    if (!std::isfinite(base.x) || std::fabs(base.x) > 1e4 || std::fabs(base.y) > 1e4) continue;
    for (int turns : {-3, -1, 1, 2}) {
      const Image a = project(lon + 2 * kPi * turns, lat, lon0, lat0);
      const Image b = project(lon, lat, lon0 + 2 * kPi * turns, lat0);
      // Near the quadrant ties, the shifted angles can fall on the other
      // side of a rounding boundary; allow that band's few 1e-2 units.
      EXPECT_NEAR(a.x, base.x, 0.1);
      EXPECT_NEAR(a.y, base.y, 0.1);
      EXPECT_NEAR(b.x, base.x, 0.1);
      EXPECT_NEAR(b.y, base.y, 0.1);
    }
  }
}

// The frame zenith of a centre (lon0, lat0): 90 degrees north along its
// meridian, across the pole.
TEST(Stereo, FrameZenithAndNadirLandOnTheAxisNotNan) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int literal_nan = 0;
  for (int i = 0; i < 20000; ++i) {
    const double lon0 = 2 * kPi * unit(rng) - kPi;
    const double lat0 = (unit(rng) - 0.5) * 3.0;
    // For a southern centre these latitudes pass the pole: lat0 = -0.5 gives zlat = 2.0708, which
    // the sines and cosines treat as latitude 1.0708 on the meridian lon0 itself.
    const double zlon = lon0 + kPi, zlat = kPi / 2 - lat0;
    const double nlon = lon0, nlat = -(kPi / 2 - lat0);
    // Count centres where the unlimited asin argument would pass 1.
    const double c = kPi / 2 - lat0;
    const double h = std::fmod(lon0 + kPi, 2 * kPi) - zlon;
    // Since zlat equals c and h is 0, this is sin^2 + cos^2, exactly 1 on paper. Rounding alone
    // can lift it above 1, where asin returns NaN.
    const double arg = std::sin(c) * std::sin(zlat) + std::cos(zlat) * std::cos(c) * std::cos(h);
    if (arg > 1.0) ++literal_nan;

    const Image z = project(zlon, zlat, lon0, lat0);
    ASSERT_FALSE(std::isnan(z.x) || std::isnan(z.y)) << lon0 << " " << lat0;
    // Near 1, asin turns a last-place error into about 1e-8 radians, so the tolerance is scaled to
    // R and much wider than the one for centres.
    ASSERT_NEAR(z.x, kCx, 1e-6 * kR);
    ASSERT_NEAR(z.y, kCy - kR, 1e-6 * kR);
    const Image n = project(nlon, nlat, lon0, lat0);
    ASSERT_FALSE(std::isnan(n.x) || std::isnan(n.y));
    ASSERT_NEAR(n.x, kCx, 1e-6 * kR);
    ASSERT_NEAR(n.y, kCy + kR, 1e-6 * kR);
  }
  // The mend is exercised: a few percent of the centres hit the case.
  EXPECT_GT(literal_nan, 100);
}

TEST(Stereo, NonFiniteInputsGiveNanWithoutError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int which = 0; which < 5; ++which) {
    for (double bad : {nan, inf, -inf}) {
      // The order follows the parameters of project(): lon, lat, lon0, lat0, fov. One entry is
      // spoiled at a time, so each must reach both coordinates by itself.
      double a[5] = {0.1, 0.2, 0.0, 0.0, kPi / 2};
      a[which] = bad;
      const Image img = project(a[0], a[1], a[2], a[3], a[4]);
      EXPECT_TRUE(std::isnan(img.x)) << which << " " << bad;
      EXPECT_TRUE(std::isnan(img.y)) << which << " " << bad;
    }
  }
}

TEST(Stereo, DegenerateViews) {
  const Image antipode = project(kPi, 0, 0, 0);
  // The projection divides by 1 + cos(distance), which is 0 here up to rounding. Infinity, NaN or
  // one huge coordinate are therefore all accepted, but not an ordinary image.
  EXPECT_FALSE(std::isfinite(antipode.x) && std::isfinite(antipode.y) &&
               std::fabs(antipode.x) < 1e12 && std::fabs(antipode.y) < 1e12);
  // With cx = 0 the scale R is 0 too, so any ordinary point collapses onto (0, cy).
  const Image zero_cx = project(0.3, 0.2, 0, 0, kPi / 2, 0.0);
  EXPECT_EQ(zero_cx.x, 0.0);
  EXPECT_EQ(zero_cx.y, kCy);
  // tan(fov / 4) is tan(pi / 2), about 1.6e16 in doubles rather than infinite. R shrinks to about
  // 2.4e-14 and the point falls on the centre.
  const Image full_turn = project(0.3, 0.2, 0, 0, 2 * kPi);
  EXPECT_NEAR(full_turn.x, kCx, 1e-9);
  EXPECT_NEAR(full_turn.y, kCy, 1e-9);
}

TEST(Stereo, WritesXThenYAndTheSamePointerEndsWithY) {
  double x = 0, y = 0, both = -1;
  tesmor_stereo(0.3, 0.2, 0, 0, kPi / 2, kCx, 123.0, &x, &y);
  tesmor_stereo(0.3, 0.2, 0, 0, kPi / 2, kCx, 123.0, &both, &both);
  // If x and y were equal, the check below would pass for either order of writing.
  ASSERT_NE(x, y);
  EXPECT_EQ(both, y);
}

}  // namespace
