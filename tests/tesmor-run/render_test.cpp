// SPDX-License-Identifier: MIT
// The command-line host's rendering: it runs a script in an offscreen
// OpenGL context and writes the picture, which is read back here.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "ci_env.h"
#include "png_io.h"
#include "render_session.h"
#include "scratch_dir.h"
#include "tesmor.h"

namespace {

using Rgb = std::array<int, 3>;

using RunResult = tesmor_support::ChildResult;

std::string output_path(const std::string& name) {
  return std::string(TESMOR_TEST_OUTPUT_DIR) + "/render_test_" + name;
}

// Runs tesmor-run with the built module and the given arguments; `env`, when
// not empty, is one NAME=value added to its environment.
RunResult run_host(const std::vector<std::string>& args, const std::string& env = "",
                   const std::string& module = TESMOR_MODULE_PATH) {
  std::vector<std::string> argv = {TESMOR_RUN_PATH, "-m", module};
  argv.insert(argv.end(), args.begin(), args.end());
  tesmor_support::ChildOptions options;
  if (!env.empty()) options.extra_env.push_back(env);
  return tesmor_support::run_child(argv, options);
}

// Skips (or fails, under CI) when the host could not make a context.
#define SKIP_IF_NO_CONTEXT(result)                                                   \
  do {                                                                               \
    if ((result).err.find("cannot create an OpenGL context") != std::string::npos) { \
      if (tesmor_support::running_under_ci())                                        \
        FAIL() << "no OpenGL context under CI: " << (result).err;                    \
      GTEST_SKIP() << (result).err;                                                  \
    }                                                                                \
  } while (0)

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  Rgb at(int col, int row) const {
    const uint8_t* px = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
    return {px[0], px[1], px[2]};
  }
  int alpha_at(int col, int row) const {
    return rgba[(static_cast<std::size_t>(row) * width + col) * 4 + 3];
  }
};

Picture read_picture(const std::string& path) {
  Picture p;
  std::string error;
  EXPECT_TRUE(tesmor_gl::read_png(path, p.width, p.height, p.rgba, error)) << error;
  return p;
}

TEST(HostRendering, SampleShowsEveryStarWhereItWasProjected) {
  const std::string png = output_path("sample.png");
  std::remove(png.c_str());
  const RunResult r =
      run_host({"--render", "640x480", "--background", "0a0f24", "-o", png, TESMOR_SAMPLE_SCRIPT});
  SKIP_IF_NO_CONTEXT(r);
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture pic = read_picture(png);
  ASSERT_EQ(pic.width, 640);
  ASSERT_EQ(pic.height, 480);

  // Every result line of the run is one star's projected (x, y); the star's
  // sprite is white and all but opaque in its middle.
  std::istringstream lines(r.out);
  std::string line;
  int stars = 0;
  while (std::getline(lines, line)) {
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &x, &y), 2) << line;
    ASSERT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480) << line;
    const Rgb px = pic.at(static_cast<int>(x), static_cast<int>(y));
    EXPECT_GT(std::min({px[0], px[1], px[2]}), 150) << "no star at " << line;
    ++stars;
  }
  EXPECT_GT(stars, 10);
  // Away from the stars the background stays as given, and opaque.
  for (const auto& corner : {std::array<int, 2>{2, 2}, {637, 477}, {2, 477}, {637, 240}}) {
    EXPECT_EQ(pic.at(corner[0], corner[1]), (Rgb{0x0a, 0x0f, 0x24}));
    EXPECT_EQ(pic.alpha_at(corner[0], corner[1]), 255);
  }
}

