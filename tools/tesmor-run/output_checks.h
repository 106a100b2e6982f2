// SPDX-License-Identifier: MIT
// Checks on the picture's output file, made before a script runs so that a
// long run does not end in a file that cannot be written, or in one that
// overwrote the run's own input.
#ifndef TESMOR_RUN_OUTPUT_CHECKS_H
#define TESMOR_RUN_OUTPUT_CHECKS_H

#include <string>

namespace tesmor_run {

// True if both paths name one existing file (the same device and inode),
// through whatever links or spellings.
bool same_file(const std::string& a, const std::string& b);

// True if `path` can be written now: an existing file that is not a folder
// and is writable, or a new name in a folder that exists and is writable.
// Otherwise false with the reason in `why`.
bool can_create_or_replace(const std::string& path, std::string& why);

}  // namespace tesmor_run

#endif  // TESMOR_RUN_OUTPUT_CHECKS_H
