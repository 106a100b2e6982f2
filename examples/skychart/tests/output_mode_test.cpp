// SPDX-License-Identifier: MIT
// The permissions of the chart's PNG file, the program run under a umask of
// the test's choosing: a picture that replaces a file keeps that file's
// permissions exactly, whatever the umask would take from them; a new one
// gets 0666 less the umask, so that under umask 077 no one else may read
// it. Modes are read with stat; whether others may read the picture is
// asked of user 65534 when the tests run as root.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "child_process.h"
#include "ci_env.h"
#include "file_modes.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using tesmor_support::PictureModeCase;

class SkychartPictureMode : public ::testing::TestWithParam<PictureModeCase> {};

TEST_P(SkychartPictureMode, FollowsTheEarlierFileOrTheUmask) {
  const PictureModeCase& c = GetParam();
  tesmor_support::ScratchDir scratch("skychart-picture-mode");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path dir = scratch.path();
  // Others may pass through the folder, so that what they may read is the
  // picture's mode alone.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const fs::path stars = dir / "stars.txt";
  std::ofstream(stars) << "5.9195 7.4071 0.45 2061\n";
  ASSERT_EQ(chmod(stars.c_str(), 0644), 0);
  const fs::path picture = dir / "chart.png";
  if (c.earlier >= 0) {
    std::ofstream(picture) << "an earlier picture";
    ASSERT_EQ(chmod(picture.c_str(), static_cast<mode_t>(c.earlier)), 0);
  }
  const tesmor_support::ChildResult run = tesmor_support::run_child(tesmor_support::under_umask(
      c.umask,
      {SKYCHART_PROGRAM, "--stars", stars.string(), "--size", "64x48", "-o", picture.string()}));
  if (run.err.find("no OpenGL context") != std::string::npos) {
    if (tesmor_support::running_under_ci()) FAIL() << "no OpenGL context under CI: " << run.err;
    GTEST_SKIP() << run.err;
  }
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;

  std::ifstream in(picture, std::ios::binary);
  std::string signature(8, '\0');
  in.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n") << "the earlier file was replaced by a picture";
  struct stat info {};
  ASSERT_EQ(stat(picture.c_str(), &info), 0);
  const mode_t want = tesmor_support::expected_picture_mode(c);
  EXPECT_EQ(tesmor_support::octal_mode(info.st_mode), tesmor_support::octal_mode(want));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2u) << "nothing is left beside the picture";
  if (const auto readable = tesmor_support::nobody_can_read(picture.string())) {
    EXPECT_EQ(*readable, (want & 0004) != 0)
        << "others' reading of a " << tesmor_support::octal_mode(want) << " picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, SkychartPictureMode,
                         ::testing::ValuesIn(tesmor_support::kPictureModeCases),
                         [](const ::testing::TestParamInfo<PictureModeCase>& info) {
                           return tesmor_support::case_name(info.param.why);
                         });

}  // namespace
