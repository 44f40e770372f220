// Icon bitmap decoding: every depth, the AND mask and 32-bit alpha, what the
// header says about the layout, the listed palette size, row order and
// padding, and entries whose data runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/icon_file.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using Quad = std::array<unsigned char, 4>;
using Bytes = std::vector<unsigned char>;

struct Decoded {
  std::string name;
  std::string line;
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};

// Runs one bitmap entry through the tool and reads back the single PNG.
Decoded decode(const test::IconEntry& entry) {
  test::ScratchDir dir(true);
  test::write_file("b.ico", test::build_icon({entry}));
  test::begin_capture();
  app::process_icon_file("b.ico");
  const std::string out = test::end_capture();
  Decoded d;
  const auto pos = out.find("    - ");
  if (pos != std::string::npos) d.line = out.substr(pos);
  for (const auto& n : test::list_dir(".")) {
    if (n != "b.ico") d.name = n;
  }
  if (!d.name.empty()) {
    EXPECT_TRUE(test::decode_png_rgba(test::read_file(d.name), &d.width, &d.height, &d.rgba))
        << d.name;
  }
  return d;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// A bitmap entry's data: header (stated size `header`, real size at least 40;
// bytes past 40 hold 0x77), used-colours count, palette, rows as given, mask
// bytes as given.
Bytes dib(int w, int h, int depth, const std::vector<Quad>& pal, const Bytes& rows,
          const Bytes& mask, std::uint32_t used = 0, std::uint32_t header = 40) {
  Bytes d = test::build_dib(w, h, depth, pal, rows);
  put32(d, 32, used);
  if (header > 40 && header < 1024) d.insert(d.begin() + 40, header - 40, 0x77);
  put32(d, 0, header);
  d.insert(d.end(), mask.begin(), mask.end());
  return d;
}

// One mask row of a bitmap at most 8 pixels wide (4 bytes, bit 7 leftmost).
Bytes mask_row(unsigned char bits) { return {bits, 0, 0, 0}; }

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(IconBitmap, PixelValuesByDepth) {
  std::vector<Quad> pal8(256, Quad{0, 0, 0, 0});
  pal8[5] = {0x11, 0x22, 0x33, 0x00};
  pal8[6] = {0x00, 0x00, 0x00, 0x7F};  // black whatever the reserved byte
  std::vector<Quad> pal4(16, Quad{0, 0, 0, 0});
  pal4[5] = {1, 2, 3, 0};
  pal4[10] = {4, 5, 6, 0};
  const std::vector<Quad> pal1 = {{0, 0, 0, 0}, {0xFF, 0xEE, 0xDD, 0}};

  const struct Case {
    const char* what;
    test::IconEntry entry;
    Bytes expected;  // RGBA of the 1-row image, left to right
  } cases[] = {
      {"32 bit keeps alpha", {1, 1, 0, 32, test::build_dib(1, 1, 32, {}, {0x10, 0x20, 0x30, 0x40})},
       {0x30, 0x20, 0x10, 0x40}},
      {"24 bit", {2, 1, 0, 24, test::build_dib(2, 1, 24, {}, {0x10, 0x20, 0x30, 0, 0, 0, 0, 0})},
       {0x30, 0x20, 0x10, 0xFF, 0, 0, 0, 0xFF}},
      {"8 bit palette", {2, 1, 0, 8, test::build_dib(2, 1, 8, pal8, {5, 6, 0, 0})},
       {0x33, 0x22, 0x11, 0xFF, 0, 0, 0, 0xFF}},
      {"4 bit high nibble first", {2, 1, 16, 4, test::build_dib(2, 1, 4, pal4, {0x5A, 0, 0, 0})},
       {3, 2, 1, 0xFF, 6, 5, 4, 0xFF}},
      {"1 bit, bit 7 leftmost", {3, 1, 2, 1, test::build_dib(3, 1, 1, pal1, {0xA0, 0, 0, 0})},
       {0xDD, 0xEE, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xDD, 0xEE, 0xFF, 0xFF}},
      // X1R5G5B5: red 31 -> FF, green 16 -> 84, blue 1 -> 08.
      {"16 bit widened", {2, 1, 0, 16,
        test::build_dib(2, 1, 16, {}, {0x01, 0x7E, 0x00, 0x00})},
       {0xFF, 0x84, 0x08, 0xFF, 0, 0, 0, 0xFF}},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.entry);
    EXPECT_EQ(d.rgba, c.expected) << c.what;
  }
}

