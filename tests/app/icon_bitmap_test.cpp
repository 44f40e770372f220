// Icon bitmap decoding: every depth, the AND mask and 32-bit alpha, what the
// header says about the layout, the listed palette size, row order and
// padding, and entries whose data runs out.
#include <gtest/gtest.h>

#include <cstdio>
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
      // Eight pixels a mask byte, then the row's second byte missing.
      {"mask cut inside a row", {16, 1, 2, 1, dib(16, 1, 1, pal1, {0, 0, 0, 0}, {0xA5})},
       cat(cat(cat(cat(clear, black), cat(clear, black)), cat(cat(black, clear), cat(black, clear))),
           cat(cat(cat(black, black), cat(black, black)), cat(cat(black, black), cat(black, black))))},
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
  put32(small, 0, 20);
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

namespace tavrik {
namespace {

// Entries whose directory says 0 (256) or whose header states a side beyond
// 256: written by the same rules as every other bitmap, the name keeping the
// directory's size.
TEST(IconBitmap, SidesOf256AndBeyond) {
  // 300 x 2 at 24 bits: rows of 900 bytes, blue ramp; then the mask.
  Bytes wide_rows;
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 300; ++x) wide_rows.insert(wide_rows.end(), {static_cast<unsigned char>(x), 0, 0});
  Bytes wide = dib(300, 2, 24, {}, wide_rows, Bytes(2 * 40, 0));
  // The same header with only one row of colour bits: not believed.
  Bytes wide_cut = test::build_dib(300, 2, 24, {}, Bytes(900, 0x11));
  Bytes small = dib(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, mask_row(0x40));
  Bytes no_size = small;
  put32(no_size, 4, 0);

  const struct Case {
    const char* what;
    test::IconEntry entry;
    const char* name;
    const char* line;
    std::uint32_t width, height;
  } cases[] = {
      {"0 x 0 holding a 2 x 1 bitmap", {0, 0, 0, 24, small}, "b.ico.256x256_24bpp_0.png",
       "bpp:24,quad:0,xor:196608,and:-196596", 2, 1},
      {"0 x 0, a header without a size: 256 x 256", {0, 0, 0, 24, no_size},
       "b.ico.256x256_24bpp_0.png", "bpp:24,quad:0,xor:196608,and:-196596", 256, 256},
      {"0 x 1: each side on its own", {0, 1, 0, 24, no_size}, "b.ico.256x1_24bpp_0.png",
       "bpp:24,quad:0,xor:768,and:-756", 256, 1},
      {"300 wide, directory's low byte", {300 & 0xFF, 2, 0, 24, wide}, "b.ico.44x2_24bpp_0.png",
       "bpp:24,quad:0,xor:264,and:1616", 300, 2},
      {"300 wide, directory 0", {0, 2, 0, 24, wide}, "b.ico.256x2_24bpp_0.png",
       "bpp:24,quad:0,xor:1536,and:344", 300, 2},
      {"300 wide whose colour bits are cut: the directory's size", {0, 2, 0, 24, wide_cut},
       "b.ico.256x2_24bpp_0.png", "bpp:24,quad:0,xor:1536,and:-636", 256, 2},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.entry);
    EXPECT_EQ(d.name, c.name) << c.what;
    EXPECT_EQ(d.line, std::string("    - ") + c.line + "\n") << c.what;
    EXPECT_EQ(d.width, c.width) << c.what;
    EXPECT_EQ(d.height, c.height) << c.what;
  }
  // The picture beyond 256: bottom row first, x in blue.
  const Decoded d = decode({300 & 0xFF, 2, 0, 24, wide});
  ASSERT_EQ(d.rgba.size(), 300u * 2 * 4);
  EXPECT_EQ(d.rgba[4 * 299 + 2], 299 & 0xFF);
  EXPECT_EQ(d.rgba[4 * 299 + 3], 0xFF);
}

