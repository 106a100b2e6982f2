// SPDX-License-Identifier: MIT
// PNG files through libpng's simplified API, which reports errors through
// the image structure rather than by jumping out of the caller. The files
// are opened here, not by libpng, so that every write, the flush and the
// close are checked, and so that only a regular file is removed after a
// failure (libpng's own file writer removes whatever path it was given).
#include "png_io.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "file_checks.h"

namespace tesmor_gl {
namespace {

// The best a deflate stream does: 258 bytes from one length code of at
// least 2 bits, 1032 to 1.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool write_rows(const std::string& path, int width, int height, const uint8_t* buffer,
                png_int_32 row_stride, std::string& error) {
  if (width <= 0 || height <= 0 || !buffer) {
    error = "cannot write '" + path + "': no pixels";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  errno = 0;
  std::string reason;
  if (!png_image_write_to_stdio(&image, file, 0, buffer, row_stride, nullptr)) {
    reason = image.message;
    png_image_free(&image);
  }
  if (reason.empty() && (std::fflush(file) != 0 || std::ferror(file))) {
    reason = std::strerror(errno != 0 ? errno : EIO);
  }
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty()) return true;
  if (regular) std::remove(path.c_str());
  error = "cannot write '" + path + "': " + reason;
  return false;
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const uint8_t* rgba_top_row_first,
               std::string& error) {
  return write_rows(path, width, height, rgba_top_row_first, 0, error);
}

bool write_png_bottom_row_first(const std::string& path, int width, int height,
                                const uint8_t* rgba_bottom_row_first, std::string& error) {
  // A negative stride tells libpng that the buffer starts with the bottom row.
  const png_int_32 row_stride = -static_cast<png_int_32>(width) * 4;
  return write_rows(path, width, height, rgba_bottom_row_first, row_stride, error);
}

bool read_png(const std::string& path, int& width, int& height,
              std::vector<uint8_t>& rgba_top_row_first, std::string& error) {
  // Opened without blocking, so that a FIFO named as the file is refused at
  // once instead of waiting in open for a writer.
  tesmor_files::RegularFile opened;
  tesmor_files::OpenRefusal refusal;
  if (!tesmor_files::open_regular_file(path, opened, refusal)) {
    error = "cannot read '" + path + "': " + refusal.why;
    return false;
  }
  const std::uint64_t file_bytes = opened.size_bytes();
  if (file_bytes > kMaxPngFileBytes) {
    error = "cannot read '" + path + "': larger than " + std::to_string(kMaxPngFileBytes >> 20) +
            " MiB";
    return false;
  }
  std::FILE* file = fdopen(opened.fd(), "rb");
  if (!file) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  opened.release();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  auto fail = [&](const std::string& reason) {
    error = "cannot read '" + path + "': " + reason;
    png_image_free(&image);
    std::fclose(file);
    return false;
  };
  if (!png_image_begin_read_from_stdio(&image, file)) return fail(image.message);

  // Even at one bit a pixel, the rows of the declared size (each with its
  // filter byte) must fit into the file's compressed data.
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  const std::uint64_t least_row_data =
      std::uint64_t{image.height} * ((std::uint64_t{image.width} + 7) / 8 + 1);
  if (pixels == 0 || pixels > kMaxPngPixels || least_row_data > kMaxDeflateRatio * file_bytes) {
    return fail(std::to_string(image.width) + "x" + std::to_string(image.height) +
                " pixels in a file of " + std::to_string(file_bytes) + " bytes is " +
                (pixels > kMaxPngPixels ? "too large" : "more than the file can hold"));
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels_read(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels_read.data(), 0, nullptr)) {
    return fail(image.message);
  }
  std::fclose(file);
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgba_top_row_first = std::move(pixels_read);
  return true;
}

}  // namespace tesmor_gl
