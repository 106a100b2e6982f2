// SPDX-License-Identifier: MIT
// Message text that is safe on any terminal: every byte outside printable
// ASCII (below 0x20, 0x7f and from 0x80 up) is shown as \xNN, so that neither
// control sequences nor invalid or C1-laden UTF-8 from a script, a file name
// or a loader message reach the terminal raw.
#ifndef TESMOR_RUN_PRINTABLE_H
#define TESMOR_RUN_PRINTABLE_H

#include <string>
#include <string_view>

namespace tesmor_run {

std::string printable(std::string_view text);

}  // namespace tesmor_run

#endif  // TESMOR_RUN_PRINTABLE_H
