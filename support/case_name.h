// SPDX-License-Identifier: MIT
// A parameterised test's name from its case's reason, so that test names
// read as the cases do and stay the same from build to build: letters and
// digits kept, apostrophes dropped, every other run of characters one
// underscore, none at either end ("on the north cap's edge" gives
// "on_the_north_caps_edge"; a reason with no letter or digit gives "case").
#ifndef TESMOR_SUPPORT_CASE_NAME_H
#define TESMOR_SUPPORT_CASE_NAME_H

#include <string>
#include <string_view>

namespace tesmor_support {

inline std::string case_name(std::string_view reason) {
  std::string name;
  bool gap = false;
  for (const char c : reason) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (kept) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else if (c != '\'') {
      gap = true;
    }
  }
  return name.empty() ? "case" : name;
}

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_CASE_NAME_H
