// SPDX-License-Identifier: MIT
// Fuzzes the command-line host's script parser on one line of arbitrary
// bytes, then runs the whole input as a script against the module. The
// parser must describe every rejection in one line with its column, and
// what it accepts must point into the line it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_state.h"
#include "gl_recorder.h"
#include "libi_standin.h"
#include "script_parser.h"
#include "script_runner.h"

namespace {

using fuzz_state::loaded_state;
using fuzz_state::require;

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::FILE* sink() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view line = text.substr(0, text.find('\n'));

  tesmor_run::ParsedLine parsed;
  std::string error;
  if (tesmor_run::parse_line(line, parsed, error)) {
    if (parsed.has_call) {
      require(is_identifier(parsed.library) && is_identifier(parsed.function));
      require(inside(parsed.library, line) && inside(parsed.function, line));
    } else {
      require(parsed.targets.empty() && parsed.args.empty());
    }
    for (std::string_view t : parsed.targets) require(is_identifier(t) && inside(t, line));
    for (const tesmor_run::Argument& a : parsed.args) {
      if (a.kind == tesmor_run::Argument::Kind::kString) {
        require(a.string_index < parsed.strings.size());
      }
      if (a.kind == tesmor_run::Argument::Kind::kName) {
        require(is_identifier(a.name) && inside(a.name, line));
      }
    }
  } else {
    require(!error.empty() && error.find('\n') == std::string::npos);
    require(error.rfind("column ", 0) == 0 || error.rfind("line too long", 0) == 0);
  }

  // The whole input as a script, going on after errors.
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;  // fmemopen refuses size 0
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  {
    tesmor_run::ScriptRunner runner(loaded_state(), sink(), sink());
    require(runner.run_stream(in, "fuzz", true) <= lines);
  }
  std::fclose(in);
  // Drawing calls of the script went to the recorder; keep it from growing.
  gl_recorder::clear();
  return 0;
}
