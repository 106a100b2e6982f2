// SPDX-License-Identifier: MIT
#include "script_parser.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tesmor_run {
namespace {

// Parses one script line from left to right with a single Cursor. parse_line reads the optional
// result names, then the library, function and arguments, and leaves names as views into the line;
// quoted strings alone are copied, because their escapes have to be resolved. A helper that fails
// puts a message with the column into the error and returns false, which parse_line passes on at
// once. Helpers that succeed leave the cursor just past what they read.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Shows a character in a message: printable ASCII as itself, the rest as a
// byte value, so that binary junk gives a readable message.
std::string show_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "byte 0x%02x", u);
  return buf;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  // A '#' counts as the end, so a comment needs no handling of its own. Inside quotes it is plain
  // text, since parse_string scans the characters itself.
  bool at_end() const { return pos_ >= text_.size() || text_[pos_] == '#'; }
  // Gives '\0' at the end of the line and also for a real zero byte; found() goes by the position
  // and tells the two apart.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool accept(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Returns an empty view and stays put when no identifier starts here; callers test for that.
  std::string_view identifier() {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && is_ident_start(text_[pos_])) {
      ++pos_;
      while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // Counts bytes from 1, so a tab or one byte of a UTF-8 sequence is one column.
  std::size_t column() const { return pos_ + 1; }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }
  std::string_view text() const { return text_; }

  std::string found() const {
    if (pos_ >= text_.size()) return "the end of the line";
    if (text_[pos_] == '#') return "a comment";
    return show_char(text_[pos_]);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Takes the column from the cursor, so a caller that wants to point elsewhere moves the cursor
// first.
bool fail(std::string& error, const Cursor& cur, const std::string& message) {
  error = "column " + std::to_string(cur.column()) + ": " + message;
  return false;
}

// Words that an argument reads as a value, never as the name of a result.
bool is_value_word(std::string_view word) {
  return word == "inf" || word == "infinity" || word == "nan" || word == "nil";
}

// A result name, refused where it is assigned if it could never be read back.
bool parse_target(Cursor& cur, std::string_view name, ParsedLine& out, std::string& error) {
  if (is_value_word(name)) {
    // Expects the cursor just past the name and steps back to its start: in "a, nan = ..." it goes
    // from offset 6 to 3, reported as column 4.
    cur.set_pos(cur.pos() - name.size());
    std::string message = "'";
    message.append(name);
    message.append("' cannot name a result: it reads as ");
    message.append(name == "nil" ? "nil" : "a number");
    return fail(error, cur, message);
  }
  out.targets.push_back(name);
  return true;
}

// Scans ahead with its own indexes and moves the cursor only on success or to point at a faulty
// character; otherwise an error shows the column where the number began.
bool parse_number(Cursor& cur, double& value, std::string& error) {
  const std::string_view text = cur.text();
  std::size_t p = cur.pos();
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  // The sign stays out of the text given to from_chars, which does not take a leading '+'; it is
  // applied to the result at the end.
  const std::size_t start = p;
  if (p < text.size() && is_ident_start(text[p])) {
    std::size_t q = p;
    while (q < text.size() && is_ident_char(text[q])) ++q;
    const std::string_view word = text.substr(p, q - p);
    if (word == "inf" || word == "infinity") {
      value = negative ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
    } else if (word == "nan") {
      value = negative ? -std::numeric_limits<double>::quiet_NaN()
                       : std::numeric_limits<double>::quiet_NaN();
    } else {
      return fail(error, cur,
                  "expected a number after the sign, found '" + std::string(word) + "'");
    }
    cur.set_pos(q);
    return true;
  }
  // Digits, an optional fraction and an optional exponent; checked here so
  // that only plain decimal forms are taken (no hexadecimal).
  std::size_t q = p;
  // Set by digits on either side of the point, so "5." and ".5" pass while "." alone fails.
  bool digits = false;
  while (q < text.size() && is_digit(text[q])) ++q, digits = true;
  if (q < text.size() && text[q] == '.') {
    ++q;
    while (q < text.size() && is_digit(text[q])) ++q, digits = true;
  }
  if (!digits) return fail(error, cur, "expected a number, found " + cur.found());
  if (q < text.size() && (text[q] == 'e' || text[q] == 'E')) {
    std::size_t e = q + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e >= text.size() || !is_digit(text[e])) {
      cur.set_pos(q);
      return fail(error, cur, "malformed exponent");
    }
    while (e < text.size() && is_digit(text[e])) ++e;
    q = e;
  }
  // Catches what is glued to the number: "0x10" stops at the 'x' and "1.2.3" at the second point.
  if (q < text.size() && (is_ident_char(text[q]) || text[q] == '.')) {
    cur.set_pos(q);
    return fail(error, cur, "unexpected " + cur.found() + " in a number");
  }
  double parsed = 0.0;
  const auto res =
      std::from_chars(text.data() + start, text.data() + q, parsed, std::chars_format::general);
  // A value such as 1e999 is refused here instead of turning into infinity; infinity has to be
  // written as inf.
  if (res.ec == std::errc::result_out_of_range) {
    return fail(error, cur,
                "number out of the range of a double: " +
                    std::string(text.substr(cur.pos(), q - cur.pos())));
  }
  if (res.ec != std::errc() || res.ptr != text.data() + q) {
    return fail(error, cur, "malformed number");
  }
  value = negative ? -parsed : parsed;
  cur.set_pos(q);
  return true;
}

