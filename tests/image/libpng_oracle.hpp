// libpng as an independent PNG reader and writer for the image tests, kept
// in a file of its own so its global png_* names never meet ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::test {

using Bytes = std::vector<unsigned char>;

bool have_libpng();

struct RawPng {
  std::uint32_t width = 0, height = 0;
  int depth = 0, color_type = 0, interlace = 0;
  Bytes rows;  // height rows of width x bytes-per-pixel, as stored (no transforms)
};

// Decodes without any transform; false (with libpng's message) on failure.
bool libpng_read(const Bytes& file, RawPng* out, std::string* error = nullptr);

// Encodes 8-bit rows (colour type 2 or 6) with the given row filter
// (0..4, or -1 for libpng's adaptive choice among all five) and zlib level.
Bytes libpng_write(std::uint32_t width, std::uint32_t height, int color_type, const Bytes& pixels,
                   int filter, int level);

}  // namespace tavrik::test
