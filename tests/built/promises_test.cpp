// SPDX-License-Identifier: MIT
// What the built module file promises a host beyond its results: nothing of
// its own runs at load, it has no memory it could write after loading, and
// every load of it behaves the same as every other, independently.
#include <dlfcn.h>
#include <elf.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libi_standin.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSanitizedSkip =
    "sanitizer instrumentation adds its own constructors and writable metadata";

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The parts of a 64-bit ELF shared object that decide what loading it runs
// and what of it stays writable.
struct LoadImage {
  struct Range {
    uint64_t begin;
    uint64_t end;
  };
  std::vector<Range> writable_loads;
  std::vector<Range> relro;
  bool has_tls = false;
  std::vector<int64_t> dynamic_tags;
  uint64_t flags = 0;
  uint64_t flags_1 = 0;
};

// Returns false with `why` set when the file is not a 64-bit ELF image that
// this reader understands.
bool read_load_image(const std::vector<char>& file, LoadImage& out, std::string& why) {
  Elf64_Ehdr eh;
  if (file.size() < sizeof eh) return why = "too short for an ELF header", false;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) {
    return why = "not a 64-bit ELF file", false;
  }
  if (eh.e_phentsize != sizeof(Elf64_Phdr) ||
      eh.e_phoff + uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr) > file.size()) {
    return why = "program headers out of the file", false;
  }
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, file.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    const LoadImage::Range range{ph.p_vaddr, ph.p_vaddr + ph.p_memsz};
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W)) out.writable_loads.push_back(range);
    if (ph.p_type == PT_GNU_RELRO) out.relro.push_back(range);
    if (ph.p_type == PT_TLS) out.has_tls = true;
    if (ph.p_type == PT_DYNAMIC) {
      if (ph.p_offset + ph.p_filesz > file.size())
        return why = "dynamic section out of the file", false;
      for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= ph.p_filesz; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn dyn;
        std::memcpy(&dyn, file.data() + ph.p_offset + off, sizeof dyn);
        if (dyn.d_tag == DT_NULL) break;
        out.dynamic_tags.push_back(dyn.d_tag);
        if (dyn.d_tag == DT_FLAGS) out.flags = dyn.d_un.d_val;
        if (dyn.d_tag == DT_FLAGS_1) out.flags_1 = dyn.d_un.d_val;
      }
    }
  }
  return true;
}

bool covered_by(const LoadImage::Range& r, const std::vector<LoadImage::Range>& cover) {
  for (const auto& c : cover) {
    if (c.begin <= r.begin && r.end <= c.end) return true;
  }
  return false;
}

TEST(ModuleFile, RunsNothingAtLoadOrUnload) {
#ifdef TESMOR_SANITIZED_BUILD
  GTEST_SKIP() << kSanitizedSkip;
#endif
  LoadImage image;
  std::string why;
  ASSERT_TRUE(read_load_image(read_file(TESMOR_MODULE_PATH), image, why)) << why;
  const struct {
    int64_t tag;
    const char* name;
  } kRunAtLoadOrUnload[] = {
      {DT_INIT, "DT_INIT"},
      {DT_FINI, "DT_FINI"},
      {DT_INIT_ARRAY, "DT_INIT_ARRAY"},
      {DT_FINI_ARRAY, "DT_FINI_ARRAY"},
      {DT_PREINIT_ARRAY, "DT_PREINIT_ARRAY"},
  };
  for (const auto& t : kRunAtLoadOrUnload) {
    for (int64_t tag : image.dynamic_tags) EXPECT_NE(tag, t.tag) << t.name;
  }
  // Thread-local data would mean per-thread set-up.
  EXPECT_FALSE(image.has_tls);
}

TEST(ModuleFile, NothingStaysWritableAfterRelocation) {
#ifdef TESMOR_SANITIZED_BUILD
  GTEST_SKIP() << kSanitizedSkip;
#endif
  LoadImage image;
  std::string why;
  ASSERT_TRUE(read_load_image(read_file(TESMOR_MODULE_PATH), image, why)) << why;
  // The only writable segment holds what relocation fills in (the table of
  // function pointers, the GOT, the dynamic section); it lies wholly inside
  // the range the loader makes read-only once relocation is done, and
  // binding now leaves no lazily filled slots behind.
  ASSERT_FALSE(image.relro.empty()) << "no read-only-after-relocation range";
  for (const auto& w : image.writable_loads) {
    EXPECT_TRUE(covered_by(w, image.relro))
        << "writable bytes 0x" << std::hex << w.begin << "-0x" << w.end
        << " outside the read-only-after-relocation range";
  }
  EXPECT_TRUE((image.flags & DF_BIND_NOW) || (image.flags_1 & DF_1_NOW));
  for (int64_t tag : image.dynamic_tags) EXPECT_NE(tag, DT_TEXTREL);
}

// The permissions of every mapping of `path` in this process.
std::vector<std::string> mapping_permissions(const std::string& path) {
  std::vector<std::string> perms;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset dev inode pathname
    char range[64], perm[8], offset[32], dev[16];
    unsigned long inode;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%63s %7s %31s %15s %lu %n", range, perm, offset, dev, &inode,
                    &consumed) < 5 ||
        consumed == 0) {
      continue;
    }
    if (line.compare(static_cast<size_t>(consumed), std::string::npos, path) == 0) {
      perms.emplace_back(perm);
    }
  }
  return perms;
}

