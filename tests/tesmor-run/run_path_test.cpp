// SPDX-License-Identifier: MIT
// The run paths recorded in every ELF file the build makes, and in every one
// an installation holds: no element may be empty or relative, since the
// loader reads an empty element as the current directory and a relative one
// from it, and would load libraries from wherever the program is started.
// Elements are absolute or start at the file's own folder ($ORIGIN).
#include <elf.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct ElfFile {
  bool is_elf = false;
  std::vector<std::string> run_paths;  // DT_RUNPATH and DT_RPATH strings
};

// Reads an ELF file of this machine's class; anything that does not parse
// as one with its dynamic table inside the file is no ELF file here.
ElfFile read_elf(const fs::path& path) {
  ElfFile out;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ElfW(Ehdr) eh;
  if (f.size() < sizeof eh || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0) return out;
  std::memcpy(&eh, f.data(), sizeof eh);
  out.is_elf = true;
  std::vector<ElfW(Phdr)> loads;
  ElfW(Phdr) dynamic{};
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) p;
    if (eh.e_phoff + (i + 1) * sizeof p > f.size()) break;
    std::memcpy(&p, f.data() + eh.e_phoff + i * sizeof p, sizeof p);
    if (p.p_type == PT_LOAD) loads.push_back(p);
    if (p.p_type == PT_DYNAMIC) dynamic = p;
  }
  auto file_offset = [&](uint64_t vaddr) -> uint64_t {
    for (const auto& p : loads) {
      if (vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz)
        return p.p_offset + vaddr - p.p_vaddr;
    }
    return f.size();
  };
  uint64_t strtab = f.size();
  std::vector<uint64_t> offsets;
  for (uint64_t at = dynamic.p_offset;
       dynamic.p_filesz != 0 && at + sizeof(ElfW(Dyn)) <= dynamic.p_offset + dynamic.p_filesz &&
       at + sizeof(ElfW(Dyn)) <= f.size();
       at += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) d;
    std::memcpy(&d, f.data() + at, sizeof d);
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_STRTAB) strtab = file_offset(d.d_un.d_ptr);
    if (d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) offsets.push_back(d.d_un.d_val);
  }
  // A string that runs out of the file is a file still being written (a
  // test's copy of a library, say): nothing to judge yet.
  for (uint64_t o : offsets) {
    const uint64_t start = strtab + o;
    const void* end =
        start < f.size() ? std::memchr(f.data() + start, 0, f.size() - start) : nullptr;
    if (end) out.run_paths.emplace_back(f.data() + start, static_cast<const char*>(end));
  }
  return out;
}

// Checks every ELF file under `root`; returns how many there were and puts
// the names of those with a run path into `with_run_path`.
int check_tree(const fs::path& root, std::vector<std::string>& with_run_path) {
  int files = 0;
  // Files that other tests make and remove meanwhile may vanish on the way.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code gone;
    if (!entry.is_regular_file(gone) || entry.is_symlink(gone)) continue;
    const ElfFile elf = read_elf(entry.path());
    if (!elf.is_elf) continue;
    ++files;
    if (!elf.run_paths.empty()) with_run_path.push_back(entry.path().filename().string());
    for (const std::string& p : elf.run_paths) {
      std::istringstream elements(p + ":");
      std::string element;
      while (std::getline(elements, element, ':')) {
        EXPECT_TRUE(element.rfind("/", 0) == 0 || element == "$ORIGIN" ||
                    element.rfind("$ORIGIN/", 0) == 0)
            << entry.path().string() << ": run path '" << p << "' has the element '" << element
            << "'";
      }
    }
  }
  return files;
}

bool holds(const std::vector<std::string>& names, const std::string& prefix) {
  for (const std::string& n : names) {
    if (n.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(RunPath, NoElfFileOfTheBuildHasAnEmptyOrRelativeElement) {
  std::vector<std::string> with_run_path;
  EXPECT_GT(check_tree(TESMOR_BUILD_DIR, with_run_path), 5);
  // The files that need one to find their libraries have one.
  for (const char* name : {"tesmor-run", "libtesmor.so", "_ufuncs."}) {
    if (std::string(name) == "_ufuncs." && !TESMOR_WITH_PYTHON) continue;
    EXPECT_TRUE(holds(with_run_path, name)) << name << " has no run path";
  }
}

TEST(RunPath, NoElfFileOfAnInstallationHasAnEmptyOrRelativeElement) {
  tesmor_support::ScratchDir prefix("tesmor-install");
  ASSERT_FALSE(prefix.path().empty());
  const tesmor_support::ChildResult installed = tesmor_support::run_child(
      {TESMOR_CMAKE_COMMAND, "--install", TESMOR_BUILD_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  std::vector<std::string> with_run_path;
  EXPECT_GE(check_tree(prefix.path(), with_run_path), 3);
  for (const char* name : {"tesmor-run", "libtesmor.so", "_ufuncs."}) {
    if (std::string(name) == "_ufuncs." && !TESMOR_WITH_PYTHON) continue;
    EXPECT_TRUE(holds(with_run_path, name)) << name << " has no run path";
  }
}

}  // namespace
