// SPDX-License-Identifier: MIT
// Files' permission bits as the tests see them: a program run under a umask
// of the test's choosing, and whether another user may read a file. Root
// reads every file whatever its mode, so that a test run as root (as CI
// runs) asks user 65534 through setpriv.
#ifndef TESMOR_SUPPORT_FILE_MODES_H
#define TESMOR_SUPPORT_FILE_MODES_H

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace tesmor_support {

// A mode as chmod takes it, "0640", for commands and messages.
inline std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// `argv` run by a shell that sets the umask to `mask` first: the child has
// that umask and the test keeps its own.
inline std::vector<std::string> under_umask(mode_t mask, const std::vector<std::string>& argv) {
  std::vector<std::string> shell = {"/bin/sh", "-c",
                                    "umask " + octal_mode(mask) + " && exec \"$0\" \"$@\""};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return shell;
}

// Whether user 65534 (with no groups) can read `path`, through setpriv; no
// answer unless the tests run as root with setpriv at hand. Every folder on
// the way must let others through for the answer to be about the file.
inline std::optional<bool> nobody_can_read(const std::string& path) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
  ChildOptions options;
  options.in = Stream::kClosed;
  const ChildResult read = run_child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups", "/bin/cat", "--", path},
                                     options);
  return read.exited && read.status == 0;
}

// What a program that writes a picture must give it under each umask: a
// file it replaces keeps that file's permissions exactly, whatever the
// umask would take from them; a new one gets 0666 less the umask.
struct PictureModeCase {
  const char* why;
  mode_t umask;
  int earlier;  // the mode of the file the picture replaces, -1 for none
};

inline constexpr PictureModeCase kPictureModeCases[] = {
    {"a new picture under umask 022", 022, -1},
    {"a new picture under umask 077 is its owners alone", 077, -1},
    {"a new picture under umask 002 is group writable", 002, -1},
    {"a new picture under umask 0 is anyones", 0, -1},
    {"a replaced 0640 picture keeps group read under umask 077", 077, 0640},
    {"a replaced 0664 picture keeps group write under umask 022", 022, 0664},
    {"a replaced 0644 picture stays readable by others under umask 077", 077, 0644},
    {"a replaced 0606 picture keeps the others bits under umask 077", 077, 0606},
    {"a replaced 0600 picture stays private under umask 0", 0, 0600},
    {"a replaced read only 0444 picture stays read only under umask 022", 022, 0444},
};

inline mode_t expected_picture_mode(const PictureModeCase& c) {
  return c.earlier >= 0 ? static_cast<mode_t>(c.earlier) : (0666 & ~c.umask);
}

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_FILE_MODES_H
