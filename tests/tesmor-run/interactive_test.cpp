// SPDX-License-Identifier: MIT
// tesmor-run driven line by line through pipes, as a program that writes a
// call and waits for its answer before it writes the next: each answer must
// arrive while standard input is still open.
#include <string>

#include <gtest/gtest.h>

#include "live_child.h"

namespace {

TEST(InteractiveHost, EachAnswerArrivesBeforeTheNextCall) {
  tesmor_support::LiveChild host({TESMOR_RUN_PATH, "-m", TESMOR_MODULE_PATH, "-"});
  ASSERT_TRUE(host.started());
  const struct {
    const char* call;
    const char* answer;
  } exchanges[] = {
      {"tesmor.getraws(100, 45, 2)\n", "2"},
      {"x, y = tesmor.stereo(45, 0, 0, 0, 90, 400, 300)\n", "800 300"},
      {"tesmor.getraws(x, 45, 2)\n", "9"},
  };
  for (const auto& e : exchanges) {
    ASSERT_TRUE(host.send(e.call));
    std::string line;
    EXPECT_TRUE(host.read_line(line, 30)) << e.call << ": no answer while the input is open";
    EXPECT_EQ(line, e.answer) << e.call;
  }
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
