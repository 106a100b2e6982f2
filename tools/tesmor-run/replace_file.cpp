// SPDX-License-Identifier: MIT
#include "replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tesmor_run {
namespace {

// Writes a file by way of a temporary one in the same folder, so that the final rename stays
// within one folder and swaps the name in a single step. write_replacing picks the target and
// falls back to writing in place when a swap is not possible; make_file_beside reserves the
// temporary name, and the path helpers split the target for it.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a new empty file beside `target`, with `mode`; returns its name, or
// "" when none could be made.
std::string make_file_beside(const std::string& target, mode_t mode) {
  const std::string stem = folder_of(target) + "/." + base_of(target) + ".new-" +
                           std::to_string(static_cast<long>(getpid())) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(attempt);
    // O_EXCL makes creation fail if the name is taken, so a file that is already there is never
    // opened; only EEXIST moves on to the next number.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

}  // namespace

bool write_replacing(const std::string& path,
                     const std::function<bool(const std::string& to, std::string& error)>& write,
                     std::string& error) {
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  std::string target = path;
  if (exists) {
    if (!S_ISREG(info.st_mode)) return write(path, error);
    // Renaming over a symbolic link would replace the link itself, so the swap aims at the file it
    // leads to.
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  if (access(folder_of(target).c_str(), W_OK | X_OK) != 0) return write(path, error);
  const std::string beside = make_file_beside(target, exists ? info.st_mode & 0777 : 0666);
  if (beside.empty()) return write(path, error);
  // The old file's mode exactly, whatever the umask took from it.
  if (exists) chmod(beside.c_str(), info.st_mode & 07777);
  std::string reason;
  if (!write(beside, reason)) {
    std::remove(beside.c_str());
    // The writer names the file it wrote; the message names the output.
    const std::string written = "cannot write '" + beside + "': ";
    // With the temporary name's prefix cut off, "cannot write 'd/.a.new-7-0': disk full" becomes
    // "cannot write 'd/a': disk full".
    error = "cannot write '" + path +
            "': " + (reason.rfind(written, 0) == 0 ? reason.substr(written.size()) : reason);
    return false;
  }
  if (rename(beside.c_str(), target.c_str()) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    std::remove(beside.c_str());
    return false;
  }
  return true;
}

}  // namespace tesmor_run
