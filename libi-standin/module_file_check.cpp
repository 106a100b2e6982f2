// SPDX-License-Identifier: MIT
// Structural checks of a module file against its own size, before the
// dynamic loader maps it. The loader reads the program headers and the
// dynamic table and then follows the addresses in them without bounds
// checks: a truncated or damaged file makes it touch pages past the end of
// the file (SIGBUS), unmapped addresses (SIGSEGV) or fail an assertion. Each
// of those reads is checked here, in the file, first.
#include "module_file_check.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file_checks.h"

namespace libi_standin {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);
using Sym = ElfW(Sym);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Addr = ElfW(Addr);

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr int kMachine = EM_S390;
#else
constexpr int kMachine = EM_NONE;  // machine not checked
#endif

// The relocation that adds the load address to its addend, whose result
// must then lie in the module (0: not checked).
#if defined(__x86_64__)
constexpr uint64_t kRelativeRelocation = R_X86_64_RELATIVE;
#elif defined(__aarch64__)
constexpr uint64_t kRelativeRelocation = R_AARCH64_RELATIVE;
#elif defined(__riscv)
constexpr uint64_t kRelativeRelocation = R_RISCV_RELATIVE;
#else
constexpr uint64_t kRelativeRelocation = 0;
#endif

// The kind of procedure linkage relocations this machine's loader takes
// (it stops on an assertion for the other).
#if defined(__x86_64__) || defined(__aarch64__) || defined(__riscv) || defined(__powerpc64__) || \
    defined(__s390x__)
constexpr uint64_t kPltRelocationKind = DT_RELA;
#else
constexpr uint64_t kPltRelocationKind = DT_REL;
#endif

bool is_relocation_tag(int64_t tag) {
  switch (tag) {
    case DT_RELA:
    case DT_RELASZ:
    case DT_RELAENT:
    case DT_REL:
    case DT_RELSZ:
    case DT_RELENT:
    case DT_JMPREL:
    case DT_PLTREL:
    case DT_PLTRELSZ:
#ifdef DT_RELR
    case DT_RELR:
    case DT_RELRSZ:
    case DT_RELRENT:
#endif
      return true;
    default:
      return false;
  }
}

constexpr unsigned char kClass = sizeof(Addr) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// The parts of the info fields, alike for both word sizes but for the
// relocation's symbol index.
unsigned symbol_type(unsigned char info) { return info & 0xfu; }
uint64_t relocation_symbol(uint64_t info) { return sizeof(Addr) == 8 ? info >> 32 : info >> 8; }
uint64_t relocation_type(uint64_t info) {
  return sizeof(Addr) == 8 ? info & 0xffffffffu : info & 0xffu;
}

// The addend of a relocation with one (Rela), else none.
template <class R>
bool relative_target(const R& r, uint64_t& target) {
  if constexpr (requires { r.r_addend; }) {
    if (kRelativeRelocation != 0 && relocation_type(r.r_info) == kRelativeRelocation) {
      target = static_cast<uint64_t>(r.r_addend);
      return true;
    }
  }
  return false;
}

// Far larger than any module; a bound on what is read (and held) to check it.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 26;

// [start, start + size) inside [0, limit), without overflow.
bool fits(uint64_t start, uint64_t size, uint64_t limit) {
  return start <= limit && size <= limit - start;
}