TEST(HostRendering, TextureAppearsUprightAndPositiveAnglesTurnOnScreen) {
  // A 16 x 16 image: red and green on top (left, right), blue and yellow below.
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0};
  std::vector<uint8_t> image(16 * 16 * 4);
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      const Rgb& c = row < 8 ? (col < 8 ? red : green) : (col < 8 ? blue : yellow);
      uint8_t* px = &image[static_cast<std::size_t>(row * 16 + col) * 4];
      for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(c[i]);
      px[3] = 255;
    }
  }
  const std::string texture = output_path("quadrants.png");
  std::string error;
  ASSERT_TRUE(tesmor_gl::write_png(texture, 16, 16, image.data(), error)) << error;
  const std::string script = output_path("quads.tesmor");
  std::ofstream(script) << "tesmor.square(32, 32, 16)\n"
                           "tesmor.rectangle(96, 32, 16, 8, 90)\n";
  const std::string png = output_path("quads.png");
  const RunResult r = run_host({"--render", "128x64", "--texture", texture, "-o", png, script});
  SKIP_IF_NO_CONTEXT(r);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const Picture pic = read_picture(png);
  ASSERT_EQ(pic.width, 128);
  ASSERT_EQ(pic.height, 64);
  // The square shows the image as it is, top row at the top.
  EXPECT_EQ(pic.at(24, 24), red);
  EXPECT_EQ(pic.at(40, 24), green);
  EXPECT_EQ(pic.at(24, 40), blue);
  EXPECT_EQ(pic.at(40, 40), yellow);
  // With y growing downwards, angle 90 turns the image a quarter turn
  // counter-clockwise on screen, into a rectangle 16 wide and 32 high.
  EXPECT_EQ(pic.at(92, 24), green);
  EXPECT_EQ(pic.at(100, 24), yellow);
  EXPECT_EQ(pic.at(92, 40), red);
  EXPECT_EQ(pic.at(100, 40), blue);
  EXPECT_EQ(pic.at(110, 32), (Rgb{0, 0, 0}));
  EXPECT_EQ(pic.at(92, 18), green);  // inside 32 high, not 16
}

TEST(HostRendering, RefusesWhatItCannotRender) {
  const std::string png = output_path("refused.png");
  const std::string script = output_path("one_square.tesmor");
  std::ofstream(script) << "tesmor.square(8, 8, 4)\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string env;
    const char* message;
  };
  const Case cases[] = {
      // No EGL driver at all: the host says so instead of running blind.
      {"no context",
       {"--render", "16x16", "-o", png, script},
       "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json",
       "cannot create an OpenGL context"},
      {"size not WxH", {"--render", "16", "-o", png, script}, "", "bad value '16' for --render"},
      {"zero size", {"--render", "0x16", "-o", png, script}, "", "bad value '0x16'"},
      {"no output", {"--render", "16x16", script}, "", "--render and --output go together"},
      {"output alone", {"-o", png, script}, "", "--render and --output go together"},
      {"texture without render", {"--texture", png, script}, "", "need --render"},
      {"bad colour",
       {"--render", "16x16", "-o", png, "--background", "12345", script},
       "",
       "bad value '12345' for --background"},
      {"missing texture",
       {"--render", "16x16", "-o", png, "--texture", output_path("absent.png"), script},
       "",
       "cannot read"},
  };
  for (const Case& c : cases) {
    std::remove(png.c_str());
    const RunResult r = run_host(c.args, c.env);
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    std::ifstream written(png);
    EXPECT_FALSE(written.good()) << c.what << ": a picture was written";
  }
}

// A picture's sides run from 1 to 16384 pixels, as --help says: the smallest
// and the widest are drawn; past them the size is refused in one line that
// gives the range, with status 2 and no picture.
TEST(HostRendering, PictureSidesRunFromOneTo16384Pixels) {
  const std::string png = output_path("sides.png");
  const std::string script = output_path("sides.tesmor");
  std::ofstream(script) << "tesmor.square(0.5, 0.5, 0.5)\n";
  const auto refusal = [](const std::string& size) {
    return "tesmor-run: bad value '" + size +
           "' for --render (WxH, W and H whole numbers from 1 to 16384)\n";
  };
  const struct {
    const char* why;
    const char* size;
    int width_pixels;  // 0: refused
    int height_pixels;
  } cases[] = {
      {"the smallest picture", "1x1", 1, 1},
      {"the widest picture", "16384x1", 16384, 1},
      {"one pixel wider than the widest", "16385x1", 0, 0},
      {"no pixels", "0x0", 0, 0},
      {"both sides too long", "20000x20000", 0, 0},
  };
  for (const auto& c : cases) {
    std::remove(png.c_str());
    const RunResult r = run_host({"--render", c.size, "-o", png, script});
    if (c.width_pixels == 0) {
      EXPECT_EQ(r.status, 2) << c.why;
      EXPECT_EQ(r.err, refusal(c.size)) << c.why;
      EXPECT_FALSE(std::filesystem::exists(png)) << c.why << ": a picture was written";
      continue;
    }
    SKIP_IF_NO_CONTEXT(r);
    EXPECT_EQ(r.status, 0) << c.why << ": " << r.err;
    const Picture picture = read_picture(png);
    EXPECT_EQ(picture.width, c.width_pixels) << c.why;
    EXPECT_EQ(picture.height, c.height_pixels) << c.why;
  }
}

