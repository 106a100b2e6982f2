// SPDX-License-Identifier: MIT
#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tesmor_files {

// Opens files for reading and keeps only regular ones, with RegularFile owning the descriptor and
// fd_ at -1 when it holds none. open_regular_file examines the descriptor it has opened, not the
// path again, so the file checked is the file later read. The identity functions fill in a device
// and inode pair for comparison.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_bytes_(other.size_bytes_),
      identity_(other.identity_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    // Without this, overwriting fd_ would leak the descriptor held so far.
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_bytes_ = other.size_bytes_;
    identity_ = other.identity_;
  }
  return *this;
}

RegularFile::~RegularFile() { close(); }

int RegularFile::release() noexcept { return std::exchange(fd_, -1); }

void RegularFile::close() noexcept {
  // fd_ becomes -1 before the system call, so a later close or the destructor cannot close a
  // reused number.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool open_regular_file(const std::string& path, RegularFile& file, OpenRefusal& refusal) {
  file.close();
  refusal = {};
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    refusal.at_open = true;
    refusal.why = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // The message is built before ::close, which may overwrite errno.
    refusal.why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    refusal.is_directory = S_ISDIR(info.st_mode);
    refusal.why = "not a regular file";
    ::close(fd);
    return false;
  }
  // Reads of a regular file never wait anyway; clear the flag all the same.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Set only once the checks have passed, so a refusal leaves the file closed.
  file.fd_ = fd;
  file.size_bytes_ = static_cast<std::uint64_t>(info.st_size);
  file.identity_ = {info.st_dev, info.st_ino};
  return true;
}

bool identity_of_path(const std::string& path, FileIdentity& id) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

bool identity_of_regular_file(int fd, FileIdentity& id) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

}  // namespace tesmor_files
