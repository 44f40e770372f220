// Icon writing: directory, 32-bit bitmaps with their AND mask, PNG streams.
#include "tavrik/icon/icon_write.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "util/bytes.hpp"

namespace tavrik {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t DIR_HEADER = 6;
constexpr std::size_t DIR_ENTRY = 16;
constexpr std::size_t BITMAP_HEADER = 40;
// A directory entry holds each side in one byte, where 0 stands for 256, so no larger side can be
// recorded.
constexpr std::uint32_t MAX_SIDE = 256;


// Runs on every entry before build, which dereferences image and pixels without checking again.
// The hotspot is checked for cursors only; being below a side of at most 256, it also fits its
// 16-bit directory field.
bool entry_valid(int kind, const IconWriteEntry& e) {
  if (e.image == nullptr || e.image->pixels == nullptr) return false;
  const std::uint32_t w = e.image->width, h = e.image->height;
  if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) return false;
  return kind != ICON_WRITE_CURSOR || (e.hotspot_x < w && e.hotspot_y < h);
}

// Sides of at most 256 keep every size below 2^20: no overflow is possible.
std::size_t mask_row_bytes(std::uint32_t w) { return (std::size_t{w} + 31) / 32 * 4; }

// Must equal the bytes write_bitmap fills, since build lays out the file from this figure. A 16 x
// 16 image takes 40 + 1024 + 64 = 1128 bytes, its 2-byte mask rows being padded to 4.
std::size_t bitmap_size(std::uint32_t w, std::uint32_t h) {
  return BITMAP_HEADER + std::size_t{w} * h * 4 + mask_row_bytes(w) * h;
}

// The 32-bit bitmap: header, bottom-up BGRA rows (32-bit rows need no
// padding), bottom-up AND mask rows.
void write_bitmap(const ImageData& img, unsigned char* out) {
  const std::uint32_t w = img.width, h = img.height;
  const std::size_t xor_bytes = std::size_t{w} * h * 4;
  const std::size_t mask_row = mask_row_bytes(w);
  // The buffer arrives uninitialised. Clearing it supplies the header fields left unwritten below,
  // the mask row padding and the zero bits that the loop only ever ORs into.
  std::memset(out, 0, bitmap_size(w, h));
  bytes::write_le32(out, BITMAP_HEADER);
  bytes::write_le32(out + 4, w);
  bytes::write_le32(out + 8, 2 * h);  // the colour rows and the mask rows
  bytes::write_le16(out + 12, 1);     // planes
  bytes::write_le16(out + 14, 32);    // bits per pixel
  // Compression 0 (BI_RGB); the image size counts both parts.
  bytes::write_le32(out + 20, static_cast<std::uint32_t>(xor_bytes + mask_row * h));
  unsigned char* colour = out + BITMAP_HEADER;
  unsigned char* mask = colour + xor_bytes;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Source rows run top first, so output row 0 takes source row h - 1. The mask row shares y and
    // is flipped with it.
    const unsigned char* src = img.pixels + std::size_t{h - 1 - y} * w * 4;
    unsigned char* dst = colour + std::size_t{y} * w * 4;
    unsigned char* mrow = mask + std::size_t{y} * mask_row;
    for (std::uint32_t x = 0; x < w; ++x) {
      dst[4 * x] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x];
      dst[4 * x + 3] = src[4 * x + 3];
      // Only fully transparent pixels are masked; partial alpha leaves the bit 0. The leftmost
      // pixel is the high bit: x = 10 sets 0x20 in byte 1.
      if (src[4 * x + 3] == 0) mrow[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    }
  }
}

// Encodes into a buffer of the worst-case size, then trims it to the count reported, because build
// takes the vector's size as the stored length.
bool encode_png(const ImageData& img, Bytes* out) {
  const std::size_t bound = image_encode_bound(IMAGE_PNG, img.width, img.height);
  if (bound == 0) return false;
  out->resize(bound);
  int count = 0;
  // The PNG path of the encoder only reads the pixels.
  image_encode_pixels(IMAGE_PNG, img.pixels, img.width, img.height, 0, out->data(), &count);
  if (count <= 0 || static_cast<std::size_t>(count) > bound) return false;
  out->resize(static_cast<std::size_t>(count));
  return true;
}

