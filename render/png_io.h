// SPDX-License-Identifier: MIT
// Reading and writing 8-bit RGBA PNG files.
#ifndef TESMOR_RENDER_PNG_IO_H
#define TESMOR_RENDER_PNG_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesmor_gl {

// Largest image read_png accepts, in pixels, so that a hostile header cannot
// make it allocate without bound.
inline constexpr std::size_t kMaxPngPixels = std::size_t{1} << 26;
// Largest file read_png reads, in bytes: more than the largest image it
// takes needs even uncompressed at 16 bits a channel.
inline constexpr std::uint64_t kMaxPngFileBytes = std::uint64_t{1} << 30;

// Writes width x height RGBA pixels, given top row first. The file is
// written through to the end and closed before success is reported; on
// failure returns false, says why in `error` and removes what it wrote of a
// regular file.
bool write_png(const std::string& path, int width, int height, const uint8_t* rgba_top_row_first,
               std::string& error);

// The same for pixels given bottom row first (as OpenGL reads them), which
// the writer takes in that order without a copy.
bool write_png_bottom_row_first(const std::string& path, int width, int height,
                                const uint8_t* rgba_bottom_row_first, std::string& error);

// Reads any PNG the library understands, converted to 8-bit RGBA, top row
// first. The path must name a regular file of at most kMaxPngFileBytes
// (a FIFO is refused without waiting). Before anything is allocated for the pixels, the header must
// declare at most kMaxPngPixels, and no more pixels than the file could hold
// at the best compression PNG allows. On failure returns false, says why in
// `error` and leaves the outputs unchanged.
bool read_png(const std::string& path, int& width, int& height,
              std::vector<uint8_t>& rgba_top_row_first, std::string& error);

}  // namespace tesmor_gl

#endif  // TESMOR_RENDER_PNG_IO_H
