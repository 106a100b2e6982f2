// SPDX-License-Identifier: MIT
// Where the command-line host finds the module when no --module is given.
#ifndef TESMOR_RUN_MODULE_PATH_H
#define TESMOR_RUN_MODULE_PATH_H

#include <string>

namespace tesmor_run {

// The module file beside this program's library directory (../lib/... from
// the program, as in both the build tree and an installed prefix), or the
// bare file name for the dynamic loader's own search when it is not there.
std::string default_module_path();

}  // namespace tesmor_run

#endif  // TESMOR_RUN_MODULE_PATH_H
