// SPDX-License-Identifier: MIT
// The stand-in host holds a registered function to its count: one that
// returns another number than it pushed fails the call with a message and
// leaves no results, and the state works on afterwards.
#include <string>

#include <gtest/gtest.h>

#include "libi_standin.h"

namespace {

int32_t push_two_return_one(i_State* state) {
  ci_pushnum(state, 1);
  ci_pushnum(state, 2);
  return 1;
}
int32_t push_two_return_three(i_State* state) {
  ci_pushnum(state, 1);
  ci_pushnum(state, 2);
  return 3;
}
int32_t push_none_return_one(i_State*) { return 1; }
int32_t push_none_return_minus_one(i_State*) { return -1; }
int32_t push_one_return_one(i_State* state) {
  ci_pushnum(state, 7);
  return 1;
}

TEST(HostCall, ReturnedCountOtherThanPushedFailsTheCall) {
  const iI_Reg table[] = {
      {"two_one", push_two_return_one},   {"two_three", push_two_return_three},
      {"none_one", push_none_return_one}, {"none_minus_one", push_none_return_minus_one},
      {"one_one", push_one_return_one},   {nullptr, nullptr}};
  i_State* state = ihost_new();
  ASSERT_NE(state, nullptr);
  iI_register(state, "t", table);
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"two_one", "t.two_one returned 1 but pushed 2 results"},
      {"two_three", "t.two_three returned 3 but pushed 2 results"},
      {"none_one", "t.none_one returned 1 but pushed 0 results"},
      {"none_minus_one", "t.none_minus_one returned -1 but pushed 0 results"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ihost_call_by_name(state, "t", c.name, nullptr, 0), -1) << c.name;
    EXPECT_STREQ(ihost_error(state), c.message);
    EXPECT_EQ(ihost_result_count(state), 0u) << c.name;
    // A call whose count is right goes through afterwards.
    ASSERT_EQ(ihost_call_by_name(state, "t", "one_one", nullptr, 0), 1) << ihost_error(state);
    EXPECT_EQ(ihost_results(state)[0], 7.0);
    EXPECT_STREQ(ihost_error(state), "");
  }
  ihost_free(state);
}

}  // namespace
