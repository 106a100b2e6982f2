// SPDX-License-Identifier: MIT
// Checks on what the run reads and writes, made before a script runs: every
// named input is opened without blocking and must be a regular file, no
// output may be one of the inputs, and the picture's file must be writable,
// so that a long run neither waits for ever on a FIFO nor ends in a file
// that cannot be written or that overwrote its own input.
#ifndef TESMOR_RUN_OUTPUT_CHECKS_H
#define TESMOR_RUN_OUTPUT_CHECKS_H

#include <sys/types.h>

#include <string>

namespace tesmor_run {

// A file by identity: the same device and inode through whatever links or
// spellings name it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Opens `path` for reading without blocking (a FIFO or a device does not
// wait in open) and keeps it only if it is a regular file; the descriptor
// then blocks as usual. Returns -1 with the reason in `why` otherwise
// ("Is a directory", "not a regular file", or the system's).
int open_regular_file(const std::string& path, std::string& why);

// The identity of the file `path` names now; false if it names none.
bool identity_of_path(const std::string& path, FileIdentity& id);

// The identity of the file open on `fd`, if it is a regular file (a pipe,
// terminal or device is nobody's input file); false otherwise.
bool identity_of_regular_file(int fd, FileIdentity& id);

// True if `path` can be written now: an existing file that is not a folder
// and is writable, or a new name in a folder that exists and is writable.
// Otherwise false with the reason in `why`.
bool can_create_or_replace(const std::string& path, std::string& why);

}  // namespace tesmor_run

#endif  // TESMOR_RUN_OUTPUT_CHECKS_H
