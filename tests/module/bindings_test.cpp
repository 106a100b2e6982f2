// SPDX-License-Identifier: MIT
// The script bindings through the stand-in host and the real load path:
// registered names, fetch order and kinds, pushes, counts, conversion.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "math_constants.h"
#include "tesmor.h"

namespace {

using tesmor_support::kPi;

TEST_F(LoadedModule, RegistersExactlyTheFiveScriptFunctions) {
  const char* names[16];
  const size_t n = ihost_names(state_, "tesmor", names, 16);
  ASSERT_EQ(n, 5u);
  const char* expected[] = {"getraws", "getsect", "rectangle", "square", "stereo"};
  for (size_t i = 0; i < n; ++i) EXPECT_STREQ(names[i], expected[i]);
  for (const char* hidden : {"getcol", "getrow", "round"}) {
    ihost_function fn;
    EXPECT_NE(ihost_find(state_, "tesmor", hidden, &fn), 0) << hidden;
  }
}

TEST_F(LoadedModule, OpenFunctionReturnsOneAndLoadingTwiceIsHarmless) {
  // The module file's own open function, found by name as a host does.
  i_State* other = ihost_new();
  ASSERT_EQ(ihost_load(other, TESMOR_MODULE_PATH), 0) << ihost_error(other);
  ASSERT_EQ(ihost_load(other, TESMOR_MODULE_PATH), 0) << ihost_error(other);
  EXPECT_EQ(iopen_libtesmor(other), 1);
  // The state loaded into holds the five functions once, and they work.
  const char* names[16];
  EXPECT_EQ(ihost_names(other, "tesmor", names, 16), 5u);
  const ihost_value args[] = {ihost_number(100), ihost_number(45), ihost_number(2)};
  ASSERT_EQ(ihost_call_by_name(other, "tesmor", "getraws", args, 3), 1) << ihost_error(other);
  EXPECT_EQ(ihost_results(other)[0], 2.0);
  ihost_free(other);
}

int32_t open_that_checks_an_argument(i_State* state) {
  iI_checknum(state, 1);  // an open function gets no arguments
  return 1;
}

TEST(HostLoad, ArgumentCheckInsideAnOpenFunctionFailsTheLoad) {
  i_State* state = ihost_new();
  EXPECT_EQ(ihost_open_library(state, open_that_checks_an_argument), -1);
  EXPECT_STREQ(ihost_error(state),
               "open function: argument 1 must be a number, but none was given");
  // The state still works afterwards.
  ASSERT_EQ(ihost_load(state, TESMOR_MODULE_PATH), 0) << ihost_error(state);
  ihost_value args[] = {ihost_number(100), ihost_number(45), ihost_number(2)};
  EXPECT_EQ(ihost_call_by_name(state, "tesmor", "getraws", args, 3), 1);
  ihost_free(state);
}

struct FetchCase {
  const char* name;
  std::vector<double> args;
  // Expected checks, highest position first: 'n' for iI_checknum, 'i' for
  // iI_checkint.
  const char* kinds;
  size_t results;
};

TEST_F(LoadedModule, EachBindingFetchesFromTheHighestPositionDown) {
  const FetchCase cases[] = {
      {"getraws", {100, 45, 2}, "inn", 1},
      {"getsect", {45, -80, 75, 2}, "innn", 1},
      {"stereo", {45, 0, 0, 0, 90, 400, 300}, "nnnnnnn", 2},
  };
  for (const FetchCase& c : cases) {
    ihost_set_tracing(state_, 1);
    std::vector<ihost_value> args;
    for (double v : c.args) args.push_back(ihost_number(v));
    // One extra argument, which no binding may read.
    args.push_back(ihost_string("unused"));
    const std::vector<double> got = call(c.name, args);
    ihost_event events[32];
    const size_t n = ihost_trace(state_, events, 32);
    const size_t fetches = std::strlen(c.kinds);
    ASSERT_EQ(n, fetches + c.results) << c.name;
    for (size_t i = 0; i < fetches; ++i) {
      EXPECT_EQ(events[i].position, static_cast<int32_t>(fetches - i)) << c.name;
      EXPECT_EQ(events[i].kind, c.kinds[i] == 'i' ? IHOST_EVENT_CHECKINT : IHOST_EVENT_CHECKNUM)
          << c.name << " position " << events[i].position;
    }
    ASSERT_EQ(got.size(), c.results);
    for (size_t i = 0; i < c.results; ++i) {
      EXPECT_EQ(events[fetches + i].kind, IHOST_EVENT_PUSHNUM);
      EXPECT_EQ(events[fetches + i].value, got[i]);
    }
  }
  ihost_set_tracing(state_, 0);
}

TEST_F(LoadedModule, StereoConvertsDegreesByMultiplyingByPiFirst) {
  const double deg[5] = {10, 20, 0, 0, 90};
  double x, y;
  // The documented conversion restated as the oracle, the product with pi
  // first, rather than the module's own helper.
  auto rad = [](double d) { return (d * kPi) / 180.0; };
  tesmor_stereo(rad(deg[0]), rad(deg[1]), rad(deg[2]), rad(deg[3]), rad(deg[4]), 400, 300, &x, &y);
  const std::vector<double> got = call("stereo", nums({10, 20, 0, 0, 90, 400, 300}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], x);
  EXPECT_EQ(got[1], y);
  EXPECT_NEAR(got[0], 481.840263, 5e-7);
  EXPECT_NEAR(got[1], 128.461087, 5e-7);

  const std::vector<double> east = call("stereo", nums({45, 0, 0, 0, 90, 400, 300}));
  ASSERT_EQ(east.size(), 2u);
  EXPECT_NEAR(east[0], 800, 1e-9);
  EXPECT_NEAR(east[1], 300, 1e-9);
}

// A centre whose longitude and latitude differ, and a point apart from both,
// so that exchanging any two of the angles on the way moves the image.
TEST_F(LoadedModule, StereoFeedsEachPositionToItsParameter) {
  const double lon = 40, lat = 60, lon0 = 30, lat0 = 50, fov = 70, cx = 400, cy = 300;
  const std::vector<double> got = call("stereo", nums({lon, lat, lon0, lat0, fov, cx, cy}));
  ASSERT_EQ(got.size(), 2u);

  // The image from the distance and bearing of the point seen from the
  // centre, with R = cx / tan(fov / 4).
  auto rad = [](double d) { return (d * kPi) / 180.0; };
  const double dlon = rad(lon - lon0);
  const double cos_dist = std::sin(rad(lat0)) * std::sin(rad(lat)) +
                          std::cos(rad(lat0)) * std::cos(rad(lat)) * std::cos(dlon);
  const double bearing = std::atan2(std::sin(dlon) * std::cos(rad(lat)),
                                    std::cos(rad(lat0)) * std::sin(rad(lat)) -
                                        std::sin(rad(lat0)) * std::cos(rad(lat)) * std::cos(dlon));
  const double r = cx / std::tan(rad(fov) / 4);
  const double along = r * std::tan(std::acos(cos_dist) / 2);
  EXPECT_NEAR(got[0], cx + along * std::sin(bearing), 1e-9 * r);
  EXPECT_NEAR(got[1], cy - along * std::cos(bearing), 1e-9 * r);

  // With the centre's two angles exchanged the image lies far from this one.
  const std::vector<double> swapped = call("stereo", nums({lon, lat, lat0, lon0, fov, cx, cy}));
  ASSERT_EQ(swapped.size(), 2u);
  EXPECT_GT(std::hypot(swapped[0] - got[0], swapped[1] - got[1]), 10.0);
}

TEST_F(LoadedModule, ExtraArgumentsChangeNothing) {
  const std::vector<double> exact = call("stereo", nums({10, 20, 5, 3, 60, 400, 300}));
  const std::vector<double> more = call("stereo", nums({10, 20, 5, 3, 60, 400, 300, 1, 2}));
  EXPECT_EQ(exact, more);
  EXPECT_EQ(call("getsect", nums({45, -80, 75, 2, 9})), std::vector<double>{17});
}

struct BadCallCase {
  const char* name;
  std::vector<ihost_value> args;
  const char* message;
};

TEST_F(LoadedModule, BadArgumentsAreReportedAtTheHighestBadPosition) {
  const BadCallCase cases[] = {
      {"stereo",
       {ihost_string("a"), ihost_number(0), ihost_string("b")},
       "tesmor.stereo: argument 7 must be a number, but none was given"},
      {"stereo",
       {ihost_string("a"), ihost_number(0), ihost_number(0), ihost_string("b"), ihost_number(90),
        ihost_number(400), ihost_number(300)},
       "tesmor.stereo: argument 4 must be a number, but the string \"b\" was given"},
      {"getraws",
       {ihost_number(1), ihost_number(2), ihost_number(2.5)},
       "tesmor.getraws: argument 3 must be a whole number from -2147483648 to "
       "2147483647, but 2.5 was given"},
      {"getraws",
       {ihost_number(1), ihost_nil(), ihost_number(3e9)},
       "tesmor.getraws: argument 3 must be a whole number from -2147483648 to "
       "2147483647, but 3e+09 was given"},
      {"getsect",
       {ihost_number(1), ihost_number(2), ihost_nil(), ihost_string("2")},
       "tesmor.getsect: argument 4 must be a whole number from -2147483648 to "
       "2147483647, but the string \"2\" was given"},
      {"getsect",
       {ihost_number(1), ihost_number(2), ihost_nil(), ihost_number(2)},
       "tesmor.getsect: argument 3 must be a number, but nil was given"},
  };
  for (const BadCallCase& c : cases) {
    std::string error;
    const std::vector<double> got = call(c.name, c.args, &error);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(error, c.message);
  }
  // The state is usable again after a failed call.
  EXPECT_EQ(call("getraws", nums({100, 45, 2})), std::vector<double>{2});
}

TEST_F(LoadedModule, CheckIntTakesTheWholeThirtyTwoBitRange) {
  // INT32_MIN and INT32_MAX are whole and in range: the call goes through.
  for (double n : {-2147483648.0, 2147483647.0, 0.0, -0.0}) {
    std::string error;
    call("getraws", nums({10, 10, n}), &error);
    EXPECT_EQ(error, "") << n;
  }
}

}  // namespace
