// SPDX-License-Identifier: MIT
// Reading the chart's data files: opened without blocking, refused unless
// they are regular files, and read line by line within fixed bounds, so
// that no file (a FIFO, a device, an endless or huge file) can hang the
// program or grow its memory.
#ifndef SKYCHART_DATA_FILE_H
#define SKYCHART_DATA_FILE_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "file_checks.h"

namespace skychart {

// Which file a path named when it was read, so that a second name for it
// is recognised.
using FileIdentity = tesmor_files::FileIdentity;

struct ReadLimits {
  std::size_t max_bytes;       // the whole file; larger is refused
  std::size_t max_line_bytes;  // one line without its newline; longer is refused
};

// Opens `path` (O_NONBLOCK, so a FIFO or a device answers at once), refuses
// anything but a regular file, and hands each line, without its newline
// and in order, to `take` with its number from 1; `take` returns false with
// `error` set to stop. A file larger than the limit is refused before any
// line is read (its size at opening, and again if it grows while read); a
// line longer than the limit is refused with its number. `what` names the
// file in messages, e.g. "star file". On success `identity` holds the file
// read.
bool read_data_lines(const std::string& path, const char* what, const ReadLimits& limits,
                     const std::function<bool(std::string_view line, long number)>& take,
                     FileIdentity& identity, std::string& error);

}  // namespace skychart

#endif  // SKYCHART_DATA_FILE_H
