// SPDX-License-Identifier: MIT
#include "script_runner.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "printable.h"

namespace tesmor_run {

ScriptRunner::ScriptRunner(i_State* state, std::FILE* out, std::FILE* err)
    : state_(state), out_(out), err_(err) {
  out_buffer_.reserve(1 << 16);
}

ScriptRunner::~ScriptRunner() { flush(); }

void ScriptRunner::flush() {
  if (out_ && !out_buffer_.empty() && write_errno_ == 0) {
    errno = 0;
    const std::size_t written = std::fwrite(out_buffer_.data(), 1, out_buffer_.size(), out_);
    if (written != out_buffer_.size() || std::fflush(out_) != 0) {
      // Some failures (a short write) leave errno unset; EIO stands for them.
      write_errno_ = errno != 0 ? errno : EIO;
    }
  }
  out_buffer_.clear();
}

void ScriptRunner::report(std::string_view file, std::size_t line_no, const std::string& message) {
  // Results so far go out first, so that output and errors stay in order.
  flush();
  if (err_) {
    const std::string text = std::string(file) + ":" + std::to_string(line_no) + ": " + message;
    std::fprintf(err_, "%s\n", printable(text).c_str());
  }
}

void ScriptRunner::write_results(const double* values, std::size_t count) {
  if (!out_ || count == 0 || write_errno_ != 0) return;
  char buf[32];
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out_buffer_.push_back(' ');
    const auto res = std::to_chars(buf, buf + sizeof buf, values[i]);
    out_buffer_.append(buf, res.ptr);
  }
  out_buffer_.push_back('\n');
  if (flush_each_line_ || out_buffer_.size() >= (1 << 16)) flush();
}

bool ScriptRunner::run_line(std::string_view line, std::string_view file, std::size_t line_no) {
  if (!parse_line(line, parsed_, error_)) {
    report(file, line_no, error_);
    return false;
  }
  if (!parsed_.has_call) return true;

  // A function is looked up once and kept under "library.name". Keeping the
  // last one besides saved 8 of the 310 ns a line takes (one million
  // tesmor.stereo lines, Release build), too little for a second path.
  std::string key;
  key.reserve(parsed_.library.size() + 1 + parsed_.function.size());
  key.append(parsed_.library).push_back('.');
  key.append(parsed_.function);
  auto it = functions_.find(key);
  if (it == functions_.end()) {
    const std::string lib(parsed_.library);
    const std::string name(parsed_.function);
    ihost_function found;
    if (ihost_find(state_, lib.c_str(), name.c_str(), &found) != 0) {
      report(file, line_no, ihost_error(state_));
      return false;
    }
    it = functions_.emplace(std::move(key), found).first;
  }
  const ihost_function* fn = &it->second;

  args_.clear();
  for (const Argument& a : parsed_.args) {
    switch (a.kind) {
      case Argument::Kind::kNumber:
        args_.push_back(ihost_number(a.number));
        break;
      case Argument::Kind::kString:
        args_.push_back(ihost_string(parsed_.strings[a.string_index].c_str()));
        break;
      case Argument::Kind::kNil:
        args_.push_back(ihost_nil());
        break;
      case Argument::Kind::kName: {
        auto it = names_.find(std::string(a.name));
        if (it == names_.end()) {
          report(file, line_no, "unknown name '" + std::string(a.name) + "'");
          return false;
        }
        args_.push_back(ihost_number(it->second));
        break;
      }
    }
  }

  const int count = ihost_call(state_, fn, args_.data(), args_.size());
  if (after_call_) after_call_(after_call_context_);
  if (count < 0) {
    report(file, line_no, ihost_error(state_));
    return false;
  }
  const double* results = ihost_results(state_);
  if (parsed_.targets.size() > static_cast<std::size_t>(count)) {
    report(file, line_no,
           std::string(fn->qualified_name) + " gave " + std::to_string(count) + " result" +
               (count == 1 ? "" : "s") + " for " + std::to_string(parsed_.targets.size()) +
               " names");
    return false;
  }
  // New names only within the bounds, checked before any is kept, so that a
  // refused line changes nothing.
  std::size_t new_names = 0, new_bytes = 0;
  for (const std::string_view target : parsed_.targets) {
    if (names_.find(std::string(target)) == names_.end()) ++new_names, new_bytes += target.size();
  }
  if (names_.size() + new_names > kMaxResultNames ||
      name_bytes_ + new_bytes > kMaxResultNameBytes) {
    report(file, line_no,
           "too many result names (at most " + std::to_string(kMaxResultNames) + " names of " +
               std::to_string(kMaxResultNameBytes) + " bytes together)");
    return false;
  }
  name_bytes_ += new_bytes;
  for (std::size_t i = 0; i < parsed_.targets.size(); ++i) {
    names_[std::string(parsed_.targets[i])] = results[i];
  }
  write_results(results, static_cast<std::size_t>(count));
  return true;
}

