// SPDX-License-Identifier: MIT
// The built module file exports exactly the module's functions.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

std::set<std::string> defined_dynamic_symbols(const std::string &path) {
  std::set<std::string> names;
  const std::string cmd = "nm -D --defined-only '" + path + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(Symbols, ModuleDefinesExactlyTheNineExports) {
  const std::set<std::string> expected = {
      "iopen_libtesmor", "tesmor_round",  "tesmor_stereo",
      "tesmor_getraws",  "tesmor_getsect", "tesmor_getcol",
      "tesmor_getrow",   "tesmor_square", "tesmor_rectangle"};
  EXPECT_EQ(defined_dynamic_symbols(TESMOR_MODULE_PATH), expected);
}

}  // namespace
