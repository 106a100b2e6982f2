// SPDX-License-Identifier: MIT
#include "crafted_modules.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace tesmor_test {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Addr = ElfW(Addr);

#if defined(__x86_64__)
constexpr bool kKnownMachine = true;
constexpr int kMachine = EM_X86_64;
// The two machines number the same three relocation kinds differently; with these names the forms
// below are written once for both.
constexpr uint32_t kRelative = R_X86_64_RELATIVE;
constexpr uint32_t kAbsolute = R_X86_64_64;
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
#elif defined(__aarch64__)
constexpr bool kKnownMachine = true;
constexpr int kMachine = EM_AARCH64;
constexpr uint32_t kRelative = R_AARCH64_RELATIVE;
constexpr uint32_t kAbsolute = R_AARCH64_ABS64;
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
#else
// These values only let the rest compile: crafted_modules() returns an empty list before it builds
// anything from them.
constexpr bool kKnownMachine = false;
constexpr int kMachine = EM_NONE;
constexpr uint32_t kRelative = 0, kAbsolute = 0, kJumpSlot = 0;
#endif

// The layout: a read-only, executable segment at address 0 holding the
// headers, every table and one instruction of code, and a writable one
// holding the dynamic table and the words the relocations write. Both are
// aligned to 64 KiB, the largest page of any machine here.
constexpr uint64_t kAlign = 0x10000;
constexpr uint64_t kSegmentBytes = 0x1000;
// The first segment maps file offset 0 at address 0, so each value in these three lines is both a
// file offset and an address. bytes() does not notice overlaps, so a table that outgrows its gap
// is overwritten by one put later. On 64-bit the headers take 64 + 4 * 56 = 288 bytes, below
// 0x200.
constexpr uint64_t kStrtab = 0x200, kSymtab = 0x300, kSysvHash = 0x400, kGnuHash = 0x480;
constexpr uint64_t kRela = 0x500, kRel = 0x560, kJmprel = 0x580, kRelr = 0x5a0;
constexpr uint64_t kVersym = 0x600, kVerdef = 0x640, kCode = 0x800;
// The address is 0x11000 and the file offset 0x1000. They agree modulo kAlign, as a loadable
// segment needs in order to be mapped from the file.
constexpr uint64_t kDataOffset = 0x1000, kData = kAlign + kDataOffset;  // its address
// For these two, address and file offset differ by kAlign. The dynamic table must stay below 0x800
// bytes or it runs into the words.
constexpr uint64_t kDynamic = kData, kWords = kData + 0x800;

// Packs r_info as the word size requires: the symbol index sits above a 32-bit type on 64-bit and
// above an 8-bit type on 32-bit. Symbol 1 with type 1 gives 0x100000001 on 64-bit.
uint64_t relocation_info(uint64_t symbol, uint32_t type) {
  return sizeof(Addr) == 8 ? (symbol << 32) | type : (symbol << 8) | type;
}

uint32_t gnu_hash(const char* name) {
  uint32_t h = 5381;
  // The cast keeps bytes above 0x7f from being sign-extended, and the sum wraps modulo 2^32 as the
  // GNU hash table format expects.
  for (; *name; ++name) h = h * 33 + static_cast<unsigned char>(*name);
  return h;
}

