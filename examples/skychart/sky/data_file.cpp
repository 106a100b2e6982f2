// SPDX-License-Identifier: MIT
#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace skychart {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool read_data_lines(const std::string& path, const char* what, const ReadLimits& limits,
                     const std::function<bool(std::string_view line, long number)>& take,
                     FileIdentity& identity, std::string& error) {
  const std::string named = std::string(what) + " " + path;
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    error = "cannot open " + named + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0) {
    error = "cannot read " + named + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "cannot read " + named + ": not a regular file";
    return false;
  }
  const auto too_large = [&] {
    error = "cannot read " + named + ": larger than " + std::to_string(limits.max_bytes) + " bytes";
    return false;
  };
  if (static_cast<unsigned long long>(info.st_size) > limits.max_bytes) return too_large();
  // Reads of a regular file never wait, so O_NONBLOCK changes nothing from
  // here on.

  std::vector<char> chunk(64 * 1024);
  std::string line;
  long number = 0;
  std::size_t total = 0;
  const auto line_too_long = [&] {
    error = path + ":" + std::to_string(number + 1) + ": line longer than " +
            std::to_string(limits.max_line_bytes) + " bytes";
    return false;
  };
  for (;;) {
    const ssize_t got = read(file.fd, chunk.data(), chunk.size());
    if (got < 0) {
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
      if (line.size() + piece.size() > limits.max_line_bytes) return line_too_long();
      line.append(piece);
      if (newline == std::string_view::npos) break;
      rest.remove_prefix(newline + 1);
      if (!take(line, ++number)) return false;
      line.clear();
    }
  }
  if (!line.empty() && !take(line, ++number)) return false;
  identity = {info.st_dev, info.st_ino};
  return true;
}

}  // namespace skychart
