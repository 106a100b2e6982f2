// SPDX-License-Identifier: MIT
// Damaged copies of the built module file, loaded with tesmor-run -m, each
// in a child process (under timeout, so that a hang ends as a kill) so that
// a crash is counted, not fatal: every truncation is refused with one
// message, and of a table of seeded random corruptions none crashes unless
// it changed the module's code, data or relocations, which no check of the
// file's structure can judge.
#include <elf.h>
#include <link.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file ranges whose bytes the module's own code runs or reads (code,
// constants, data) or that say what the loader writes into that data
// (relocations): a change there can make a file that passes every check of
// its structure crash, as a file made to do so would.
std::vector<std::pair<uint64_t, uint64_t>> contents(const std::vector<char>& file) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ElfW(Ehdr) ehdr;
  std::memcpy(&ehdr, file.data(), sizeof ehdr);
  for (unsigned i = 0; i < ehdr.e_shnum; ++i) {
    ElfW(Shdr) s;
    std::memcpy(&s, file.data() + ehdr.e_shoff + i * sizeof s, sizeof s);
    const bool code_or_data =
        (s.sh_flags & SHF_ALLOC) && (s.sh_type == SHT_PROGBITS || s.sh_type == SHT_INIT_ARRAY ||
                                     s.sh_type == SHT_FINI_ARRAY || s.sh_type == SHT_PREINIT_ARRAY);
    const bool relocations = s.sh_type == SHT_RELA || s.sh_type == SHT_REL || s.sh_type == 19;
    if (code_or_data || relocations) ranges.emplace_back(s.sh_offset, s.sh_offset + s.sh_size);
  }
  return ranges;
}

class DamagedModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    module_ = read_file(TESMOR_MODULE_PATH);
    ASSERT_GT(module_.size(), 16000u);
  }

  // Loads `bytes` as libtesmor.so and runs a few calls with it.
  tesmor_support::ChildResult load(const std::vector<char>& bytes) {
    const fs::path file = dir_ / "libtesmor.so";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    tesmor_support::ChildOptions options;
    options.input = script;
    return tesmor_support::run_child(
        {"timeout", "-s", "KILL", "60", TESMOR_RUN_PATH, "-m", file.string(), "-"}, options);
  }

  tesmor_support::ScratchDir scratch_{"tesmor-module"};
  const fs::path& dir_ = scratch_.path();
  std::vector<char> module_;
  std::string script =
      "tesmor.getraws(100, 45, 2)\ntesmor.getsect(1, 2, 3, 4)\ntesmor.stereo(1, 2, 3, 4, 5, 6, "
      "7)\n";
};

TEST_F(DamagedModuleFile, EveryTruncationIsRefusedWithOneMessage) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < module_.size(); n += 61) lengths.push_back(n);
  for (std::size_t n = 1000; n <= 16000; n += 7) lengths.push_back(n);
  const std::string start = "tesmor-run: cannot load module '" + (dir_ / "libtesmor.so").string();
  for (std::size_t n : lengths) {
    const std::vector<char> cut(module_.begin(), module_.begin() + static_cast<long>(n));
    const tesmor_support::ChildResult r = load(cut);
    ASSERT_TRUE(r.exited) << n << " bytes: ended by signal " << r.signal;
    EXPECT_EQ(r.status, 2) << n << " bytes: " << r.err;
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << n << " bytes: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << n << " bytes: " << r.err;
    EXPECT_EQ(r.out, "") << n << " bytes";
  }
  // The whole file still loads.
  const tesmor_support::ChildResult whole = load(module_);
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out.substr(0, 2), "2\n");
}

TEST_F(DamagedModuleFile, DamageToTheStructureNeverCrashes) {
  const auto module_contents = contents(module_);
  ASSERT_FALSE(module_contents.empty());
  int refused = 0, ran = 0, crashed = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // One to eight random bytes anywhere in the first 16 KiB.
    std::mt19937 random(seed);
    std::vector<char> bytes = module_;
    const int count = std::uniform_int_distribution<int>(1, 8)(random);
    bool in_contents = false;
    std::string changed;  // offset:value of each change, for the message
    for (int i = 0; i < count; ++i) {
      const uint64_t at = std::uniform_int_distribution<uint64_t>(0, 16383)(random);
      bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
      changed += " " + std::to_string(at) + ":" + std::to_string(static_cast<uint8_t>(bytes[at]));
      for (const auto& [from, to] : module_contents)
        in_contents = in_contents || (at >= from && at < to);
    }
    const tesmor_support::ChildResult r = load(bytes);
    if (!r.exited) {
      ++crashed;
      EXPECT_TRUE(in_contents) << "seed " << seed << ": signal " << r.signal
                               << " from damage to the structure alone, bytes" << changed;
      continue;
    }
    // Whatever ran ended with a status and, on failure, one message a line.
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2)
        << "seed " << seed << ": status " << r.status << ", bytes" << changed << "\n"
        << r.err;
    if (r.status == 2) {
      ++refused;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "seed " << seed << r.err;
    } else {
      ++ran;
    }
  }
  std::printf(
      "of 300 corruptions: %d refused, %d ran, %d crashed (each with a change to code, data or "
      "relocations)\n",
      refused, ran, crashed);
  RecordProperty("crashed", crashed);
}

}  // namespace
