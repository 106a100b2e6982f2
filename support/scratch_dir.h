// SPDX-License-Identifier: MIT
// A fresh folder under /tmp for one test, removed with everything in it when
// the object goes.
#ifndef TESMOR_SUPPORT_SCRATCH_DIR_H
#define TESMOR_SUPPORT_SCRATCH_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tesmor_support {

class ScratchDir {
 public:
  // `prefix` names the folder, e.g. "tesmor-cli"; path() is empty if no
  // folder could be made.
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (const char* made = mkdtemp(pattern.data())) path_ = made;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_SCRATCH_DIR_H
