// SPDX-License-Identifier: MIT
// PNG files through libpng's simplified API, which reports errors through
// the image structure rather than by jumping out of the caller.
#include "png_io.h"

#include <png.h>

#include <string>
#include <utility>

namespace tesmor_gl {

// Converts between PNG files and tightly packed RGBA bytes, four per pixel, through a png_image
// that carries the size, the format and libpng's error text. Writing is a single call once those
// fields are filled in. Reading takes two: the first parses the header, so that the size can be
// checked before memory is allocated, and the second decodes the pixels.
bool write_png(const std::string& path, int width, int height, const uint8_t* rgba_top_row_first,
               std::string& error) {
  if (width <= 0 || height <= 0 || !rgba_top_row_first) {
    error = "cannot write '" + path + "': no pixels";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba_top_row_first, 0, nullptr)) {
    error = "cannot write '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool read_png(const std::string& path, int& width, int& height,
              std::vector<uint8_t>& rgba_top_row_first, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits. 8192 x 8192 is
  // exactly the limit and passes.
  const std::size_t pixels = std::size_t{image.width} * image.height;
  if (pixels == 0 || pixels > kMaxPngPixels) {
    error = "cannot read '" + path + "': " + std::to_string(image.width) + "x" +
            std::to_string(image.height) + " pixels is too large";
    png_image_free(&image);
    return false;
  }
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels_read(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels_read.data(), 0, nullptr)) {
    error = "cannot read '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  // Cannot overflow: with both sides nonzero, neither exceeds the pixel limit of 2^26.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgba_top_row_first = std::move(pixels_read);
  return true;
}

}  // namespace tesmor_gl
