// Bitmap ("BM") decoding to RGBA for the image loader.
//
// Standard files: 14-byte file header, a core (12-byte) or an information
// header of 40, 52, 56, 108 or 124 bytes, 1-, 4- and 8-bit palettes, 16-bit
// (5-5-5 or bit fields), 24-bit and 32-bit (bit fields honoured) pixels,
// uncompressed, bottom-up or top-down, rows padded to 4 bytes, pixels at the
// offset the file header gives. The shifted layout (information header at
// 16) is a plain copy of 4-byte pixels. Every field is read through
// bounds-checked helpers, and every byte the decoding touches is shown to lie
// inside the data before the caller allocates anything.
#include "image/bmp_read.hpp"

#include <climits>
#include <cstring>

#include "util/bytes.hpp"

namespace tavrik::bmp {

namespace {

using bytes::read_le16;
using bytes::read_le32;

bool is_info_header(std::uint32_t size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// A mask is usable when its bits are contiguous and lie within the pixel.
bool make_channel(std::uint32_t mask, unsigned bit_count, Channel* c) {
  c->mask = mask;
  c->shift = 0;
  c->max = 0;
  if (mask == 0) return true;
  if (bit_count < 32 && (mask >> bit_count) != 0) return false;
  unsigned shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t max = mask >> shift;
  if ((max & (max + 1)) != 0) return false;  // not of the form 2^k - 1
  c->shift = shift;
  c->max = max;
  return true;
}

// Scales a channel value to 8 bits the way common readers do (v * 255 / max,
// truncated), so 5-bit 31 and 8-bit 255 both give 255.
inline unsigned char scale(std::uint32_t pixel, const Channel& c) {
  const std::uint64_t v = (pixel & c.mask) >> c.shift;
  if (c.max == 255) return static_cast<unsigned char>(v);
  return static_cast<unsigned char>(v * 255 / c.max);
}

int read_shifted_layout(const unsigned char* data, std::size_t size, Layout* l) {
  l->shifted_layout = true;
  l->width = read_le32(data + SHIFTED_WIDTH);
  l->height = read_le32(data + SHIFTED_HEIGHT);
  const std::uint64_t buffer = std::uint64_t{l->width} * l->height * 4;
  if (buffer == 0 || buffer > static_cast<std::uint64_t>(INT_MAX)) return -1;
  // The bytes are copied as 4-byte pixels, so a file in this layout carries
  // a whole buffer of them; one that does not could only ever fill part of
  // it, and a few bytes must not make the loader hand out gigabytes.
  if (buffer > size - SHIFTED_PIXELS) return -1;
  // The copy is what the header declares, at most the buffer.
  std::uint64_t n = read_le32(data + SHIFTED_IMAGE_SIZE);
  if (n > buffer) n = buffer;
  l->copy_bytes = static_cast<std::size_t>(n);
  return 0;
}

// The header's fields: size, orientation and depth, and for an information
// header the compression and the used-colours count. False for a picture
// without pixels or one whose RGBA buffer would not fit an int.
bool read_header_fields(const unsigned char* data, std::uint32_t header, Layout* l,
                        std::uint32_t* compression, std::uint32_t* colours_used) {
  std::int64_t width = 0, height = 0;
  if (header == 12) {
    width = read_le16(data + BC_WIDTH);
    height = read_le16(data + BC_HEIGHT);
    l->bit_count = read_le16(data + BC_BIT_COUNT);
  } else {
    width = static_cast<std::int32_t>(read_le32(data + BI_WIDTH));
    height = static_cast<std::int32_t>(read_le32(data + BI_HEIGHT));
    l->bit_count = read_le16(data + BI_BIT_COUNT);
    *compression = read_le32(data + BI_COMPRESSION);
    *colours_used = read_le32(data + BI_CLR_USED);
  }
  if (width <= 0 || height == 0) return false;
  l->top_down = height < 0;
  if (height < 0) height = -height;  // int64: no overflow for INT32_MIN
  const std::uint64_t buffer = static_cast<std::uint64_t>(width) *
                               static_cast<std::uint64_t>(height) * 4;
  if (buffer > static_cast<std::uint64_t>(INT_MAX)) return false;
  l->width = static_cast<std::uint32_t>(width);
  l->height = static_cast<std::uint32_t>(height);
  return true;
}

// Depths and compressions decoded: 1, 4, 8 and 24 bits uncompressed; 16 and
// 32 bits uncompressed or with bit fields (not after a core header).
bool supported_depth(unsigned bits, std::uint32_t compression, bool core) {
  switch (bits) {
    case 1: case 4: case 8: case 24:
      return compression == BI_RGB;
    case 16: case 32:
      return !core && (compression == BI_RGB || compression == BI_BITFIELDS);
    default:
      return false;
  }
}

// Direct colour: the default layouts, or the masks the file gives (after a
// 40-byte header, inside a larger one).
bool read_masks(const unsigned char* data, std::size_t size, std::uint32_t header,
                std::uint32_t compression, Layout* l) {
  const unsigned bits = l->bit_count;
  std::uint32_t r = bits == 16 ? 0x7C00u : 0x00FF0000u;
  std::uint32_t g = bits == 16 ? 0x03E0u : 0x0000FF00u;
  std::uint32_t b = bits == 16 ? 0x001Fu : 0x000000FFu;
  std::uint32_t a = 0;
  if (compression == BI_BITFIELDS) {
    if (size < BI_BLUE_MASK + 4) return false;
    r = read_le32(data + BI_RED_MASK);
    g = read_le32(data + BI_GREEN_MASK);
    b = read_le32(data + BI_BLUE_MASK);
    if (header >= 56) a = read_le32(data + BI_ALPHA_MASK);
  }
  return make_channel(r, bits, &l->red) && make_channel(g, bits, &l->green) &&
         make_channel(b, bits, &l->blue) && make_channel(a, bits, &l->alpha);
}

// Palette: the colours the header declares (all 2^bits when it says 0 or
// more), 3 bytes each after a core header, 4 after the others. Entries past
// them are opaque black. False when the palette reaches past the data.
bool read_palette(const unsigned char* data, std::size_t size, std::uint32_t header,
                  std::uint32_t colours_used, Layout* l) {
  for (auto& e : l->palette) {
    e[0] = e[1] = e[2] = 0;
    e[3] = 255;
  }
  const unsigned bits = l->bit_count;
  if (bits > 8) return true;
  const std::uint32_t full = 1u << bits;
  const std::uint32_t count = (colours_used == 0 || colours_used > full) ? full : colours_used;
  const std::size_t entry = header == 12 ? 3 : 4;
  const std::size_t start = FILE_HEADER_SIZE + header;
  if (std::uint64_t{count} * entry > size - start) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* p = data + start + i * entry;
    l->palette[i][0] = p[2];
    l->palette[i][1] = p[1];
    l->palette[i][2] = p[0];
  }
  return true;
}

// Pixels: every row but the last with its padding, the last at least up to
// its final pixel, from the offset the file header gives.
bool locate_pixels(const unsigned char* data, std::size_t size, Layout* l) {
  const std::uint64_t row_bits = std::uint64_t{l->width} * l->bit_count;
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;
  const std::uint64_t needed = (std::uint64_t{l->height} - 1) * stride + (row_bits + 7) / 8;
  const std::uint32_t offset = read_le32(data + BF_OFF_BITS);
  if (offset > size || needed > size - offset) return false;
  l->pixel_offset = offset;
  l->stride = static_cast<std::size_t>(stride);
  return true;
}

}  // namespace

int read_layout(const unsigned char* data, std::size_t size, Layout* l) {
  std::memset(l, 0, sizeof *l);
  if (data == nullptr || size < BI_SIZE + 4 || data[0] != 'B' || data[1] != 'M') return -1;
  const std::uint32_t header = read_le32(data + BI_SIZE);
  if (!is_info_header(header)) {
    // A standard file has 0 in bytes 16 and 17 (the high half of a header
    // size), so 40 read at 16 can only be the shifted layout.
    if (size >= SHIFTED_PIXELS && read_le32(data + SHIFTED_INFO) == 40)
      return read_shifted_layout(data, size, l);
    return -1;
  }
  if (header > size - FILE_HEADER_SIZE) return -1;

  std::uint32_t compression = BI_RGB;
  std::uint32_t colours_used = 0;
  if (!read_header_fields(data, header, l, &compression, &colours_used)) return -1;
  const unsigned bits = l->bit_count;
  if (!supported_depth(bits, compression, header == 12)) return -1;
  if ((bits == 16 || bits == 32) && !read_masks(data, size, header, compression, l)) return -1;
  if (!read_palette(data, size, header, colours_used, l)) return -1;
  if (!locate_pixels(data, size, l)) return -1;
  return 0;
}

void decode(const Layout& l, const unsigned char* data, unsigned char* rgba) {
  if (l.shifted_layout) {
    const std::size_t buffer = std::size_t{l.width} * l.height * 4;
    std::memcpy(rgba, data + SHIFTED_PIXELS, l.copy_bytes);
    std::memset(rgba + l.copy_bytes, 0, buffer - l.copy_bytes);
    return;
  }
  const std::size_t w = l.width;
  for (std::size_t y = 0; y < l.height; ++y) {
    const std::size_t stored = l.top_down ? y : l.height - 1 - y;
    const unsigned char* row = data + l.pixel_offset + stored * l.stride;
    unsigned char* out = rgba + y * w * 4;
    switch (l.bit_count) {
      case 1: case 4: case 8: {
        const unsigned bits = l.bit_count;
        const unsigned per_byte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (std::size_t x = 0; x < w; ++x) {
          const unsigned shift = (per_byte - 1 - static_cast<unsigned>(x % per_byte)) * bits;
          const unsigned index = (unsigned{row[x / per_byte]} >> shift) & mask;
          std::memcpy(out + x * 4, l.palette[index], 4);
        }
        break;
      }
      case 24:
        for (std::size_t x = 0; x < w; ++x) {
          const unsigned char* p = row + x * 3;
          unsigned char* o = out + x * 4;
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
          o[3] = 255;
        }
        break;
      default: {  // 16 and 32 bits through the channel masks
        const bool wide = l.bit_count == 32;
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t v = wide ? read_le32(row + x * 4) : read_le16(row + x * 2);
          unsigned char* o = out + x * 4;
          o[0] = l.red.max != 0 ? scale(v, l.red) : 0;
          o[1] = l.green.max != 0 ? scale(v, l.green) : 0;
          o[2] = l.blue.max != 0 ? scale(v, l.blue) : 0;
          o[3] = l.alpha.max != 0 ? scale(v, l.alpha) : 255;
        }
        break;
      }
    }
  }
}

}  // namespace tavrik::bmp
