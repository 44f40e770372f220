// Icon writing: the directory, the 32-bit bitmaps with their AND mask, PNG
// entries byte-identical to the library's PNG writer, the largest-first
// order, cursor hotspots, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tavrik/icon/icon_write.hpp"
#include "tavrik/image/image.hpp"
#include "util/bytes.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

// Neither reader is given the buffer's length, so a test has to know that the file is long enough
// before it reads a field.
unsigned le16(const Bytes& b, std::size_t i) { return bytes::read_le16(b.data() + i); }
std::uint32_t le32(const Bytes& b, std::size_t i) { return bytes::read_le32(b.data() + i); }

// A picture with every alpha value from 0 up, and colour under alpha 0 too.
struct Picture {
  Bytes rgba;
  // The pixels pointer refers to this object's own rgba, so a copied Picture would still point at
  // the original's buffer. The tests keep pictures in place and pass them by reference or pointer.
  ImageData image{};
  Picture(std::uint32_t w, std::uint32_t h, unsigned seed) : rgba(std::size_t{w} * h * 4) {
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(rng());
    // A third of the pixels fully transparent, some fully opaque.
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
      if (p % 3 == 0) rgba[4 * p + 3] = 0;
      // Runs second and wins where both rules match: pixel 15 is a multiple of 3 and also 1 modulo
      // 7, so it ends up opaque.
      if (p % 7 == 1) rgba[4 * p + 3] = 255;
    }
    image = ImageData{IMAGE_PNG, 0, w, h, rgba.data()};
  }
};

// Copies the result into a vector and frees the buffer, which the caller of icon_write owns. If
// the call fails, the test is marked failed but goes on, and the result is an empty vector.
Bytes write(int kind, const std::vector<IconWriteEntry>& entries) {
  unsigned char* out = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(icon_write(kind, entries.data(), entries.size(), &out, &size), 0);
  Bytes b(out, out + size);
  std::free(out);
  return b;
}

Bytes png_of(const ImageData& img) {
  // Sized by the encoder's upper bound first, then cut down to the bytes it reports.
  Bytes buf(image_encode_bound(IMAGE_PNG, img.width, img.height));
  int count = 0;
  image_encode_pixels(IMAGE_PNG, img.pixels, img.width, img.height, 0, buf.data(), &count);
  buf.resize(static_cast<std::size_t>(count));
  return buf;
}

// The bitmap entry at `off` holds exactly the picture: header fields,
// bottom-up BGRA, and a mask bit set exactly where alpha is 0 (padding 0).
void expect_bitmap(const Bytes& file, std::size_t off, std::size_t size, const Picture& p) {
  const std::uint32_t w = p.image.width, h = p.image.height;
  // Mask rows are padded to 32 bits: a width of 17 takes 4 bytes, 33 takes 8.
  const std::size_t mask_row = (w + 31) / 32 * 4;
  // Colour rows need no padding at four bytes a pixel. For 17 x 5 the sum is 40 + 340 + 20 = 400.
  // These are asserts because the loops below index the file by this layout.
  ASSERT_EQ(size, 40 + std::size_t{w} * h * 4 + mask_row * h);
  ASSERT_LE(off + size, file.size());
  EXPECT_EQ(le32(file, off), 40u);
  EXPECT_EQ(le32(file, off + 4), w);
  // The header's height covers the colour rows and the mask rows together, hence twice the
  // picture's.
  EXPECT_EQ(le32(file, off + 8), 2 * h);
  EXPECT_EQ(le16(file, off + 12), 1u);
  EXPECT_EQ(le16(file, off + 14), 32u);
  EXPECT_EQ(le32(file, off + 16), 0u);  // BI_RGB
  const std::size_t colour = off + 40, mask = colour + std::size_t{w} * h * 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Row y of the file is row h - 1 - y of the picture, for colour and mask alike.
      const unsigned char* s = &p.rgba[(std::size_t{h - 1 - y} * w + x) * 4];
      const std::size_t d = colour + (std::size_t{y} * w + x) * 4;
      ASSERT_TRUE(file[d] == s[2] && file[d + 1] == s[1] && file[d + 2] == s[0] &&
                  file[d + 3] == s[3])
          << w << "x" << h << " pixel " << x << "," << h - 1 - y;
      // The leftmost pixel is the highest bit of a byte: x = 10 is bit 5 of byte 1.
      const bool bit = (file[mask + y * mask_row + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(bit, s[3] == 0) << w << "x" << h << " mask at " << x << "," << h - 1 - y;
    }
    // At width 17 a mask row has 32 bits, so bits 17 to 31 are checked here.
    for (std::uint32_t x = w; x < mask_row * 8; ++x)
      ASSERT_EQ((file[mask + y * mask_row + x / 8] >> (7 - x % 8)) & 1, 0) << "padding bit";
  }
}

