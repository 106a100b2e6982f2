// SPDX-License-Identifier: MIT
// The stand-in host's lookup of registered functions on names an embedder
// gets wrong, including null ones: an error with a message, never a crash.
#include <string>

#include "host_fixture.h"

namespace {

TEST_F(LoadedModule, LookupOfMissingOrNullNamesFailsWithAMessage) {
  const struct {
    const char* library;
    const char* name;
    const char* message;
  } cases[] = {
      {"tesmor", nullptr, "no function '' in library 'tesmor'"},
      {"tesmor", "", "no function '' in library 'tesmor'"},
      {"tesmor", "round", "no function 'round' in library 'tesmor'"},
      {nullptr, "stereo", "no library ''"},
      {"Tesmor", "stereo", "no library 'Tesmor'"},
  };
  for (const auto& c : cases) {
    ihost_function fn{};
    EXPECT_EQ(ihost_find(state_, c.library, c.name, &fn), -1) << c.message;
    EXPECT_STREQ(ihost_error(state_), c.message);
    EXPECT_EQ(ihost_call_by_name(state_, c.library, c.name, nullptr, 0), -1) << c.message;
    EXPECT_STREQ(ihost_error(state_), c.message);
  }
  // A library registered under the empty name is found through a null one,
  // and a missing function in it is reported without a crash.
  const iI_Reg none[] = {{"f", [](i_State*) -> int32_t { return 0; }}, {nullptr, nullptr}};
  iI_register(state_, "", none);
  ihost_function fn{};
  EXPECT_EQ(ihost_find(state_, nullptr, "f", &fn), 0);
  EXPECT_EQ(ihost_find(state_, nullptr, nullptr, &fn), -1);
  EXPECT_STREQ(ihost_error(state_), "no function '' in library ''");
}

// A string argument in a message shows each byte outside printable ASCII as
// \xNN: control bytes, C1 controls and UTF-8 alike.
TEST_F(LoadedModule, ArgumentMessagesEscapeEveryByteOutsidePrintableAscii) {
  const ihost_value args[] = {ihost_string("\x1b\x9b"
                                           "2J\xc3\xa9\x7f~"),
                              ihost_number(45), ihost_number(2)};
  EXPECT_EQ(ihost_call_by_name(state_, "tesmor", "getraws", args, 3), -1);
  EXPECT_STREQ(ihost_error(state_),
               "tesmor.getraws: argument 1 must be a number, but the string "
               "\"\\x1b\\x9b2J\\xc3\\xa9\\x7f~\" was given");
}

}  // namespace
