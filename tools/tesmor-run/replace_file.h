// SPDX-License-Identifier: MIT
// Replacing an output file so that an earlier file of that name is lost
// only to a complete new one: the new file is written beside it under a
// name of its own and renamed over it once it is written and closed.
#ifndef TESMOR_RUN_REPLACE_FILE_H
#define TESMOR_RUN_REPLACE_FILE_H

#include <functional>
#include <string>

namespace tesmor_run {

// Writes `path` through `write`, which is given the path to write to and
// returns false with a message on failure. A regular file (or a new name)
// in a folder that can be written is replaced by rename: the new file has
// the old one's permissions (or the usual ones for a new file), a symbolic
// link is kept and its target replaced, and on failure the old file stays
// as it was and nothing is left beside it. Anything else (a device, a FIFO,
// a file in a folder that cannot be written) is written in place. On
// failure `error` is "cannot write 'PATH': reason".
bool write_replacing(const std::string& path,
                     const std::function<bool(const std::string& to, std::string& error)>& write,
                     std::string& error);

}  // namespace tesmor_run

#endif  // TESMOR_RUN_REPLACE_FILE_H
