// SPDX-License-Identifier: MIT
// A script state with the built module file loaded through the host's own
// load path, as a host program does it.
#ifndef TESMOR_TESTS_HOST_FIXTURE_H
#define TESMOR_TESTS_HOST_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libi_standin.h"

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = ihost_new();
    ASSERT_NE(state_, nullptr);
    ASSERT_EQ(ihost_load(state_, TESMOR_MODULE_PATH), 0) << ihost_error(state_);
  }
  void TearDown() override { ihost_free(state_); }

  // Calls tesmor.<name> with the arguments; returns the results, or sets
  // `error` and returns nothing when the call fails.
  std::vector<double> call(const char* name, const std::vector<ihost_value>& args,
                           std::string* error = nullptr) {
    const int n = ihost_call_by_name(state_, "tesmor", name, args.data(), args.size());
    if (n < 0) {
      if (error)
        *error = ihost_error(state_);
      else
        ADD_FAILURE() << "tesmor." << name << " failed: " << ihost_error(state_);
      return {};
    }
    if (error) error->clear();
    const double* r = ihost_results(state_);
    return std::vector<double>(r, r + n);
  }

  static std::vector<ihost_value> nums(std::initializer_list<double> values) {
    std::vector<ihost_value> out;
    for (double v : values) out.push_back(ihost_number(v));
    return out;
  }

  i_State* state_ = nullptr;
};

#endif  // TESMOR_TESTS_HOST_FIXTURE_H