// Works in two passes: the first settles every image's size, since the directory precedes the
// images and needs their offsets, and the second writes both. The sort moves indexes only, so pngs
// and sizes are indexed by sorted position and entries through order.
int build(int kind, const IconWriteEntry* entries, std::size_t count, unsigned char** out,
          std::size_t* out_size) {
  // Largest first, as Windows lists them; equal sizes keep the caller's order.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const ImageData& ia = *entries[a].image;
    const ImageData& ib = *entries[b].image;
    // Width decides first and height breaks ties, so 48 x 16 comes before 32 x 64.
    if (ia.width != ib.width) return ia.width > ib.width;
    return ia.height > ib.height;
  });
  std::vector<Bytes> pngs(count);
  std::vector<std::size_t> sizes(count);
  std::uint64_t total = DIR_HEADER + DIR_ENTRY * std::uint64_t{count};
  for (std::size_t i = 0; i < count; ++i) {
    const IconWriteEntry& e = entries[order[i]];
    if (e.store_png != 0) {
      if (!encode_png(*e.image, &pngs[i])) return -1;
      sizes[i] = pngs[i].size();
    } else {
      sizes[i] = bitmap_size(e.image->width, e.image->height);
    }
    total += sizes[i];
  }
  // Sizes and offsets are 32-bit directory fields; past this check the narrowing casts below lose
  // nothing.
  if (total > 0xFFFFFFFFu) return -1;
  // The caller receives this block and releases it with free. No later step can fail, so it cannot
  // leak, and the outputs are set only on success.
  auto* file = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(total)));
  if (file == nullptr) return -1;
  bytes::write_le16(file, 0);
  bytes::write_le16(file + 2, static_cast<std::uint16_t>(kind == ICON_WRITE_CURSOR ? 2 : 1));
  bytes::write_le16(file + 4, static_cast<std::uint16_t>(count));
  // Images start right after the directory: with two entries the first lies at 6 + 32 = 38.
  std::size_t offset = DIR_HEADER + DIR_ENTRY * count;
  for (std::size_t i = 0; i < count; ++i) {
    const IconWriteEntry& e = entries[order[i]];
    unsigned char* d = file + DIR_HEADER + DIR_ENTRY * i;
    d[0] = static_cast<unsigned char>(e.image->width & 0xFF);  // 256 is written as 0
    d[1] = static_cast<unsigned char>(e.image->height & 0xFF);
    d[2] = 0;  // no palette
    d[3] = 0;
    // Cursors keep the hotspot in the two fields where icons keep planes and bits per pixel.
    if (kind == ICON_WRITE_CURSOR) {
      bytes::write_le16(d + 4, static_cast<std::uint16_t>(e.hotspot_x));
      bytes::write_le16(d + 6, static_cast<std::uint16_t>(e.hotspot_y));
    } else {
      bytes::write_le16(d + 4, 1);
      bytes::write_le16(d + 6, 32);
    }
    bytes::write_le32(d + 8, static_cast<std::uint32_t>(sizes[i]));
    bytes::write_le32(d + 12, static_cast<std::uint32_t>(offset));
    if (e.store_png != 0)
      std::memcpy(file + offset, pngs[i].data(), sizes[i]);
    else
      write_bitmap(*e.image, file + offset);
    offset += sizes[i];
  }
  *out = file;
  *out_size = static_cast<std::size_t>(total);
  return 0;
}

}  // namespace

int icon_write(int kind, const IconWriteEntry* entries, std::size_t count, unsigned char** out,
               std::size_t* out_size) {
  if (kind != ICON_WRITE_ICON && kind != ICON_WRITE_CURSOR) return -1;
  // The directory stores the count in 16 bits, hence the 0xFFFF limit.
  if (entries == nullptr || count == 0 || count > 0xFFFF || out == nullptr || out_size == nullptr)
    return -1;
  for (std::size_t i = 0; i < count; ++i)
    if (!entry_valid(kind, entries[i])) return -1;
  // The vectors in build can throw; running out of memory there becomes the same -1 as other
  // failures.
  try {
    return build(kind, entries, count, out, out_size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace tavrik