// --largest and --size go by the output name's size: a bitmap of 256 (the
// directory's 0) is the largest image of its icon.
TEST(IconBitmap, LargestAndSizeCountABitmapOf256) {
  test::ScratchDir dir(true);
  const Bytes big = test::build_dib(4, 4, 32, {}, Bytes(64, 0x80));
  const Bytes small = test::build_dib(2, 2, 32, {}, Bytes(16, 0x80));
  test::write_file("l.ico", test::build_icon({{48, 48, 0, 32, small}, {0, 0, 0, 32, big},
                                             {64, 64, 0, 32, small}}));
  const struct {
    const char* options;
    std::vector<std::string> files;
  } cases[] = {
      {"--largest", {"l.ico", "l.ico.256x256_32bpp_0.png"}},
      {"--size 256", {"l.ico", "l.ico.256x256_32bpp_0.png"}},
      {"--size 64", {"l.ico", "l.ico.64x64_32bpp_0.png"}},
  };
  for (const auto& c : cases) {
    for (const auto& n : test::list_dir("."))
      if (n != "l.ico") std::remove(n.c_str());
    ASSERT_EQ(test::run(test::tool_command(std::string(c.options) + " -q l.ico")), 0) << c.options;
    EXPECT_EQ(test::list_dir("."), c.files) << c.options;
  }
}

