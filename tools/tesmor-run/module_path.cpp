// SPDX-License-Identifier: MIT
#include "module_path.h"

#include <unistd.h>

#include <climits>

#ifndef TESMOR_RELATIVE_LIBDIR
#define TESMOR_RELATIVE_LIBDIR "lib"
#endif
#ifndef TESMOR_MODULE_FILE
#define TESMOR_MODULE_FILE "libtesmor.so"
#endif

namespace tesmor_run {

// Starts from the running program's own location, not the working directory: with the default
// macros, /opt/bin/tesmor-run tries /opt/bin/../lib/libtesmor.so, then /opt/bin/libtesmor.so, and
// takes the first readable one.
std::string default_module_path() {
  char exe[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len > 0) {
    // readlink writes no terminating null, so the length it returned ends the string.
    std::string dir(exe, static_cast<std::size_t>(len));
    const std::size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
      dir.resize(slash);
      const std::string candidate = dir + "/../" TESMOR_RELATIVE_LIBDIR "/" TESMOR_MODULE_FILE;
      if (access(candidate.c_str(), R_OK) == 0) return candidate;
      const std::string beside = dir + "/" TESMOR_MODULE_FILE;
      if (access(beside.c_str(), R_OK) == 0) return beside;
    }
  }
  return TESMOR_MODULE_FILE;
}

}  // namespace tesmor_run