// The AND mask: a set bit is transparent, every other pixel opaque (black
// too); 32-bit alpha wins unless it is 0 throughout.
TEST(IconBitmap, MaskDecidesTransparency) {
  std::vector<Quad> pal1 = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
  std::vector<Quad> pal4(16, Quad{0, 0, 0, 0});
  pal4[1] = {1, 2, 3, 0};
  std::vector<Quad> pal8(256, Quad{0, 0, 0, 0});
  pal8[5] = {0x11, 0x22, 0x33, 0};
  const Bytes black{0, 0, 0, 0xFF}, clear{0, 0, 0, 0};

  const struct Case {
    const char* what;
    test::IconEntry entry;
    Bytes expected;  // RGBA, top row first
  } cases[] = {
      {"1 bit black drawing", {2, 1, 2, 1, dib(2, 1, 1, pal1, {0x40, 0, 0, 0}, mask_row(0x00))},
       cat(black, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"4 bit black, masked colour", {2, 1, 16, 4,
        dib(2, 1, 4, pal4, {0x01, 0, 0, 0}, mask_row(0x40))},
       cat(black, clear)},
      {"8 bit black, colour", {2, 1, 0, 8, dib(2, 1, 8, pal8, {0, 5, 0, 0}, mask_row(0x00))},
       cat(black, {0x33, 0x22, 0x11, 0xFF})},
      {"16 bit black, masked colour", {2, 1, 0, 16,
        dib(2, 1, 16, {}, {0, 0, 0x01, 0x7E}, mask_row(0x40))},
       cat(black, clear)},
      {"24 bit black, colour", {2, 1, 0, 24,
        dib(2, 1, 24, {}, {0, 0, 0, 0x10, 0x20, 0x30, 0, 0}, mask_row(0x00))},
       cat(black, {0x30, 0x20, 0x10, 0xFF})},
      {"masked non-black cannot invert: transparent", {2, 1, 0, 24,
        dib(2, 1, 24, {}, {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0, 0}, mask_row(0xC0))},
       cat(clear, clear)},
      {"32 bit alpha wins over the mask", {2, 1, 0, 32,
        dib(2, 1, 32, {}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0}, mask_row(0x80))},
       {0x30, 0x20, 0x10, 0x40, 0x70, 0x60, 0x50, 0}},
      {"32 bit, alpha 0 throughout: the mask decides", {2, 1, 0, 32,
        dib(2, 1, 32, {}, {0x10, 0x20, 0x30, 0, 0x50, 0x60, 0x70, 0}, mask_row(0x40))},
       cat({0x30, 0x20, 0x10, 0xFF}, clear)},
      // Two rows: the mask follows the pixel bits bottom-up like them; the
      // top row's mask bytes are missing and read as opaque.
      {"mask rows bottom-up, truncated mask", {2, 2, 0, 8,
        dib(2, 2, 8, pal8, {5, 5, 0, 0, 5, 5, 0, 0}, mask_row(0x80))},
       {0x33, 0x22, 0x11, 0xFF, 0x33, 0x22, 0x11, 0xFF, 0, 0, 0, 0, 0x33, 0x22, 0x11, 0xFF}},
      {"padded 1 bit rows: the mask starts after them", {9, 1, 2, 1,
        dib(9, 1, 1, pal1, {0xFF, 0x80, 0, 0}, mask_row(0x01))},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.entry);
    EXPECT_EQ(d.rgba, c.expected) << c.what;
  }
}

