// SPDX-License-Identifier: MIT
// The shipped star catalogue, read once for all tests of a program.
#ifndef SKYCHART_TESTS_CATALOGUE_H
#define SKYCHART_TESTS_CATALOGUE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "star_catalog.h"

namespace skychart {

inline const std::vector<Star>& catalogue() {
  static const std::vector<Star> stars = [] {
    std::vector<Star> loaded;
    std::string error;
    EXPECT_TRUE(load_star_catalog(SKYCHART_STARS, loaded, error)) << error;
    return loaded;
  }();
  return stars;
}

}  // namespace skychart

#endif  // SKYCHART_TESTS_CATALOGUE_H