TEST(IconWrite, BitmapEntriesHoldThePictureAndItsMask) {
  // Mask rows of 1, 1, 2 and 8 padded words; odd widths; the 255 limit.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
      {1, 1}, {17, 5}, {32, 32}, {33, 40}, {24, 24}, {255, 255}};
  for (const auto& [w, h] : sizes) {
    Picture p(w, h, w * 1000 + h);
    // The three numbers after the picture are the PNG flag, 0 for a bitmap, and the hotspot's x
    // and y.
    const Bytes file = write(ICON_WRITE_ICON, {{&p.image, 0, 0, 0}});
    // A 6-byte header and one 16-byte record, the least that the field checks below read.
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(le16(file, 0), 0u);
    EXPECT_EQ(le16(file, 2), 1u);
    EXPECT_EQ(le16(file, 4), 1u);
    EXPECT_EQ(file[6], w & 0xFF);
    EXPECT_EQ(file[7], h & 0xFF);
    EXPECT_EQ(file[8], 0);  // colour count
    EXPECT_EQ(le16(file, 10), 1u);
    EXPECT_EQ(le16(file, 12), 32u);
    EXPECT_EQ(le32(file, 18), 22u);
    // Nothing may follow the only entry's data.
    EXPECT_EQ(22 + le32(file, 14), file.size());
    expect_bitmap(file, 22, le32(file, 14), p);
  }
}

TEST(IconWrite, LargestFirstWithPngEntriesAsTheWriterMakesThem) {
  Picture big(256, 256, 1), mid(48, 48, 2), small(16, 16, 3), wide(48, 20, 4), full(256, 100, 5);
  // Given smallest first; equal widths keep their order after the taller.
  const std::vector<IconWriteEntry> entries = {{&small.image, 0, 0, 0}, {&wide.image, 1, 0, 0},
                                               {&mid.image, 0, 0, 0},   {&big.image, 1, 0, 0},
                                               {&full.image, 1, 0, 0}};
  const Bytes file = write(ICON_WRITE_ICON, entries);
  // Width decides first, then height: mid goes before wide although wide was given earlier, as
  // both are 48 wide and mid is taller.
  const std::vector<const Picture*> order = {&big, &full, &mid, &wide, &small};
  ASSERT_EQ(le16(file, 4), order.size());
  std::size_t expected_offset = 6 + 16 * order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t d = 6 + 16 * i;
    const Picture& p = *order[i];
    // A size of 256 does not fit the directory's byte and is stored as 0.
    EXPECT_EQ(file[d], p.image.width == 256 ? 0 : p.image.width) << i;
    EXPECT_EQ(file[d + 1], p.image.height == 256 ? 0 : p.image.height) << i;
    const std::uint32_t size = le32(file, d + 8), off = le32(file, d + 12);
    EXPECT_EQ(off, expected_offset) << "entries follow the directory back to back";
    expected_offset += size;
    // These two were given with the PNG flag 0; the other three must match the PNG writer's output
    // byte for byte.
    if (&p == &mid || &p == &small) {
      expect_bitmap(file, off, size, p);
    } else {
      const Bytes png = png_of(p.image);
      ASSERT_EQ(size, png.size()) << i;
      EXPECT_TRUE(std::equal(png.begin(), png.end(), file.begin() + static_cast<std::ptrdiff_t>(off))) << i;
    }
  }
  EXPECT_EQ(expected_offset, file.size());
}

