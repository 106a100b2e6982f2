// SPDX-License-Identifier: MIT
#include "output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesmor_run {

// Probes with stat and access alone, so nothing is created or truncated; `why` is set only on
// failure.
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
  // Only a missing name goes on to the folder check.
  if (errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  const std::size_t slash = path.rfind('/');
  // "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out".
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
  // Adding a name to a folder takes search permission as well as write.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tesmor_run
