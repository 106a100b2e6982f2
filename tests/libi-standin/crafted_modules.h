// SPDX-License-Identifier: MIT
// Small crafted module files for the stand-in's module-file check: one
// well-formed shared object of this machine, 8 KiB, in each of the forms of
// dynamic table the check accepts (GNU or SysV symbol hash table; RELA,
// REL, RELR and procedure linkage relocations; version definitions), and
// copies with one field made wrong for each field the check guards. The
// files are the same on every run.
#ifndef TESMOR_TESTS_CRAFTED_MODULES_H
#define TESMOR_TESTS_CRAFTED_MODULES_H

#include <string>
#include <vector>

namespace tesmor_test {

struct CraftedModule {
  std::string name;  // file name without ".so": crafted_<form or fault>
  std::vector<char> bytes;
};

// Every crafted file; empty where the machine is not one the generator
// knows (x86-64 and AArch64).
std::vector<CraftedModule> crafted_modules();

}  // namespace tesmor_test

#endif  // TESMOR_TESTS_CRAFTED_MODULES_H
