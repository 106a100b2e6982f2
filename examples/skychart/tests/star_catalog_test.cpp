// SPDX-License-Identifier: MIT
// Loading the star file: the bundled catalogue whole, a damaged file not
// at all.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "star_catalog.h"

using namespace skychart;

// Checks load_star_catalog against the bundled file, a small file mixing numbered and unnumbered
// stars, and files with one bad line each. A load either returns true with the list filled, or
// returns false with the reason in the error string. The small files are written to the test temp
// directory, and each test removes its own.
TEST(StarCatalog, LoadsTheWholeBundledCatalogue) {
  std::vector<Star> stars;
  std::string error;
  ASSERT_TRUE(load_star_catalog(SKYCHART_STARS, stars, error)) << error;
  ASSERT_EQ(stars.size(), 9096u);
  // Brightest first: Sirius, at its J2000 place.
  EXPECT_DOUBLE_EQ(stars[0].ra_hours, 6.7525);
  EXPECT_DOUBLE_EQ(stars[0].dec_degrees, -16.7161);
  EXPECT_DOUBLE_EQ(stars[0].magnitude, -1.46);
  EXPECT_EQ(stars[0].hr, 2491);
  // Every star carries its own catalogue number.
  std::set<int32_t> numbers;
  for (const Star& s : stars) numbers.insert(s.hr);
  // The set drops repeats, so equal sizes mean distinct numbers. A star without a number would
  // hold 0 and fail the lower bound below.
  EXPECT_EQ(numbers.size(), stars.size());
  EXPECT_GE(*numbers.begin(), 1);
  EXPECT_LE(*numbers.rbegin(), 9110);
}

TEST(StarCatalog, CatalogueNumberIsOptional) {
  const std::string path = ::testing::TempDir() + "skychart_numbered_stars.txt";
  {
    // The block closes the stream, flushing the text to disk before the load reads it.
    std::ofstream out(path);
    out << "1.0 2.0 3.0 17\n4.0 5.0 6.0\n  7.0 8.0 9.0 42  \n";
  }
  std::vector<Star> stars;
  std::string error;
  ASSERT_TRUE(load_star_catalog(path, stars, error)) << error;
  ASSERT_EQ(stars.size(), 3u);
  EXPECT_EQ(stars[0].hr, 17);
  EXPECT_EQ(stars[1].hr, 0);
  EXPECT_EQ(stars[2].hr, 42);
  EXPECT_DOUBLE_EQ(stars[2].magnitude, 9.0);
  std::remove(path.c_str());
}

TEST(StarCatalog, RejectsADamagedLineAndNamesIt) {
  const struct {
    const char* line;
  } bad[] = {{"5.2 -8.2"},        {"5.2 -8.2 0.1 7 8"}, {"5.2 -8.2 0.1 7.5"}, {"5.2 -8.2 0.1 0"},
             {"5.2 -8.2 0.1 -3"}, {"5.2 -8.2 0.1 x"},   {"24 0 1"},           {"-0.5 0 1"},
             {"1 91 1"},          {"1 0 nan"},          {"1,5 0 1"},          {"1 0 1x"}};
  const std::string path = ::testing::TempDir() + "skychart_bad_stars.txt";
  for (const auto& c : bad) {
    {
      std::ofstream out(path);
      // The header and the blank line count too, which makes the bad line number 4.
      out << "# header\n\n1.0 2.0 3.0\n" << c.line << "\n4.0 5.0 6.0\n";
    }
    // One star is already in the list, so clearing it or adding the good first star would change
    // the size.
    std::vector<Star> stars{{1, 1, 1}};
    std::string error;
    EXPECT_FALSE(load_star_catalog(path, stars, error)) << c.line;
    EXPECT_NE(error.find(":4:"), std::string::npos) << c.line << " -> " << error;
    EXPECT_EQ(stars.size(), 1u) << "a failed load must leave the list alone";
  }
  std::remove(path.c_str());

  std::vector<Star> stars;
  std::string error;
  EXPECT_FALSE(load_star_catalog(path + ".missing", stars, error));
  EXPECT_FALSE(error.empty());
}
