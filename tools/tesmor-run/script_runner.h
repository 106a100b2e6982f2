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

// Bounds on what a run keeps, whatever its length: the result names it
// remembers, by number and by their bytes together.
inline constexpr std::size_t kMaxResultNames = 65536;
inline constexpr std::size_t kMaxResultNameBytes = std::size_t{1} << 24;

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
  // keep_going is set, and always once the results can no longer be
  // written. Returns the number of lines that failed; a stream with nothing
  // but blank lines (or nothing at all) is reported and counts as one
  // failure. A read error stops the run; its errno is in read_errno(). A
  // stream with a descriptor is read through it, not through its buffer.
  std::size_t run_stream(std::FILE* in, std::string_view file, bool keep_going);

  // Writes out the results held so far.
  void flush();

  // Writes each result line out as soon as it is complete, instead of by
  // 64 KiB, for a reader that waits for each answer (a pipe, a terminal).
  void set_flush_each_line(bool on) { flush_each_line_ = on; }

  // Called after every call that ran, e.g. to let a renderer work off what
  // was drawn so far.
  void set_after_call(void (*hook)(void* context), void* context) {
    after_call_ = hook;
    after_call_context_ = context;
  }

  // The errno of the first failed write of results (0: none failed). After a
  // failure nothing more is written and the run stops.
  int write_errno() const { return write_errno_; }
  // The errno of a failed read in run_stream (0: none failed).
  int read_errno() const { return read_errno_; }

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
  std::size_t name_bytes_ = 0;
  std::unordered_map<std::string, ihost_function> functions_;
  std::string out_buffer_;
  bool flush_each_line_ = false;
  int write_errno_ = 0;
  int read_errno_ = 0;
  void (*after_call_)(void*) = nullptr;
  void* after_call_context_ = nullptr;
};

}  // namespace tesmor_run

#endif  // TESMOR_RUN_SCRIPT_RUNNER_H