// What the header says about the layout: where the palette starts, how many
// entries it has, how large the bitmap is.
TEST(IconBitmap, HeaderDescribesTheBitmap) {
  std::vector<Quad> pal(256, Quad{0x77, 0x77, 0x77, 0});
  pal[1] = {1, 2, 3, 0};
  const std::vector<Quad> three = {{9, 9, 9, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}};
  Bytes v5 = dib(1, 1, 8, pal, {1, 0, 0, 0}, mask_row(0), 0, 124);
  Bytes past = dib(1, 1, 8, pal, {1, 0, 0, 0}, mask_row(0));
  put32(past, 0, 5000);
  Bytes small = dib(1, 1, 8, pal, {1, 0, 0, 0}, mask_row(0));
  put32(small, 0, 12);
  // The header says 2 x 1 (height 2 counts the mask); the directory 2 x 2.
  Bytes two_by_one = dib(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, mask_row(0x40));
  Bytes no_size = two_by_one;
  put32(no_size, 4, 0);

  const struct Case {
    const char* what;
    test::IconEntry entry;
    const char* name;
    std::uint32_t width, height;
    Bytes expected;
  } cases[] = {
      {"124-byte header: the palette follows it", {1, 1, 0, 8, v5}, "b.ico.1x1_8bpp_256.png", 1,
       1, {3, 2, 1, 0xFF}},
      {"stated size past the data: 40", {1, 1, 0, 8, past}, "b.ico.1x1_8bpp_256.png", 1, 1,
       {3, 2, 1, 0xFF}},
      {"stated size below 40: 40", {1, 1, 0, 8, small}, "b.ico.1x1_8bpp_256.png", 1, 1,
       {3, 2, 1, 0xFF}},
      {"used colours: 3 entries, then the bits; 4 is past them: black", {2, 1, 0, 4,
        dib(2, 1, 4, three, {0x24, 0, 0, 0}, mask_row(0), 3)},
       "b.ico.2x1_4bpp_16.png", 2, 1, {6, 5, 4, 0xFF, 0, 0, 0, 0xFF}},
      {"used colours above 2^D: every colour", {1, 1, 0, 8,
        dib(1, 1, 8, pal, {1, 0, 0, 0}, mask_row(0), 300)},
       "b.ico.1x1_8bpp_256.png", 1, 1, {3, 2, 1, 0xFF}},
      {"the directory's colour count moves nothing", {1, 1, 2, 8,
        dib(1, 1, 8, pal, {1, 0, 0, 0}, mask_row(0))},
       "b.ico.1x1_8bpp_2.png", 1, 1, {3, 2, 1, 0xFF}},
      {"the header's width and height, the directory's name", {2, 2, 0, 24, two_by_one},
       "b.ico.2x2_24bpp_0.png", 2, 1, {3, 2, 1, 0xFF, 0, 0, 0, 0}},
      {"a header size of 0: the directory's", {2, 2, 0, 24, no_size}, "b.ico.2x2_24bpp_0.png",
       2, 2,
       // Rows of 8 bytes, so the second stored row is the mask's bytes, the
       // mask itself missing: opaque.
       {0, 0, 0x40, 0xFF, 0, 0, 0, 0xFF, 3, 2, 1, 0xFF, 6, 5, 4, 0xFF}},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.entry);
    EXPECT_EQ(d.name, c.name) << c.what;
    EXPECT_EQ(d.width, c.width) << c.what;
    EXPECT_EQ(d.height, c.height) << c.what;
    EXPECT_EQ(d.rgba, c.expected) << c.what;
  }
}

TEST(IconBitmap, PaletteSizeAndNames) {
  const struct Case {
    const char* what;
    std::uint8_t count;
    int depth;
    std::size_t palette_entries;  // stored in the data
    const char* name;
    const char* line;
  } cases[] = {
      {"8 bit, count 0", 0, 8, 256, "b.ico.1x1_8bpp_256.png", "bpp:8,quad:1024,xor:1,and:3"},
      {"4 bit, count 0 is 16 colours", 0, 4, 16, "b.ico.1x1_4bpp_16.png",
       "bpp:4,quad:64,xor:0,and:4"},
      {"1 bit, count 0 is 2 colours", 0, 1, 2, "b.ico.1x1_1bpp_2.png", "bpp:1,quad:8,xor:0,and:4"},
      {"24 bit, count 0 has no palette", 0, 24, 0, "b.ico.1x1_24bpp_0.png",
       "bpp:24,quad:0,xor:3,and:1"},
      {"16 bit never has one", 7, 16, 0, "b.ico.1x1_16bpp_0.png", "bpp:16,quad:0,xor:2,and:2"},
      {"8 bit, count 3", 3, 8, 3, "b.ico.1x1_8bpp_3.png", "bpp:8,quad:12,xor:1,and:3"},
  };
  for (const auto& c : cases) {
    std::vector<Quad> pal(c.palette_entries, Quad{9, 9, 9, 0});
    const Decoded d = decode({1, 1, c.count, static_cast<std::uint16_t>(c.depth),
                              test::build_dib(1, 1, c.depth, pal, {0, 0, 0, 0})});
    EXPECT_EQ(d.name, c.name) << c.what;
    EXPECT_EQ(d.line, std::string("    - ") + c.line + "\n") << c.what;
  }
}

