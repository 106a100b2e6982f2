// SPDX-License-Identifier: MIT
// The program never writes over a file it reads: an output path that names
// one of its inputs, by any name (the same path, a hard or symbolic link),
// is refused before anything is written.
#ifndef SKYCHART_OUTPUT_GUARD_H
#define SKYCHART_OUTPUT_GUARD_H

#include <string>
#include <vector>

#include "data_file.h"

namespace skychart {

// An input that was read: what it is ("star file"), its path and identity.
struct InputFile {
  std::string what;
  std::string path;
  FileIdentity identity;
};

// Adds `path` to `inputs` if it names an existing file not among them yet:
// for the program's files that this run does not read, which no output
// may replace either.
void add_unread_input(const std::string& what, const std::string& path,
                      std::vector<InputFile>& inputs);

// False with `error` set ("refusing to write OUT: it is the star file IN")
// when `output_path` names an existing file that is one of `inputs`. A path
// that does not exist yet, or cannot be looked up, names no input.
bool output_is_not_an_input(const std::string& output_path, const std::vector<InputFile>& inputs,
                            std::string& error);

}  // namespace skychart

#endif  // SKYCHART_OUTPUT_GUARD_H
