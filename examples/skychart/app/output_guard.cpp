// SPDX-License-Identifier: MIT
#include "output_guard.h"

#include <sys/stat.h>

namespace skychart {

void add_unread_input(const std::string& what, const std::string& path,
                      std::vector<InputFile>& inputs) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return;
  const FileIdentity identity{info.st_dev, info.st_ino};
  for (const InputFile& input : inputs) {
    if (input.identity == identity) return;
  }
  inputs.push_back({what, path, identity});
}

bool output_is_not_an_input(const std::string& output_path, const std::vector<InputFile>& inputs,
                            std::string& error) {
  struct stat info {};
  // stat follows symbolic links: a link to an input is that input.
  if (stat(output_path.c_str(), &info) != 0) return true;
  const FileIdentity output{info.st_dev, info.st_ino};
  for (const InputFile& input : inputs) {
    if (input.identity == output) {
      error = "refusing to write " + output_path + ": it is the " + input.what + " " + input.path;
      return false;
    }
  }
  return true;
}

}  // namespace skychart
