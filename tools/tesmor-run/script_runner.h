// SPDX-License-Identifier: MIT
// Runs parsed script lines against a script state: resolves names, calls the
// registered functions and writes their results, one call a line.
#ifndef TESMOR_RUN_SCRIPT_RUNNER_H
#define TESMOR_RUN_SCRIPT_RUNNER_H

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libi_standin.h"
#include "script_parser.h"

namespace tesmor_run {

class ScriptRunner {
 public:
  // `out` receives results (may be null to print nothing); `err` receives
  // "FILE:LINE: message" lines. Neither is closed.
  ScriptRunner(i_State* state, std::FILE* out, std::FILE* err);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs one line. Returns false after an error, which has been reported.
  bool run_line(std::string_view line, std::string_view file, std::size_t line_no);

  // Runs a whole stream line by line. Stops at the first error unless
  // keep_going is set. Returns the number of lines that failed; an empty
  // stream is reported and counts as one failure.
  std::size_t run_stream(std::FILE* in, std::string_view file, bool keep_going);

  void flush();

 private:
  void report(std::string_view file, std::size_t line_no, const std::string& message);
  void write_results(const double* values, std::size_t count);

  i_State* state_;
  std::FILE* out_;
  std::FILE* err_;
  ParsedLine parsed_;
  std::string error_;
  std::vector<ihost_value> args_;
  std::unordered_map<std::string, double> names_;
  std::unordered_map<std::string, ihost_function> functions_;
  std::string out_buffer_;
};

}  // namespace tesmor_run

#endif  // TESMOR_RUN_SCRIPT_RUNNER_H
