// SPDX-License-Identifier: MIT
// Checks on what the run writes, made before a script runs: the picture's
// file must be writable, so that a long run does not end in a file that
// cannot be written.
#ifndef TESMOR_RUN_OUTPUT_CHECKS_H
#define TESMOR_RUN_OUTPUT_CHECKS_H

#include <string>

namespace tesmor_run {

// True if `path` can be written now: an existing file that is not a folder
// and is writable, or a new name in a folder that exists and is writable.
// Otherwise false with the reason in `why`.
bool can_create_or_replace(const std::string& path, std::string& why);

}  // namespace tesmor_run

#endif  // TESMOR_RUN_OUTPUT_CHECKS_H
