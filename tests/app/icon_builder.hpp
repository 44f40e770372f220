// Builds small icon files in memory for the tool's tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::test {

struct IconEntry {
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::uint8_t color_count = 0;
  std::uint16_t bit_count = 0;
  std::vector<unsigned char> data;
  // When set, the directory states these instead of the real size/offset.
  bool override_size = false;
  std::uint32_t size = 0;
  bool override_offset = false;
  std::uint32_t offset = 0;
};

// ICONDIR + ICONDIRENTRYs + the entries' data in order.
std::vector<unsigned char> build_icon(const std::vector<IconEntry>& entries, std::uint16_t type = 1);

// A device-independent bitmap as icons store it: 40-byte header with the
// given depth, the palette (B, G, R, reserved quads), then the rows exactly as
// given (bottom row first, already padded), then a mask of mask_bytes.
std::vector<unsigned char> build_dib(int width, int height, int depth,
                                     const std::vector<std::array<unsigned char, 4>>& palette,
                                     const std::vector<unsigned char>& rows,
                                     std::size_t mask_bytes = 0, unsigned char mask_fill = 0);

// A device-independent bitmap with every header field chosen: the header of
// `header` bytes (40, 108 or 124; the height doubled for the mask), the
// colour masks inside it (108 and 124) or after it (40, when any are given),
// the palette, the colour bits and the mask exactly as given.
struct DibSpec {
  std::int32_t width = 0;
  std::int32_t height = 0;  // the picture's; the header stores twice this
  int depth = 0;
  std::uint32_t compression = 0;  // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields, 6 alpha bit fields
  std::uint32_t header = 40;
  std::uint32_t used = 0;        // colours used
  std::uint32_t image_size = 0;  // the header's size of the colour bits
  std::vector<std::uint32_t> masks;  // red, green, blue (and alpha)
  std::vector<std::array<unsigned char, 4>> palette;
  std::vector<unsigned char> bits;
  std::vector<unsigned char> mask;
};
std::vector<unsigned char> build_dib(const DibSpec& spec);

// The first bytes of a PNG and a JPEG stream (enough for the signatures).
std::vector<unsigned char> fake_png(std::size_t size = 64);
std::vector<unsigned char> fake_jpeg(std::size_t size = 64);

}  // namespace tavrik::test
