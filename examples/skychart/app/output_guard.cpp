// SPDX-License-Identifier: MIT
#include "output_guard.h"

#include "file_checks.h"

namespace skychart {

// Files are matched by identity rather than by spelling. add_unread_input appends a file only when
// no listed input shares its identity, and output_is_not_an_input compares the output with that
// list, so the list must be complete before the check.
void add_unread_input(const std::string& what, const std::string& path,
                      std::vector<InputFile>& inputs) {
  FileIdentity identity;
  if (path.empty() || !tesmor_files::identity_of_path(path, identity)) return;
  for (const InputFile& input : inputs) {
    if (input.identity == identity) return;
  }
  inputs.push_back({what, path, identity});
}

bool output_is_not_an_input(const std::string& output_path, const std::vector<InputFile>& inputs,
                            std::string& error) {
  // Symbolic links are followed: a link to an input is that input.
  FileIdentity output;
  // A failed lookup passes, which lets a run create a new file.
  if (!tesmor_files::identity_of_path(output_path, output)) return true;
  for (const InputFile& input : inputs) {
    if (input.identity == output) {
      error = "refusing to write " + output_path + ": it is the " + input.what + " " + input.path;
      return false;
    }
  }
  return true;
}

}  // namespace skychart