TEST(ModuleFile, LoadedModuleHasNoWritableMapping) {
#ifdef TESMOR_SANITIZED_BUILD
  GTEST_SKIP() << kSanitizedSkip;
#endif
  i_State* state = ihost_new();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(ihost_load(state, TESMOR_MODULE_PATH), 0) << ihost_error(state);
  const std::string real = fs::canonical(TESMOR_MODULE_PATH).string();
  const std::vector<std::string> perms = mapping_permissions(real);
  EXPECT_FALSE(perms.empty()) << real << " is not mapped";
  for (const std::string& p : perms) EXPECT_EQ(p[1], '-') << "mapping " << p << " of " << real;
  ihost_free(state);
}

// Every script call that a table of inputs gives, as bit patterns, plus the
// error text of failed calls: the whole observable behaviour of a state.
std::vector<std::string> script_behaviour(i_State* state) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Call {
    const char* name;
    std::vector<ihost_value> args;
  };
  const std::vector<Call> calls = {
      {"stereo",
       {ihost_number(10), ihost_number(20), ihost_number(0), ihost_number(0), ihost_number(90),
        ihost_number(400), ihost_number(300)}},
      {"stereo",
       {ihost_number(180), ihost_number(0), ihost_number(0), ihost_number(0), ihost_number(90),
        ihost_number(400), ihost_number(300)}},
      {"stereo",
       {ihost_number(nan), ihost_number(inf), ihost_number(-0.0), ihost_number(90), ihost_number(0),
        ihost_number(1), ihost_number(-1)}},
      {"getraws", {ihost_number(359.9), ihost_number(45), ihost_number(2)}},
      {"getraws", {ihost_number(inf), ihost_number(-90), ihost_number(-2147483648.0)}},
      {"getsect", {ihost_number(45), ihost_number(-80), ihost_number(75), ihost_number(2)}},
      {"getsect", {ihost_number(45), ihost_number(10), ihost_number(nan), ihost_number(23171)}},
      {"square", {ihost_number(1), ihost_number(2), ihost_number(3)}},
      {"rectangle",
       {ihost_number(1), ihost_number(2), ihost_number(3), ihost_number(4), ihost_number(90)}},
      {"getraws", {ihost_number(1), ihost_number(2), ihost_number(2.5)}},
      {"stereo", {ihost_number(1), ihost_string("x")}},
  };
  std::vector<std::string> out;
  for (const Call& c : calls) {
    const int n = ihost_call_by_name(state, "tesmor", c.name, c.args.data(), c.args.size());
    std::string line = std::string(c.name) + ":";
    if (n < 0) {
      line += " error ";
      line += ihost_error(state);
    }
    for (int i = 0; i < n; ++i) {
      uint64_t bits;
      std::memcpy(&bits, &ihost_results(state)[i], sizeof bits);
      line += ' ';
      line += std::to_string(bits);
    }
    out.push_back(line);
  }
  return out;
}

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/tesmor-promises-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) path = made;
  }
  ~TempDir() {
    if (!path.empty()) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  }
  std::string path;
};

TEST(ModuleFile, EveryLoadBehavesTheSameIndependently) {
  i_State* first = ihost_new();
  i_State* second = ihost_new();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(ihost_load(first, TESMOR_MODULE_PATH), 0) << ihost_error(first);
  ASSERT_EQ(ihost_load(second, TESMOR_MODULE_PATH), 0) << ihost_error(second);
  const std::vector<std::string> reference = script_behaviour(first);

  // A second state, a second load into the same state, and a separate copy
  // of the file (mapped apart from the first) all give the same behaviour.
  EXPECT_EQ(script_behaviour(second), reference);
  ASSERT_EQ(ihost_load(second, TESMOR_MODULE_PATH), 0) << ihost_error(second);
  EXPECT_EQ(script_behaviour(second), reference);

  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string copy = dir.path + "/libtesmor.so";
  fs::copy_file(TESMOR_MODULE_PATH, copy);
  i_State* third = ihost_new();
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(ihost_load(third, copy.c_str()), 0) << ihost_error(third);
  EXPECT_FALSE(mapping_permissions(fs::canonical(copy).string()).empty())
      << "the copy was not loaded apart from the original";
  EXPECT_EQ(script_behaviour(third), reference);

  // A failed call on one state leaves another's results and error alone.
  const ihost_value good[] = {ihost_number(100), ihost_number(45), ihost_number(2)};
  ASSERT_EQ(ihost_call_by_name(second, "tesmor", "getraws", good, 3), 1);
  const ihost_value bad[] = {ihost_nil()};
  EXPECT_EQ(ihost_call_by_name(first, "tesmor", "getraws", bad, 1), -1);
  EXPECT_STREQ(ihost_error(second), "");
  ASSERT_EQ(ihost_result_count(second), 1u);
  EXPECT_EQ(ihost_results(second)[0], 2.0);

  // Freeing states, and with them their loads, leaves the others working.
  ihost_free(first);
  EXPECT_EQ(script_behaviour(second), reference);
  ihost_free(third);
  EXPECT_EQ(script_behaviour(second), reference);
  ihost_free(second);
}

}  // namespace
