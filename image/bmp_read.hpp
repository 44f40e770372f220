// Bitmap file reading for the image loader (not installed): the layout of a
// "BM" file is worked out and checked against the data first, so the caller
// can size the pixel buffer, then the pixels are converted to RGBA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik::bmp {

// Field offsets of the 14-byte file header and the information headers that
// follow it (all little-endian).
inline constexpr std::size_t FILE_HEADER_SIZE = 14;
inline constexpr std::size_t BF_OFF_BITS = 10;
inline constexpr std::size_t BI_SIZE = 14;
inline constexpr std::size_t BC_WIDTH = 18;  // 12-byte core header: 16-bit fields
inline constexpr std::size_t BC_HEIGHT = 20;
inline constexpr std::size_t BC_BIT_COUNT = 24;
inline constexpr std::size_t BI_WIDTH = 18;  // 40-byte and larger headers
inline constexpr std::size_t BI_HEIGHT = 22;
inline constexpr std::size_t BI_BIT_COUNT = 28;
inline constexpr std::size_t BI_COMPRESSION = 30;
inline constexpr std::size_t BI_CLR_USED = 46;
inline constexpr std::size_t BI_RED_MASK = 54;  // in the header from 52 bytes, else after it
inline constexpr std::size_t BI_GREEN_MASK = 58;
inline constexpr std::size_t BI_BLUE_MASK = 62;
inline constexpr std::size_t BI_ALPHA_MASK = 66;  // headers of 56 bytes and more

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

// The shifted layout the loader also reads: a 40-byte information header at
// offset 16 instead of 14, width and height at 20 and 24, the pixel byte
// count at 36 and the pixels, copied as they are, from 56. The data must
// hold width x height x 4 bytes from there.
inline constexpr std::size_t SHIFTED_INFO = 16;
inline constexpr std::size_t SHIFTED_WIDTH = 20;
inline constexpr std::size_t SHIFTED_HEIGHT = 24;
inline constexpr std::size_t SHIFTED_IMAGE_SIZE = 36;
inline constexpr std::size_t SHIFTED_PIXELS = 56;

struct Channel {
  std::uint32_t mask;
  unsigned shift;
  std::uint32_t max;  // mask >> shift; 0 when the channel is absent
};

struct Layout {
  std::uint32_t width;
  std::uint32_t height;
  bool shifted_layout;
  std::size_t copy_bytes;  // shifted layout: bytes copied from SHIFTED_PIXELS
  // Standard files:
  bool top_down;
  unsigned bit_count;
  std::size_t pixel_offset;
  std::size_t stride;
  Channel red, green, blue, alpha;
  std::uint8_t palette[256][4];  // R, G, B, A; entries past the file's are opaque black
};

// 0 when data is a bitmap this loader decodes and every byte the decoding
// will read lies inside it, -1 otherwise. Width x height x 4 fits an int.
int read_layout(const unsigned char* data, std::size_t size, Layout* layout);

// Writes width x height RGBA pixels, top row first. The shifted layout copies
// copy_bytes and sets the rest of the buffer to 0.
void decode(const Layout& layout, const unsigned char* data, unsigned char* rgba);

}  // namespace tavrik::bmp
