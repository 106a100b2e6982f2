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
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using RunOutput = tesmor_support::ChildResult;

class CommandLineHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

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

  tesmor_support::ScratchDir scratch_{"tesmor-cli"};
  const fs::path& dir_ = scratch_.path();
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
  // Blank lines alone are as empty, whatever their spaces. (A script of
  // comments is not empty: tests/tesmor-run/scripts/comments-only.tesmor.)
  const RunOutput blank = run("\n  \n\t\r\n\n");
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.err, "bad.tesmor: empty script, nothing to run\n");
}

// Results that cannot be written are reported once, with the reason, and
// the run stops with status 1: on a full device, on a closed descriptor, for
// one line, for many, and for the help text.
TEST_F(CommandLineHost, FailedWritesOfResultsAreReportedOnce) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "tesmor.getraws(100, 45, 2)\n";
  const struct {
    const char* what;
    tesmor_support::Stream out;
    std::string script;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"one line to /dev/full",
       tesmor_support::Stream::kFile,
       "tesmor.getraws(100, 45, 2)\n",
       {"bad.tesmor"},
       "tesmor-run: cannot write results to standard output: No space left on device\n"},
      {"many lines to /dev/full",
       tesmor_support::Stream::kFile,
       many,
       {"bad.tesmor"},
       "tesmor-run: cannot write results to standard output: No space left on device\n"},
      {"one line to a closed output",
       tesmor_support::Stream::kClosed,
       "tesmor.getraws(100, 45, 2)\n",
       {"bad.tesmor"},
       "tesmor-run: cannot write results to standard output: Bad file descriptor\n"},
      {"many lines to a closed output",
       tesmor_support::Stream::kClosed,
       many,
       {"bad.tesmor"},
       "tesmor-run: cannot write results to standard output: Bad file descriptor\n"},
      {"help to /dev/full",
       tesmor_support::Stream::kFile,
       "",
       {"--help"},
       "tesmor-run: cannot write the help: No space left on device\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / "bad.tesmor", std::ios::binary) << c.script;
    std::vector<std::string> argv = {TESMOR_RUN_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    tesmor_support::ChildOptions options;
    options.working_dir = dir_.string();
    options.out = c.out;
    options.out_path = "/dev/full";
    const RunOutput r = tesmor_support::run_child(argv, options);
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // -q writes no results, so nothing is lost.
  std::ofstream(dir_ / "bad.tesmor") << many;
  const RunOutput quiet = [&] {
    tesmor_support::ChildOptions options;
    options.working_dir = dir_.string();
    options.out = tesmor_support::Stream::kClosed;
    return tesmor_support::run_child({TESMOR_RUN_PATH, "-q", "bad.tesmor"}, options);
  }();
  EXPECT_EQ(quiet.status, 0) << quiet.err;
}

TEST_F(CommandLineHost, ReadErrorGivesItsReason) {
  tesmor_support::ChildOptions options;
  options.in = tesmor_support::Stream::kClosed;
  const RunOutput r = tesmor_support::run_child({TESMOR_RUN_PATH, "-"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tesmor-run: error reading '<stdin>': Bad file descriptor\n");
  // A folder named as the script is refused before anything is read.
  const RunOutput folder = run_command({"."});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "tesmor-run: cannot open script '.': Is a directory\n");
}

// Every byte outside printable ASCII in a message is shown as \xNN: C1
// controls, UTF-8 (valid or not) and bytes from the file name alike.
TEST_F(CommandLineHost, MessagesEscapeEveryByteOutsidePrintableAscii) {
  const std::string name = "b\xc3\xa9\x9b.tesmor";
  std::ofstream(dir_ / name, std::ios::binary)
      << "tesmor.getraws(\"\x80\x9b[2J\xc3\xa9\xff\x7f\", 45, 2)\n";
  const RunOutput r = run_command({name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "b\\xc3\\xa9\\x9b.tesmor:1: tesmor.getraws: argument 1 must be a number, but the "
            "string \"\\x80\\x9b[2J\\xc3\\xa9\\xff\\x7f\" was given\n");
  const RunOutput missing = run_command({"no\xe2\x80\xaeway.tesmor"});
  EXPECT_EQ(missing.err,
            "tesmor-run: cannot open script 'no\\xe2\\x80\\xaeway.tesmor': No such file or "
            "directory\n");
}

// Any option given twice is a usage error, whichever of its names is used.
TEST_F(CommandLineHost, RepeatedOptionIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {{"-k", "-k"}, "--keep-going"},
      {{"-k", "--keep-going"}, "--keep-going"},
      {{"-q", "--quiet"}, "--quiet"},
      {{"-m", TESMOR_MODULE_PATH, "--module", TESMOR_MODULE_PATH}, "--module"},
      {{"--render", "8x8", "--render", "16x16", "-o", "a.png"}, "--render"},
      {{"--render", "8x8", "-o", "a.png", "--output", "b.png"}, "--output"},
      {{"--render", "8x8", "-o", "a.png", "--texture", "t.png", "--texture", "t.png"}, "--texture"},
      {{"--render", "8x8", "-o", "a.png", "--background", "000000", "--background", "ffffff"},
       "--background"},
  };
  std::ofstream(dir_ / "bad.tesmor") << "tesmor.getraws(100, 45, 2)\n";
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("bad.tesmor");
    const RunOutput r = run_command(args);
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(r.err.rfind(std::string("tesmor-run: ") + c.option + " given more than once\n", 0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "") << c.option;
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.png"));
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
