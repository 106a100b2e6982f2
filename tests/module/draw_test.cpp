// SPDX-License-Identifier: MIT
// The quads' OpenGL calls, recorded bit for bit in place of a real OpenGL,
// both called natively and through the stand-in host.
#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_recorder.h"
#include "host_fixture.h"
#include "math_constants.h"
#include "tesmor.h"

namespace {

using gl_recorder::GlCall;

using tesmor_support::kPi;

// The ten calls of one quad whose corners, in drawing order, are the given
// vertices; the texture coordinates are always the same four.
std::vector<GlCall> quad(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4) {
  // Each texture coordinate comes before its vertex because OpenGL attaches the current coordinate
  // to a vertex when the vertex is issued. One begin, four such pairs and one end make the ten.
  return {gl_recorder::begin(GL_QUADS), gl_recorder::tex_coord(0, 0),
          gl_recorder::vertex(x1, y1),  gl_recorder::tex_coord(0, 1),
          gl_recorder::vertex(x2, y2),  gl_recorder::tex_coord(1, 1),
          gl_recorder::vertex(x3, y3),  gl_recorder::tex_coord(1, 0),
          gl_recorder::vertex(x4, y4),  gl_recorder::end()};
}

std::vector<GlCall> recorded_square(double x, double y, double half) {
  // The recorder accumulates, so it is emptied first; what is returned then belongs to this one
  // call.
  gl_recorder::clear();
  tesmor_square(x, y, half);
  return gl_recorder::calls();
}

std::vector<GlCall> recorded_rectangle(double x, double y, double halfw, double halfh,
                                       double angle) {
  gl_recorder::clear();
  tesmor_rectangle(x, y, halfw, halfh, angle);
  return gl_recorder::calls();
}

// The rectangle's corners written out term by term, for angles whose sine and
// cosine are not worth deriving by hand.
std::vector<GlCall> rectangle_corners(double x, double y, double hw, double hh, double theta) {
  // theta is in radians. An offset (dx, dy) from the centre turns clockwise into (dx * c + dy * s,
  // dy * c - dx * s); the first corner has dx = -hw and dy = hh. The brackets matter: the offset
  // is summed before the centre is added, and another grouping could round differently and break
  // the exact comparison.
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return quad(x + (hh * s - hw * c), y + (hh * c + hw * s), x + (-hw * c - hh * s),
              y + (hw * s - hh * c), x + (hw * c - hh * s), y + (-hh * c - hw * s),
              x + (hw * c + hh * s), y + (hh * c - hw * s));
}

// The neighbours of 1 show up because the cosine of the double nearest pi / 2 is about 6.1e-17,
// not 0. Doubles just below 1 lie 1.1e-16 apart, so 1 - 6.1e-17 rounds down to kBelowOne; just
// above 1 they lie 2.2e-16 apart, so 1 + 6.1e-17 rounds back to 1.
const double kBelowOne = std::nextafter(1.0, 0.0);  // 0.9999999999999999
const double kAboveOne = std::nextafter(1.0, 2.0);  // 1.0000000000000002

struct SquareCase {
  const char* what;
  double x, y, half;
  std::vector<GlCall> expected;
};

// Expected corners run (x - half, y + half), (x - half, y - half), (x + half, y - half), (x +
// half, y + half). For 1.5, -2.25 and 0.5 the first is (1, -1.75).
TEST(DrawCalls, SquareMakesTheTenCallsWithItsCorners) {
  const SquareCase cases[] = {
      {"plain", 1.5, -2.25, 0.5, quad(1, -1.75, 1, -2.75, 2, -2.75, 2, -1.75)},
      {"negative half reflects every corner through the centre", 0, 0, -1,
       quad(1, -1, 1, 1, -1, 1, -1, -1)},
      {"zero half puts every corner on the centre", 3, -4, 0, quad(3, -4, 3, -4, 3, -4, 3, -4)},
      {"sums are formed as x - half and y + half", 0.1, 0.2, 0.3,
       quad(0.1 - 0.3, 0.2 + 0.3, 0.1 - 0.3, 0.2 - 0.3, 0.1 + 0.3, 0.2 - 0.3, 0.1 + 0.3,
            0.2 + 0.3)},
  };
  for (const SquareCase& c : cases) {
    EXPECT_EQ(recorded_square(c.x, c.y, c.half), c.expected) << c.what;
  }
}

struct RectangleCase {
  const char* what;
  double x, y, halfw, halfh, angle;
  std::vector<GlCall> expected;
};

// The expected values keep the rounding residue of sine and cosine. At 180 degrees the sine is
// about 1.2e-16 and the cosine -1, so the first corner is 1 + 1.2e-16, which rounds to kAboveOne,
// and -1 + 1.2e-16, which rounds to -kBelowOne. Snapping right angles to exact values would fail
// these rows.
TEST(DrawCalls, RectangleMakesTheTenCallsWithItsCorners) {
  const RectangleCase cases[] = {
      {"angle 0", 10, 20, 2, 1, 0, quad(8, 21, 8, 19, 12, 19, 12, 21)},
      {"angle 90 is not snapped", 0, 0, 1, 1, 90,
       quad(kBelowOne, 1, -1, kBelowOne, -kBelowOne, -1, 1, -kBelowOne)},
      {"angle 180 keeps the residue of its sine", 0, 0, 1, 1, 180,
       quad(kAboveOne, -kBelowOne, kBelowOne, kAboveOne, -kAboveOne, kBelowOne, -kBelowOne,
            -kAboveOne)},
      {"angle 360 is not reduced to 0", 0, 0, 1, 1, 360,
       quad(-kAboveOne, 1 - 2 * (1 - kBelowOne), -1 + 2 * (1 - kBelowOne), -kAboveOne, kAboveOne,
            -1 + 2 * (1 - kBelowOne), 1 - 2 * (1 - kBelowOne), kAboveOne)},
      {"halfw negative mirrors the rectangle", 0, 0, -2, 1, 0, quad(2, 1, 2, -1, -2, -1, -2, 1)},
      {"halfh negative mirrors the rectangle", 0, 0, 2, -1, 0, quad(-2, -1, -2, 1, 2, 1, 2, -1)},
      {"both negative turn it half a turn", 0, 0, -2, -1, 0, quad(2, -1, 2, 1, -2, 1, -2, -1)},
      {"zero sizes put every corner on the centre", 3, -4, 0, 0, 30,
       quad(3, -4, 3, -4, 3, -4, 3, -4)},
  };
  for (const RectangleCase& c : cases) {
    EXPECT_EQ(recorded_rectangle(c.x, c.y, c.halfw, c.halfh, c.angle), c.expected) << c.what;
  }
}

// At angle 0 the sine is 0 and the cosine 1, so the sine terms vanish and each corner reduces to
// the centre plus or minus the half size. The 1e300 row also covers a centre so large that adding
// 2.5 leaves it unchanged.
TEST(DrawCalls, RectangleAtAngleZeroMatchesTheSquare) {
  const double cases[][3] = {{0.1, 0.2, 0.3}, {-7.5, 1e300, 2.5}, {0, 0, -1}, {5, 5, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(recorded_rectangle(c[0], c[1], c[2], c[2], 0), recorded_square(c[0], c[1], c[2]))
        << c[0] << ", " << c[1] << ", " << c[2];
  }
}

// Exact corners reveal how degrees became radians. 36000090 is 100000 full turns plus 90, so
// reducing it first would give the corners of 90; the unreduced product rounds differently and
// gives others.
TEST(DrawCalls, RectangleAngleIsMultipliedByPiFirstAndNeverReduced) {
  struct AngleCase {
    const char* what;
    double angle;
    double other_theta;  // what a wrong conversion would use instead
  };
  const AngleCase cases[] = {
      // (6 * pi) / 180 and 6 * (pi / 180) are different doubles, and so are
      // the corners they give.
      {"product with pi first", 6, 6 * (kPi / 180)},
      {"large angle, unreduced", 36000090, (90 * kPi) / 180},
      {"negative large angle, unreduced", -1e6 - 45, (-45 * kPi) / 180},
  };
  for (const AngleCase& c : cases) {
    const std::vector<GlCall> wrong = rectangle_corners(1, 2, 3, 4, c.other_theta);
    const std::vector<GlCall> right = rectangle_corners(1, 2, 3, 4, (c.angle * kPi) / 180);
    // Stops the test if both conversions give the same corners, since the check after it would
    // then pass for either.
    ASSERT_NE(right, wrong) << c.what << ": the case does not tell the two apart";
    EXPECT_EQ(recorded_rectangle(1, 2, 3, 4, c.angle), right) << c.what;
  }
}

TEST(DrawCalls, NonFiniteValuesStillMakeAllTenCalls) {
  const double inf = INFINITY;
  // Sine and cosine of infinity are NaN, which spreads to every corner.
  const std::vector<GlCall> got = recorded_rectangle(0, 0, 1, 1, inf);
  ASSERT_EQ(got.size(), 10u);
  // Vertices sit at indexes 2, 4, 6 and 8, after begin and between the texture coordinates. isnan
  // is needed because NaN does not compare equal to itself.
  for (std::size_t i = 2; i < 9; i += 2) {
    EXPECT_TRUE(std::isnan(got[i].a) && std::isnan(got[i].b)) << got[i];
  }
  // Here only sums are formed: infinity plus or minus 1 stays infinite, so no NaN arises and plain
  // equality works.
  EXPECT_EQ(recorded_square(inf, 0, 1), quad(inf, 1, inf, -1, inf, -1, inf, 1));
}

// Through the stand-in host, with the module loaded the way a host loads it.
class DrawBindings : public LoadedModule {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();
    // Cleared after loading, so a test starts with an empty record whatever was recorded before.
    gl_recorder::clear();
  }
};

TEST_F(DrawBindings, ScriptCallsDrawAndReturnNoValues) {
  // A failed call returns an empty list too, so the recorded calls checked below are what show
  // that this one succeeded.
  EXPECT_TRUE(call("square", nums({1.5, -2.25, 0.5})).empty());
  EXPECT_EQ(ihost_result_count(state_), 0u);
  EXPECT_EQ(gl_recorder::calls(), quad(1, -1.75, 1, -2.75, 2, -2.75, 2, -1.75));

  gl_recorder::clear();
  EXPECT_TRUE(call("rectangle", nums({0, 0, 1, 1, 90})).empty());
  EXPECT_EQ(ihost_result_count(state_), 0u);
  EXPECT_EQ(gl_recorder::calls(), quad(kBelowOne, 1, -1, kBelowOne, -kBelowOne, -1, 1, -kBelowOne));
}

TEST_F(DrawBindings, ArgumentsFeedParametersInOrderAndExtrasAreIgnored) {
  struct Case {
    const char* name;
    std::vector<ihost_value> args;
    int32_t positions;  // how many the binding fetches
    std::vector<GlCall> expected;
  };
  const Case cases[] = {
      {"square",
       {ihost_number(10), ihost_number(20), ihost_number(1), ihost_string("extra"), ihost_nil()},
       3,
       quad(9, 21, 9, 19, 11, 19, 11, 21)},
      {"rectangle",
       {ihost_number(10), ihost_number(20), ihost_number(2), ihost_number(1), ihost_number(0),
        ihost_string("extra")},
       5,
       quad(8, 21, 8, 19, 12, 19, 12, 21)},
  };
  for (const Case& c : cases) {
    gl_recorder::clear();
    ihost_set_tracing(state_, 1);
    std::string error;
    EXPECT_TRUE(call(c.name, c.args, &error).empty());
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(gl_recorder::calls(), c.expected) << c.name;
    // Only the positions the binding takes are fetched, highest first.
    ihost_event events[16];
    // Sixteen leaves room beyond the five fetches expected at most, so surplus fetches show up as
    // a wrong count.
    const std::size_t n = ihost_trace(state_, events, 16);
    // Must hold before the loop, which reads n entries of events.
    ASSERT_EQ(n, static_cast<std::size_t>(c.positions)) << c.name;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(events[i].kind, IHOST_EVENT_CHECKNUM) << c.name;
      // For square the positions run 3, 2, 1, so the extras at 4 and 5 are never asked for.
      EXPECT_EQ(events[i].position, c.positions - static_cast<int32_t>(i)) << c.name;
    }
  }
  ihost_set_tracing(state_, 0);
}

// Since fetching starts at the highest position, a rectangle with three arguments reports 5 as
// missing, not 4. In the nil case arguments 3 and 2 have already been fetched when 1 fails, so the
// empty record shows that drawing waits for every argument.
TEST_F(DrawBindings, FailedFetchMakesNoOpenGLCall) {
  struct Case {
    const char* name;
    std::vector<ihost_value> args;
    const char* message;
  };
  const Case cases[] = {
      {"rectangle",
       {ihost_number(1), ihost_number(2), ihost_number(3)},
       "tesmor.rectangle: argument 5 must be a number, but none was given"},
      {"rectangle",
       {ihost_number(1), ihost_string("y"), ihost_number(3), ihost_number(4), ihost_number(5)},
       "tesmor.rectangle: argument 2 must be a number, but the string \"y\" was given"},
      {"square",
       {ihost_nil(), ihost_number(2), ihost_number(3)},
       "tesmor.square: argument 1 must be a number, but nil was given"},
  };
  for (const Case& c : cases) {
    gl_recorder::clear();
    std::string error;
    EXPECT_TRUE(call(c.name, c.args, &error).empty());
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(gl_recorder::calls().empty()) << c.name << " made OpenGL calls";
  }
}

}  // namespace
