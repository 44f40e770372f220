// libpng as an independent PNG reader and writer for the image tests, kept
// in a file of its own so its global png_* names never meet ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Decodes with libpng, without transforms (rgba false) or through the
// transforms of libpng_read_rgba (rgba true): the header's fields go to
// *info (its rows are left alone), the pixel rows to the block place(bytes)
// returns for them (nullptr refuses). Callers with a buffer of their own
// decode into it without allocating.
using Place = std::function<unsigned char*(std::size_t bytes)>;
bool libpng_decode(const Bytes& file, bool rgba, RawPng* info, const Place& place,
                   std::string* error = nullptr);

// Decodes without any transform; false (with libpng's message) on failure.
bool libpng_read(const Bytes& file, RawPng* out, std::string* error = nullptr);

// Decodes to 8-bit RGBA through libpng's own transforms: palette and grey
// of fewer than 8 bits expanded, tRNS turned into alpha, 16-bit samples cut
// to their high byte (strip, not scale), grey copied into R, G and B, alpha
// 255 added to opaque kinds, Adam7 passes put together.
bool libpng_read_rgba(const Bytes& file, RawPng* out, std::string* error = nullptr);

// Any image the format allows: rows packed as the format stores them
// (ceil(width x bits per pixel / 8) bytes each, 16-bit samples big-endian),
// a palette of RGB triples for colour type 3, and tRNS given as the chunk's
// bytes (empty: none).
struct PngSpec {
  std::uint32_t width = 0, height = 0;
  int depth = 8, color_type = 6, interlace = 0;
  Bytes palette, trns;
};
Bytes libpng_write_any(const PngSpec& spec, const Bytes& rows, int level = 6);

// Encodes 8-bit rows (colour type 2 or 6) with the given row filter
// (0..4, or -1 for libpng's adaptive choice among all five) and zlib level.
Bytes libpng_write(std::uint32_t width, std::uint32_t height, int color_type, const Bytes& pixels,
                   int filter, int level);

}  // namespace tavrik::test
