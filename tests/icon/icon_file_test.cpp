// The icon file reader as a library: directory records, entry states and
// formats, output names and the decoded bitmap.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "../app/icon_builder.hpp"
#include "tavrik/icon/icon_file.hpp"

namespace tavrik {
namespace {

std::vector<unsigned char> bitmap_1bit_8x2() {
  // Black and white palette; rows bottom first: 0xF0 (white left half), 0x0F.
  // Mask: the bottom row's first pixel is transparent.
  std::vector<unsigned char> rows = {0xF0, 0, 0, 0, 0x0F, 0, 0, 0};
  auto dib = test::build_dib(8, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, rows);
  for (unsigned char b : {0x80, 0, 0, 0, 0, 0, 0, 0}) dib.push_back(b);
  return dib;
}

TEST(IconFileRead, EntriesStatesAndFormats) {
  std::vector<test::IconEntry> entries(5);
  entries[0] = {8, 2, 2, 1, bitmap_1bit_8x2()};
  entries[1] = {32, 32, 0, 32, test::fake_png()};
  entries[2] = {0, 0, 0, 32, test::fake_jpeg()};
  entries[3] = {0, 0, 0, 8, bitmap_1bit_8x2()};  // a bitmap without a size: not decoded
  entries[4] = {16, 16, 0, 4, {}, true, 0, true, 0x7FFFFFF0u};  // empty, past the end
  const auto bytes = test::build_icon(entries, 1);
  IconFile f;
  EXPECT_EQ(icon_file_read(bytes.data(), bytes.size(), &f), -1);
  ASSERT_TRUE(f.header_read && f.directory_read);
  EXPECT_EQ(f.type, 1);
  ASSERT_EQ(f.count, 5);
  ASSERT_EQ(f.entries.size(), 5u);
  struct Want { int state, format; bool decodable; const char* name; };
  const Want want[] = {
      {ICON_ENTRY_PRESENT, ICON_FORMAT_BMP, true, "a.ico.8x2_1bpp_2.png"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_PNG, false, "a.ico.32x32_32bpp.png"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_JPEG, false, "a.ico.256x256_32bpp.jpg"},
      {ICON_ENTRY_PRESENT, ICON_FORMAT_BMP, false, ""},
      {ICON_ENTRY_SKIPPED, 0, false, ""},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const IconEntry& e = f.entries[i];
    EXPECT_EQ(e.state, want[i].state);
    if (e.state == ICON_ENTRY_PRESENT) EXPECT_EQ(e.format, want[i].format);
    EXPECT_EQ(e.decodable, want[i].decodable);
    EXPECT_EQ(icon_entry_file_name("a.ico", e), want[i].name);
  }
  const IconBitmapInfo& b = f.entries[0].bitmap;
  EXPECT_EQ(b.depth, 1);
  EXPECT_EQ(b.palette_size, 2);
  EXPECT_EQ(b.quad, 8);
  EXPECT_EQ(b.xor_size, 2);
  EXPECT_EQ(b.and_size, static_cast<std::int32_t>(f.entries[0].data_size) - 40 - 2 - 8);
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
  EXPECT_FALSE(f.header_read);
  EXPECT_EQ(icon_file_read(whole.data(), 30, &f), -1);
  EXPECT_TRUE(f.header_read);
  EXPECT_FALSE(f.directory_read);
  EXPECT_TRUE(f.entries.empty());
  std::vector<unsigned char> cut(whole.begin(), whole.end() - 1);
  entries[1].override_offset = true;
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
    const unsigned char* p = image.pixels + (y * 8 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(px(7, 0), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(0, 1), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(px(1, 1), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(7, 1), (std::array<int, 4>{0, 0, 0, 255}));
  std::free(image.pixels);
  // Streams and entries without a size are not decoded.
  const auto png = test::build_icon({{16, 16, 0, 32, test::fake_png()}});
  ASSERT_EQ(icon_file_read(png.data(), png.size(), &f), 0);
  EXPECT_EQ(icon_entry_decode(f.entries[0], &image), -1);
}

TEST(IconOutputNames, RepeatsGetNumbers) {
  IconOutputNames names;
  const char* given[] = {"a.png", "a.png", "a-2.png", "a.png", "b", "b"};
  const char* want[] = {"a.png", "a-2.png", "a-2-2.png", "a-3.png", "b", "b-2"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(names.claim(given[i]), want[i]) << i;
}

}  // namespace
}  // namespace tavrik
