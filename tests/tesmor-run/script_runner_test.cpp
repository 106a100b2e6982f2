// SPDX-License-Identifier: MIT
// The command-line host's script language: parsing, names, printing of
// results in the shortest round-trip form, and errors with line numbers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "libi_standin.h"
#include "script_parser.h"
#include "script_runner.h"

namespace {

using tesmor_run::Argument;
using tesmor_run::parse_line;
using tesmor_run::ParsedLine;

// One line exercises the accepted grammar together: two targets, uneven spacing, signed and
// exponent numbers, inf and nan, an escaped string, nil, a name and a trailing comment.
TEST(ScriptParser, AcceptsTheLanguage) {
  ParsedLine p;
  std::string err;
  ASSERT_TRUE(parse_line(
      "  x , y=tesmor.stereo( 1, -2.5e3 ,+.5, inf, -nan, \"a\\\"b\", nil, x ) # c", p, err))
      << err;
  ASSERT_TRUE(p.has_call);
  ASSERT_EQ(p.targets.size(), 2u);
  EXPECT_EQ(p.targets[0], "x");
  EXPECT_EQ(p.targets[1], "y");
  EXPECT_EQ(p.library, "tesmor");
  EXPECT_EQ(p.function, "stereo");
  ASSERT_EQ(p.args.size(), 8u);
  EXPECT_EQ(p.args[0].number, 1.0);
  EXPECT_EQ(p.args[1].number, -2500.0);
  EXPECT_EQ(p.args[2].number, 0.5);
  EXPECT_EQ(p.args[3].number, INFINITY);
  // NaN compares unequal even to itself, so this needs isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(p.args[4].number));
  ASSERT_EQ(p.args[5].kind, Argument::Kind::kString);
  // A string argument carries an index into the line's strings, not the text. The parser sees \"
  // inside the quotes here and must store a bare quote.
  EXPECT_EQ(p.strings[p.args[5].string_index], "a\"b");
  EXPECT_EQ(p.args[6].kind, Argument::Kind::kNil);
  ASSERT_EQ(p.args[7].kind, Argument::Kind::kName);
  EXPECT_EQ(p.args[7].name, "x");

  // The same p still holds the call parsed above, so these lines also check that parse_line clears
  // has_call when a line has nothing to run.
  for (const char* blank : {"", "   ", "# only a comment", "\t\r"}) {
    ASSERT_TRUE(parse_line(blank, p, err)) << blank;
    EXPECT_FALSE(p.has_call) << blank;
  }
  ASSERT_TRUE(parse_line("a.b()", p, err));
  EXPECT_TRUE(p.args.empty());
}

struct BadLine {
  const char* line;
  const char* message;
};

TEST(ScriptParser, RejectsMalformedLinesWithAColumn) {
  // Columns count from 1. "tesmor.stereo(" takes 14, so its first argument starts at column 15,
  // and the first case, 18 characters long, ends at column 19. An out-of-range number or an
  // unterminated string is reported where it starts, a malformed exponent at its 'e'.
  const BadLine cases[] = {
      {"tesmor.stereo(1, 2", "column 19: expected ',' or ')', found the end of the line"},
      {"tesmor.stereo(1,, 2)", "column 17: expected an argument, found ','"},
      {"tesmor.stereo(1) 5", "column 18: unexpected '5' after the call"},
      {"tesmor stereo(1)", "column 8: expected '.' between library and function, found 's'"},
      {"x = = tesmor.stereo()", "column 5: expected a call after '=', found '='"},
      {"tesmor.stereo(1e)", "column 16: malformed exponent"},
      {"tesmor.stereo(0x10)", "column 16: unexpected 'x' in a number"},
      {"tesmor.stereo(1e999)", "column 15: number out of the range of a double: 1e999"},
      {"tesmor.stereo(\"abc)", "column 15: unterminated string"},
      {"tesmor.stereo(-abc)", "column 15: expected a number after the sign, found 'abc'"},
      {"\x01\x02", "column 1: expected a call, found byte 0x01"},
  };
  for (const BadLine& c : cases) {
    ParsedLine p;
    std::string err;
    EXPECT_FALSE(parse_line(c.line, p, err)) << c.line;
    EXPECT_EQ(err, c.message) << c.line;
  }
}

// Runs a script through a state with the built module and collects both
// output streams.
struct RunResult {
  std::string out, err;
  size_t failures;
};

// The runner is destroyed before its streams are closed and the state it uses is freed. Failures
// here are EXPECT, since gtest's ASSERT macros need a function returning void.
RunResult run_script(const std::string& script, bool keep_going) {
  RunResult r;
  i_State* state = ihost_new();
  EXPECT_EQ(ihost_load(state, TESMOR_MODULE_PATH), 0) << ihost_error(state);
  char *out_buf = nullptr, *err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  std::FILE* out = open_memstream(&out_buf, &out_len);
  std::FILE* err = open_memstream(&err_buf, &err_len);
  // Opened for reading only, so the const_cast never leads to a write into the script. The size
  // leaves out the terminating null.
  std::FILE* in = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
  {
    tesmor_run::ScriptRunner runner(state, out, err);
    r.failures = runner.run_stream(in, "t.tesmor", keep_going);
  }
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  // open_memstream settles the buffer and its length only at a flush or close, so the copies come
  // after fclose; the buffers are then the caller's to free.
  r.out.assign(out_buf, out_len);
  r.err.assign(err_buf, err_len);
  std::free(out_buf);
  std::free(err_buf);
  ihost_free(state);
  return r;
}

// In the first call the point lies 45 degrees from the centre, half of the 90 degree field, so it
// lands cx = 400 to the right: 400 + 400 = 800. Order 2 has columns 90 degrees wide, and 481.84 /
// 90 = 5.35 falls in the sixth, not wrapped at 360. The assigned call still prints its results,
// while square gives none and prints no line.
TEST(ScriptRunner, PrintsShortestRoundTripResultsAndFeedsNames) {
  const RunResult r = run_script(
      "tesmor.stereo(45, 0, 0, 0, 90, 400, 300)\n"
      "x, y = tesmor.stereo(10, 20, 0, 0, 90, 400, 300)\n"
      "\n"
      "tesmor.getraws(x, 45, 2)  # x is about 481.84: column 6\n"
      "tesmor.square(x, y, 2)\n",
      false);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.failures, 0u);
  EXPECT_EQ(r.out, "800 300\n481.8402629769688 128.46108673095694\n6\n");
}

