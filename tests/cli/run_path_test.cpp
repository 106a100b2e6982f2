// SPDX-License-Identifier: MIT
// The run paths recorded in the built command-line host and module: no
// element may be empty, since the loader reads an empty element as the
// current directory and would load libraries from wherever the program is
// started.
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The DT_RUNPATH and DT_RPATH strings of an ELF file of this machine's class.
std::vector<std::string> run_paths(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> found;
  if (f.size() < sizeof(ElfW(Ehdr))) return found;
  ElfW(Ehdr) eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  std::vector<ElfW(Phdr)> loads;
  ElfW(Phdr) dynamic{};
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) p;
    std::memcpy(&p, f.data() + eh.e_phoff + i * sizeof p, sizeof p);
    if (p.p_type == PT_LOAD) loads.push_back(p);
    if (p.p_type == PT_DYNAMIC) dynamic = p;
  }
  auto file_offset = [&](uint64_t vaddr) -> uint64_t {
    for (const auto& p : loads) {
      if (vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz)
        return p.p_offset + vaddr - p.p_vaddr;
    }
    return 0;
  };
  uint64_t strtab = 0;
  std::vector<uint64_t> offsets;
  for (uint64_t at = dynamic.p_offset;
       at + sizeof(ElfW(Dyn)) <= dynamic.p_offset + dynamic.p_filesz; at += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) d;
    std::memcpy(&d, f.data() + at, sizeof d);
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_STRTAB) strtab = file_offset(d.d_un.d_ptr);
    if (d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) offsets.push_back(d.d_un.d_val);
  }
  for (uint64_t o : offsets) found.emplace_back(f.data() + strtab + o);
  return found;
}

TEST(RunPath, NoElementOfTheHostsOrTheModulesRunPathIsEmpty) {
  for (const std::string file : {TESMOR_RUN_PATH, TESMOR_MODULE_PATH}) {
    const std::vector<std::string> paths = run_paths(file);
    EXPECT_FALSE(paths.empty()) << file << " has no run path";
    for (const std::string& p : paths) {
      std::istringstream elements(p + ":");
      std::string element;
      while (std::getline(elements, element, ':')) {
        EXPECT_FALSE(element.empty()) << file << ": run path '" << p << "'";
      }
    }
  }
}

}  // namespace
