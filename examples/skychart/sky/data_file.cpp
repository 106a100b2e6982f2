// SPDX-License-Identifier: MIT
#include "data_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace skychart {

// Lines are pieced together across chunks, so one may start in one read and end in a later one.
// `take` may have had many lines before a failure, so a caller should discard what it gathered
// when this returns false; `identity` is set only at the end.
bool read_data_lines(const std::string& path, const char* what, const ReadLimits& limits,
                     const std::function<bool(std::string_view line, long number)>& take,
                     FileIdentity& identity, std::string& error) {
  const std::string named = std::string(what) + " " + path;
  tesmor_files::RegularFile file;
  tesmor_files::OpenRefusal refusal;
  if (!tesmor_files::open_regular_file(path, file, refusal)) {
    error = (refusal.at_open ? "cannot open " : "cannot read ") + named + ": " + refusal.why;
    return false;
  }
  const auto too_large = [&] {
    error = "cannot read " + named + ": larger than " + std::to_string(limits.max_bytes) + " bytes";
    return false;
  };
  if (file.size_bytes() > limits.max_bytes) return too_large();

  std::vector<char> chunk(64 * 1024);
  std::string line;
  long number = 0;
  std::size_t total = 0;
  // `number` counts the lines already handed over, so the one being gathered is the next: after
  // two lines the message says 3.
  const auto line_too_long = [&] {
    error = path + ":" + std::to_string(number + 1) + ": line longer than " +
            std::to_string(limits.max_line_bytes) + " bytes";
    return false;
  };
  for (;;) {
    const ssize_t got = read(file.fd(), chunk.data(), chunk.size());
    if (got < 0) {
      // A signal interrupted the call before any bytes arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      error = "cannot read " + named + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > limits.max_bytes) return too_large();
    std::string_view rest(chunk.data(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const std::size_t newline = rest.find('\n');
      const std::string_view piece = rest.substr(0, newline);
      // Tested before appending, so `line` never outgrows the limit even when no newline ever
      // comes: 4000 bytes held and 200 more are refused at a limit of 4096.
      if (line.size() + piece.size() > limits.max_line_bytes) return line_too_long();
      line.append(piece);
      if (newline == std::string_view::npos) break;
      rest.remove_prefix(newline + 1);
      if (!take(line, ++number)) return false;
      line.clear();
    }
  }
  // A last line without a newline still counts. A file that ends in a newline leaves `line` empty
  // here and yields no extra line.
  if (!line.empty() && !take(line, ++number)) return false;
  identity = file.identity();
  return true;
}

}  // namespace skychart
