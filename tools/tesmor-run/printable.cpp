// SPDX-License-Identifier: MIT
#include "printable.h"

namespace tesmor_run {

// Works byte by byte; a backslash passes unchanged, so the output cannot be decoded back for
// certain.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so 0x9b shifts to index 9, not a negative one.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xf]);
    }
  }
  return out;
}

}  // namespace tesmor_run
