// The icon file reader as a library: directory records, entry states and
// formats, output names and the decoded bitmap.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "../app/icon_builder.hpp"
#include "tavrik/icon/icon_file.hpp"
#include "util/alloc_probe.hpp"

namespace tavrik {
namespace {

std::vector<unsigned char> bitmap_1bit_8x2() {
  // Black and white palette; rows bottom first: 0xF0 (white left half), 0x0F.
  // Mask: the bottom row's first pixel is transparent.
  std::vector<unsigned char> rows = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};
  // Eight one-bit pixels fill one byte, and each row is padded to four, so the eight colour bytes
  // make two rows. A set bit picks palette entry 1, white, and a clear bit entry 0, black.
  auto dib = test::build_dib(8, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, rows);
  // The mask follows the colour rows in the same layout: four bytes a row, bottom row first. 0x80
  // sets the highest bit alone, which is the leftmost pixel, and that pixel is white in the colour
  // data.
  for (int b : {0x80, 0, 0, 0, 0, 0, 0, 0}) dib.push_back(static_cast<unsigned char>(b));
  return dib;
}

TEST(IconFileRead, EntriesStatesAndFormats) {
  // An RLE8 bitmap: compression 1 at offset 16.
  std::vector<unsigned char> rle = bitmap_1bit_8x2();
  // RLE8 goes with a depth of 8, so the depth at offset 14 changes along with the compression.
  // Writing the low byte is enough, as both fields are little endian with small values.
  rle[14] = 8;
  rle[16] = 1;
  std::vector<test::IconEntry> entries(7);
  entries[0] = {8, 2, 2, 1, bitmap_1bit_8x2()};
  entries[1] = {32, 32, 0, 32, test::fake_png()};
  entries[2] = {0, 0, 0, 32, test::fake_jpeg()};
  entries[3] = {0, 0, 0, 8, bitmap_1bit_8x2()};  // a bitmap of 256 (the directory's 0)
  entries[4] = {0, 2, 0, 8, bitmap_1bit_8x2()};  // 256 wide: each side on its own
  entries[5] = {8, 2, 0, 8, rle};  // compressed: Windows draws nothing
  // This entry is both empty and past the end, and the table below expects SKIPPED rather than
  // PAST_END, so emptiness decides first.
  entries[6] = {16, 16, 0, 4, {}, true, 0, true, 0x7FFFFFF0u};  // empty, past the end
  const auto bytes = test::build_icon(entries, 1);
  IconFile f;
  // The last entry accounts for the -1: a file with a compressed bitmap still reads as 0, as the
  // BitmapToRgba test shows. The records are filled in all the same, so a caller can list what was
  // found.
  EXPECT_EQ(icon_file_read(bytes.data(), bytes.size(), &f), -1);
  ASSERT_TRUE(f.header_read && f.directory_read);
  EXPECT_EQ(f.type, 1);
  ASSERT_EQ(f.count, 7);
  ASSERT_EQ(f.entries.size(), 7u);
  struct Want { int state, format; bool decodable; const char* name; };
  // In a bitmap's name the size comes from the directory, but the depth and colour count come from
  // the bitmap: entry 3 has 8 and 0 in its directory record and is still named 1bpp_2. Streams get
  // a name although they are not decodable, while a compressed bitmap gets none.
  const Want want[] = {
      {ICON_ENTRY_PRESENT, ICON_FORMAT_BMP, true, "a.ico.8x2_1bpp_2.png"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_PNG, false, "a.ico.32x32_32bpp.png"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_JPEG, false, "a.ico.256x256_32bpp.jpg"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_BMP, true, "a.ico.256x256_1bpp_2.png"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_BMP, true, "a.ico.256x2_1bpp_2.png"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_BMP, false, ""},
      {ICON_ENTRY_SKIPPED, 0, false, ""},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const IconEntry& e = f.entries[i];
    EXPECT_EQ(e.state, want[i].state);
    // The 0 in the skipped row is a filler; the format is compared just for entries that are
    // present.
    if (e.state == ICON_ENTRY_PRESENT) {
      EXPECT_EQ(e.format, want[i].format);
    }
    EXPECT_EQ(e.decodable, want[i].decodable);
    EXPECT_EQ(icon_entry_file_name("a.ico", e), want[i].name);
  }
  const IconBitmapInfo& b = f.entries[0].bitmap;
  EXPECT_EQ(b.depth, 1);
  EXPECT_EQ(b.palette_size, 2);
  // Two palette entries of four bytes each.
  EXPECT_EQ(b.quad, 8);
  // Counted without row padding: 8 x 2 pixels at 1 bit are 2 bytes, though the rows take up 8 in
  // the data.
  EXPECT_EQ(b.xor_size, 2);
  // The mask size is what remains after the 40-byte header, the unpadded colour bits and the
  // palette, so the padding of the colour rows is counted in it.
  EXPECT_EQ(b.and_size, static_cast<std::int32_t>(f.entries[0].data_size) - 40 - 2 - 8);
  // The listing fields of a 256 entry count 256 for the 0; its picture is the
  // header's 8 x 2.
  const IconBitmapInfo& big = f.entries[3].bitmap;
  EXPECT_EQ(big.xor_size, 256 * 256 / 8);
  // 256 x 256 / 8 gives 8192 colour bytes, far more than this small bitmap has, so the remainder
  // is negative. The field has to stay signed for that.
  EXPECT_EQ(big.and_size, static_cast<std::int32_t>(f.entries[3].data_size) - 40 - 8192 - 8);
  EXPECT_EQ(big.width, 8u);
  EXPECT_EQ(big.height, 2u);
}

TEST(IconFileRead, CutShort) {
  std::vector<test::IconEntry> entries(2);
  entries[0] = {8, 2, 2, 1, bitmap_1bit_8x2()};
  entries[1] = {8, 2, 2, 1, bitmap_1bit_8x2()};
  const auto whole = test::build_icon(entries, 2);
  IconFile f;
  EXPECT_EQ(icon_file_read(whole.data(), whole.size(), &f), 0);
  EXPECT_EQ(f.type, 2);
  EXPECT_EQ(f.entries.size(), 2u);
  // Header short, directory short, the second entry's data short: reading
  // stops at the first entry past the end.
  EXPECT_EQ(icon_file_read(whole.data(), 5, &f), -1);
  // The same IconFile is reused from the good read above, so each read must also clear what an
  // earlier one left behind.
  EXPECT_FALSE(f.header_read);
  // Two entries need 6 + 2 x 16 = 38 bytes. At 30 the first record is complete and the second is
  // not, and then neither is kept.
  EXPECT_EQ(icon_file_read(whole.data(), 30, &f), -1);
  EXPECT_TRUE(f.header_read);
  EXPECT_FALSE(f.directory_read);
  EXPECT_TRUE(f.entries.empty());
  std::vector<unsigned char> cut(whole.begin(), whole.end() - 1);
  entries[1].override_offset = true;
  // Added to the entry's size in 32 bits, this offset would wrap to a small number: with a size of
  // 64 the sum is 48, well inside the file. The range check must not be fooled by that.
  entries[1].offset = 0xFFFFFFF0u;
  for (const auto& bytes : {cut, test::build_icon(entries, 1)}) {
    EXPECT_EQ(icon_file_read(bytes.data(), bytes.size(), &f), -1);
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_EQ(f.entries[0].state, ICON_ENTRY_PRESENT);
    EXPECT_EQ(f.entries[1].state, ICON_ENTRY_PAST_END);
    EXPECT_EQ(icon_entry_file_name("a", f.entries[1]), "");
  }
}

TEST(IconEntryDecode, BitmapToRgba) {
  const auto bytes = test::build_icon({{8, 2, 2, 1, bitmap_1bit_8x2()}});
  IconFile f;
  ASSERT_EQ(icon_file_read(bytes.data(), bytes.size(), &f), 0);
  ImageData image{};
  ASSERT_EQ(icon_entry_decode(f.entries[0], &image), 0);
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.height, 2u);
  // Top row (stored second): 0x0F, right half white; bottom row: 0xF0 with
  // its first pixel masked out.
  auto px = [&](unsigned x, unsigned y) {
    // Pixels are packed four bytes each with the top row first, so px(1, 1) starts at byte (8 + 1)
    // * 4 = 36.
    const unsigned char* p = image.pixels + (y * 8 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px(7, 0), (std::array<int, 4>{255, 255, 255, 255}));
  // The colour bit here is white, yet all four channels are 0: a masked pixel loses its colour as
  // well as its alpha.
  EXPECT_EQ(px(0, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(1, 1), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(7, 1), (std::array<int, 4>{0, 0, 0, 255}));
  // The caller owns the decoded pixels and releases them with free, not delete.
  std::free(image.pixels);
  // Streams and compressed bitmaps are not decoded.
  std::vector<unsigned char> rle4 = bitmap_1bit_8x2();
  rle4[14] = 4;
  rle4[16] = 2;
  const auto others = test::build_icon({{16, 16, 0, 32, test::fake_png()}, {8, 2, 0, 4, rle4}});
  // Reading succeeds, since both entries are complete; it is the decoder that turns them down.
  ASSERT_EQ(icon_file_read(others.data(), others.size(), &f), 0);
  EXPECT_EQ(icon_entry_decode(f.entries[0], &image), -1);
  EXPECT_EQ(icon_entry_decode(f.entries[1], &image), -1);
}

// A header's size beyond 256 is believed only as far as the data holds its
// colour bits, and up to 2^24 pixels; else the directory's size (0: 256)
// stands. A few bytes never ask for more than a 256 x 256 picture.
TEST(IconEntryDecode, SizesBeyond256AreBoundedByTheData) {
  // Builds a bitmap whose header claims w x h while just the given number of colour bytes is
  // there, so the claim and the data can disagree.
  auto claim = [](std::int32_t w, std::int32_t h, int depth, std::size_t bits) {
    test::DibSpec d;
    d.width = w;
    d.height = h;
    d.depth = depth;
    // Depth 1 gets two palette entries and depth 0 gets one; above 8 bits there is no palette.
    if (depth <= 8) d.palette.assign(std::size_t{1} << depth, {0, 0, 0, 0});
    d.bits.assign(bits, 0x5A);
    return test::build_dib(d);
  };
  // The byte counts use rows padded to four bytes: 4096 pixels at 1 bit take 512, 4097 take 516,
  // 300 take 40, and 300 at 32 bits take 1200. 4096 x 4096 is exactly 2^24 and still accepted, so
  // the limit is inclusive.
  const struct Case {
    const char* what;
    std::uint8_t dir_w, dir_h;
    std::vector<unsigned char> data;
    std::uint32_t width, height;
  } cases[] = {
      {"60000 x 60000 in 40 bytes", 16, 16, claim(60000, 60000, 1, 0), 16, 16},
      {"60000 x 60000 in 40 bytes, directory 0", 0, 0, claim(60000, 60000, 1, 0), 256, 256},
      {"4096 x 4096 at 1 bit, every row there", 0, 0, claim(4096, 4096, 1, 512 * 4096), 4096,
       4096},
      {"4097 x 4096 at 1 bit, every row there: past 2^24 pixels", 0, 0,
       claim(4097, 4096, 1, 516 * 4096), 256, 256},
      {"300 x 300 at 32 bits, a row short", 0, 0, claim(300, 300, 32, 1200 * 299), 256, 256},
      {"300 x 300 at 32 bits, whole", 0, 0, claim(300, 300, 32, 1200 * 300), 300, 300},
      {"300 x 300 at depth 0, counted as 1 bit", 0, 0, claim(300, 300, 0, 40 * 299), 256, 256},
  };
  for (const auto& c : cases) {
    const auto bytes = test::build_icon({{c.dir_w, c.dir_h, 0, 1, c.data}});
    IconFile f;
    // A size that is not believed is no read error: it is replaced, and the file still reads as 0.
    ASSERT_EQ(icon_file_read(bytes.data(), bytes.size(), &f), 0) << c.what;
    EXPECT_EQ(f.entries[0].bitmap.width, c.width) << c.what;
    EXPECT_EQ(f.entries[0].bitmap.height, c.height) << c.what;
  }
  // The decoder asks for the picture it gives and no more.
  for (std::size_t i : {0u, 1u, 5u}) {
    const auto bytes = test::build_icon({{cases[i].dir_w, cases[i].dir_h, 0, 1, cases[i].data}});
    IconFile f;
    ASSERT_EQ(icon_file_read(bytes.data(), bytes.size(), &f), 0);
    ImageData image{};
    // Reset after the file is built and read, so that the probe sees the decoder's own allocations
    // alone.
    alloc_probe_reset();
    // The first two cases hold no colour bytes at all, and decoding still succeeds at the
    // directory's size.
    ASSERT_EQ(icon_entry_decode(f.entries[0], &image), 0) << cases[i].what;
    // The three cases expect 1024, 262144 and 360000 bytes. The probe reports the largest single
    // request, not the total.
    EXPECT_EQ(alloc_probe_largest(), std::size_t{cases[i].width} * cases[i].height * 4)
        << cases[i].what;
    EXPECT_EQ(image.width, cases[i].width);
    std::free(image.pixels);
  }
}

TEST(IconOutputNames, RepeatsGetNumbers) {
  // Names handed out count as taken too. The second a.png becomes a-2.png, so a later a-2.png has
  // to become a-2-2.png, and the next a.png moves on to a-3.png. The number goes before the
  // extension, or at the end without one.
  IconOutputNames names;
  const char* given[] = {"a.png", "a.png", "a-2.png", "a.png", "b", "b"};
  const char* want[] = {"a.png", "a-2.png", "a-2-2.png", "a-3.png", "b", "b-2"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(names.claim(given[i]), want[i]) << i;
}

// The picture a stream entry holds, read from its own header: the PNG IHDR
// (depth = bit depth x samples) or the first JPEG frame header past other
// segments, fill bytes and restart markers; damaged headers give -1.
TEST(IconStreamInfo, PngAndJpegHeaders) {
  const std::vector<unsigned char> png_sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Ends after the 13 bytes of IHDR data, with no checksum and no further chunks, so the reader
  // must manage with these 29 bytes.
  auto png = [&](std::uint32_t w, std::uint32_t h, unsigned char depth, unsigned char type) {
    std::vector<unsigned char> v = png_sig;
    for (int b : {0, 0, 0, 13, int{'I'}, int{'H'}, int{'D'}, int{'R'}}) v.push_back(static_cast<unsigned char>(b));
    for (std::uint32_t x : {w, h})
      for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(x >> s));
    for (int b : {int{depth}, int{type}, 0, 0, 0}) v.push_back(static_cast<unsigned char>(b));
    return v;
  };
  // A segment's length counts its own two bytes but not the marker: the 14-byte APP0 body below
  // gets 16.
  auto segment = [](unsigned char marker, std::vector<unsigned char> body) {
    std::vector<unsigned char> v = {0xFF, marker, static_cast<unsigned char>((body.size() + 2) >> 8),
                                    static_cast<unsigned char>(body.size() + 2)};
    v.insert(v.end(), body.begin(), body.end());
    return v;
  };
  auto jpeg = [&](std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> v = {0xFF, 0xD8};
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const auto app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // 0xC4 lies among the frame header markers 0xC0 to 0xCF but holds Huffman tables, so a reader
  // that accepts the whole range would stop here by mistake.
  const auto dht = segment(0xC4, std::vector<unsigned char>(20, 0));
  // 8-bit precision, 300 high, 400 wide, 3 components.
  const auto sof0 = segment(0xC0, {8, 0x01, 0x2C, 0x01, 0x90, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  // The height comes before the width in a frame header: 48 high, 64 wide, one component.
  const auto sof2_grey = segment(0xC2, {8, 0, 48, 0, 64, 1, 1, 0x11, 0});
  const auto sos = segment(0xDA, {1, 1, 0, 0, 63, 0});
  // The segment's length still says 17 after the cut, so the reader has to check against the end
  // of the data as well.
  std::vector<unsigned char> cut_sof = jpeg({app0, sof0});
  cut_sof.erase(cut_sof.end() - 12, cut_sof.end());  // precision and height only
  struct Case {
    const char* what;
    std::vector<unsigned char> data;
    int format, result;
    IconStreamInfo want;
  };
  // Depth is bits times samples: RGBA 8 x 4 = 32, RGB 8 x 3 = 24, palette 4 x 1 = 4. Colour type 5
  // is not defined by PNG. A scan marker ends the search, even with a good frame header after it.
  const Case cases[] = {
      {"png rgba", png(256, 256, 8, 6), ICON_FORMAT_PNG, 0, {256, 256, 32}},
      {"png palette 4-bit", png(48, 40, 4, 3), ICON_FORMAT_PNG, 0, {48, 40, 4}},
      {"png grey 16-bit", png(16, 16, 16, 0), ICON_FORMAT_PNG, 0, {16, 16, 16}},
      {"png rgb", png(32, 24, 8, 2), ICON_FORMAT_PNG, 0, {32, 24, 24}},
      {"png bad colour type", png(32, 24, 8, 5), ICON_FORMAT_PNG, -1, {}},
      {"png zero width", png(0, 24, 8, 6), ICON_FORMAT_PNG, -1, {}},
      {"png cut in IHDR", std::vector<unsigned char>(png_sig.begin(), png_sig.end()), ICON_FORMAT_PNG, -1, {}},
      {"jpeg after app0 and dht", jpeg({app0, dht, sof0}), ICON_FORMAT_JPEG, 0, {400, 300, 24}},
      {"jpeg progressive grey, fill bytes", jpeg({{0xFF, 0xFF}, sof2_grey}), ICON_FORMAT_JPEG, 0, {64, 48, 8}},
      {"jpeg scan before frame", jpeg({app0, sos, sof0}), ICON_FORMAT_JPEG, -1, {}},
      {"jpeg frame header cut", cut_sof, ICON_FORMAT_JPEG, -1, {}},
      {"jpeg no marker", jpeg({{0x12, 0x34, 0x56, 0x78}}), ICON_FORMAT_JPEG, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IconEntry e{};
    e.state = ICON_ENTRY_PRESENT;
    e.format = c.format;
    // The entry merely points into the case's vector, which must outlive it.
    e.data = c.data.data();
    e.data_size = static_cast<std::uint32_t>(c.data.size());
    IconStreamInfo got{};
    ASSERT_EQ(icon_stream_info(e, &got), c.result);
    if (c.result == 0) {
      EXPECT_EQ(got.width, c.want.width);
      EXPECT_EQ(got.height, c.want.height);
      EXPECT_EQ(got.depth, c.want.depth);
    }
  }
  // The bytes are a good PNG header, but the entry is marked as a bitmap: the format field
  // decides, not the content.
  IconEntry bitmap{};
  bitmap.state = ICON_ENTRY_PRESENT;
  bitmap.format = ICON_FORMAT_BMP;
  const auto rgba = png(8, 8, 8, 6);
  bitmap.data = rgba.data();
  bitmap.data_size = static_cast<std::uint32_t>(rgba.size());
  IconStreamInfo got{};
  EXPECT_EQ(icon_stream_info(bitmap, &got), -1);
}

}  // namespace
}  // namespace tavrik