TEST(IconBitmap, PixelBitsFollowTheFullPalette) {
  // A 4-bit entry with colour count 0 keeps its pixel bits after 16 palette
  // entries, not 256: reading them from the right place gives the colours.
  std::vector<Quad> pal(16, Quad{0, 0, 0, 0});
  pal[1] = {0x30, 0x20, 0x10, 0};
  const Decoded d = decode({2, 1, 0, 4, test::build_dib(2, 1, 4, pal, {0x11, 0, 0, 0})});
  EXPECT_EQ(d.rgba, (Bytes{0x10, 0x20, 0x30, 0xFF, 0x10, 0x20, 0x30, 0xFF}));
}

TEST(IconBitmap, RowsAreBottomUpAndPadded) {
  // 3 x 2 at 8 bits: rows of 3 bytes padded to 4. The first stored row is the
  // bottom one.
  std::vector<Quad> pal(256, Quad{0, 0, 0, 0});
  for (int i = 1; i < 7; ++i) pal[static_cast<std::size_t>(i)] = {static_cast<unsigned char>(i), 0, 0, 0};
  const Decoded d = decode({3, 2, 0, 8, test::build_dib(3, 2, 8, pal, {4, 5, 6, 0xEE, 1, 2, 3, 0xEE})});
  ASSERT_EQ(d.rgba.size(), 24u);
  Bytes blue;
  for (std::size_t i = 0; i < 6; ++i) blue.push_back(d.rgba[i * 4 + 2]);
  EXPECT_EQ(blue, (Bytes{1, 2, 3, 4, 5, 6}));

  // 24 bits at width 5: 15 bytes padded to 16 per row.
  Bytes rows;
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 5; ++x) {
      rows.push_back(static_cast<unsigned char>(10 * r + x + 1));
      rows.push_back(0);
      rows.push_back(0);
    }
    rows.push_back(0xEE);
  }
  const Decoded e = decode({5, 2, 0, 24, test::build_dib(5, 2, 24, {}, rows)});
  Bytes got;
  for (std::size_t i = 0; i < 10; ++i) got.push_back(e.rgba[i * 4 + 2]);
  EXPECT_EQ(got, (Bytes{11, 12, 13, 14, 15, 1, 2, 3, 4, 5}));
}

TEST(IconBitmap, MissingBytesReadAsZero) {
  // A 2 x 2 32-bit bitmap cut after its first stored pixel: the rest is 0.
  Bytes dib = test::build_dib(2, 2, 32, {}, {1, 2, 3, 4});
  const Decoded d = decode({2, 2, 0, 32, dib});
  EXPECT_EQ(d.name, "b.ico.2x2_32bpp_0.png");
  Bytes expected(16, 0);
  expected[8] = 3;
  expected[9] = 2;
  expected[10] = 1;
  expected[11] = 4;
  EXPECT_EQ(d.rgba, expected);

  // Data shorter than the header: depth reads as 0, every pixel palette
  // entry 0 (missing: black), the mask missing (opaque).
  const Decoded tiny = decode({3, 1, 0, 32, {0x28, 0}});
  EXPECT_EQ(tiny.name, "b.ico.3x1_0bpp_256.png");
  EXPECT_EQ(tiny.rgba, (Bytes{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}));
}

TEST(IconBitmap, UndecodedDepthsArePaletteEntryZero) {
  // 2 bits: four palette entries, rows of 4 bytes, then the mask.
  std::vector<Quad> pal(4, Quad{0, 0, 0, 0});
  pal[0] = {0x40, 0x50, 0x60, 0};
  const Decoded d = decode({2, 1, 0, 2, dib(2, 1, 2, pal, {0xFF, 0, 0, 0}, mask_row(0x40))});
  EXPECT_EQ(d.name, "b.ico.2x1_2bpp_256.png");
  EXPECT_EQ(d.rgba, (Bytes{0x60, 0x50, 0x40, 0xFF, 0, 0, 0, 0}));
  // 12 bits, no palette: black; rows of 4 bytes (2 x 12 bits), then the mask.
  const Decoded e = decode({2, 1, 0, 12, dib(2, 1, 12, {}, {0xFF, 0xFF, 0xFF, 0}, mask_row(0x80))});
  EXPECT_EQ(e.name, "b.ico.2x1_12bpp_256.png");
  EXPECT_EQ(e.rgba, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
}

}  // namespace
}  // namespace tavrik
