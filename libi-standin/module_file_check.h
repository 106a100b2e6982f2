// SPDX-License-Identifier: MIT
// What the stand-in host checks in a module file before it hands the file to
// the system's dynamic loader, which trusts the file's structure and may
// crash on a damaged one: an ELF shared object of this machine's class, byte
// order and machine, whose program headers, loadable segments, section
// headers, dynamic table and the tables it points to (strings, symbols,
// hash tables, relocations, versions) all lie inside the file and inside
// the segments that load them.
//
// A file that passes still runs the loader and its code: the checks catch
// damage, not a file made to pass them.
#ifndef LIBI_STANDIN_MODULE_FILE_CHECK_H
#define LIBI_STANDIN_MODULE_FILE_CHECK_H

#include <string>

namespace libi_standin {

// True if the file at `path` passes; otherwise false with a one-line reason
// in `why` (e.g. "the dynamic table reaches past the end of its segment").
bool check_module_file(const char* path, std::string& why);

}  // namespace libi_standin

#endif  // LIBI_STANDIN_MODULE_FILE_CHECK_H
