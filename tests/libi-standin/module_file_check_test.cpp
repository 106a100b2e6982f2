// SPDX-License-Identifier: MIT
// The stand-in host's checks of a module file before the system loader
// sees it: copies of the built module with one field of its structure made
// wrong are refused by ihost_load with the reason, in process, since the
// loader never runs on them; real shared objects pass.
#include <elf.h>
#include <link.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "libi_standin.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Image {
  std::vector<char> bytes;
  ElfW(Ehdr) * ehdr() { return reinterpret_cast<ElfW(Ehdr)*>(bytes.data()); }
  ElfW(Phdr) * segment(uint32_t type) {
    for (unsigned i = 0; i < ehdr()->e_phnum; ++i) {
      auto* p = reinterpret_cast<ElfW(Phdr)*>(bytes.data() + ehdr()->e_phoff) + i;
      if (p->p_type == type) return p;
    }
    return nullptr;
  }
  ElfW(Dyn) * dynamic(int64_t tag) {
    auto* d = reinterpret_cast<ElfW(Dyn)*>(bytes.data() + segment(PT_DYNAMIC)->p_offset);
    for (; d->d_tag != DT_NULL; ++d) {
      if (d->d_tag == tag) return d;
    }
    return nullptr;
  }
};

class ModuleFileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    std::ifstream in(TESMOR_MODULE_PATH, std::ios::binary);
    module_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(module_.size(), sizeof(ElfW(Ehdr)));
  }

  // Loads `bytes` from a file named libtesmor.so; returns the error, or ""
  // when the load succeeded.
  std::string load(const std::vector<char>& bytes) {
    const std::string path = (dir_ / "libtesmor.so").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    i_State* state = ihost_new();
    const int status = ihost_load(state, path.c_str());
    std::string error = status == 0 ? "" : ihost_error(state);
    ihost_free(state);
    return error;
  }

  tesmor_support::ScratchDir scratch_{"tesmor-elf"};
  const fs::path& dir_ = scratch_.path();
  std::vector<char> module_;
};

TEST_F(ModuleFileCheck, EachDamagedFieldIsRefusedWithItsReason) {
  const struct {
    const char* reason;
    std::function<void(Image&)> damage;
  } cases[] = {
      {"not an ELF file", [](Image& m) { m.bytes[1] = 'X'; }},
      {"an ELF file of the other word size",
       [](Image& m) { m.ehdr()->e_ident[EI_CLASS] = ELFCLASS32; }},
      {"an ELF file of the other byte order",
       [](Image& m) { m.ehdr()->e_ident[EI_DATA] = ELFDATA2MSB; }},
      {"not a shared object", [](Image& m) { m.ehdr()->e_type = ET_EXEC; }},
      {"built for another machine", [](Image& m) { m.ehdr()->e_machine ^= 0x100; }},
      {"the program header table reaches past the end of the file",
       [](Image& m) { m.ehdr()->e_phoff = m.bytes.size() - 8; }},
      {"the program header table is malformed", [](Image& m) { m.ehdr()->e_phentsize = 12; }},
      {"a loadable segment reaches past the end of the file",
       [](Image& m) { m.segment(PT_LOAD)->p_filesz = m.bytes.size() + 1; }},
      {"a loadable segment's alignment is not a power of two",
       [](Image& m) { m.segment(PT_LOAD)->p_align = 0x1001; }},
      {"the section header table reaches past the end of the file",
       [](Image& m) { m.ehdr()->e_shnum = 0x7fff; }},
      {"the dynamic segment lies outside the loaded file",
       [](Image& m) { m.segment(PT_DYNAMIC)->p_vaddr += 0x100000; }},
      {"the dynamic table has no end",
       [](Image& m) {
         auto* p = m.segment(PT_DYNAMIC);
         auto* d = reinterpret_cast<ElfW(Dyn)*>(m.bytes.data() + p->p_offset);
         while (d->d_tag != DT_NULL) ++d;
         p->p_filesz = static_cast<ElfW(Xword)>(reinterpret_cast<char*>(d) - m.bytes.data() -
                                                static_cast<long>(p->p_offset));
       }},
      {"the dynamic string table lies outside the loaded file",
       [](Image& m) { m.dynamic(DT_STRSZ)->d_un.d_val = 1u << 30; }},
      {"the symbol table's entries have the wrong size",
       [](Image& m) { m.dynamic(DT_SYMENT)->d_un.d_val = 16; }},
      {"the RELA relocations lie outside the loaded file",
       [](Image& m) { m.dynamic(DT_RELASZ)->d_un.d_val = 1u << 30; }},
      {"a version need lies outside the loaded file",
       [](Image& m) { m.dynamic(DT_VERNEED)->d_un.d_val = 0x7fffff00; }},
  };
  for (const auto& c : cases) {
    Image image{module_};
    c.damage(image);
    const std::string error = load(image.bytes);
    EXPECT_EQ(error, "cannot load module '" + (dir_ / "libtesmor.so").string() + "': " + c.reason)
        << c.reason;
  }
  // The module as built passes and loads.
  EXPECT_EQ(load(module_), "");
}

// A read-only-after-relocation segment whose size reaches to the end of the
// last page mapped for its writable segment is what the loader expects:
// accepted. Past the mapped pages it is refused. (The hardened packaged
// module has its size rounded up past the writable segment's own size; where
// the built file's segment ends on a page boundary the first case changes
// nothing, and .ci/steps/50-consumer.sh and 55-coinstall.sh load the
// packaged file itself.)
TEST_F(ModuleFileCheck, RelroRoundedToItsPageIsAcceptedAndBeyondIsRefused) {
  const auto relro_end_at = [&](uint64_t offset_past_page_end) {
    Image image{module_};
    auto* relro = image.segment(PT_GNU_RELRO);
    EXPECT_NE(relro, nullptr);
    if (!relro) return std::string("no relro segment");
    // The end of the pages mapped for the loadable segment that holds it.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t mapped_end = 0;
    const auto* ehdr = image.ehdr();
    const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(image.bytes.data() + ehdr->e_phoff);
    for (int i = 0; i < ehdr->e_phnum; ++i) {
      const ElfW(Phdr)& p = phdrs[i];
      if (p.p_type == PT_LOAD && relro->p_vaddr >= p.p_vaddr &&
          relro->p_vaddr < p.p_vaddr + p.p_memsz) {
        mapped_end = (p.p_vaddr + p.p_memsz + page - 1) / page * page;
      }
    }
    EXPECT_NE(mapped_end, 0u);
    relro->p_memsz = mapped_end - relro->p_vaddr + offset_past_page_end;
    return load(image.bytes);
  };
  EXPECT_EQ(relro_end_at(0), "");
  EXPECT_EQ(relro_end_at(0x100000), "cannot load module '" + (dir_ / "libtesmor.so").string() +
                                        "': a segment lies outside the loaded file");
}

TEST_F(ModuleFileCheck, WhatIsNotARegularFileIsRefused) {
  i_State* state = ihost_new();
  EXPECT_EQ(ihost_load(state, dir_.c_str()), -1);
  EXPECT_EQ(std::string(ihost_error(state)),
            "cannot load module '" + dir_.string() + "': not a regular file");
  ihost_free(state);
}

}  // namespace