TEST(IconWrite, CursorsCarryTheirHotspot) {
  Picture a(32, 32, 7), b(64, 48, 8);
  // Hotspots 31 and 47 are the last valid positions in pictures 32 wide and 48 high.
  const Bytes file = write(ICON_WRITE_CURSOR, {{&a.image, 0, 31, 0}, {&b.image, 1, 5, 47}});
  EXPECT_EQ(le16(file, 2), 2u);
  // 64 x 48 first.
  EXPECT_EQ(le16(file, 6 + 4), 5u);
  EXPECT_EQ(le16(file, 6 + 6), 47u);
  // The second record starts at 6 + 16 = 22. The 32 x 32 cursor was given first, so its hotspot
  // must move with it when the entries are sorted.
  EXPECT_EQ(le16(file, 22 + 4), 31u);
  EXPECT_EQ(le16(file, 22 + 6), 0u);
  expect_bitmap(file, le32(file, 22 + 12), le32(file, 22 + 8), a);
}

TEST(IconWrite, RefusesWithoutTouchingOutput) {
  Picture ok(16, 16, 9), wide(257, 1, 10);
  ImageData no_pixels{IMAGE_PNG, 0, 16, 16, nullptr};
  ImageData zero{IMAGE_PNG, 0, 0, 16, ok.rgba.data()};
  // Borrows the 1024 bytes of a 16 x 16 picture, while 1 x 257 would need 1028, so the size must
  // be refused before the pixels are read.
  ImageData tall{IMAGE_PNG, 0, 1, 257, ok.rgba.data()};
  struct Case {
    int kind;
    std::vector<IconWriteEntry> entries;
    const char* why;
  };
  // One bad entry refuses the whole call, even after a good one. A hotspot of 16 is just outside a
  // 16-pixel side, whose positions run from 0 to 15.
  const std::vector<Case> cases = {
      {0, {{&ok.image, 0, 0, 0}}, "unknown kind"},
      {ICON_WRITE_ICON, {}, "no entries"},
      {ICON_WRITE_ICON, {{nullptr, 0, 0, 0}}, "null record"},
      {ICON_WRITE_ICON, {{&no_pixels, 0, 0, 0}}, "null pixels"},
      {ICON_WRITE_ICON, {{&ok.image, 0, 0, 0}, {&zero, 0, 0, 0}}, "width 0"},
      {ICON_WRITE_ICON, {{&wide.image, 1, 0, 0}}, "width 257"},
      {ICON_WRITE_ICON, {{&tall, 0, 0, 0}}, "height 257"},
      {ICON_WRITE_CURSOR, {{&ok.image, 0, 16, 0}}, "hotspot x outside"},
      {ICON_WRITE_CURSOR, {{&ok.image, 0, 0, 16}}, "hotspot y outside"},
  };
  for (const Case& c : cases) {
    unsigned char sentinel = 0;
    // Starting from a non-null pointer and an odd size shows a refusal that clears the outputs,
    // which null and 0 would hide.
    unsigned char* out = &sentinel;
    std::size_t size = 12345;
    EXPECT_EQ(icon_write(c.kind, c.entries.empty() ? nullptr : c.entries.data(), c.entries.size(),
                         &out, &size),
              -1)
        << c.why;
    EXPECT_EQ(out, &sentinel) << c.why;
    EXPECT_EQ(size, 12345u) << c.why;
  }
  // 65536 entries cannot be counted by the directory.
  const std::vector<IconWriteEntry> many(65536, IconWriteEntry{&ok.image, 0, 0, 0});
  // The directory's count has 16 bits, so 65535 is the most it can hold and 65536 would be stored
  // as 0.
  unsigned char* out = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(icon_write(ICON_WRITE_ICON, many.data(), many.size(), &out, &size), -1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace tavrik
