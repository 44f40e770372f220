// Icon bitmap decoding: a device-independent bitmap (header, palette, pixel
// bits; the 1-bit mask is never read) to RGBA pixels saved as PNG.
//
// Transparency comes from the pixels, not the mask: 32-bit pixels keep their
// stored alpha; at other depths pure black becomes transparent and every
// other colour opaque. The header is always taken as 40 bytes. Bytes the
// entry's data does not hold read as 0; nothing is read past it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/icon_file.hpp"
#include "app/save_queue.hpp"
#include "util/bytes.hpp"

namespace tavrik::app {

namespace {

constexpr std::uint32_t HEADER_SIZE = 40;

bool is_decoded_depth(unsigned d) {
  return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32;
}

// Palette size from the colour count byte and the depth.
int palette_size(unsigned color_count, unsigned depth) {
  if (depth == 16) return 0;
  if (color_count != 0) return static_cast<int>(color_count);
  if (depth == 1 || depth == 4 || depth == 8) return 1 << depth;
  return depth < 24 ? 256 : 0;
}

// X1R5G5B5, each field widened to 8 bits by repeating its top bits.
std::uint32_t widen_555(std::uint32_t w) {
  auto widen = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
  const std::uint32_t b = widen(w & 31);
  const std::uint32_t g = widen((w >> 5) & 31);
  const std::uint32_t r = widen((w >> 10) & 31);
  return b | (g << 8) | (r << 16);
}

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

void decode_icon_bitmap(const char* display, const IconDirEntry& entry, unsigned char* data) {
  const auto size = static_cast<std::uint32_t>(entry.size);
  // The header size field is set to 40 before anything else (only the bytes
  // the data holds).
  for (std::uint32_t i = 0; i < 4 && i < size; ++i)
    data[i] = static_cast<unsigned char>((HEADER_SIZE >> (8 * i)) & 0xFF);
  const bytes::ZeroPaddedView bits{data, size};

  const unsigned depth = bits.le16(14);
  const unsigned width = entry.width;
  const unsigned height = entry.height;
  const int palette = palette_size(entry.color_count, depth);

  // The listed sizes are 32-bit signed, wrapping like the stored fields.
  const auto xor_size =
      static_cast<std::int32_t>(static_cast<std::int64_t>(depth) * width * height / 8);
  const std::int32_t quad = 4 * palette;
  const auto and_size = static_cast<std::int32_t>(static_cast<std::int64_t>(entry.size) -
                                                  HEADER_SIZE - xor_size - quad);
  std::printf("    - bpp:%d,quad:%d,xor:%d,and:%d\n", static_cast<int>(depth), quad, xor_size,
              and_size);

  const std::size_t pixel_count = std::size_t{width} * height;
  std::unique_ptr<unsigned char, FreeDeleter> pixels(
      static_cast<unsigned char*>(std::calloc(pixel_count, 4)));
  if (!pixels) return;

  const std::size_t start = HEADER_SIZE + 4u * static_cast<unsigned>(palette);
  // Every stored row starts on a 4-byte boundary.
  const bool decoded = is_decoded_depth(depth);
  const std::size_t stride = decoded ? ((std::size_t{width} * depth + 31) / 32) * 4 : 0;

  // The palette with the colour rule applied: black entries are transparent.
  std::vector<std::uint32_t> colours(static_cast<std::size_t>(palette));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::size_t p = HEADER_SIZE + 4 * i;
    const std::uint32_t b = bits.at(p), g = bits.at(p + 1), rr = bits.at(p + 2);
    const std::uint32_t a = (b | g | rr) != 0 ? 255u : 0u;
    colours[i] = b | (g << 8) | (rr << 16) | (a << 24);
  }

  // Rows the data holds whole are read in place; a row that runs past the
  // data is first copied into a zero-filled row of its own.
  std::vector<unsigned char> partial(stride + 4, 0);
  for (unsigned r = 0; r < height; ++r) {
    const std::size_t row = start + std::size_t{r} * stride;
    const unsigned char* src;
    if (row <= size && stride <= size - row) {
      src = data + row;
    } else {
      for (std::size_t i = 0; i < stride; ++i) partial[i] = bits.at(row + i);
      src = partial.data();
    }
    unsigned char* out = pixels.get() + std::size_t{height - 1 - r} * width * 4;
    for (unsigned x = 0; x < width; ++x) {
      std::uint32_t v = 0;
      if (decoded) {
        switch (depth) {
          case 32: v = bytes::read_le32(src + 4u * x); break;
          case 24:
            v = src[3u * x] | (std::uint32_t{src[3u * x + 1]} << 8) |
                (std::uint32_t{src[3u * x + 2]} << 16);
            break;
          case 16: v = widen_555(bytes::read_le16(src + 2u * x)); break;
          case 8: v = src[x]; break;
          case 4: {
            const unsigned b = src[x / 2];
            v = (x % 2 == 0) ? (b >> 4) : (b & 0x0F);
            break;
          }
          case 1: v = (std::uint32_t{src[x / 8]} >> (7u - x % 8u)) & 1u; break;
          default: break;
        }
      }
      // The colour rule.
      if (v < colours.size()) {
        v = colours[v];
      } else if (palette == 0 && depth < 32) {
        if (v != 0) v |= 0xFF000000u;
      }
      out[4 * x + 0] = static_cast<unsigned char>(v >> 16);
      out[4 * x + 1] = static_cast<unsigned char>(v >> 8);
      out[4 * x + 2] = static_cast<unsigned char>(v);
      out[4 * x + 3] = static_cast<unsigned char>(v >> 24);
    }
  }

  std::string name(std::strlen(display) + 80, '\0');
  const int n = std::snprintf(name.data(), name.size(), "%s.%dx%d_%dbpp_%d.png", display,
                              static_cast<int>(width), static_cast<int>(height),
                              static_cast<int>(depth), palette);
  name.resize(n < 0 ? 0 : static_cast<std::size_t>(n));

  // The buffer goes with it: the file may be written on a worker thread.
  save_png_file(std::move(name), pixels.release(), width, height);
}

}  // namespace tavrik::app
