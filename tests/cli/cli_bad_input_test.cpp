// SPDX-License-Identifier: MIT
// The built command-line host, run as a program, on scripts and module files
// that are wrong in every way a user manages: each mistake gives one clear
// message (with the line where there is one) and a non-zero status, never a
// crash, and with --keep-going the good lines around a bad one still run.
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

using RunOutput = tesmor_support::ChildResult;

class CommandLineHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tesmor-cli-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Writes `script` to bad.tesmor in a scratch directory and runs the host
  // there on it with `options`, so that messages name the file as given.
  RunOutput run(const std::string& script, std::vector<std::string> options = {}) {
    {
      std::ofstream f(dir_ / "bad.tesmor", std::ios::binary);
      f.write(script.data(), static_cast<std::streamsize>(script.size()));
    }
    options.push_back("bad.tesmor");
    return run_command(options);
  }

  RunOutput run_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TESMOR_RUN_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tesmor_support::ChildOptions options;
    options.working_dir = dir_.string();
    options.in = tesmor_support::Stream::kFile;
    options.in_path = "/dev/null";
    return tesmor_support::run_child(argv, options);
  }

  fs::path dir_;
};

struct BadScript {
  const char* what;
  std::string script;
  std::string err;  // the whole of standard error
};

TEST_F(CommandLineHost, EachBadLineGivesOneMessageWithItsLineAndStatusOne) {
  const std::string good = "tesmor.getraws(100, 45, 2)\n";
  const BadScript cases[] = {
      {"binary junk", good + std::string("\x00\xff\x80\x01junk\n", 9),
       "bad.tesmor:2: column 1: expected a call, found byte 0x00\n"},
      {"control bytes in a string", good + "tesmor.getraws(\"\x1b[2J\rok\", 45, 2)\n",
       "bad.tesmor:2: tesmor.getraws: argument 1 must be a number, but the string "
       "\"\\x1b[2J\\x0dok\" was given\n"},
      {"overlong line", good + "tesmor.getraws(" + std::string(70000, '1') + ")\n",
       "bad.tesmor:2: line too long (more than 65536 bytes)\n"},
  };
  for (const BadScript& c : cases) {
    const RunOutput r = run(c.script);
    EXPECT_TRUE(r.exited) << c.what << ": ended by a signal";
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // The good line before the bad one ran, and nothing after the error.
    EXPECT_EQ(r.out, "2\n") << c.what;
  }
}

TEST_F(CommandLineHost, EmptyScriptIsAnError) {
  const RunOutput r = run("");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bad.tesmor: empty script, nothing to run\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(CommandLineHost, KeepGoingRunsTheGoodLinesAroundBadOnes) {
  const std::string script =
      "tesmor.getraws(100, 45, 2)\n"
      "tesmor.getraws(100, 45\n"
      "tesmor.getsect(45, -80, 75, 2)\n"
      "\x7f\x45LF\x02\x01\n"
      "a = tesmor.getsect(45, 10, 75, 2)\n"
      "tesmor.getraws(a, 45, 2.5)\n"
      "tesmor.getraws(a, 45, 2)";  // no final newline
  const RunOutput r = run(script, {"--keep-going"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2\n17\n5\n1\n");
  EXPECT_EQ(r.err,
            "bad.tesmor:2: column 23: expected ',' or ')', found the end of the line\n"
            "bad.tesmor:4: column 1: expected a call, found byte 0x7f\n"
            "bad.tesmor:6: tesmor.getraws: argument 3 must be a whole number from "
            "-2147483648 to 2147483647, but 2.5 was given\n");
  // -k is the same option.
  EXPECT_EQ(run(script, {"-k"}).out, r.out);
}

TEST_F(CommandLineHost, BadModuleFilesGiveOneMessageAndStatusTwo) {
  const std::string script = "tesmor.getraws(100, 45, 2)\n";
  const struct {
    const char* what;
    std::string module;
    std::string message_start;
  } cases[] = {
      {"no open function", TESMOR_LIBI_PATH,
       std::string("tesmor-run: module '") + TESMOR_LIBI_PATH +
           "' has no open function iopen_libi\n"},
  };
  for (const auto& c : cases) {
    const RunOutput r = run(script, {"-m", c.module});
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err.rfind(c.message_start, 0), 0u) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST_F(CommandLineHost, RandomBytesNeverCrashTheHost) {
  // Bytes of every value, newlines among them, with and without going on.
  std::string junk;
  uint32_t x = 2463534242u;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    junk.push_back(static_cast<char>(x % 7 == 0 ? '\n' : x >> 24));
  }
  for (const char* options : {"", "-k"}) {
    const RunOutput r =
        run(junk, *options ? std::vector<std::string>{options} : std::vector<std::string>{});
    ASSERT_TRUE(r.exited) << "options '" << options << "': ended by a signal";
    EXPECT_EQ(r.status, 1) << options;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    // Every line of standard error is one message naming its line.
    std::istringstream lines(r.err);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t digits_end = line.find_first_not_of("0123456789", 11);
      EXPECT_TRUE(line.rfind("bad.tesmor:", 0) == 0 && digits_end > 11 &&
                  digits_end != std::string::npos && line.compare(digits_end, 2, ": ") == 0)
          << options << ": " << line;
    }
  }
}

}  // namespace
