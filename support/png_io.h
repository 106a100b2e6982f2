// SPDX-License-Identifier: MIT
// Reading and writing 8-bit RGBA PNG files, top row first.
#ifndef TESMOR_OFFSCREEN_PNG_IO_H
#define TESMOR_OFFSCREEN_PNG_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesmor_gl {

// Largest image read_png accepts, in pixels, so that a hostile header cannot
// make it allocate without bound.
inline constexpr std::size_t kMaxPngPixels = std::size_t{1} << 26;

// Writes width x height RGBA pixels. On failure returns false and says why
// in `error`.
bool write_png(const std::string& path, int width, int height, const uint8_t* rgba_top_row_first,
               std::string& error);

// Reads any PNG the library understands, converted to 8-bit RGBA. On failure
// returns false, says why in `error` and leaves the outputs unchanged.
bool read_png(const std::string& path, int& width, int& height,
              std::vector<uint8_t>& rgba_top_row_first, std::string& error);

}  // namespace tesmor_gl

#endif  // TESMOR_OFFSCREEN_PNG_IO_H