// Colour masks (bit fields), widened to 8 bits as Windows draws them; the
// AND mask and 32-bit alpha as for every bitmap.
TEST(IconBitmap, BitFields) {
  auto fields = [](int depth, std::uint32_t header, std::vector<std::uint32_t> masks,
                   const Bytes& bits, const Bytes& mask = Bytes(4, 0)) {
    test::DibSpec d;
    d.width = static_cast<std::int32_t>(bits.size() * 8 / static_cast<std::size_t>(depth));
    d.height = 1;
    d.depth = depth;
    d.compression = 3;
    d.header = header;
    d.masks = std::move(masks);
    d.bits = bits;
    d.mask = mask;
    return test::build_dib(d);
  };
  const std::vector<std::uint32_t> m565 = {0xF800, 0x07E0, 0x001F};
  const Bytes clear{0, 0, 0, 0};
  const struct Case {
    const char* what;
    Bytes data;
    int depth;
    Bytes expected;  // RGBA, left to right
  } cases[] = {
      // 0x8410: red 16 -> 0x84, green 32 -> 0x82, blue 16 -> 0x84.
      {"5-6-5 after a 40-byte header", fields(16, 40, m565, {0x10, 0x84, 0xFF, 0xFF}), 16,
       {0x84, 0x82, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"5-6-5 in a 108-byte header", fields(16, 108, m565, {0x10, 0x84, 0xFF, 0xFF}), 16,
       {0x84, 0x82, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"5-5-5 through masks as plain 16 bits",
       fields(16, 124, {0x7C00, 0x03E0, 0x001F}, {0x01, 0x7E, 0, 0}), 16,
       {0xFF, 0x84, 0x08, 0xFF, 0, 0, 0, 0xFF}},
      // Fields shorter than 4 bits are repeated once: 3 bits 5 -> 0xB4, 2
      // bits 3 -> 0xF0, 1 bit -> 0xC0.
      {"3-3-2 and 1-bit fields", fields(16, 40, {0xE000, 0x1C00, 0x0003}, {0x03, 0xA0, 0, 0}), 16,
       {0xB4, 0, 0xF0, 0xFF, 0, 0, 0, 0xFF}},
      {"1-bit fields", fields(16, 40, {0x8000, 0x0100, 0x0001}, {0x01, 0x81, 0, 0}), 16,
       {0xC0, 0xC0, 0xC0, 0xFF, 0, 0, 0, 0xFF}},
      // Not contiguous: the lowest run counts (red 0xF00F reads bits 0-3).
      {"a mask in two runs", fields(16, 40, {0xF00F, 0, 0}, {0x0A, 0xF0, 0, 0}), 16,
       {0xAA, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
      {"zero masks: black", fields(16, 40, {0, 0, 0}, {0xFF, 0xFF, 0, 0}), 16,
       {0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
      {"32 bit R, G, B, A bytes",
       fields(32, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, {0x10, 0x20, 0x30, 0x40}), 32,
       {0x10, 0x20, 0x30, 0x40}},
      // Fields longer than 8 bits give their top 8 bits: red 0x80 of bits
      // 14-23, green 0x03 of bits 4-13, blue 0xC of bits 0-3 repeated.
      {"32 bit fields of 10 bits",
       fields(32, 40, {0x00FFC000, 0x00003FF0, 0x0000000F}, {0xFC, 0x00, 0x80, 0x7F}), 32,
       {0x80, 0x03, 0xCC, 0x7F}},
      {"32 bit, the alpha mask of a 124-byte header",
       fields(32, 124, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {0x40, 0x30, 0x20, 0x10}),
       32, {0x10, 0x20, 0x30, 0x40}},
      {"32 bit, alpha 0 throughout: the mask decides",
       fields(32, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, {1, 2, 3, 0, 4, 5, 6, 0},
              mask_row(0x40)),
       32, cat({1, 2, 3, 0xFF}, clear)},
      {"16 bit, the AND mask", fields(16, 40, m565, {0xFF, 0xFF, 0xFF, 0xFF}, mask_row(0x80)), 16,
       cat(clear, {0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    const Decoded d = decode({0, 1, 0, static_cast<std::uint16_t>(c.depth), c.data});
    EXPECT_EQ(d.rgba, c.expected) << c.what;
  }

  // At a depth without masks the 12 bytes after a 40-byte header are passed
  // over and the pixels read plain.
  const Decoded plain = decode({1, 1, 0, 24, fields(24, 40, {0xFF, 0xFF00, 0xFF0000}, {1, 2, 3, 0})});
  EXPECT_EQ(plain.rgba, (Bytes{3, 2, 1, 0xFF}));
}

// The 12-byte header of the oldest bitmaps: 16-bit width and height, 3-byte
// palette entries.
TEST(IconBitmap, CoreHeader) {
  // 2 x 1 at 8 bits: 256 palette entries of 3 bytes, one row, the mask.
  Bytes core8 = {12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 8, 0};
  for (int i = 0; i < 256; ++i)
    core8.insert(core8.end(), {static_cast<unsigned char>(i), 0x11, 0x22});
  core8.insert(core8.end(), {5, 7, 0, 0});
  core8.insert(core8.end(), {0x40, 0, 0, 0});
  Bytes core24 = {12, 0, 0, 0, 1, 0, 2, 0, 1, 0, 24, 0, 1, 2, 3, 0, 0, 0, 0, 0};
  const Decoded d8 = decode({2, 1, 0, 8, core8});
  EXPECT_EQ(d8.name, "b.ico.2x1_8bpp_256.png");
  EXPECT_EQ(d8.rgba, (Bytes{0x22, 0x11, 5, 0xFF, 0, 0, 0, 0}));
  const Decoded d24 = decode({0, 0, 0, 24, core24});
  EXPECT_EQ(d24.name, "b.ico.256x256_24bpp_0.png");
  EXPECT_EQ(d24.width, 1u);
  EXPECT_EQ(d24.rgba, (Bytes{3, 2, 1, 0xFF}));
}

// Compressed bitmaps (RLE8, RLE4) and other compressions Windows does not
// draw in an icon: listed with the directory's size and depth, no file.
TEST(IconBitmap, CompressedBitmapsAreNotWritten) {
  auto compressed = [](int depth, std::uint32_t compression) {
    test::DibSpec d;
    d.width = 2;
    d.height = 1;
    d.depth = depth;
    d.compression = compression;
    if (depth <= 8) d.palette.assign(std::size_t{1} << depth, {0, 0, 0, 0});
    d.bits = {2, 1, 0, 1};  // a run of two pixels of colour 1, end of bitmap
    d.mask = mask_row(0);
    return test::build_dib(d);
  };
  const struct Case {
    const char* what;
    test::IconEntry entry;
    const char* line;
  } cases[] = {
      {"RLE8", {2, 1, 0, 8, compressed(8, 1)}, "    - 2 x 1 (8bpp)\n"},
      {"RLE4", {2, 1, 0, 4, compressed(4, 2)}, "    - 2 x 1 (4bpp)\n"},
      {"RLE8 of 256", {0, 0, 0, 8, compressed(8, 1)}, "    - 256 x 256 (8bpp)\n"},
      {"alpha bit fields", {2, 1, 0, 32, compressed(32, 6)}, "    - 2 x 1 (32bpp)\n"},
      {"JPEG inside", {2, 1, 0, 24, compressed(24, 4)}, "    - 2 x 1 (24bpp)\n"},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.entry);
    EXPECT_EQ(d.line, c.line) << c.what;
    EXPECT_EQ(d.name, "") << c.what;
  }

  // --json: a bitmap, with no listing numbers, no size and no file.
  test::ScratchDir dir(true);
  test::write_file("r.ico", test::build_icon({cases[0].entry}));
  std::string out;
  ASSERT_EQ(test::run(test::tool_command("--json r.ico"), &out, false), 0);
  for (const char* key : {"\"format\": \"bmp\"", "\"xor_size\": null", "\"image_width\": null",
                          "\"file\": null"})
    EXPECT_NE(out.find(key), std::string::npos) << key << " in\n" << out;
  EXPECT_EQ(test::list_dir("."), std::vector<std::string>{"r.ico"});
}

}  // namespace
}  // namespace tavrik