uint32_t sysv_hash(const char* name) {
  uint32_t h = 0;
  for (; *name; ++name) {
    h = (h << 4) + static_cast<unsigned char>(*name);
    // The top four bits are folded into bits 4 to 7 and then cleared, so the result fits in 28
    // bits. "V1" is too short to reach them: 0x56 * 16 + 0x31 = 0x591.
    const uint32_t g = h & 0xf0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// The file's parts, as structures, put at their offsets by bytes().
struct Module {
  Ehdr ehdr{};
  std::vector<Phdr> phdrs;
  std::vector<Dyn> dynamic;  // DT_NULL is added at the end
  std::string strtab;
  std::vector<Sym> symbols;
  std::vector<uint32_t> sysv;  // nbucket, nchain, buckets, chains
  std::vector<uint32_t> gnu;   // header, then buckets and chains (the Bloom word apart)
  // With all bits set the Bloom filter rules out no name, so a lookup goes on to the buckets. It
  // is kept out of gnu because its width is that of an address, not 32 bits.
  Addr gnu_bloom = ~Addr{0};
  std::vector<Rela> rela;
  std::vector<Rel> rel;
  std::vector<Rela> jmprel;
  std::vector<Addr> relr;
  std::vector<uint16_t> versym;
  std::vector<ElfW(Verdef)> verdefs;
  // Runs parallel to verdefs: bytes() reads the entry of the same index for each definition, so
  // the two must have equal length.
  std::vector<ElfW(Verdaux)> verdauxs;
  uint64_t gnu_at = kGnuHash;   // where the GNU hash table is written
  // Shortens only the segment size set by finish(). bytes() still writes the whole table, so a cut
  // of 1 leaves DT_NULL in the file but outside the segment.
  std::size_t dynamic_cut = 0;  // entries the dynamic segment leaves out at its end

  // Searches for the text with its NUL, so a longer string that merely begins with it does not
  // match. "crafted_data" is at 1, "crafted_code" at 14, "libcrafted.so" at 27 and "V1" at 41.
  // Text that is absent gives npos, not an error.
  uint64_t name(const char* text) const { return strtab.find(std::string(text) + '\0'); }

  // The pointer goes into the vector, so it is good only until the next set() that adds an entry
  // or remove() that erases one.
  Dyn* entry(int64_t tag) {
    for (Dyn& d : dynamic) {
      if (d.d_tag == tag) return &d;
    }
    return nullptr;
  }
  // Changes the entry in place if the tag is there and appends it otherwise, so a tag never
  // appears twice and damage overrides what base() or a form has set.
  void set(int64_t tag, uint64_t value) {
    if (Dyn* found = entry(tag)) {
      found->d_un.d_val = value;
      return;
    }
    Dyn d{};
    d.d_tag = tag;
    d.d_un.d_val = value;
    dynamic.push_back(d);
  }
  void remove(int64_t tag) {
    std::erase_if(dynamic, [&](const Dyn& d) { return d.d_tag == tag; });
  }
  Phdr& segment(uint32_t type, int which = 0) {
    for (Phdr& p : phdrs) {
      // The counter goes down only on headers of the wanted type, because && stops at the first
      // mismatch. segment(PT_LOAD, 1) is thus the writable segment, whatever lies between.
      if (p.p_type == type && which-- == 0) return p;
    }
    return phdrs.front();
  }

  // Lays the parts out in a zero-filled 8 KiB image. The structures are copied as they stand, with
  // no consistency check, which is what lets damaged values reach the file. Gaps stay zero, and so
  // do the words that the relocations write.
  std::vector<char> bytes() const {
    std::vector<char> out(2 * kSegmentBytes);
    auto put = [&](uint64_t offset, const void* data, std::size_t size) {
      // A part that would end past the image is dropped whole, without a report. The size test
      // keeps memcpy from being handed the null pointer an empty vector may return.
      if (size != 0 && offset + size <= out.size()) std::memcpy(out.data() + offset, data, size);
    };
    auto put_all = [&](uint64_t offset, const auto& items) {
      put(offset, items.data(), items.size() * sizeof(items[0]));
    };
    put(0, &ehdr, sizeof ehdr);
    put_all(ehdr.e_phoff, phdrs);
    // The end entry goes onto a copy, so that dynamic itself stays without one and finish() can
    // add 1 for it.
    std::vector<Dyn> table = dynamic;
    table.push_back(Dyn{});
    put_all(kDataOffset, table);
    put(kStrtab, strtab.data(), strtab.size());
    put_all(kSymtab, symbols);
    put_all(kSysvHash, sysv);
    // The Bloom word belongs between the four header words and the buckets, so the vector is
    // written in two pieces around it. One Bloom word is written whatever count gnu[2] claims.
    if (gnu.size() >= 4) {
      put(gnu_at, gnu.data(), 16);
      put(gnu_at + 16, &gnu_bloom, sizeof gnu_bloom);
      put(gnu_at + 16 + sizeof gnu_bloom, gnu.data() + 4, (gnu.size() - 4) * 4);
    }
    put_all(kRela, rela);
    put_all(kRel, rel);
    put_all(kJmprel, jmprel);
    put_all(kRelr, relr);
    put_all(kVersym, versym);
    for (std::size_t i = 0; i < verdefs.size(); ++i) {
      // Each definition is followed directly by its name entry, the spacing that vd_aux and
      // vd_next in verdef_form() describe. With 20 + 8 bytes a pair, the second starts at 0x640 +
      // 28 = 0x65c.
      const uint64_t at = kVerdef + i * (sizeof(ElfW(Verdef)) + sizeof(ElfW(Verdaux)));
      put(at, &verdefs[i], sizeof verdefs[i]);
      put(at + sizeof(ElfW(Verdef)), &verdauxs[i], sizeof verdauxs[i]);
    }
    const unsigned char ret[] = {
#if defined(__aarch64__)
      0xc0,
      0x03,
      0x5f,
      0xd6
#else
      0xc3
#endif
    };
    put(kCode, ret, sizeof ret);
    return out;
  }
};

Phdr segment_header(uint32_t type, uint32_t flags, uint64_t offset, uint64_t vaddr, uint64_t size,
                    uint64_t align) {
  Phdr p{};
  p.p_type = type;
  p.p_flags = flags;
  p.p_offset = offset;
  p.p_vaddr = p.p_paddr = vaddr;
  // File and memory size start equal, so a segment has no zero-filled tail; several faults change
  // just one of the two.
  p.p_filesz = p.p_memsz = size;
  p.p_align = align;
  return p;
}

// The well-formed module in its plainest form: GNU hash table, RELA
// relocations (one relative, one by symbol), no versions, no section headers.
Module base() {
  Module m;
  std::memcpy(m.ehdr.e_ident, ELFMAG, SELFMAG);
  // Word size and byte order come from the compiler, so the file matches the program that
  // generates it.
  m.ehdr.e_ident[EI_CLASS] = sizeof(Addr) == 8 ? ELFCLASS64 : ELFCLASS32;
  m.ehdr.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  m.ehdr.e_ident[EI_VERSION] = EV_CURRENT;
  m.ehdr.e_type = ET_DYN;
  m.ehdr.e_machine = kMachine;
  m.ehdr.e_version = EV_CURRENT;
  // The program headers follow the ELF header directly; bytes() puts them at this offset.
  m.ehdr.e_phoff = sizeof(Ehdr);
  m.ehdr.e_ehsize = sizeof(Ehdr);
  m.ehdr.e_phentsize = sizeof(Phdr);
  // Set although e_shnum stays 0, so that the section header fault needs only an offset and a
  // count.
  m.ehdr.e_shentsize = sizeof(ElfW(Shdr));
  // The order matters to segment(): the code segment is PT_LOAD number 0 and the data segment
  // number 1. The dynamic segment's size is 0 until finish() fills it in.
  m.phdrs = {
      segment_header(PT_LOAD, PF_R | PF_X, 0, 0, kSegmentBytes, kAlign),
      segment_header(PT_LOAD, PF_R | PF_W, kDataOffset, kData, kSegmentBytes, kAlign),
      segment_header(PT_DYNAMIC, PF_R | PF_W, kDataOffset, kDynamic, 0, 8),
      segment_header(PT_GNU_STACK, PF_R | PF_W, 0, 0, 0, 16),
  };
  m.ehdr.e_phnum = static_cast<ElfW(Half)>(m.phdrs.size());
  // The length is given because the text holds NULs, at the first of which a plain C string would
  // end: 1 + 13 + 13 + 14 + 3 = 44. The leading NUL makes offset 0 the empty name.
  m.strtab = std::string("\0crafted_data\0crafted_code\0libcrafted.so\0V1\0", 44);

  Sym data{};
  data.st_name = static_cast<uint32_t>(m.name("crafted_data"));
  data.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_OBJECT);
  // With no section headers the index refers to nothing; being nonzero, it marks the symbol as
  // defined.
  data.st_shndx = 1;
  // Lies beyond the relocated words, the last of which (in plt_form) is at kWords + 0x30, so no
  // relocation writes over the variable.
  data.st_value = kWords + 0x40;
  data.st_size = sizeof(Addr);
  Sym code{};
  code.st_name = static_cast<uint32_t>(m.name("crafted_code"));
  code.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
  code.st_shndx = 1;
  code.st_value = kCode;
  code.st_size = 1;
  // Entry 0 is the null symbol that ELF reserves. Relocations, both hash tables and versym refer
  // to data as 1 and code as 2, so the order must not change.
  m.symbols = {Sym{}, data, code};

  // One bucket for all, so that lookups walk every symbol.
  m.gnu = {1, 1, 1, 6, 1, gnu_hash("crafted_data") & ~1u, gnu_hash("crafted_code") | 1u};
  // One bucket and three chain entries, one per symbol. A lookup starts at symbol 2, goes by
  // chain[2] = 1 to symbol 1, and ends there because chain[1] is 0.
  m.sysv = {1, 3, 2, 0, 0, 1};

  Rela relative{};
  relative.r_offset = kWords;
  relative.r_info = relocation_info(0, kRelative);
  // The word receives the load base plus 0x800, the address of the code.
  relative.r_addend = static_cast<ElfW(Sxword)>(kCode);
  Rela by_symbol{};
  by_symbol.r_offset = kWords + 8;
  by_symbol.r_info = relocation_info(1, kAbsolute);
  // The relative relocation must come first, since DT_RELACOUNT counts those at the head of the
  // table.
  m.rela = {relative, by_symbol};

  m.set(DT_SONAME, m.name("libcrafted.so"));
  m.set(DT_STRTAB, kStrtab);
  m.set(DT_STRSZ, m.strtab.size());
  m.set(DT_SYMTAB, kSymtab);
  m.set(DT_SYMENT, sizeof(Sym));
  m.set(DT_GNU_HASH, kGnuHash);
  m.set(DT_RELA, kRela);
  m.set(DT_RELASZ, m.rela.size() * sizeof(Rela));
  m.set(DT_RELAENT, sizeof(Rela));
  m.set(DT_RELACOUNT, 1);
  return m;
}

// The forms: each adds to or replaces part of the base.
void sysv_hash_form(Module& m) {
  // Both hash tables are written in either case; the form only changes which one the dynamic table
  // points to.
  m.remove(DT_GNU_HASH);
  m.set(DT_HASH, kSysvHash);
}

void rel_form(Module& m) {
  Rel r{};
  r.r_offset = kWords + 0x10;
  // A REL entry has no addend field and takes it from the word it relocates. That word is zero in
  // the image, so it ends up as the load base itself.
  r.r_info = relocation_info(0, kRelative);
  m.rel = {r};
  m.set(DT_REL, kRel);
  m.set(DT_RELSZ, sizeof(Rel));
  m.set(DT_RELENT, sizeof(Rel));
}

// Bit 0 tells a bitmap from an address, so 0x3 is that mark plus bit 1. The pair relocates kWords
// + 0x20 and, on 64-bit, kWords + 0x28.
void relr_form(Module& m) {
  // An address, then a bitmap of the next words: bit 1 is the word after.
  m.relr = {kWords + 0x20, 0x3};
  m.set(DT_RELR, kRelr);
  m.set(DT_RELRSZ, m.relr.size() * sizeof(Addr));
  m.set(DT_RELRENT, sizeof(Addr));
}

void plt_form(Module& m) {
  Rela slot{};
  slot.r_offset = kWords + 0x30;
  // Symbol 2 is crafted_code, so the slot receives the address of the function.
  slot.r_info = relocation_info(2, kJumpSlot);
  m.jmprel = {slot};
  m.set(DT_JMPREL, kJmprel);
  m.set(DT_PLTRELSZ, sizeof(Rela));
  m.set(DT_PLTREL, DT_RELA);
}

void verdef_form(Module& m) {
  ElfW(Verdef) base_version{};
  base_version.vd_version = VER_DEF_CURRENT;
  base_version.vd_flags = VER_FLG_BASE;
  base_version.vd_ndx = 1;
  base_version.vd_cnt = 1;
  base_version.vd_hash = sysv_hash("libcrafted.so");
  base_version.vd_aux = sizeof(ElfW(Verdef));
  base_version.vd_next = sizeof(ElfW(Verdef)) + sizeof(ElfW(Verdaux));
  // The copy keeps vd_version, vd_cnt and vd_aux, since the name entry sits at the same distance
  // behind both definitions. A vd_next of 0 ends the list.
  ElfW(Verdef) v1 = base_version;
  v1.vd_flags = 0;
  v1.vd_ndx = 2;
  v1.vd_hash = sysv_hash("V1");
  v1.vd_next = 0;
  m.verdefs = {base_version, v1};
  m.verdauxs = {{static_cast<ElfW(Word)>(m.name("libcrafted.so")), 0},
                {static_cast<ElfW(Word)>(m.name("V1")), 0}};
  // One entry per symbol, in symbol order: the null symbol is local, data has the base version 1,
  // and code has version 2, "V1".
  m.versym = {0, 1, 2};
  m.set(DT_VERSYM, kVersym);
  m.set(DT_VERDEF, kVerdef);
  m.set(DT_VERDEFNUM, 2);
}

// Serves as the form of faults made in the plain base and as the damage of the forms left whole.
void no_section_change(Module&) {}

struct Fault {
  const char* name;
  // Runs before damage, which may rely on what it adds: m.rel[0], for one, exists only after
  // rel_form.
  std::function<void(Module&)> form;  // the form the fault is made in
  std::function<void(Module&)> damage;
};

// Sets the dynamic segment's size once the table is final.
void finish(Module& m) {
  // Has to follow form and damage, as both can add or remove entries. The plain base has 10
  // entries, so with DT_NULL the size is 11 * 16 = 176 bytes on 64-bit.
  m.segment(PT_DYNAMIC).p_filesz = (m.dynamic.size() + 1 - m.dynamic_cut) * sizeof(Dyn);
}

}  // namespace