TEST(ScriptRunner, ErrorsNameFileAndLineAndKeepGoingRunsTheRest) {
  const std::string script =
      "tesmor.getraws(100, 45, 2)\n"
      "tesmor.getraws(100, 45, 2.5)\n"
      "tesmor.nothing(1)\n"
      "tesmor.getraws(zz, 45, 2)\n"
      "a, b = tesmor.getraws(100, 45, 2)\n"
      "tesmor.getsect(45, -80, 75, 2)\n";
  const RunResult stop = run_script(script, false);
  EXPECT_EQ(stop.out, "2\n");
  EXPECT_EQ(stop.failures, 1u);
  EXPECT_EQ(stop.err,
            "t.tesmor:2: tesmor.getraws: argument 3 must be a whole number from "
            "-2147483648 to 2147483647, but 2.5 was given\n");

  const RunResult go = run_script(script, true);
  EXPECT_EQ(go.out, "2\n17\n");
  EXPECT_EQ(go.failures, 4u);
  EXPECT_NE(go.err.find("t.tesmor:3: no function 'nothing' in library 'tesmor'"),
            std::string::npos);
  EXPECT_NE(go.err.find("t.tesmor:4: unknown name 'zz'"), std::string::npos);
  EXPECT_NE(go.err.find("t.tesmor:5: tesmor.getraws gave 1 result for 2 names"), std::string::npos);
}

TEST(ScriptRunner, OverlongLineIsOneErrorAndTheNextLineStillRuns) {
  // The rest of the overlong line must be skipped up to its newline: run as a line of its own, it
  // would add a second failure.
  std::string script = "tesmor.getraws(" + std::string(tesmor_run::kMaxLineBytes + 10, '1') + ")\n";
  script += "tesmor.getraws(100, 45, 2)\n";
  const RunResult r = run_script(script, true);
  EXPECT_EQ(r.failures, 1u);
  EXPECT_EQ(r.out, "2\n");
  EXPECT_NE(r.err.find("t.tesmor:1: line too long"), std::string::npos) << r.err;
}

TEST(ScriptRunner, LastLineWithoutNewlineRuns) {
  const RunResult r = run_script("tesmor.getraws(100, 45, 2)", false);
  EXPECT_EQ(r.out, "2\n");
}

}  // namespace
