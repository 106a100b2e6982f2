// SPDX-License-Identifier: MIT
// Parser of the command-line host's script language: one call a line,
//
//   [name {, name} =] library.function(argument {, argument})   # comment
//
// where an argument is a number (sign, decimals, exponent, inf, nan), a
// quoted string, nil, or the name of an earlier result.
#ifndef TESMOR_RUN_SCRIPT_PARSER_H
#define TESMOR_RUN_SCRIPT_PARSER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tesmor_run {

// Longest line the parser takes, in bytes, without its newline.
inline constexpr std::size_t kMaxLineBytes = 65536;

struct Argument {
  enum class Kind { kNumber, kString, kName, kNil };
  Kind kind = Kind::kNil;
  double number = 0.0;
  // kString: the unescaped text, in ParsedLine::strings at string_index.
  std::size_t string_index = 0;
  // kName: the name, pointing into the parsed line.
  std::string_view name;
};

struct ParsedLine {
  bool has_call = false;  // false for blank and comment-only lines
  std::vector<std::string_view> targets;
  std::string_view library;
  std::string_view function;
  std::vector<Argument> args;
  std::vector<std::string> strings;

  void clear() {
    has_call = false;
    targets.clear();
    library = {};
    function = {};
    args.clear();
    strings.clear();
  }
};

// Parses one line (without its newline). On success returns true and fills
// `out`, whose views point into `line`; on failure returns false and puts a
// one-line message into `error`. Never throws on any input.
bool parse_line(std::string_view line, ParsedLine& out, std::string& error);

}  // namespace tesmor_run

#endif  // TESMOR_RUN_SCRIPT_PARSER_H
