// SPDX-License-Identifier: MIT
// The permissions of the picture tesmor-run --render writes, the host run
// under a umask of the test's choosing: a picture that replaces a file
// keeps that file's permissions exactly (through a symbolic link, its
// target's), whatever the umask would take from them; a new picture gets
// 0666 less the umask, so that under umask 077 no one else may read it.
// Modes are read with stat; whether others may read the picture is asked
// of user 65534 when the tests run as root.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child_process.h"
#include "ci_env.h"
#include "file_modes.h"
#include "png_io.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using tesmor_support::PictureModeCase;

struct HostModeCase {
  PictureModeCase mode;
  bool via_link;  // -o names a symbolic link to the earlier picture
};

std::vector<HostModeCase> host_mode_cases() {
  std::vector<HostModeCase> cases;
  for (const PictureModeCase& c : tesmor_support::kPictureModeCases) cases.push_back({c, false});
  cases.push_back(
      {{"a picture replaced through a link keeps its targets 0664 under umask 077", 077, 0664},
       true});
  return cases;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class HostPictureMode : public ::testing::TestWithParam<HostModeCase> {};

TEST_P(HostPictureMode, FollowsTheEarlierFileOrTheUmask) {
  const HostModeCase& c = GetParam();
  tesmor_support::ScratchDir scratch("tesmor-picture-mode");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path dir = scratch.path();
  // Others may pass through the folder, so that what they may read is the
  // picture's mode alone.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const fs::path picture = dir / "pic.png";
  if (c.mode.earlier >= 0) {
    std::ofstream(picture) << "an earlier picture";
    ASSERT_EQ(chmod(picture.c_str(), static_cast<mode_t>(c.mode.earlier)), 0);
  }
  std::string out = "pic.png";
  if (c.via_link) {
    ASSERT_EQ(symlink("pic.png", (dir / "link.png").c_str()), 0);
    out = "link.png";
  }
  tesmor_support::ChildOptions options;
  options.working_dir = dir.string();
  const tesmor_support::ChildResult run = tesmor_support::run_child(
      tesmor_support::under_umask(
          c.mode.umask, {TESMOR_RUN_PATH, "-m", TESMOR_MODULE_PATH, "--render", "8x8", "-o", out,
                         TESMOR_SAMPLE_SCRIPT}),
      options);
  if (run.err.find("cannot create an OpenGL context") != std::string::npos) {
    if (tesmor_support::running_under_ci()) FAIL() << "no OpenGL context under CI: " << run.err;
    GTEST_SKIP() << run.err;
  }
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;

  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  EXPECT_TRUE(tesmor_gl::read_png(picture.string(), width, height, rgba, error)) << error;
  EXPECT_EQ(width, 8);
  struct stat info {};
  ASSERT_EQ(stat(picture.c_str(), &info), 0);
  const mode_t want = tesmor_support::expected_picture_mode(c.mode);
  EXPECT_EQ(tesmor_support::octal_mode(info.st_mode), tesmor_support::octal_mode(want));
  std::vector<std::string> names = {"pic.png"};
  if (c.via_link) {
    names.insert(names.begin(), "link.png");
    struct stat link {};
    ASSERT_EQ(lstat((dir / "link.png").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
  }
  EXPECT_EQ(listing(dir), names) << "nothing is left beside the picture";
  if (const auto readable = tesmor_support::nobody_can_read(picture.string())) {
    EXPECT_EQ(*readable, (want & 0004) != 0)
        << "others' reading of a " << tesmor_support::octal_mode(want) << " picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, HostPictureMode, ::testing::ValuesIn(host_mode_cases()),
                         [](const ::testing::TestParamInfo<HostModeCase>& info) {
                           return tesmor_support::case_name(info.param.mode.why);
                         });

}  // namespace
