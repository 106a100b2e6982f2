// SPDX-License-Identifier: MIT
#include "output_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesmor_run {

int open_regular_file(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    close(fd);
    return -1;
  }
  // Reads of a regular file never wait anyway; clear the flag all the same.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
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

bool can_create_or_replace(const std::string& path, std::string& why) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      why = std::strerror(EISDIR);
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      why = std::strerror(errno);
      return false;
    }
    return true;
  }
  if (errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  struct stat folder_info {};
  if (stat(folder.c_str(), &folder_info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(folder_info.st_mode)) {
    why = std::strerror(ENOTDIR);
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tesmor_run
