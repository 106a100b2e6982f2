// SPDX-License-Identifier: MIT
#include "png_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png_io.h"

namespace skychart {

// Creates a temporary file beside the target, gives it the target's permissions, has it filled by
// name and renames it over the target. A failure at any step after creation falls through to the
// removal at the end.
bool write_png_replacing(const std::string& path, int width, int height, const uint8_t* rgba,
                         std::string& error) {
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    return tesmor_gl::write_png(path, width, height, rgba, error);
  }
  // "out.png" becomes "out.png.XXXXXX" in a writable buffer, because mkstemp puts the chosen name
  // there. Sharing the folder keeps the rename within one file system.
  std::vector<char> temporary(path.begin(), path.end());
  for (const char c : std::string(".XXXXXX")) temporary.push_back(c);
  temporary.push_back('\0');
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  mode_t mode = existing.st_mode & 07777;
  if (!exists) {
    // umask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const bool moded = fchmod(fd, mode) == 0;
  close(fd);
  const std::string beside(temporary.data());
  if (!moded) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
  } else if (tesmor_gl::write_png(beside, width, height, rgba, error)) {
    if (std::rename(beside.c_str(), path.c_str()) == 0) return true;
    error = "cannot write '" + path + "': " + std::strerror(errno);
  }
  std::remove(beside.c_str());
  return false;
}

}  // namespace skychart