std::size_t ScriptRunner::run_stream(std::FILE* in, std::string_view file, bool keep_going) {
  std::size_t failures = 0;
  std::size_t line_no = 0;
  bool too_long = false;
  bool anything_but_blanks = false;
  char chunk[1 << 14];
  std::string pending;
  // Reads by chunks and splits on newlines; a line longer than the parser
  // takes is reported without being held in memory whole.
  auto finish_line = [&](std::string_view text) -> bool {
    ++line_no;
    bool ok;
    if (too_long) {
      anything_but_blanks = true;
      report(file, line_no,
             "line too long (more than " + std::to_string(kMaxLineBytes) + " bytes)");
      ok = false;
    } else {
      if (text.find_first_not_of(" \t\r") != std::string_view::npos) anything_but_blanks = true;
      ok = run_line(text, file, line_no);
    }
    too_long = false;
    if (!ok) ++failures;
    return (ok || keep_going) && write_errno_ == 0;
  };
  // A stream with a descriptor is read with read(2), which returns what has
  // arrived, so that a line from a pipe or terminal runs as soon as it is
  // complete; fread would wait for a whole chunk.
  const int fd = fileno(in);
  for (;;) {
    errno = 0;
    std::size_t got = 0;
    if (fd >= 0) {
      ssize_t n;
      do {
        n = ::read(fd, chunk, sizeof chunk);
      } while (n < 0 && errno == EINTR);
      if (n < 0) read_errno_ = errno;
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
    } else {
      got = std::fread(chunk, 1, sizeof chunk, in);
      if (got == 0 && std::ferror(in)) read_errno_ = errno != 0 ? errno : EIO;
    }
    if (got == 0) break;
    std::size_t start = 0;
    for (;;) {
      const void* nl = std::memchr(chunk + start, '\n', got - start);
      if (!nl) break;
      const std::size_t end = static_cast<const char*>(nl) - chunk;
      std::string_view text(chunk + start, end - start);
      if (!pending.empty()) {
        pending.append(text);
        text = pending;
      }
      if (!too_long && text.size() > kMaxLineBytes) too_long = true;
      const bool go_on = finish_line(text);
      pending.clear();
      start = end + 1;
      if (!go_on) {
        flush();
        return failures;
      }
    }
    if (!too_long) {
      pending.append(chunk + start, got - start);
      if (pending.size() > kMaxLineBytes) {
        too_long = true;
        pending.clear();
      }
    }
  }
  // A read error ends the run where it happened: the part line before it is
  // not run, and the error is the caller's to report.
  if (read_errno_ == 0 && (!pending.empty() || too_long)) finish_line(pending);
  flush();
  // A script with nothing to run, empty or only blank lines, is almost
  // always the wrong file or a failed pipe.
  if (!anything_but_blanks && read_errno_ == 0) {
    if (err_) {
      std::fprintf(err_, "%s: empty script, nothing to run\n", printable(file).c_str());
    }
    return failures + 1;
  }
  return failures;
}

}  // namespace tesmor_run
