// SPDX-License-Identifier: MIT
// Writes the crafted module files into a folder, as NAME.so each, for the
// module-file tests to load.
//
// Usage: tesmor_write_crafted_modules FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crafted_modules.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  for (const auto& module : tesmor_test::crafted_modules()) {
    const std::filesystem::path file = std::filesystem::path(argv[1]) / (module.name + ".so");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(module.bytes.data(), static_cast<std::streamsize>(module.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
      return 1;
    }
  }
  return 0;
}
