// Icon bitmap decoding: a device-independent bitmap (header, colour masks,
// palette, pixel bits, 1-bit AND mask) to RGBA pixels, the picture Windows
// draws for the entry.
//
// The header says where the palette starts (its own size field), how large
// the bitmap is (its width and half its height, which counts the mask too),
// how the pixels are stored (plain, or through colour masks) and how many
// palette entries precede the pixel bits (its used-colours count). The
// 12-byte header of the oldest bitmaps has 16-bit sizes and 3-byte palette
// entries. Transparency comes from the AND mask that follows the pixel bits:
// a set bit is a transparent pixel, every other pixel is opaque, black
// included. 32-bit pixels carry their own alpha, unless every alpha value is
// 0: such an image predates alpha and its transparency is in the mask. Bytes
// the entry's data does not hold read as 0 (pixel bits black or palette entry
// 0, mask bits opaque); nothing is read past it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "icon/icon_internal.hpp"
#include "tavrik/icon/icon_file.hpp"
#include "util/alloc_probe.hpp"
#include "util/bytes.hpp"

namespace tavrik {

namespace {

// The size the listing line and the header's fallback assume.
constexpr std::uint32_t HEADER_SIZE = 40;
// The oldest header: 16-bit width and height, 3-byte palette entries, no
// compression field.
constexpr std::uint32_t CORE_HEADER_SIZE = 12;
// Compression values Windows draws in an icon.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
// The red, green and blue masks of a bit-fields bitmap lie at 40..52: after
// a 40-byte header, inside a larger one. A header of 56 bytes or more also
// holds an alpha mask at 52.
constexpr std::uint32_t MASKS_OFFSET = 40;
constexpr std::uint32_t MASKS_END = 52;
constexpr std::uint32_t ALPHA_MASK_HEADER = 56;
// The largest side an icon directory can state; a header's size up to it is
// taken as it is.
constexpr std::uint32_t DIRECTORY_SIDE = 256;
// A header stating a side beyond 256 is believed up to this many pixels, and
// only when its colour bits lie whole in the data: a picture never costs
// more memory than the data justifies (at most 32 bytes of RGBA for a byte
// of 1-bit pixels) nor more than 64 MiB.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{1} << 24;

// Palette size P of the listing line and the output name, from the colour
// count byte and the depth.
int listed_palette_size(unsigned color_count, unsigned depth) {
  if (depth == 16) return 0;
  if (color_count != 0) return static_cast<int>(color_count);
  if (depth == 1 || depth == 4 || depth == 8) return 1 << depth;
  return depth < 24 ? 256 : 0;
}

// A directory side: 0 stands for 256.
unsigned directory_side(std::uint8_t side) { return side == 0 ? DIRECTORY_SIDE : side; }

// One colour field of a 16- or 32-bit pixel, widened to 8 bits as Windows
// draws it: the field's top bits (at most 8) moved to the top of a byte and
// repeated once below themselves (5 bits v give v << 3 | v >> 2, 2 bits v
// give v << 6 | v << 4). A mask whose bits are not contiguous counts its
// lowest run of bits; a mask of 0 gives 0.
struct Field {
  unsigned shift = 0;  // of the bits used
  unsigned len = 0;    // 0..8
};

Field make_field(std::uint32_t mask) {
  Field f;
  if (mask == 0) return f;
  while (((mask >> f.shift) & 1u) == 0) ++f.shift;
  while (f.shift + f.len < 32 && ((mask >> (f.shift + f.len)) & 1u) != 0) ++f.len;
  if (f.len > 8) {
    f.shift += f.len - 8;
    f.len = 8;
  }
  return f;
}

inline std::uint32_t widen(std::uint32_t pixel, Field f) {
  if (f.len == 0) return 0;
  const std::uint32_t v = ((pixel >> f.shift) & ((1u << f.len) - 1u)) << (8u - f.len);
  return (v | (v >> f.len)) & 0xFFu;
}

// How a stored pixel becomes a colour.
enum class Pixels {
  kIndexed,  // 1, 4 or 8 bits through the palette
  kBgr,      // 24 bits
  kBgra,     // plain 32 bits, alpha in the fourth byte
  kFields,   // 16 bits (plain: X1R5G5B5) and 32-bit bit fields
  kOther,    // any other depth: palette entry 0
};

// Where the parts of the bitmap lie in the entry's data, as its header
// describes them. Offsets are 64-bit: a hostile depth cannot wrap them.
struct Layout {
  unsigned width = 0, height = 0, depth = 0;
  std::uint32_t compression = BI_RGB;
  bool core = false;  // the 12-byte header
  Pixels kind = Pixels::kOther;
  Field red, green, blue, alpha;
  bool alpha_field = false;   // 32-bit alpha through the header's alpha mask
  std::uint64_t palette = 0;  // offset of the palette
  std::uint64_t colours = 0;  // palette entries before the pixel bits
  std::uint64_t bits = 0;     // offset of the pixel bits
  std::uint64_t stride = 0;   // bytes per stored pixel row
  std::uint64_t mask = 0;     // offset of the AND mask
  std::uint64_t mask_stride = 0;
};

std::uint64_t row_length(std::uint64_t width, unsigned depth) {
  return ((width * depth + 31) / 32) * 4;
}

Layout read_layout(const bytes::ZeroPaddedView& v, const IconDirEntry& entry) {
  Layout l;
  const std::uint64_t stated = v.le32(0);
  l.core = stated == CORE_HEADER_SIZE;
  std::int32_t bw = 0, bh = 0;
  std::uint32_t used = 0;
  if (l.core) {
    bw = v.le16(4);
    bh = v.le16(6) / 2;
    l.depth = v.le16(10);
  } else {
    bw = static_cast<std::int32_t>(v.le32(4));
    bh = static_cast<std::int32_t>(v.le32(8)) / 2;
    l.depth = v.le16(14);
    l.compression = v.le32(16);
    used = v.le32(32);
  }

  switch (l.depth) {
    case 1:
    case 4:
    case 8: l.kind = Pixels::kIndexed; break;
    case 24: l.kind = Pixels::kBgr; break;
    case 16: l.kind = Pixels::kFields; break;
    case 32: l.kind = l.compression == BI_BITFIELDS ? Pixels::kFields : Pixels::kBgra; break;
    default: l.kind = Pixels::kOther; break;
  }
  if (l.kind == Pixels::kFields && l.compression == BI_BITFIELDS) {
    l.red = make_field(v.le32(MASKS_OFFSET));
    l.green = make_field(v.le32(MASKS_OFFSET + 4));
    l.blue = make_field(v.le32(MASKS_OFFSET + 8));
    if (l.depth == 32 && stated >= ALPHA_MASK_HEADER && v.le32(MASKS_END) != 0) {
      l.alpha = make_field(v.le32(MASKS_END));
      l.alpha_field = true;
    }
  } else if (l.kind == Pixels::kFields) {
    l.red = make_field(0x7C00);
    l.green = make_field(0x03E0);
    l.blue = make_field(0x001F);
  }

  // Palette entries: the used-colours count when the depth can index it,
  // else every colour of the depth; above 8 bits a colour table is there
  // only when the count asks for one.
  if (l.depth <= 8) {
    const std::uint32_t full = 1u << l.depth;
    l.colours = (used >= 1 && used <= full) ? used : full;
  } else {
    l.colours = (used >= 1 && used <= 256) ? used : 0;
  }
  const unsigned entry_size = l.core ? 3 : 4;
  // The header's own size says where the palette starts, when it is at
  // least 40 and leaves room for the palette in the data; the masks of a
  // bit-fields bitmap come before it.
  if (l.core)
    l.palette = CORE_HEADER_SIZE;
  else
    l.palette = (stated >= HEADER_SIZE && stated + 4 * l.colours <= v.size) ? stated : HEADER_SIZE;
  if (l.compression == BI_BITFIELDS && l.palette < MASKS_END) l.palette = MASKS_END;
  l.bits = l.palette + entry_size * l.colours;

  // Width and height from the header when both are real sizes: up to 256
  // as they are; beyond that only when the data holds their colour bits (at
  // least a bit a pixel) and within the pixel cap. Else the directory's, 0
  // read as 256. The height counts the pixel rows and the mask rows.
  bool header_size = bw >= 1 && bh >= 1;
  if (header_size && (static_cast<std::uint32_t>(bw) > DIRECTORY_SIDE ||
                      static_cast<std::uint32_t>(bh) > DIRECTORY_SIDE)) {
    const auto w = static_cast<std::uint64_t>(bw), h = static_cast<std::uint64_t>(bh);
    const std::uint64_t colour_bits = row_length(w, l.depth == 0 ? 1 : l.depth) * h;
    header_size = w * h <= MAX_PIXELS && l.bits <= v.size && colour_bits <= v.size - l.bits;
  }
  if (header_size) {
    l.width = static_cast<unsigned>(bw);
    l.height = static_cast<unsigned>(bh);
  } else {
    l.width = directory_side(entry.width);
    l.height = directory_side(entry.height);
  }
  l.stride = row_length(l.width, l.depth);
  l.mask = l.bits + l.stride * l.height;
  l.mask_stride = row_length(l.width, 1);
  return l;
}

// One stored row as B | G << 8 | R << 16 | A << 24 words: the alpha of
// 32-bit pixels, 0 for the others. The depth is decided once a row, not
// once a pixel.
void convert_row(const Layout& l, const std::vector<std::uint32_t>& colours,
                 const unsigned char* src, unsigned width, std::uint32_t* out) {
  const std::size_t palette_size = colours.size();
  auto look_up = [&](std::uint32_t i) { return i < palette_size ? colours[i] : 0u; };
  switch (l.kind) {
    case Pixels::kIndexed: {
      // The palette has an entry for every index of the depth.
      const std::uint32_t* c = colours.data();
      if (l.depth == 8) {
        for (unsigned x = 0; x < width; ++x) out[x] = c[src[x]];
      } else if (l.depth == 4) {
        for (unsigned x = 0; x < width; ++x)
          out[x] = c[x % 2 == 0 ? src[x / 2] >> 4 : src[x / 2] & 0x0Fu];
      } else {
        for (unsigned x = 0; x < width; ++x)
          out[x] = c[(std::uint32_t{src[x / 8]} >> (7u - x % 8u)) & 1u];
      }
      break;
    }
    case Pixels::kBgr:
      for (unsigned x = 0; x < width; ++x)
        out[x] = src[3u * x] | (std::uint32_t{src[3u * x + 1]} << 8) |
                 (std::uint32_t{src[3u * x + 2]} << 16);
      break;
    case Pixels::kBgra:
      for (unsigned x = 0; x < width; ++x) out[x] = bytes::read_le32(src + 4u * x);
      break;
    case Pixels::kFields:
      for (unsigned x = 0; x < width; ++x) {
        const std::uint32_t p =
            l.depth == 16 ? bytes::read_le16(src + 2u * x) : bytes::read_le32(src + 4u * x);
        std::uint32_t a = 0;
        if (l.depth == 32) a = l.alpha_field ? widen(p, l.alpha) : p >> 24;
        out[x] = widen(p, l.blue) | (widen(p, l.green) << 8) | (widen(p, l.red) << 16) | (a << 24);
      }
      break;
    case Pixels::kOther:
      for (unsigned x = 0; x < width; ++x) out[x] = look_up(0);
      break;
  }
}

// For each AND-mask byte, its eight pixels' words of ones (bit clear: the
// pixel is drawn) or zeros (bit set: transparent), first pixel in the top bit.
struct KeepTable {
  std::uint32_t words[256][8];
  constexpr KeepTable() : words() {
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned k = 0; k < 8; ++k) words[b][k] = ((b << k) & 0x80u) != 0 ? 0u : ~0u;
  }
};
constexpr KeepTable KEEP;

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

namespace icon_detail {

bool bitmap_drawable(const unsigned char* data, std::uint32_t size) {
  // Windows draws plain and bit-fields bitmaps in an icon, and those of the
  // 12-byte header, which has no compression; compressed ones (RLE8, RLE4)
  // and every other compression it refuses.
  const bytes::ZeroPaddedView v{data, size};
  if (v.le32(0) == CORE_HEADER_SIZE) return true;
  const std::uint32_t compression = v.le32(16);
  return compression == BI_RGB || compression == BI_BITFIELDS;
}

IconBitmapInfo bitmap_info(const unsigned char* data, std::uint32_t size, const IconDirEntry& dir) {
  const Layout l = read_layout(bytes::ZeroPaddedView{data, size}, dir);
  // The listing line keeps its fixed form: the directory's sizes (0 read as
  // 256), a 40-byte header and the listed palette size.
  IconBitmapInfo info{};
  info.depth = static_cast<int>(l.depth);
  info.palette_size = listed_palette_size(dir.color_count, l.depth);
  info.xor_size = static_cast<std::int32_t>(static_cast<std::int64_t>(l.depth) *
                                            directory_side(dir.width) *
                                            directory_side(dir.height) / 8);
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
  alloc_probe_note(pixel_count * 4);
  // Every pixel is written below.
  std::unique_ptr<unsigned char, FreeDeleter> pixels(
      static_cast<unsigned char*>(std::malloc(pixel_count * 4 > 0 ? pixel_count * 4 : 1)));
  if (!pixels) return -1;

  // The palette as BGR words; an index at or beyond it is black. An indexed
  // bitmap's palette is filled up to every index its depth can hold.
  std::vector<std::uint32_t> colours;
  if (l.kind == Pixels::kIndexed || (l.kind == Pixels::kOther && l.colours > 0)) {
    colours.resize(static_cast<std::size_t>(l.colours));
    const std::size_t entry_size = l.core ? 3 : 4;
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = view.le32(static_cast<std::size_t>(l.palette) + entry_size * i) & 0xFFFFFFu;
    if (l.kind == Pixels::kIndexed && colours.size() < (std::size_t{1} << l.depth))
      colours.resize(std::size_t{1} << l.depth, 0);
  }

  // Rows the data holds whole are read in place; a row that runs past the
  // data is first copied into a zero-filled row of its own.
  const std::size_t stride = l.kind == Pixels::kOther ? 0 : static_cast<std::size_t>(l.stride);
  // It also takes a mask row that runs past the data.
  std::vector<unsigned char> partial(std::max<std::size_t>(stride, (width + 7) / 8) + 4, 0);
  auto row_bytes = [&](std::uint64_t at) -> const unsigned char* {
    if (at <= size && stride <= size - at) return data + at;
    for (std::size_t i = 0; i < stride; ++i)
      partial[i] = at + i < size ? data[static_cast<std::size_t>(at + i)] : 0;
    return partial.data();
  };
  std::vector<std::uint32_t> row(width);

  // 32-bit pixels use their alpha unless every alpha value is 0.
  bool use_mask = l.depth != 32;
  if (l.depth == 32) {
    use_mask = true;
    for (unsigned r = 0; r < height && use_mask; ++r) {
      convert_row(l, colours, row_bytes(l.bits + l.stride * r), width, row.data());
      for (unsigned x = 0; x < width; ++x) {
        if ((row[x] >> 24) != 0) {
          use_mask = false;
          break;
        }
      }
    }
  }

  for (unsigned r = 0; r < height; ++r) {
    convert_row(l, colours, row_bytes(l.bits + l.stride * r), width, row.data());
    // B G R A words to R G B A words, in place, then out as bytes.
    const auto rgba = [](std::uint32_t v) {
      return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    };
    std::uint32_t* words = row.data();
    if (use_mask) {
      // A set AND-mask bit is transparent, every other pixel opaque; mask
      // bytes missing are 0.
      const std::uint64_t at = l.mask + l.mask_stride * r;
      const std::uint64_t mask_bytes = (std::uint64_t{width} + 7) / 8;
      const unsigned char* m = nullptr;
      if (at <= size && mask_bytes <= size - at) {
        m = data + at;  // the row's mask lies whole in the data
      } else {
        for (std::uint64_t i = 0; i < mask_bytes; ++i)
          partial[static_cast<std::size_t>(i)] = at + i < size ? data[at + i] : 0;
        m = partial.data();
      }
      // Eight pixels a mask byte, each kept whole or cleared through the
      // byte's row of KEEP.
      unsigned x = 0;
      for (; x + 8 <= width; x += 8) {
        const std::uint32_t* keep = KEEP.words[m[x / 8]];
        for (unsigned k = 0; k < 8; ++k) words[x + k] = rgba(words[x + k] | 0xFF000000u) & keep[k];
      }
      for (; x < width; ++x) {
        const bool set = ((unsigned{m[x / 8]} << (x % 8)) & 0x80u) != 0;
        words[x] = set ? 0 : rgba(words[x] | 0xFF000000u);
      }
    } else {
      for (unsigned x = 0; x < width; ++x) words[x] = rgba(words[x]);
    }
    unsigned char* out = pixels.get() + std::size_t{height - 1 - r} * width * 4;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, words, std::size_t{width} * 4);
    } else {
      for (unsigned x = 0; x < width; ++x) bytes::write_le32(out + 4 * x, words[x]);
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