// The host flushes the drawing every few thousand calls to bound its
// memory; the picture is byte for byte the one drawn without any flush.
TEST(HostRendering, FlushingTheDrawingLeavesThePictureAsDrawnInOneGo) {
  // Overlapping translucent sprites whose blending depends on their order,
  // many more than one flush takes.
  std::string script;
  std::vector<std::array<double, 5>> quads;
  uint32_t x = 12345;
  auto next = [&x](int range) {
    x = x * 1664525u + 1013904223u;
    return static_cast<double>((x >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 20000; ++i) {
    quads.push_back({next(64), next(64), 1 + next(6), 1 + next(3), next(360)});
  }
  char line[160];
  for (const auto& q : quads) {
    std::snprintf(line, sizeof line, "tesmor.rectangle(%.17g, %.17g, %.17g, %.17g, %.17g)\n", q[0],
                  q[1], q[2], q[3], q[4]);
    script += line;
  }
  const std::string script_path = output_path("many_quads.tesmor");
  std::ofstream(script_path) << script;
  const std::string by_host = output_path("many_quads_host.png");
  const RunResult r = run_host({"--render", "64x64", "-o", by_host, script_path});
  SKIP_IF_NO_CONTEXT(r);
  ASSERT_EQ(r.status, 0) << r.err;

  tesmor_run::RenderOptions options;
  options.width_pixels = 64;
  options.height_pixels = 64;
  options.output_png = output_path("many_quads_direct.png");
  std::string error;
  {
    auto session = tesmor_run::RenderSession::begin(options, error);
    ASSERT_TRUE(session) << error;
    for (const auto& q : quads) tesmor_rectangle(q[0], q[1], q[2], q[3], q[4]);
    ASSERT_TRUE(session->finish(error)) << error;
  }
  std::ifstream a(by_host, std::ios::binary);
  std::ifstream b(options.output_png, std::ios::binary);
  const std::string host_bytes((std::istreambuf_iterator<char>(a)),
                               std::istreambuf_iterator<char>());
  const std::string direct_bytes((std::istreambuf_iterator<char>(b)),
                                 std::istreambuf_iterator<char>());
  ASSERT_FALSE(host_bytes.empty());
  EXPECT_TRUE(host_bytes == direct_bytes) << "the host's picture differs from one drawn unflushed";
}

// The output file is checked before the script runs (status 2, nothing run)
// and written through to the end after it (status 1 when that fails).
TEST(HostRendering, OutputThatCannotBeWrittenIsReported) {
  const std::string script = output_path("one_square_w.tesmor");
  std::ofstream(script) << "tesmor.getraws(100, 45, 2)\ntesmor.square(8, 8, 4)\n";
  const std::string missing = output_path("no_such_dir/picture.png");
  const RunResult early = run_host({"--render", "16x16", "-o", missing, script});
  EXPECT_EQ(early.status, 2) << early.err;
  EXPECT_EQ(early.err, "tesmor-run: cannot write '" + missing + "': No such file or directory\n");
  EXPECT_EQ(early.out, "") << "the script ran";

  const RunResult folder = run_host({"--render", "16x16", "-o", TESMOR_TEST_OUTPUT_DIR, script});
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;

  // A full device: the results are there, the picture's failure is
  // reported, and the device is left in place.
  const RunResult full = run_host({"--render", "16x16", "-o", "/dev/full", script});
  SKIP_IF_NO_CONTEXT(full);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "2\n");
  EXPECT_EQ(full.err, "tesmor-run: cannot write '/dev/full': No space left on device\n");
  struct stat info {};
  EXPECT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// -o never names a file the run reads, however it is spelled: refused with
// one message and status 2 before anything is written.
TEST(HostRendering, OutputThatNamesAnInputIsRefused) {
  const std::string script = output_path("keep_me.tesmor");
  const std::string text = "tesmor.square(8, 8, 4)\n";
  std::ofstream(script) << text;
  const std::vector<uint8_t> white(4 * 4 * 4, 255);
  const std::string texture = output_path("keep_me.png");
  std::string error;
  ASSERT_TRUE(tesmor_gl::write_png(texture, 4, 4, white.data(), error)) << error;
  const std::string module = output_path("libtesmor.so");
  {
    std::ifstream in(TESMOR_MODULE_PATH, std::ios::binary);
    std::ofstream out(module, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  const std::string dir = TESMOR_TEST_OUTPUT_DIR;
  const std::string link = output_path("link_to_keep_me.tesmor");
  const std::string hard_link = output_path("hard_link_to_keep_me.tesmor");
  std::remove(link.c_str());
  std::remove(hard_link.c_str());
  ASSERT_EQ(symlink(script.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(script.c_str(), hard_link.c_str()), 0);
  // The module is a copy: it is loaded from there and named as the output.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    std::string input;  // as the message names it
    bool script_on_stdin;
  } cases[] = {
      {"the script", {script}, script, "the script '" + script + "'", false},
      {"the script, spelled otherwise",
       {script},
       dir + "/./render_test_keep_me.tesmor",
       "the script '" + script + "'",
       false},
      {"the script through a symbolic link", {script}, link, "the script '" + script + "'", false},
      {"the script through a hard link", {script}, hard_link, "the script '" + script + "'", false},
      {"the script on standard input", {"-"}, script, "standard input", true},
      {"the script on standard input, no -", {}, link, "standard input", true},
      {"the texture",
       {"--texture", texture, script},
       texture,
       "the texture '" + texture + "'",
       false},
      {"the module", {script}, module, "the module '" + module + "'", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {TESMOR_RUN_PATH, "-m", module,  "--render",
                                     "4x4",           "-o", c.output};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    tesmor_support::ChildOptions options;
    if (c.script_on_stdin) {
      options.in = tesmor_support::Stream::kFile;
      options.in_path = script;
    }
    const RunResult r = tesmor_support::run_child(argv, options);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err,
              "tesmor-run: --output '" + c.output + "' is the same file as " + c.input + "\n")
        << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  std::ifstream in(script);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, text);
  int width = 0, height = 0;
  std::vector<uint8_t> read_back;
  EXPECT_TRUE(tesmor_gl::read_png(texture, width, height, read_back, error)) << error;
  EXPECT_EQ(read_back, white);
}

// A PNG whose header declares more pixels than its bytes can hold is
// refused before the pixels are allocated.
TEST(HostRendering, TextureHeaderThatCannotBeTrueIsRefused) {
  const std::string big = output_path("big_header.png");
  {
    // An IHDR chunk of 8192 x 8192 RGBA and an IDAT chunk of a few bytes.
    const unsigned char header[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x72, 0xaa, 0xca, 0x59, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0x60, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0xb7, 0x58, 0x73, 0x95,
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    std::ofstream(big, std::ios::binary)
        .write(reinterpret_cast<const char*>(header), sizeof header);
  }
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::string error;
  EXPECT_FALSE(tesmor_gl::read_png(big, width, height, pixels, error));
  EXPECT_EQ(error, "cannot read '" + big +
                       "': 8192x8192 pixels in a file of 68 bytes is more than the file can hold");
  EXPECT_TRUE(pixels.empty());
}

}  // namespace

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An earlier picture is replaced only by a complete new one: a write that
// fails (here past a file size limit) leaves it as it was, with nothing
// beside it; a write that succeeds keeps its permissions, and a symbolic
// link to it stays a link.
TEST(HostRendering, AnEarlierPictureIsReplacedOnlyByAWholeOne) {
  tesmor_support::ScratchDir scratch("tesmor-replace");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path().string();
  const std::string old_bytes = "an earlier picture";
  std::ofstream(dir + "/pic.png") << old_bytes;
  ASSERT_EQ(chmod((dir + "/pic.png").c_str(), 0640), 0);
  ASSERT_EQ(symlink("pic.png", (dir + "/link.png").c_str()), 0);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();

  // A file size limit of 2 KiB (SIGXFSZ ignored, so writes fail with EFBIG).
  tesmor_support::ChildOptions options;
  options.working_dir = dir;
  const RunResult failed = tesmor_support::run_child(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", TESMOR_RUN_PATH, "-m",
       TESMOR_MODULE_PATH, "--render", "512x512", "-o", "link.png", TESMOR_SAMPLE_SCRIPT},
      options);
  SKIP_IF_NO_CONTEXT(failed);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.rfind("tesmor-run: cannot write 'link.png': ", 0), 0u) << failed.err;
  EXPECT_EQ(file_bytes(dir + "/pic.png"), old_bytes);
  EXPECT_EQ(listing(), before);

  const RunResult replaced =
      tesmor_support::run_child({TESMOR_RUN_PATH, "-m", TESMOR_MODULE_PATH, "--render", "512x512",
                                 "-o", "link.png", TESMOR_SAMPLE_SCRIPT},
                                options);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(listing(), before);
  struct stat link_info {};
  ASSERT_EQ(lstat((dir + "/link.png").c_str(), &link_info), 0);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));
  struct stat info {};
  ASSERT_EQ(stat((dir + "/pic.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(read_picture(dir + "/pic.png").width, 512);
}

}  // namespace
