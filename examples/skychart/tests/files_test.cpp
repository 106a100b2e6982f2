// SPDX-License-Identifier: MIT
// The program's files, as a hostile user would name them: an output that
// is one of its inputs by any name is refused before anything is written;
// an input that is no regular file, too large, or has too long a line is
// refused at once with one message; the largest input it accepts keeps its
// memory bounded.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SkychartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    stars_ = scratch_.path() / "cat.txt";
    write_file(stars_, "5.9195 7.4071 0.45 2061\n5.2423 -8.2016 0.18 1713\n");
  }

  tesmor_support::ChildResult run(std::vector<std::string> args) {
    args.insert(args.begin(), SKYCHART_PROGRAM);
    return tesmor_support::run_child(args);
  }

  tesmor_support::ScratchDir scratch_{"skychart-files"};
  fs::path stars_;
};

// Every way of naming an input as the output: refused with status 2 and one
// message naming both, the input unchanged, no file left beside it.
TEST_F(SkychartFiles, OutputNamingAnInputIsRefused) {
  const fs::path dir = scratch_.path();
  fs::create_symlink(stars_, dir / "link.png");
  fs::create_hard_link(stars_, dir / "hard.png");
  const std::string figures = SKYCHART_FIGURES, names = SKYCHART_NAMES, bundled = SKYCHART_STARS;
  const std::string cat = stars_.string();
  const struct {
    const char* why;
    std::vector<std::string> args;
    std::string input;  // the file that must stay as it was
  } cases[] = {
      {"the star file by its own path", {"--stars", cat, "-o", cat}, cat},
      {"the star file by another spelling",
       {"--stars", cat, "-o", (dir / "." / "cat.txt").string()},
       cat},
      {"a symbolic link to the star file",
       {"--stars", cat, "-o", (dir / "link.png").string()},
       cat},
      {"a hard link to the star file", {"--stars", cat, "-o", (dir / "hard.png").string()}, cat},
      {"the bundled catalogue", {"-o", bundled}, bundled},
      {"the figure file", {"--figures", "-o", figures}, figures},
      {"the star name file", {"--names", "5", "-o", names}, names},
      {"the window's screenshot", {"--window", "--stars", cat, "--screenshot", cat}, cat},
      {"the bundled catalogue, from the sector grid, which reads no file",
       {"--sector-grid", "-o", bundled},
       bundled},
      {"the bundled figure file, on a chart without figures", {"-o", figures}, figures},
      {"a star file named, from the sector grid",
       {"--sector-grid", "--stars", cat, "-o", cat},
       cat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string before = contents_of(c.input);
    const tesmor_support::ChildResult result = run(c.args);
    EXPECT_TRUE(result.exited && result.status == 2) << result.status << " " << result.err;
    EXPECT_NE(result.err.find("refusing to write"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const bool unchanged = contents_of(c.input) == before;
    EXPECT_TRUE(unchanged) << c.input << " was written over";
    // Put back a bundled file that a faulty program wrote over.
    if (!unchanged) write_file(c.input, before);
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 3u) << "only cat.txt and its two links";
}

// Inputs that would block, fill memory or are no file at all: refused at
// once, each with one message saying why, before any drawing.
TEST_F(SkychartFiles, UnreadableInputsAreRefusedAtOnce) {
  const fs::path dir = scratch_.path();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    // Sparse: 100 GB of nothing, on almost no disk.
    const int fd = open((dir / "huge.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100LL << 30), 0);
    close(fd);
  }
  write_file(dir / "long-line.txt", "1 2 3\n1 2 3" + std::string(5000, ' ') + "\n");
  write_file(dir / "no-newline.txt", "1 2 3\n" + std::string(4097, '#'));
  const struct {
    const char* why;
    std::string stars;
    const char* message;
  } cases[] = {
      {"a FIFO, which would block in open", (dir / "fifo").string(), "not a regular file"},
      {"an endless device", "/dev/zero", "not a regular file"},
      {"a folder", dir.string(), "not a regular file"},
      {"a file over 64 MiB", (dir / "huge.txt").string(), "larger than 67108864 bytes"},
      {"a line over 4096 bytes", (dir / "long-line.txt").string(),
       "long-line.txt:2: line longer than 4096 bytes"},
      {"a last line over 4096 bytes without its newline", (dir / "no-newline.txt").string(),
       "no-newline.txt:2: line longer than 4096 bytes"},
      {"a missing file", (dir / "missing.txt").string(), "cannot open star file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const tesmor_support::ChildResult result =
        run({"--stars", c.stars, "-o", (dir / "out.png").string()});
    EXPECT_TRUE(result.exited && result.status == 1) << result.status << " " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

// The most stars a file may hold, and one more: the first is read (and the
// chart drawn, where there is OpenGL), the second refused naming the line;
// neither run's peak memory reaches 200 MB. Each test runs in a process of
// its own, so the children's peak is these runs'.
TEST_F(SkychartFiles, LargestStarFileStaysUnder200MB) {
  const fs::path dir = scratch_.path();
  const long most = 2'000'000;
  {
    std::ofstream out(dir / "most.txt");
    // Spread over the sky, all fainter than the default limit.
    for (long i = 0; i < most; ++i) {
      out << (i % 2400) / 100.0 << ' ' << (i % 1799) / 10.0 - 89.9 << " 9\n";
    }
  }
  fs::copy_file(dir / "most.txt", dir / "more.txt");
  std::ofstream(dir / "more.txt", std::ios::app) << "1 1 9\n";

  const tesmor_support::ChildResult more =
      run({"--stars", (dir / "more.txt").string(), "-o", (dir / "more.png").string()});
  EXPECT_TRUE(more.exited && more.status == 1) << more.err;
  EXPECT_NE(more.err.find("more.txt:2000001: more than 2000000 stars"), std::string::npos)
      << more.err;

  const tesmor_support::ChildResult most_run =
      run({"--stars", (dir / "most.txt").string(), "--size", "64x64", "-o",
           (dir / "most.png").string()});
  // Without an OpenGL context the run ends after reading, with status 1.
  EXPECT_TRUE(most_run.exited) << most_run.err;
  EXPECT_EQ(most_run.err.find("star file"), std::string::npos) << most_run.err;

#ifndef TESMOR_SANITIZED_BUILD  // the sanitizers' shadow memory is no part of the bound
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200L * 1024) << usage.ru_maxrss << " KiB";
#endif
}

}  // namespace