class Checker {
 public:
  explicit Checker(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  // One failed check ends the run with its reason.
  const char* run() {
    if (const char* why = elf_header()) return why;
    if (const char* why = program_headers()) return why;
    if (const char* why = section_headers()) return why;
    if (const char* why = dynamic_table()) return why;
    if (const char* why = symbols()) return why;
    if (const char* why = relocations()) return why;
    return versions();
  }

 private:
  template <class T>
  bool read(uint64_t offset, T& out) const {
    if (!fits(offset, sizeof(T), bytes_.size())) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }

  // The file offset of `size` bytes at virtual address `vaddr`, if they all
  // lie in the file contents of one loadable segment.
  bool file_offset(uint64_t vaddr, uint64_t size, uint64_t& offset) const {
    for (const Phdr& p : loads_) {
      if (vaddr >= p.p_vaddr && fits(vaddr - p.p_vaddr, size, p.p_filesz)) {
        offset = p.p_offset + (vaddr - p.p_vaddr);
        return true;
      }
    }
    return false;
  }

  // Whether [vaddr, vaddr + size) lies in the memory of one loadable
  // segment (executable only, if asked).
  bool in_memory(uint64_t vaddr, uint64_t size, bool executable = false,
                 bool writable = false) const {
    for (const Phdr& p : loads_) {
      if (executable && !(p.p_flags & PF_X)) continue;
      if (writable && !(p.p_flags & PF_W)) continue;
      if (vaddr >= p.p_vaddr && fits(vaddr - p.p_vaddr, size, p.p_memsz)) return true;
    }
    return false;
  }

  // Whether the pages the loader makes read-only for [vaddr, vaddr + size)
  // (from the page of vaddr up to the page boundary at or below the end)
  // lie in the pages it mapped for one loadable segment. The linker may
  // round the read-only part's size up to a page, past the segment's own
  // memory size.
  bool in_mapped_pages(uint64_t vaddr, uint64_t size, uint64_t page) const {
    if (!fits(vaddr, size, UINT64_MAX)) return false;
    const uint64_t first = vaddr / page * page, last = (vaddr + size) / page * page;
    for (const Phdr& p : loads_) {
      const uint64_t start = p.p_vaddr / page * page;
      const uint64_t end = p.p_vaddr + p.p_memsz;
      const uint64_t mapped_end = end % page == 0 ? end : (end / page + 1) * page;
      if (vaddr >= p.p_vaddr && first >= start && last <= mapped_end) return true;
    }
    return false;
  }

  template <class T>
  bool read_at_address(uint64_t vaddr, T& out) const {
    uint64_t offset = 0;
    return file_offset(vaddr, sizeof(T), offset) && read(offset, out);
  }

  const char* elf_header() {
    if (!read(0, ehdr_)) return "too short for an ELF header";
    if (std::memcmp(ehdr_.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (ehdr_.e_ident[EI_CLASS] != kClass) return "an ELF file of the other word size";
    if (ehdr_.e_ident[EI_DATA] != kByteOrder) return "an ELF file of the other byte order";
    if (ehdr_.e_ident[EI_VERSION] != EV_CURRENT || ehdr_.e_version != EV_CURRENT) {
      return "an ELF file of an unknown version";
    }
    if (ehdr_.e_type != ET_DYN) return "not a shared object";
    if (kMachine != EM_NONE && ehdr_.e_machine != kMachine) return "built for another machine";
    if (ehdr_.e_ehsize != sizeof(Ehdr)) return "the ELF header has the wrong size";
    return nullptr;
  }

  const char* program_headers() {
    if (ehdr_.e_phentsize != sizeof(Phdr) || ehdr_.e_phnum == 0 || ehdr_.e_phnum == PN_XNUM) {
      return "the program header table is malformed";
    }
    if (!fits(ehdr_.e_phoff, uint64_t{ehdr_.e_phnum} * sizeof(Phdr), bytes_.size())) {
      return "the program header table reaches past the end of the file";
    }
    std::vector<Phdr> others;
    const long page = sysconf(_SC_PAGESIZE);
    for (unsigned i = 0; i < ehdr_.e_phnum; ++i) {
      Phdr p{};
      read(ehdr_.e_phoff + uint64_t{i} * sizeof(Phdr), p);
      if (p.p_type == PT_LOAD) {
        if (!fits(p.p_offset, p.p_filesz, bytes_.size())) {
          return "a loadable segment reaches past the end of the file";
        }
        if (p.p_filesz > p.p_memsz) {
          return "a loadable segment holds more of the file than its memory size";
        }
        if (!fits(p.p_vaddr, p.p_memsz, UINT64_MAX)) {
          return "a loadable segment reaches past the end of the address space";
        }
        // The loader maps each segment from the page of its offset to the
        // page of its address.
        const uint64_t align = p.p_align;
        if (align > 1) {
          if ((align & (align - 1)) != 0) {
            return "a loadable segment's alignment is not a power of two";
          }
          if (align % static_cast<uint64_t>(page) != 0) {
            return "a loadable segment's alignment is smaller than a page";
          }
          if ((p.p_vaddr - p.p_offset) % align != 0) {
            return "a loadable segment's address and file offset differ by no multiple of its "
                   "alignment";
          }
        }
        if (!loads_.empty() && p.p_vaddr < loads_.back().p_vaddr + loads_.back().p_memsz) {
          return "the loadable segments overlap or are out of order";
        }
        loads_.push_back(p);
      } else {
        if (p.p_type == PT_DYNAMIC) {
          if (have_dynamic_) return "more than one dynamic segment";
          dynamic_ = p;
          have_dynamic_ = true;
        }
        others.push_back(p);
      }
    }
    if (loads_.empty()) return "no loadable segment";
    if (!have_dynamic_) return "no dynamic segment";
    // Segments whose contents the loader reads in memory after mapping.
    for (const Phdr& p : others) {
      const bool read_in_memory = p.p_type == PT_DYNAMIC || p.p_type == PT_NOTE ||
                                  p.p_type == PT_GNU_PROPERTY || p.p_type == PT_TLS;
      if (!read_in_memory && p.p_type != PT_GNU_RELRO) continue;
      // Read in memory, the contents must be where the loader put the file's
      // bytes at their offset.
      uint64_t offset = 0;
      const bool dynamic = p.p_type == PT_DYNAMIC;
      if (!fits(p.p_offset, p.p_filesz, bytes_.size()) ||
          (read_in_memory && !file_offset(p.p_vaddr, p.p_filesz, offset)) ||
          (p.p_type == PT_GNU_RELRO &&
           !in_mapped_pages(p.p_vaddr, p.p_memsz, static_cast<uint64_t>(page)))) {
        return dynamic ? "the dynamic segment lies outside the loaded file"
                       : "a segment lies outside the loaded file";
      }
      if (read_in_memory && offset != p.p_offset) {
        return dynamic ? "the dynamic segment's file offset is not where its address loads"
                       : "a segment's file offset is not where its address loads";
      }
      if (p.p_type == PT_TLS && p.p_filesz > p.p_memsz) return "the TLS segment is malformed";
    }
    return nullptr;
  }

  const char* section_headers() {
    if (ehdr_.e_shoff == 0 && ehdr_.e_shnum == 0) return nullptr;
    if (ehdr_.e_shentsize != sizeof(Shdr) || ehdr_.e_shnum == 0 ||
        (ehdr_.e_shstrndx != SHN_UNDEF && ehdr_.e_shstrndx >= ehdr_.e_shnum)) {
      return "the section header table is malformed";
    }
    if (!fits(ehdr_.e_shoff, uint64_t{ehdr_.e_shnum} * sizeof(Shdr), bytes_.size())) {
      return "the section header table reaches past the end of the file";
    }
    for (unsigned i = 1; i < ehdr_.e_shnum; ++i) {
      Shdr s{};
      read(ehdr_.e_shoff + uint64_t{i} * sizeof(Shdr), s);
      if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL &&
          !fits(s.sh_offset, s.sh_size, bytes_.size())) {
        return "a section reaches past the end of the file";
      }
    }
    return nullptr;
  }

  // The entries of the dynamic table that the checks below use.
  struct Dynamic {
    uint64_t strtab = 0, strsz = 0, symtab = 0, syment = 0;
    uint64_t hash = 0, gnu_hash = 0;
    uint64_t rela = 0, relasz = 0, relaent = 0, relacount = 0;
    uint64_t rel = 0, relsz = 0, relent = 0;
    uint64_t jmprel = 0, pltrelsz = 0, pltrel = 0;
    uint64_t relr = 0, relrsz = 0, relrent = 0;
    uint64_t versym = 0, verneed = 0, verdef = 0;
    bool has_strtab = false, has_symtab = false, has_hash = false, has_gnu_hash = false;
    bool has_versym = false, has_verneed = false, has_verdef = false;
    bool text_relocations = false;
    std::vector<int64_t> present;  // the relocation tags given
    std::vector<uint64_t> names;   // string-table offsets: needed, soname, paths
    std::vector<uint64_t> code;    // init and fini functions
    std::vector<std::pair<uint64_t, uint64_t>> arrays;  // init, fini, preinit arrays
  };

  const char* dynamic_table() {
    const uint64_t count = dynamic_.p_filesz / sizeof(Dyn);
    bool ended = false;
    uint64_t init_array = 0, init_arraysz = 0, fini_array = 0, fini_arraysz = 0;
    uint64_t preinit_array = 0, preinit_arraysz = 0;
    for (uint64_t i = 0; i < count && !ended; ++i) {
      Dyn d{};
      read(dynamic_.p_offset + i * sizeof(Dyn), d);
      const uint64_t v = d.d_un.d_val;
      if (is_relocation_tag(d.d_tag)) dyn_.present.push_back(d.d_tag);
      switch (d.d_tag) {
        case DT_NULL:
          ended = true;
          break;
        case DT_NEEDED:
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
          dyn_.names.push_back(v);
          break;
        case DT_STRTAB:
          dyn_.strtab = v;
          dyn_.has_strtab = true;
          break;
        case DT_STRSZ:
          dyn_.strsz = v;
          break;
        case DT_SYMTAB:
          dyn_.symtab = v;
          dyn_.has_symtab = true;
          break;
        case DT_SYMENT:
          dyn_.syment = v;
          break;
        case DT_HASH:
          dyn_.hash = v;
          dyn_.has_hash = true;
          break;
        case DT_GNU_HASH:
          dyn_.gnu_hash = v;
          dyn_.has_gnu_hash = true;
          break;
        case DT_RELA:
          dyn_.rela = v;
          break;
        case DT_RELASZ:
          dyn_.relasz = v;
          break;
        case DT_RELAENT:
          dyn_.relaent = v;
          break;
        case DT_RELACOUNT:
          dyn_.relacount = v;
          break;
        case DT_REL:
          dyn_.rel = v;
          break;
        case DT_RELSZ:
          dyn_.relsz = v;
          break;
        case DT_RELENT:
          dyn_.relent = v;
          break;
        case DT_JMPREL:
          dyn_.jmprel = v;
          break;
        case DT_PLTRELSZ:
          dyn_.pltrelsz = v;
          break;
        case DT_PLTREL:
          dyn_.pltrel = v;
          break;
#ifdef DT_RELR
        case DT_RELR:
          dyn_.relr = v;
          break;
        case DT_RELRSZ:
          dyn_.relrsz = v;
          break;
        case DT_RELRENT:
          dyn_.relrent = v;
          break;
#endif
        case DT_VERSYM:
          dyn_.versym = v;
          dyn_.has_versym = true;
          break;
        case DT_VERNEED:
          dyn_.verneed = v;
          dyn_.has_verneed = true;
          break;
        case DT_VERDEF:
          dyn_.verdef = v;
          dyn_.has_verdef = true;
          break;
        case DT_TEXTREL:
          dyn_.text_relocations = true;
          break;
        case DT_FLAGS:
          if (v & DF_TEXTREL) dyn_.text_relocations = true;
          break;
        case DT_INIT:
        case DT_FINI:
          dyn_.code.push_back(v);
          break;
        case DT_INIT_ARRAY:
          init_array = v;
          break;
        case DT_INIT_ARRAYSZ:
          init_arraysz = v;
          break;
        case DT_FINI_ARRAY:
          fini_array = v;
          break;
        case DT_FINI_ARRAYSZ:
          fini_arraysz = v;
          break;
        case DT_PREINIT_ARRAY:
          preinit_array = v;
          break;
        case DT_PREINIT_ARRAYSZ:
          preinit_arraysz = v;
          break;
        default:
          break;
      }
    }
    if (!ended) return "the dynamic table has no end";
    dyn_.arrays = {
        {init_array, init_arraysz}, {fini_array, fini_arraysz}, {preinit_array, preinit_arraysz}};

    // The string table: inside the file, and ending in a NUL, so that every
    // offset into it starts a terminated string.
    uint64_t offset = 0;
    if (!dyn_.has_strtab) return "the dynamic table names no string table";
    if (dyn_.strsz == 0) return "the dynamic string table is empty";
    if (!file_offset(dyn_.strtab, dyn_.strsz, offset)) {
      return "the dynamic string table lies outside the loaded file";
    }
    if (bytes_[offset + dyn_.strsz - 1] != 0)
      return "the dynamic string table does not end in a NUL";
    for (uint64_t name : dyn_.names) {
      if (name >= dyn_.strsz) return "a library name lies outside the string table";
    }
    for (uint64_t f : dyn_.code) {
      if (!in_memory(f, 1, true)) return "an init or fini function lies outside the code";
    }
    for (const auto& [start, size] : dyn_.arrays) {
      if (size != 0 && (size % sizeof(Addr) != 0 || !file_offset(start, size, offset))) {
        return "an init or fini array lies outside the loaded file";
      }
    }
    return nullptr;
  }

  // The number of dynamic symbols, from the hash table, which the loader
  // walks as it is.
  const char* symbol_count() {
    if (dyn_.has_gnu_hash) {
      uint32_t header[4];  // buckets, first hashed symbol, bloom words, bloom shift
      if (!read_at_address(dyn_.gnu_hash, header)) {
        return "the GNU hash table lies outside the loaded file";
      }
      const uint64_t nbuckets = header[0], first = header[1], bloom = header[2];
      if (nbuckets == 0) return "the GNU hash table has no buckets";
      if (bloom == 0 || (bloom & (bloom - 1)) != 0) {
        return "the GNU hash table's Bloom filter size is not a power of two";
      }
      if (header[3] >= 8 * sizeof(Addr)) return "the GNU hash table's Bloom shift is too large";
      const uint64_t buckets = dyn_.gnu_hash + sizeof header + bloom * sizeof(Addr);
      uint64_t offset = 0;
      if (!file_offset(buckets, nbuckets * 4, offset)) {
        return "the GNU hash table's buckets lie outside the loaded file";
      }
      uint64_t last = 0;
      for (uint64_t b = 0; b < nbuckets; ++b) {
        uint32_t start = 0;
        read(offset + b * 4, start);
        if (start != 0 && start < first)
          return "a GNU hash bucket starts before the hashed symbols";
        if (start > last) last = start;
      }
      nsyms_ = first;
      const uint64_t chains = buckets + nbuckets * 4;
      const char* no_end = "a GNU hash chain has no end in the loaded file";
      if (last != 0) {
        // The chain that holds the last symbol ends at it.
        for (uint64_t i = last;; ++i) {
          uint32_t value = 0;
          if (!read_at_address(chains + (i - first) * 4, value)) return no_end;
          if (value & 1u) {
            nsyms_ = i + 1;
            break;
          }
        }
      }
      // Every hashed chain must stay inside that count.
      for (uint64_t b = 0; b < nbuckets; ++b) {
        uint32_t start = 0;
        read(offset + b * 4, start);
        if (start == 0) continue;
        for (uint64_t i = start;; ++i) {
          uint32_t value = 0;
          if (i >= nsyms_ || !read_at_address(chains + (i - first) * 4, value)) return no_end;
          if (value & 1u) break;
        }
      }
      return nullptr;
    }
    if (dyn_.has_hash) {
      uint32_t header[2];  // buckets, chains
      uint64_t offset = 0;
      if (!read_at_address(dyn_.hash, header) ||
          !file_offset(dyn_.hash + 8, (uint64_t{header[0]} + header[1]) * 4, offset)) {
        return "the SysV hash table lies outside the loaded file";
      }
      if (header[0] == 0) return "the SysV hash table has no buckets";
      for (uint64_t i = 0; i < uint64_t{header[0]} + header[1]; ++i) {
        uint32_t value = 0;
        read(offset + i * 4, value);
        if (value >= header[1])
          return "a SysV hash entry names a symbol past the end of its chains";
      }
      nsyms_ = header[1];
      return nullptr;
    }
    return "no symbol hash table";
  }

  // One symbol, read where the loader reads it: inside the loaded file, its
  // name inside the string table and, if defined, its value in the module.
  const char* symbol(uint64_t index) {
    Sym s{};
    if (!read_at_address(dyn_.symtab + index * sizeof(Sym), s)) {
      return "the symbol table lies outside the loaded file";
    }
    if (s.st_name >= dyn_.strsz) return "a symbol's name lies outside the string table";
    if (index + 1 > symbols_used_) symbols_used_ = index + 1;
    const unsigned type = symbol_type(s.st_info);
    if (s.st_shndx == SHN_UNDEF || s.st_shndx >= SHN_LORESERVE || type == STT_TLS) return nullptr;
    // A function must start in the code; data may end at a segment's end.
    if (type == STT_FUNC || type == STT_GNU_IFUNC) {
      return in_memory(s.st_value, 1, true) ? nullptr : "a function symbol lies outside the code";
    }
    return in_memory(s.st_value, 0) ? nullptr : "a symbol lies outside the loaded file";
  }

  // Every symbol the hash table reaches; those that only relocations name
  // are checked with them.
  const char* symbols() {
    if (!dyn_.has_symtab) return "the dynamic table names no symbol table";
    if (dyn_.syment != sizeof(Sym)) return "the symbol table's entries have the wrong size";
    if (const char* why = symbol_count()) return why;
    for (uint64_t i = 0; i < nsyms_; ++i) {
      if (const char* why = symbol(i)) return why;
    }
    return nullptr;
  }

  // The reasons for one kind of relocation table, named in them.
  struct TableReasons {
    const char* outside;     // the table
    const char* entry_size;  // its entry size
    const char* writes;      // where an entry writes
    const char* points;      // where a relative entry points
    const char* symbol;      // the symbol an entry names
  };

  template <class R>
  const char* relocation_table(uint64_t start, uint64_t size, uint64_t entry_size,
                               const TableReasons& why) {
    if (entry_size != sizeof(R)) return why.entry_size;
    if (size == 0) return nullptr;
    uint64_t offset = 0;
    if (size % sizeof(R) != 0 || !file_offset(start, size, offset)) return why.outside;
    for (uint64_t i = 0; i < size / sizeof(R); ++i) {
      R r{};
      read(offset + i * sizeof(R), r);
      if (const char* reason = symbol(relocation_symbol(r.r_info))) {
        return std::strcmp(reason, "the symbol table lies outside the loaded file") == 0
                   ? why.symbol
                   : reason;
      }
      // Relocations write into writable segments only, unless the file says
      // that it has them in its text.
      if (!in_memory(r.r_offset, sizeof(Addr), false, !dyn_.text_relocations)) return why.writes;
      uint64_t target = 0;
      if (relative_target(r, target) && !in_memory(target, 0)) return why.points;
    }
    return nullptr;
  }

  bool present(int64_t tag) const {
    for (int64_t t : dyn_.present) {
      if (t == tag) return true;
    }
    return false;
  }

  const char* relocations() {
    // The loader reads a table's size and entry size wherever the table is
    // given, and the table wherever its size is: each needs the others.
    static constexpr TableReasons kRela = {
        "the RELA relocations lie outside the loaded file",
        "the RELA relocations have the wrong entry size",
        "a RELA relocation writes outside the writable data",
        "a RELA relocation points outside the loaded file",
        "a RELA relocation's symbol lies outside the symbol table"};
    static constexpr TableReasons kRel = {
        "the REL relocations lie outside the loaded file",
        "the REL relocations have the wrong entry size",
        "a REL relocation writes outside the writable data",
        "a REL relocation points outside the loaded file",
        "a REL relocation's symbol lies outside the symbol table"};
    static constexpr TableReasons kPlt = {
        "the procedure linkage relocations lie outside the loaded file",
        "the procedure linkage relocations have the wrong entry size",
        "a procedure linkage relocation writes outside the writable data",
        "a procedure linkage relocation points outside the loaded file",
        "a procedure linkage relocation's symbol lies outside the symbol table"};
    if (present(DT_RELA) || present(DT_RELASZ) || present(DT_RELAENT)) {
      if (!present(DT_RELA) || !present(DT_RELASZ)) return "the RELA relocations have no size";
      if (const char* why = relocation_table<Rela>(dyn_.rela, dyn_.relasz, dyn_.relaent, kRela)) {
        return why;
      }
    }
    // The loader takes the first so many relocations as relative ones
    // without looking, and stops on an assertion if one is not.
    if (dyn_.relacount > dyn_.relasz / sizeof(Rela)) {
      return "the relative relocation count is larger than the table";
    }
    for (uint64_t i = 0; kRelativeRelocation != 0 && i < dyn_.relacount; ++i) {
      uint64_t offset = 0;
      Rela r{};
      file_offset(dyn_.rela, dyn_.relasz, offset);
      read(offset + i * sizeof(Rela), r);
      if (relocation_type(r.r_info) != kRelativeRelocation) {
        return "the relative relocation count covers a relocation of another kind";
      }
    }
    if (present(DT_REL) || present(DT_RELSZ) || present(DT_RELENT)) {
      if (!present(DT_REL) || !present(DT_RELSZ)) return "the REL relocations have no size";
      if (const char* why = relocation_table<Rel>(dyn_.rel, dyn_.relsz, dyn_.relent, kRel)) {
        return why;
      }
    }
    if (present(DT_JMPREL) || present(DT_PLTREL) || present(DT_PLTRELSZ)) {
      if (!present(DT_JMPREL) || !present(DT_PLTREL) || !present(DT_PLTRELSZ)) {
        return "the procedure linkage relocations are given in part";
      }
      if (dyn_.pltrel != kPltRelocationKind) {
        return "the procedure linkage relocations are of no kind this machine uses";
      }
      const char* why = dyn_.pltrel == DT_RELA
                            ? relocation_table<Rela>(dyn_.jmprel, dyn_.pltrelsz, sizeof(Rela), kPlt)
                            : relocation_table<Rel>(dyn_.jmprel, dyn_.pltrelsz, sizeof(Rel), kPlt);
      if (why) return why;
    }
#ifdef DT_RELR
    if (present(DT_RELR) || present(DT_RELRSZ) || present(DT_RELRENT)) {
      if (!present(DT_RELR) || !present(DT_RELRSZ)) return "the RELR relocations have no size";
      if (dyn_.relrent != sizeof(Addr)) return "the RELR relocations have the wrong entry size";
      uint64_t offset = 0;
      if (dyn_.relrsz % sizeof(Addr) != 0 || !file_offset(dyn_.relr, dyn_.relrsz, offset)) {
        return "the RELR relocations lie outside the loaded file";
      }
      // An even entry is an address, an odd one a bitmap of the words that
      // follow the last address.
      uint64_t next = 0;
      for (uint64_t i = 0; i < dyn_.relrsz / sizeof(Addr); ++i) {
        Addr entry = 0;
        read(offset + i * sizeof(Addr), entry);
        if ((entry & 1) == 0) {
          if (!in_memory(entry, sizeof(Addr), false, true)) {
            return "a RELR address lies outside the writable data";
          }
          next = entry + sizeof(Addr);
          continue;
        }
        for (unsigned bit = 1; bit < 8 * sizeof(Addr); ++bit) {
          if (((entry >> bit) & 1) &&
              !in_memory(next + (bit - 1) * sizeof(Addr), sizeof(Addr), false, true)) {
            return "a RELR bitmap reaches outside the writable data";
          }
        }
        next += (8 * sizeof(Addr) - 1) * sizeof(Addr);
      }
    }
#endif
    return nullptr;
  }

  // The version tables, walked as the loader walks them (to the entry whose
  // link to the next is 0, whatever their counts say); every symbol's
  // version index must name one of their versions. Each link moves forward,
  // so a walk ends at the latest where it leaves the file.
  const char* versions() {
    // The loader reads the symbols' versions whenever versions are needed
    // or defined.
    if ((dyn_.has_verneed || dyn_.has_verdef) && !dyn_.has_versym) {
      return "versions without a symbol version table";
    }
    uint64_t highest = 1;
    if (dyn_.has_verneed) {
      uint64_t at = dyn_.verneed;
      for (;;) {
        ElfW(Verneed) need;
        if (!read_at_address(at, need)) return "a version need lies outside the loaded file";
        if (need.vn_version != 1) return "a version need of an unknown revision";
        if (need.vn_file >= dyn_.strsz) {
          return "a version need's file name lies outside the string table";
        }
        uint64_t aux_at = at + need.vn_aux;
        for (;;) {
          ElfW(Vernaux) aux;
          if (!read_at_address(aux_at, aux)) return "a needed version lies outside the loaded file";
          if (aux.vna_name >= dyn_.strsz) {
            return "a needed version's name lies outside the string table";
          }
          if ((aux.vna_other & 0x7fff) > highest) highest = aux.vna_other & 0x7fff;
          if (aux.vna_next == 0) break;
          aux_at += aux.vna_next;
        }
        if (need.vn_next == 0) break;
        at += need.vn_next;
      }
    }
    if (dyn_.has_verdef) {
      uint64_t at = dyn_.verdef;
      for (;;) {
        ElfW(Verdef) def;
        if (!read_at_address(at, def)) return "a version definition lies outside the loaded file";
        if (def.vd_version != 1) return "a version definition of an unknown revision";
        ElfW(Verdaux) aux;
        if (!read_at_address(at + def.vd_aux, aux)) {
          return "a version definition's name entry lies outside the loaded file";
        }
        if (aux.vda_name >= dyn_.strsz) {
          return "a version definition's name lies outside the string table";
        }
        if ((def.vd_ndx & 0x7fff) > highest) highest = def.vd_ndx & 0x7fff;
        if (def.vd_next == 0) break;
        at += def.vd_next;
      }
    }
    if (dyn_.has_versym) {
      uint64_t offset = 0;
      if (!file_offset(dyn_.versym, symbols_used_ * 2, offset)) {
        return "the symbol version table lies outside the loaded file";
      }
      for (uint64_t i = 0; i < symbols_used_; ++i) {
        uint16_t index = 0;
        read(offset + i * 2, index);
        if ((index & 0x7fff) > highest) return "a symbol names a version that is not there";
      }
    }
    return nullptr;
  }

  std::vector<unsigned char> bytes_;
  Ehdr ehdr_{};
  std::vector<Phdr> loads_;
  Phdr dynamic_{};
  bool have_dynamic_ = false;
  Dynamic dyn_;
  uint64_t nsyms_ = 0;         // symbols the hash table reaches
  uint64_t symbols_used_ = 0;  // symbols the hash table or a relocation reaches
};

}  // namespace

bool check_module_file(const char* path, std::string& why) {
  // Without blocking: a FIFO named as the module is refused at once instead
  // of waiting in open for a writer.
  tesmor_files::RegularFile file;
  tesmor_files::OpenRefusal refusal;
  if (!tesmor_files::open_regular_file(path, file, refusal)) {
    why = refusal.why;
    return false;
  }
  if (file.size_bytes() > kMaxFileBytes) {
    why =
        "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB, too large for a module file";
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(file.size_bytes()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.fd(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why = got < 0 ? std::strerror(errno) : "the file shrank while it was read";
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  file.close();
  if (const char* reason = Checker(std::move(bytes)).run()) {
    why = reason;
    return false;
  }
  return true;
}

}  // namespace libi_standin