bool parse_string(Cursor& cur, std::string& out, std::string& error) {
  const std::string_view text = cur.text();
  // The caller has already seen the opening quote under the cursor.
  std::size_t p = cur.pos() + 1;  // after the opening quote
  out.clear();
  while (p < text.size()) {
    const char c = text[p];
    if (c == '"') {
      cur.set_pos(p + 1);
      return true;
    }
    if (c == '\\') {
      if (p + 1 < text.size() && (text[p + 1] == '"' || text[p + 1] == '\\')) {
        out.push_back(text[p + 1]);
        p += 2;
        continue;
      }
      cur.set_pos(p);
      return fail(error, cur, "unknown escape in a string (only \\\" and \\\\)");
    }
    // run_line passes strings on through c_str(), where a zero byte would mark the end of the
    // text.
    if (c == '\0') {
      cur.set_pos(p);
      return fail(error, cur, "unexpected byte 0x00 in a string");
    }
    out.push_back(c);
    ++p;
  }
  // The cursor has not moved, so the column is that of the opening quote.
  return fail(error, cur, "unterminated string");
}

bool parse_argument(Cursor& cur, ParsedLine& out, std::string& error) {
  Argument arg;
  const char c = cur.peek();
  if (c == '"') {
    out.strings.emplace_back();
    if (!parse_string(cur, out.strings.back(), error)) return false;
    arg.kind = Argument::Kind::kString;
    // An index stays valid when the vector grows for a later string, where a pointer to the
    // element might not.
    arg.string_index = out.strings.size() - 1;
  } else if (is_ident_start(c)) {
    const std::size_t start = cur.pos();
    const std::string_view word = cur.identifier();
    if (word == "inf" || word == "infinity" || word == "nan") {
      // Goes back to the start of the word because parse_number reads it again, as it does after a
      // sign.
      cur.set_pos(start);
      arg.kind = Argument::Kind::kNumber;
      if (!parse_number(cur, arg.number, error)) return false;
    } else if (word == "nil") {
      arg.kind = Argument::Kind::kNil;
    } else {
      arg.kind = Argument::Kind::kName;
      arg.name = word;
    }
  } else if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
    arg.kind = Argument::Kind::kNumber;
    if (!parse_number(cur, arg.number, error)) return false;
  } else {
    // A trailing comma ends up here: "a.b(1,)" reports the ')' as found.
    return fail(error, cur, "expected an argument, found " + cur.found());
  }
  out.args.push_back(arg);
  return true;
}

}  // namespace

bool parse_line(std::string_view line, ParsedLine& out, std::string& error) {
  // Cleared before any check, so a failed line leaves nothing of the previous one; it may still
  // leave parts of itself, with has_call false.
  out.clear();
  if (line.size() > kMaxLineBytes) {
    error = "line too long (" + std::to_string(line.size()) + " bytes, at most " +
            std::to_string(kMaxLineBytes) + ")";
    return false;
  }
  Cursor cur(line);
  cur.skip_space();
  if (cur.at_end()) return true;

  // Either "name {, name} =" or "library.function(" comes first.
  std::string_view first = cur.identifier();
  if (first.empty()) return fail(error, cur, "expected a call, found " + cur.found());
  cur.skip_space();
  // The first word can be a result name or a library; only the character after it decides, ',' or
  // '=' against '.'.
  if (cur.peek() == ',' || cur.peek() == '=') {
    {
      // The name's own column, before the space after it.
      Cursor at_name = cur;
      // The view points into the line, so pointer subtraction gives its offset: for "ab  = ..."
      // that is 0 + 2, and parse_target steps back to column 1. Working on a copy keeps the main
      // cursor at the '='.
      at_name.set_pos(static_cast<std::size_t>(first.data() - line.data()) + first.size());
      if (!parse_target(at_name, first, out, error)) return false;
    }
    while (cur.accept(',')) {
      cur.skip_space();
      const std::string_view name = cur.identifier();
      if (name.empty()) {
        return fail(error, cur, "expected a name after ',', found " + cur.found());
      }
      // Must come before the space is skipped, since parse_target counts back from the end of the
      // name.
      if (!parse_target(cur, name, out, error)) return false;
      cur.skip_space();
    }
    if (!cur.accept('=')) return fail(error, cur, "expected '=', found " + cur.found());
    cur.skip_space();
    first = cur.identifier();
    if (first.empty()) {
      return fail(error, cur, "expected a call after '=', found " + cur.found());
    }
    cur.skip_space();
  }
  out.library = first;
  if (!cur.accept('.')) {
    return fail(error, cur, "expected '.' between library and function, found " + cur.found());
  }
  cur.skip_space();
  out.function = cur.identifier();
  if (out.function.empty()) {
    return fail(error, cur, "expected a function name, found " + cur.found());
  }
  cur.skip_space();
  if (!cur.accept('(')) return fail(error, cur, "expected '(', found " + cur.found());
  cur.skip_space();
  // An empty list is accepted only here; in the loop a ')' is looked for after an argument, never
  // straight after a comma.
  if (!cur.accept(')')) {
    for (;;) {
      cur.skip_space();
      if (!parse_argument(cur, out, error)) return false;
      cur.skip_space();
      if (cur.accept(')')) break;
      if (!cur.accept(',')) {
        return fail(error, cur, "expected ',' or ')', found " + cur.found());
      }
    }
  }
  cur.skip_space();
  if (!cur.at_end()) {
    return fail(error, cur, "unexpected " + cur.found() + " after the call");
  }
  // Set last, so that has_call is true only for a line that parsed to its end.
  out.has_call = true;
  return true;
}

}  // namespace tesmor_run