std::vector<CraftedModule> crafted_modules() {
  if (!kKnownMachine) return {};
  const auto none = no_section_change;
  const Fault faults[] = {
      // The accepted forms, whole.
      {"gnu_hash", none, none},
      {"sysv_hash", sysv_hash_form, none},
      {"rel", rel_form, none},
      {"relr", relr_form, none},
      {"plt", plt_form, none},
      {"verdef", verdef_form, none},
      // Loadable segments.
      {"align_not_power_of_two", none, [](Module& m) { m.segment(PT_LOAD).p_align = 0x18000; }},
      {"align_below_page", none, [](Module& m) { m.segment(PT_LOAD, 1).p_align = 0x10; }},
      {"align_offset_mismatch", none,
       [](Module& m) { m.segment(PT_LOAD, 1).p_vaddr = kData + 0x10; }},
      {"segments_overlap", none, [](Module& m) { m.segment(PT_LOAD).p_memsz = kData + 1; }},
      {"segment_past_file_end", none,
       [](Module& m) { m.segment(PT_LOAD, 1).p_filesz = kSegmentBytes + 1; }},
      {"segment_file_larger_than_memory", none,
       [](Module& m) { m.segment(PT_LOAD, 1).p_memsz = kSegmentBytes - 1; }},
      // The dynamic segment and table.
      {"no_dynamic_segment", none, [](Module& m) { m.segment(PT_DYNAMIC).p_type = PT_NULL; }},
      {"dynamic_offset_mismatch", none,
       [](Module& m) { m.segment(PT_DYNAMIC).p_offset = kDataOffset + sizeof(Dyn); }},
      {"dynamic_outside_segments", none,
       [](Module& m) { m.segment(PT_DYNAMIC).p_vaddr = 4 * kAlign; }},
      {"dynamic_without_end", none, [](Module& m) { m.dynamic_cut = 1; }},
      // The string table and the names in it.
      {"no_string_table", none, [](Module& m) { m.remove(DT_STRTAB); }},
      {"string_table_empty", none, [](Module& m) { m.set(DT_STRSZ, 0); }},
      {"string_table_past_segment", none,
       [](Module& m) { m.set(DT_STRSZ, kSegmentBytes - kStrtab + 1); }},
      {"string_table_without_final_nul", none,
       [](Module& m) { m.set(DT_STRSZ, m.strtab.size() - 1); }},
      {"library_name_outside_strings", none, [](Module& m) { m.set(DT_NEEDED, m.strtab.size()); }},
      {"init_function_in_writable_data", none, [](Module& m) { m.set(DT_INIT, kWords); }},
      {"init_array_past_segment", none,
       [](Module& m) {
         m.set(DT_INIT_ARRAY, kWords);
         // The array starts 0x800 into the writable segment, so a size of 0x1000 takes it 0x800
         // bytes past the end.
         m.set(DT_INIT_ARRAYSZ, kSegmentBytes);
       }},
      // Symbols.
      {"no_symbol_table", none, [](Module& m) { m.remove(DT_SYMTAB); }},
      {"symbol_entry_size", none, [](Module& m) { m.set(DT_SYMENT, sizeof(Sym) / 2); }},
      {"symbol_table_past_segment", none,
       [](Module& m) { m.set(DT_SYMTAB, kSegmentBytes - sizeof(Sym)); }},
      {"symbol_name_outside_strings", none,
       [](Module& m) { m.symbols[1].st_name = static_cast<uint32_t>(m.strtab.size()); }},
      {"symbol_outside_segments", none, [](Module& m) { m.symbols[1].st_value = 4 * kAlign; }},
      {"function_in_writable_data", none, [](Module& m) { m.symbols[2].st_value = kWords; }},
      // The symbol hash tables.
      {"no_hash_table", none, [](Module& m) { m.remove(DT_GNU_HASH); }},
      {"gnu_hash_past_segment", none, [](Module& m) { m.set(DT_GNU_HASH, kSegmentBytes - 8); }},
      {"gnu_hash_no_buckets", none, [](Module& m) { m.gnu[0] = 0; }},
      {"gnu_hash_bloom_size", none, [](Module& m) { m.gnu[2] = 3; }},
      {"gnu_hash_bloom_shift", none, [](Module& m) { m.gnu[3] = 8 * sizeof(Addr); }},
      {"gnu_hash_buckets_past_segment", none, [](Module& m) { m.gnu[0] = 0x1000; }},
      {"gnu_hash_bucket_before_first", none, [](Module& m) { m.gnu[1] = 2; }},
      {"gnu_hash_chain_without_end", none,
       [](Module& m) {
         // Moved to the end of its segment, which the chain then runs out of.
         m.gnu_at = kSegmentBytes - 16 - sizeof(Addr) - 4 - 8 - 4;
         // gnu_at moves the bytes and this entry moves the pointer to them; they have to agree, or
         // the table read would be all zeros.
         m.set(DT_GNU_HASH, m.gnu_at);
         // Clears the end mark of the last symbol. On 64-bit the table starts at 0xfd8 and ends at
         // 0xffc; the four zero bytes after it have no end mark either, so the walk reaches
         // 0x1000.
         m.gnu[6] &= ~1u;
       }},
      {"sysv_hash_past_segment", sysv_hash_form,
       [](Module& m) { m.set(DT_HASH, kSegmentBytes - 4); }},
      {"sysv_hash_no_buckets", sysv_hash_form, [](Module& m) { m.sysv[0] = 0; }},
      {"sysv_hash_entry_past_chains", sysv_hash_form, [](Module& m) { m.sysv[5] = 3; }},
      // Relocations.
      {"rela_past_segment", none, [](Module& m) { m.set(DT_RELASZ, kSegmentBytes); }},
      {"rela_without_entry_size", none, [](Module& m) { m.remove(DT_RELAENT); }},
      {"rela_without_size", none, [](Module& m) { m.remove(DT_RELASZ); }},
      {"rela_empty_without_entry_size", none,
       [](Module& m) {
         m.set(DT_RELASZ, 0);
         // A count left at 1 would exceed the empty table and be a second fault beside the absent
         // entry size.
         m.set(DT_RELACOUNT, 0);
         m.remove(DT_RELAENT);
       }},
      {"rela_into_code", none, [](Module& m) { m.rela[0].r_offset = kCode; }},
      {"rela_relative_outside", none,
       [](Module& m) { m.rela[0].r_addend = static_cast<ElfW(Sxword)>(4 * kAlign); }},
      {"rela_symbol_outside_table", none,
       [](Module& m) { m.rela[1].r_info = relocation_info(0x1000, kAbsolute); }},
      {"relative_count_past_table", none, [](Module& m) { m.set(DT_RELACOUNT, 3); }},
      {"relative_count_over_other_kind", none, [](Module& m) { m.set(DT_RELACOUNT, 2); }},
      {"rel_without_entry_size", rel_form, [](Module& m) { m.remove(DT_RELENT); }},
      {"rel_into_code", rel_form, [](Module& m) { m.rel[0].r_offset = kCode; }},
      {"plt_of_unknown_kind", plt_form, [](Module& m) { m.set(DT_PLTREL, DT_RELA + 1); }},
      {"plt_of_other_kind", plt_form, [](Module& m) { m.set(DT_PLTREL, DT_REL); }},
      {"plt_without_kind", plt_form, [](Module& m) { m.remove(DT_PLTREL); }},
      {"plt_kind_without_table", plt_form, [](Module& m) { m.remove(DT_JMPREL); }},
      {"plt_past_segment", plt_form, [](Module& m) { m.set(DT_PLTRELSZ, kSegmentBytes); }},
      {"plt_into_code", plt_form, [](Module& m) { m.jmprel[0].r_offset = kCode; }},
      {"relr_without_entry_size", relr_form, [](Module& m) { m.remove(DT_RELRENT); }},
      {"relr_past_segment", relr_form, [](Module& m) { m.set(DT_RELRSZ, kSegmentBytes); }},
      {"relr_address_in_code", relr_form, [](Module& m) { m.relr[0] = kCode; }},
      {"relr_bitmap_past_segment", relr_form,
       [](Module& m) {
         m.relr[0] = kData + kSegmentBytes - 2 * sizeof(Addr);
         // Bits 1 and 2 name the two words after the address. On 64-bit the address is 0x11ff0, so
         // they are 0x11ff8, the last word of the segment, and 0x12000, the first beyond it.
         m.relr[1] = 0x7;
       }},
      // Version definitions.
      {"verdef_without_versym", verdef_form, [](Module& m) { m.remove(DT_VERSYM); }},
      {"verdef_past_segment", verdef_form, [](Module& m) { m.set(DT_VERDEF, kSegmentBytes - 8); }},
      {"verdef_revision", verdef_form, [](Module& m) { m.verdefs[1].vd_version = 2; }},
      {"verdef_name_outside_strings", verdef_form,
       [](Module& m) { m.verdauxs[1].vda_name = static_cast<ElfW(Word)>(m.strtab.size()); }},
      {"verdef_aux_past_segment", verdef_form,
       [](Module& m) { m.verdefs[1].vd_aux = static_cast<ElfW(Word)>(kSegmentBytes); }},
      {"versym_past_segment", verdef_form, [](Module& m) { m.set(DT_VERSYM, kSegmentBytes - 2); }},
      {"versym_unknown_version", verdef_form, [](Module& m) { m.versym[2] = 3; }},
      // Section headers.
      {"section_headers_past_file_end", none,
       [](Module& m) {
         // Half a header fits: on 64-bit it starts at 8160 and would end at 8224, in a file of
         // 8192 bytes.
         m.ehdr.e_shoff = 2 * kSegmentBytes - sizeof(ElfW(Shdr)) / 2;
         m.ehdr.e_shnum = 1;
       }},
  };
  std::vector<CraftedModule> out;
  for (const Fault& f : faults) {
    // Each file starts from a fresh base, so the damage of one never carries over to the next.
    Module m = base();
    f.form(m);
    f.damage(m);
    finish(m);
    out.push_back({std::string("crafted_") + f.name, m.bytes()});
  }
  return out;
}

}  // namespace tesmor_test
