// SPDX-License-Identifier: MIT
// Writing the program's PNG files without losing what was there: the new
// picture goes into a file beside the old one and replaces it only once
// it is complete.
#ifndef SKYCHART_PNG_OUTPUT_H
#define SKYCHART_PNG_OUTPUT_H

#include <cstdint>
#include <string>

namespace skychart {

// Writes the picture (RGBA, top row first) to a new file in the folder of
// `path` and renames it to `path`; an existing file there keeps its
// permissions in the new one, a new file gets 0666 less the umask. A path
// that names something other than a regular file (/dev/null, a terminal)
// is written directly. False with `error` set if anything fails, and then
// `path` is as it was.
bool write_png_replacing(const std::string& path, int width, int height, const uint8_t* rgba,
                         std::string& error);

}  // namespace skychart

#endif  // SKYCHART_PNG_OUTPUT_H
