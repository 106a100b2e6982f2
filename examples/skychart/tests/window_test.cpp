// SPDX-License-Identifier: MIT
// skychart --window in a real X server: Xvfb, started here, with the
// program drawing through GLX. The first frame, read back from the
// window's framebuffer, must equal the PNG of the same view; pointer and
// key events sent with xdotool (through the XTEST extension, as a user's
// would come) must move, zoom and change the chart as documented. Under
// CI=true these tests fail rather than skip when Xvfb or xdotool is
// missing.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_view.h"
#include "child_process.h"
#include "ci_env.h"
#include "live_child.h"
#include "png_io.h"
#include "window_view.h"

using namespace skychart;

namespace {

// The words of `args`, split at spaces.
std::vector<std::string> split_args(const std::string& args) {
  std::vector<std::string> out;
  std::stringstream in(args);
  std::string a;
  while (in >> a) out.push_back(a);
  return out;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct Reported {
  double ra = NAN, dec = NAN, fov = NAN;
  int sky_grid = -1, grid = -1, figures = -1, names = -1, legend = -1;
};

bool parse_report(const std::string& line, Reported& r) {
  return std::sscanf(
             line.c_str(),
             "view ra=%lf dec=%lf fov=%lf sky-grid=%d grid=%d figures=%d names=%d legend=%d", &r.ra,
             &r.dec, &r.fov, &r.sky_grid, &r.grid, &r.figures, &r.names, &r.legend) == 8;
}

class ChartWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_path_ = find_program("Xvfb");
    xdotool_path_ = find_program("xdotool");
    if (xvfb_path_.empty()) return;
    // Xvfb picks a free display itself and writes its number to its standard
    // output once it accepts connections.
    xvfb_ = std::make_unique<tesmor_support::LiveChild>(std::vector<std::string>{
        xvfb_path_, "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    std::string number;
    if (xvfb_->started() && xvfb_->read_line(number, 15) && !number.empty()) {
      display_ = ":" + number;
    }
  }

  static void TearDownTestSuite() {
    if (xvfb_) xvfb_->terminate();
    xvfb_.reset();
  }

  void SetUp() override {
    std::string missing;
    if (xvfb_path_.empty())
      missing = "Xvfb (package xvfb)";
    else if (display_.empty())
      missing = "a running Xvfb";
    else if (xdotool_path_.empty())
      missing = "xdotool (package xdotool)";
    if (missing.empty()) return;
    if (tesmor_support::running_under_ci()) FAIL() << "no " << missing << " under CI";
    GTEST_SKIP() << "no " << missing;
  }

  std::string temp_file(const std::string& name) {
    return ::testing::TempDir() + "skychart_window_" + std::to_string(getpid()) + "_" + name;
  }

  // Runs xdotool with the given arguments on the test's display.
  void xdotool(const std::string& args) {
    std::vector<std::string> argv = {xdotool_path_};
    for (const std::string& a : split_args(args)) argv.push_back(a);
    tesmor_support::ChildOptions options;
    options.extra_env.push_back("DISPLAY=" + display_);
    const tesmor_support::ChildResult run = tesmor_support::run_child(argv, options);
    ASSERT_TRUE(run.exited && run.status == 0) << "xdotool " << args << ": " << run.err;
  }

  // The id of the program's window, once it is mapped.
  std::string window_id() {
    tesmor_support::ChildOptions options;
    options.extra_env.push_back("DISPLAY=" + display_);
    const tesmor_support::ChildResult run =
        tesmor_support::run_child({"timeout", "20", xdotool_path_, "search", "--sync",
                                   "--onlyvisible", "--name", "^skychart: "},
                                  options);
    std::string s = run.out.substr(0, run.out.find('\n'));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  static std::string xvfb_path_, xdotool_path_, display_;
  static std::unique_ptr<tesmor_support::LiveChild> xvfb_;
};

std::string ChartWindow::xvfb_path_, ChartWindow::xdotool_path_, ChartWindow::display_;
std::unique_ptr<tesmor_support::LiveChild> ChartWindow::xvfb_;

}  // namespace

// The window draws the same chart as the PNG file: the same scene, drawn
// with the same calls into a framebuffer of the same samples, resolved the
// same way. So the first frame, read back from the window, must equal the
// offscreen picture byte for byte, with no tolerance.
TEST_F(ChartWindow, FirstFrameEqualsTheOffscreenPicture) {
  for (const std::string view :
       {"--size 640x400 --figures --names 30 --sky-grid",
        "--ra 0 --dec 90 --fov 80 --size 500x500 --figures --sky-grid --grid --order 6",
        "--ra 18 --dec -30 --fov 50 --size 480x320 --samples 1"}) {
    SCOPED_TRACE(view);
    const std::string window_png = temp_file("window.png");
    const std::string offscreen_png = temp_file("offscreen.png");
    std::vector<std::string> args = {SKYCHART_PROGRAM, "--window", "--frames", "1",
                                     "--screenshot",   window_png};
    for (const std::string& a : split_args(view)) args.push_back(a);
    tesmor_support::LiveChild window(args, {"DISPLAY=" + display_});
    ASSERT_TRUE(window.started());
    std::string line;
    bool drawn = false;
    while (!drawn && window.read_line(line)) drawn = line == "first frame drawn";
    ASSERT_TRUE(drawn) << "the window never drew a frame";
    EXPECT_EQ(window.wait_exit(), 0);

    std::vector<std::string> offscreen = {SKYCHART_PROGRAM, "-o", offscreen_png};
    for (const std::string& a : split_args(view)) offscreen.push_back(a);
    const tesmor_support::ChildResult run = tesmor_support::run_child(offscreen);
    ASSERT_TRUE(run.exited && run.status == 0) << view << ": " << run.err;

    int ww = 0, wh = 0, ow = 0, oh = 0;
    std::vector<uint8_t> from_window, from_offscreen;
    std::string error;
    ASSERT_TRUE(tesmor_gl::read_png(window_png, ww, wh, from_window, error)) << error;
    ASSERT_TRUE(tesmor_gl::read_png(offscreen_png, ow, oh, from_offscreen, error)) << error;
    std::remove(window_png.c_str());
    std::remove(offscreen_png.c_str());
    ASSERT_EQ(ww, ow);
    ASSERT_EQ(wh, oh);
    size_t differing = 0;
    for (size_t i = 0; i < from_window.size(); ++i)
      differing += from_window[i] != from_offscreen[i];
    EXPECT_EQ(differing, 0u) << "bytes that differ";
  }
}

// Pointer and keys as the help text documents them: a drag puts the sky
// point that stood at the centre minus the drag at the centre; each wheel
// notch away zooms in by 1.25 and each toward zooms out; G, F, N and S
// toggle the sky grid, the figures, the names and the sector grid; R goes
// back to the starting view; Q closes the window.
TEST_F(ChartWindow, PointerAndKeysMoveZoomAndToggleTheChart) {
  const ChartView start{5.7, 2.0, 60.0, 640, 400};
  tesmor_support::LiveChild window(
      {SKYCHART_PROGRAM, "--window", "--print-view", "--size", "640x400"}, {"DISPLAY=" + display_});
  ASSERT_TRUE(window.started());
  std::string line;
  Reported now;
  ASSERT_TRUE(window.read_line(line) && parse_report(line, now)) << line;
  EXPECT_DOUBLE_EQ(now.fov, 60.0);
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << "no window titled \"skychart: ...\"";

  // Reads reports until one satisfies `wanted`; false if none comes.
  const auto await = [&](auto wanted) {
    Reported r;
    while (window.read_line(line, 10.0)) {
      if (parse_report(line, r) && wanted(r)) {
        now = r;
        return true;
      }
    }
    return false;
  };

  xdotool("mousemove --window " + id + " 320 200 mousedown 1 mousemove --window " + id +
          " 380 230 mouseup 1");
  const SkyPoint centre = sky_position(start, {320.0 - 60.0, 200.0 - 30.0});
  EXPECT_TRUE(await([&](const Reported& r) {
    return std::fabs(r.ra - centre.ra_hours) < 1e-9 && std::fabs(r.dec - centre.dec_degrees) < 1e-9;
  })) << "after the drag, expected the centre at "
      << centre.ra_hours << "h " << centre.dec_degrees << "; last: " << line;
  // Dragging toward the lower right brings in sky from the upper left: east
  // and north of the old centre.
  EXPECT_GT(now.ra, start.centre_ra_hours);
  EXPECT_GT(now.dec, start.centre_dec_degrees);

  xdotool("click 4");
  EXPECT_TRUE(await([](const Reported& r) { return std::fabs(r.fov - 48.0) < 1e-9; }))
      << "one notch in: " << line;
  xdotool("click 5 click 5");
  EXPECT_TRUE(await([](const Reported& r) { return std::fabs(r.fov - 75.0) < 1e-9; }))
      << "two notches out: " << line;
  EXPECT_NEAR(now.ra, centre.ra_hours, 1e-9) << "zooming keeps the centre";

  xdotool("key g");
  EXPECT_TRUE(await([](const Reported& r) { return r.sky_grid == 1; })) << line;
  xdotool("key f");
  EXPECT_TRUE(await([](const Reported& r) { return r.figures == 1 && r.sky_grid == 1; })) << line;
  xdotool("key n");
  EXPECT_TRUE(await([](const Reported& r) { return r.names == 30; })) << line;
  xdotool("key s");
  EXPECT_TRUE(await([](const Reported& r) { return r.grid == 1; })) << line;
  xdotool("key r");
  EXPECT_TRUE(await([&](const Reported& r) {
    return r.fov == 60.0 && r.ra == start.centre_ra_hours && r.sky_grid == 0 && r.figures == 0 &&
           r.names == 0 && r.grid == 0;
  })) << line;

  xdotool("key q");
  EXPECT_EQ(window.wait_exit(), 0);
}
