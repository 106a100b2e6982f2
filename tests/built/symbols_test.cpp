// SPDX-License-Identifier: MIT
// The built module file exports exactly the module's functions, and the grid
// library exactly the functions of tesmor_grid.h.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

// Runs nm on the file and keeps the third field of each output line. The -D option reads the
// dynamic symbol table, so functions with internal linkage or hidden visibility don't appear.
std::set<std::string> defined_dynamic_symbols(const std::string& path) {
  std::set<std::string> names;
  const tesmor_support::ChildResult nm =
      tesmor_support::run_child({"nm", "-D", "--defined-only", path});
  // EXPECT rather than ASSERT, whose bare return can't compile in a function that returns a value;
  // the names read so far still go back to the caller.
  EXPECT_TRUE(nm.exited && nm.status == 0) << "nm failed: " << nm.err;
  std::istringstream lines(nm.out);
  // Relies on three fields a line, as in "0000000000001139 T tesmor_round"; an undefined symbol
  // has no address and would shift the fields, hence --defined-only.
  std::string addr, type, name;
  while (lines >> addr >> type >> name) names.insert(name);
  return names;
}

TEST(Symbols, ModuleDefinesExactlyTheNineExports) {
  const std::set<std::string> expected = {"iopen_libtesmor", "tesmor_round",   "tesmor_stereo",
                                          "tesmor_getraws",  "tesmor_getsect", "tesmor_getcol",
                                          "tesmor_getrow",   "tesmor_square",  "tesmor_rectangle"};
  // Set equality fails on an extra export as well as a missing one, so adding an export means
  // extending the list.
  EXPECT_EQ(defined_dynamic_symbols(TESMOR_MODULE_PATH), expected);
}

TEST(Symbols, GridLibraryDefinesExactlyTheFunctionsOfItsHeader) {
  const std::set<std::string> expected = {
      "tesmor_grid_box_sectors",      "tesmor_grid_cone_sectors",
      "tesmor_grid_polygon_sectors",  "tesmor_grid_polygon_parts_sectors",
      "tesmor_grid_polygon_contains", "tesmor_grid_sector_bounds",
      "tesmor_grid_sector_centre",    "tesmor_grid_sector_neighbours",
      "tesmor_grid_strerror",         "tesmor_grid_version"};
  EXPECT_EQ(defined_dynamic_symbols(TESMOR_GRID_LIBRARY_PATH), expected);
}

}  // namespace
