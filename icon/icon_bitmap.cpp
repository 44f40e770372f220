// Icon bitmap decoding: a device-independent bitmap (header, palette, pixel
// bits, 1-bit AND mask) to RGBA pixels, the picture Windows draws for the
// entry.
//
// The header says where the palette starts (its own size field), how large
// the bitmap is (its width and half its height, which counts the mask too)
// and how many palette entries precede the pixel bits (its used-colours
// count). Transparency comes from the AND mask that follows the pixel bits:
// a set bit is a transparent pixel, every other pixel is opaque, black
// included. 32-bit pixels carry their own alpha, unless every alpha byte is 0:
// such an image predates alpha and its transparency is in the mask. Bytes the
// entry's data does not hold read as 0 (pixel bits black or palette entry 0,
// mask bits opaque); nothing is read past it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "icon/icon_internal.hpp"
#include "tavrik/icon/icon_file.hpp"
#include "util/bytes.hpp"

namespace tavrik {

namespace {

// The size the listing line and the header's fallback assume.
constexpr std::uint32_t HEADER_SIZE = 40;

bool is_decoded_depth(unsigned d) {
  return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32;
}

// Palette size P of the listing line and the output name, from the colour
// count byte and the depth.
int listed_palette_size(unsigned color_count, unsigned depth) {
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

// Where the parts of the bitmap lie in the entry's data, as its header
// describes them. Offsets are 64-bit: a hostile depth cannot wrap them.
struct Layout {
  unsigned width = 0, height = 0, depth = 0;
  std::uint64_t palette = 0;  // offset of the palette
  std::uint64_t colours = 0;  // palette entries before the pixel bits
  std::uint64_t bits = 0;     // offset of the pixel bits
  std::uint64_t stride = 0;   // bytes per stored pixel row
  std::uint64_t mask = 0;     // offset of the AND mask
  std::uint64_t mask_stride = 0;
};

Layout read_layout(const bytes::ZeroPaddedView& v, const IconDirEntry& entry) {
  Layout l;
  l.depth = v.le16(14);
  // Width and height from the header when both are real icon sizes; the
  // height counts the pixel rows and the mask rows.
  const auto bw = static_cast<std::int32_t>(v.le32(4));
  const auto bh = static_cast<std::int32_t>(v.le32(8)) / 2;
  if (bw >= 1 && bw <= 256 && bh >= 1 && bh <= 256) {
    l.width = static_cast<unsigned>(bw);
    l.height = static_cast<unsigned>(bh);
  } else {
    l.width = entry.width;
    l.height = entry.height;
  }
  // Palette entries: the used-colours count when the depth can index it,
  // else every colour of the depth; above 8 bits a colour table is there
  // only when the count asks for one.
  const std::uint32_t used = v.le32(32);
  if (l.depth <= 8) {
    const std::uint32_t full = 1u << l.depth;
    l.colours = (used >= 1 && used <= full) ? used : full;
  } else {
    l.colours = (used >= 1 && used <= 256) ? used : 0;
  }
  // The header's own size says where the palette starts, when it is at
  // least 40 and leaves room for the palette in the data.
  const std::uint64_t stated = v.le32(0);
  l.palette = (stated >= HEADER_SIZE && stated + 4 * l.colours <= v.size) ? stated : HEADER_SIZE;
  l.bits = l.palette + 4 * l.colours;
  l.stride = ((std::uint64_t{l.width} * l.depth + 31) / 32) * 4;
  l.mask = l.bits + l.stride * l.height;
  l.mask_stride = ((std::uint64_t{l.width} + 31) / 32) * 4;
  return l;
}

// Pixel value of column x in a stored row: BGR(A) as a little-endian word
// at 16, 24 and 32 bits, a palette index at 1, 4 and 8 bits.
std::uint32_t read_pixel(const unsigned char* src, unsigned depth, unsigned x) {
  switch (depth) {
    case 32: return bytes::read_le32(src + 4u * x);
    case 24:
      return src[3u * x] | (std::uint32_t{src[3u * x + 1]} << 8) |
             (std::uint32_t{src[3u * x + 2]} << 16);
    case 16: return widen_555(bytes::read_le16(src + 2u * x));
    case 8: return src[x];
    case 4: return (x % 2 == 0) ? (src[x / 2] >> 4) : (src[x / 2] & 0x0Fu);
    case 1: return (std::uint32_t{src[x / 8]} >> (7u - x % 8u)) & 1u;
    default: return 0;
  }
}

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

namespace icon_detail {

IconBitmapInfo bitmap_info(const unsigned char* data, std::uint32_t size, const IconDirEntry& dir) {
  const Layout l = read_layout(bytes::ZeroPaddedView{data, size}, dir);
  // The listing line keeps its fixed form: the directory's sizes, a 40-byte
  // header and the listed palette size.
  IconBitmapInfo info{};
  info.depth = static_cast<int>(l.depth);
  info.palette_size = listed_palette_size(dir.color_count, l.depth);
  info.xor_size =
      static_cast<std::int32_t>(static_cast<std::int64_t>(l.depth) * dir.width * dir.height / 8);
  info.quad = 4 * info.palette_size;
  info.and_size = static_cast<std::int32_t>(static_cast<std::int64_t>(dir.size) - HEADER_SIZE -
                                            info.xor_size - info.quad);
  info.width = l.width;
  info.height = l.height;
  return info;
}

}  // namespace icon_detail

int icon_entry_decode(const IconEntry& entry, ImageData* image) {
  if (entry.state != ICON_ENTRY_PRESENT || !entry.decodable) return -1;
  const unsigned char* data = entry.data;
  const std::uint32_t size = entry.data_size;
  const bytes::ZeroPaddedView view{data, size};
  const Layout l = read_layout(view, entry.dir);

  const unsigned width = l.width, height = l.height;
  const std::size_t pixel_count = std::size_t{width} * height;
  std::unique_ptr<unsigned char, FreeDeleter> pixels(
      static_cast<unsigned char*>(std::calloc(pixel_count, 4)));
  if (!pixels) return -1;

  // The palette as BGR words; an index at or beyond it is black.
  const bool indexed = l.depth == 1 || l.depth == 4 || l.depth == 8;
  std::vector<std::uint32_t> colours;
  if (indexed || (!is_decoded_depth(l.depth) && l.colours > 0)) {
    colours.resize(static_cast<std::size_t>(l.colours));
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = view.le32(static_cast<std::size_t>(l.palette + 4 * i)) & 0xFFFFFFu;
  }

  // Rows the data holds whole are read in place; a row that runs past the
  // data is first copied into a zero-filled row of its own.
  const bool decoded = is_decoded_depth(l.depth);
  const std::size_t stride = decoded ? static_cast<std::size_t>(l.stride) : 0;
  std::vector<unsigned char> partial(stride + 4, 0);
  auto row_bytes = [&](std::uint64_t at) -> const unsigned char* {
    if (at <= size && stride <= size - at) return data + at;
    for (std::size_t i = 0; i < stride; ++i)
      partial[i] = at + i < size ? data[static_cast<std::size_t>(at + i)] : 0;
    return partial.data();
  };
  // A set AND-mask bit of stored row r, column x; missing bytes are 0.
  auto masked = [&](unsigned r, unsigned x) {
    const std::uint64_t at = l.mask + l.mask_stride * r + x / 8;
    return at < size && ((data[static_cast<std::size_t>(at)] >> (7u - x % 8u)) & 1u) != 0;
  };

  // 32-bit pixels use their alpha unless every alpha byte is 0.
  bool use_mask = l.depth != 32;
  if (l.depth == 32) {
    use_mask = true;
    for (unsigned r = 0; r < height && use_mask; ++r) {
      const unsigned char* src = row_bytes(l.bits + l.stride * r);
      for (unsigned x = 0; x < width; ++x) {
        if (src[4u * x + 3] != 0) {
          use_mask = false;
          break;
        }
      }
    }
  }

  for (unsigned r = 0; r < height; ++r) {
    const unsigned char* src = decoded ? row_bytes(l.bits + l.stride * r) : nullptr;
    unsigned char* out = pixels.get() + std::size_t{height - 1 - r} * width * 4;
    for (unsigned x = 0; x < width; ++x) {
      std::uint32_t v = 0;  // B | G << 8 | R << 16 | A << 24
      if (decoded) v = read_pixel(src, l.depth, x);
      if (indexed || !decoded) v = v < colours.size() ? colours[v] : 0;
      if (use_mask) v = masked(r, x) ? 0 : (v & 0xFFFFFFu) | 0xFF000000u;
      out[4 * x + 0] = static_cast<unsigned char>(v >> 16);
      out[4 * x + 1] = static_cast<unsigned char>(v >> 8);
      out[4 * x + 2] = static_cast<unsigned char>(v);
      out[4 * x + 3] = static_cast<unsigned char>(v >> 24);
    }
  }

  image->type = IMAGE_PNG;
  image->quality = 0;
  image->width = width;
  image->height = height;
  image->pixels = pixels.release();
  return 0;
}

}  // namespace tavrik
