// Bitmap decoding: the BMP Suite files and bitmaps built here in every
// supported layout against Pillow (ImageMagick where Pillow declines), the
// refused kinds, damaged headers, and the shifted layout (information header at 16).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tavrik/image/image.hpp"
#include "image_test_support.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Bytes;
using test::decode;

// The trailing slash lets the names in the lists below, which carry their own subfolder, be
// appended as they stand.
std::string bmp_dir() { return test::corpus_dir() + "/bmp/"; }

// The suite's files in the supported set, and what reads them when Pillow
// 9 does not (it refuses bit fields in an unusual channel order).
const char* const kSupported[] = {
    "g/pal1.bmp",   "g/pal4.bmp",        "g/pal8-0.bmp",        "g/pal8.bmp",
    "g/pal8os2.bmp", "g/pal8topdown.bmp", "g/pal8w125.bmp",     "g/rgb16-565.bmp",
    "g/rgb24.bmp",  "g/rgb32.bmp",       "real/ljt-vgl_6548_0026a.bmp"};
const char* const kMagickOnly[] = {"g/rgb32bf.bmp", "q/rgba32.bmp"};
const char* const kRefused[] = {"g/pal4rle.bmp",     "q/pal2.bmp",      "q/rgb24jpeg.bmp",
                                "b/badbitcount.bmp", "b/badrle.bmp",    "b/reallybig.bmp",
                                "b/shortfile.bmp"};

TEST(BmpSuite, SupportedFilesDecodeLikePillow) {
  TAVRIK_REQUIRE_CORPUS();
  std::vector<std::string> paths;
  for (const char* f : kSupported) paths.push_back(bmp_dir() + f);
  // One call reads the whole list, and the result is looked up by path. An empty result is taken
  // as a missing tool, so the test is skipped instead of failing.
  const auto pillow = test::pillow_read(paths, true);
  if (pillow.empty()) GTEST_SKIP() << "no python with Pillow";
  for (const auto& p : paths) {
    const auto d = decode(test::read_file(p));
    // A failed decode leaves no size or pixels worth comparing, so this check ends the test, while
    // the later ones let it go on.
    ASSERT_EQ(d.rc, 0) << p;
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.image.type, IMAGE_BMP);
    const auto& ref = pillow.at(p);
    ASSERT_TRUE(ref.ok) << p;
    EXPECT_EQ(d.image.width, ref.width) << p;
    EXPECT_EQ(d.image.height, ref.height) << p;
    // Comparing inside EXPECT_TRUE keeps a mismatch down to the file name; EXPECT_EQ would also
    // print pixel bytes.
    EXPECT_TRUE(d.rgba == ref.rgba) << p << " differs from Pillow";
  }
}

TEST(BmpSuite, BitFieldsInUnusualOrderDecodeLikeImageMagick) {
  TAVRIK_REQUIRE_CORPUS();
  for (const char* f : kMagickOnly) {
    const auto ref = test::magick_read(bmp_dir() + f);
    // The skip leaves the whole test, so the files after this one go unchecked too.
    if (!ref.ok) GTEST_SKIP() << "ImageMagick missing or unable to read " << f;
    const auto d = decode(test::read_file(bmp_dir() + f));
    ASSERT_EQ(d.rc, 0) << f;
    EXPECT_EQ(d.image.width, ref.width);
    EXPECT_EQ(d.image.height, ref.height);
    EXPECT_TRUE(d.rgba == ref.rgba) << f << " differs from ImageMagick";
  }
}

TEST(BmpSuite, CompressedOddAndBrokenFilesAreRefused) {
  TAVRIK_REQUIRE_CORPUS();
  for (const char* f : kRefused) {
    const auto d = decode(test::read_file(bmp_dir() + f));
    EXPECT_EQ(d.rc, -1) << f;
    EXPECT_EQ(d.out, "") << f;
    // Refusal is more than the return code: the caller's record must come back as it went in.
    EXPECT_TRUE(test::untouched(d.image)) << f;
  }
}

// A bitmap file put together from its fields.
struct BmpSpec {
  // Size of the information header alone, without the 14 bytes of file header before it. 12
  // selects the core form with its 16-bit sizes. The fields of this struct are filled by position
  // in layouts() and the tests, so their order must not change.
  std::uint32_t header = 40;
  std::int32_t width = 5;
  std::int32_t height = 3;  // negative: rows stored top-down
  unsigned bits = 24;
  // 0 stores plain pixels; 3 means bit fields, and after a 40-byte header it also makes make_bmp
  // add the masks.
  std::uint32_t compression = 0;
  // Written only where the header has room for them: the first three from 52 bytes on or after a
  // 40-byte header with compression 3, the fourth from 56 bytes on.
  std::array<std::uint32_t, 4> masks{};  // R, G, B, A for bit fields
  std::vector<std::array<unsigned char, 3>> palette;  // R, G, B
  // Written as given and not derived from the palette's length, so a spec can leave it 0 while
  // still storing colours. A core header has no such field.
  std::uint32_t colours_used = 0;
  // The stored value of pixel (x, y), y counted from the top: an index, a
  // 16/32-bit word, or 0xRRGGBB for 24 bits.
  std::function<std::uint32_t(int, int)> value;
};

// Lays out file header, information header, masks, palette and rows in that order, each offset
// following from the sizes before it. The specs must be sound, since nothing is checked here;
// damaged files are made by patching the result.
Bytes make_bmp(const BmpSpec& s) {
  const bool core = s.header == 12;
  // A 40-byte header has no mask fields, so the three masks follow it as 12 extra bytes. Longer
  // headers hold them inside, at the same file offset: 14 + 40 = 54.
  const bool masks_after = s.header == 40 && s.compression == 3;
  const std::size_t entry = core ? 3 : 4;
  // For a 40-byte header with bit fields this is 14 + 40 + 12 = 66; without them it is 54.
  const std::size_t palette_at = 14 + s.header + (masks_after ? 12 : 0);
  const std::size_t offset = palette_at + s.palette.size() * entry;
  // Negating INT_MIN would overflow, so no spec may use that height; the test of damaged headers
  // writes it into the finished bytes instead.
  const std::size_t h = static_cast<std::size_t>(s.height < 0 ? -s.height : s.height);
  const std::size_t w = static_cast<std::size_t>(s.width);
  // Rows are padded to a multiple of 4 bytes. Width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16,
  // which is 15 bytes of pixels and one of padding. The division has to come before the
  // multiplication.
  const std::size_t stride = (w * s.bits + 31) / 32 * 4;
  // The zero fill supplies the padding, the reserved fields and the fourth byte of palette
  // entries. The packing of small pixels below also relies on it, as it ORs into the row.
  Bytes b(offset + stride * h, 0);
  b[0] = 'B';
  b[1] = 'M';
  test::put_le32(b, 2, static_cast<std::uint32_t>(b.size()));
  test::put_le32(b, 10, static_cast<std::uint32_t>(offset));
  test::put_le32(b, 14, s.header);
  // The core header stores width and height in 16 bits, so it is used here with positive heights
  // only.
  if (core) {
    test::put_le16(b, 18, static_cast<std::uint16_t>(s.width));
    test::put_le16(b, 20, static_cast<std::uint16_t>(s.height));
    test::put_le16(b, 22, 1);
    test::put_le16(b, 24, static_cast<std::uint16_t>(s.bits));
  } else {
    test::put_le32(b, 18, static_cast<std::uint32_t>(s.width));
    // A negative height goes in as two's complement, for example -4 as 0xFFFFFFFC.
    test::put_le32(b, 22, static_cast<std::uint32_t>(s.height));
    test::put_le16(b, 26, 1);
    test::put_le16(b, 28, static_cast<std::uint16_t>(s.bits));
    test::put_le32(b, 30, s.compression);
    test::put_le32(b, 34, static_cast<std::uint32_t>(stride * h));
    test::put_le32(b, 46, s.colours_used);
    // In a 40-byte header without bit fields, offset 54 already belongs to the palette or the
    // pixels, so writing masks there would be wrong.
    if (s.header >= 52 || masks_after)
      for (std::size_t i = 0; i < 3; ++i) test::put_le32(b, 54 + 4 * i, s.masks[i]);
    // 66 is 54 plus three masks, the last four bytes of a 56-byte header. After a 40-byte header
    // the palette or pixels start there.
    if (s.header >= 56) test::put_le32(b, 66, s.masks[3]);
    if (s.header >= 108) test::put_le32(b, 70, 0x73524742);  // 'sRGB'
  }
  for (std::size_t i = 0; i < s.palette.size(); ++i) {
    unsigned char* e = &b[palette_at + i * entry];
    // Files store blue first, while the spec keeps red first, hence the reversed indices.
    e[0] = s.palette[i][2];
    e[1] = s.palette[i][1];
    e[2] = s.palette[i][0];
  }
  for (std::size_t y = 0; y < h; ++y) {
    // Bottom-up files store the lowest row first: with 3 rows, y = 0 lands in stored row 2. The
    // value function still sees y from the top, so one function serves both orders.
    const std::size_t stored = s.height < 0 ? y : h - 1 - y;
    unsigned char* row = &b[offset + stored * stride];
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t v = s.value(static_cast<int>(x), static_cast<int>(y));
      switch (s.bits) {
        case 1: case 4: case 8: {
          // The leftmost pixel takes the highest bits. At 4 bits, x = 0 is shifted by 4 and x = 1
          // by 0; at 1 bit, x = 8 opens the second byte with a shift of 7. A value wider than the
          // pixel would spill into its left neighbour.
          const std::size_t per = 8 / s.bits;
          const unsigned shift = static_cast<unsigned>((per - 1 - x % per) * s.bits);
          row[x / per] = static_cast<unsigned char>(row[x / per] | (v << shift));
          break;
        }
        case 16: row[x * 2] = static_cast<unsigned char>(v); row[x * 2 + 1] = static_cast<unsigned char>(v >> 8); break;
        // The low byte of 0xRRGGBB is blue, so this puts blue, green, red in the file. Bits above
        // 24 are dropped.
        case 24: row[x * 3] = static_cast<unsigned char>(v); row[x * 3 + 1] = static_cast<unsigned char>(v >> 8);
                 row[x * 3 + 2] = static_cast<unsigned char>(v >> 16); break;
        default: for (int k = 0; k < 4; ++k) row[x * 4 + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
      }
    }
  }
  return b;
}

// Red steps by 37 modulo 256, and as 37 is odd, up to 256 entries all differ in red. A wrong index
// therefore shows as a wrong colour. Entry 1 is (37, 244, 1).
std::vector<std::array<unsigned char, 3>> palette(std::size_t n) {
  std::vector<std::array<unsigned char, 3>> p;
  for (std::size_t i = 0; i < n; ++i)
    p.push_back({static_cast<unsigned char>(i * 37), static_cast<unsigned char>(255 - i * 11),
                 static_cast<unsigned char>(i * i)});
  return p;
}

// Unsigned arithmetic wraps by definition, so the values are the same on each run. mix(0, 0) is
// 12345, or 0x3039: as a 24-bit pixel that is red 0, green 0x30, blue 0x39.
std::uint32_t mix(int x, int y) { return static_cast<std::uint32_t>(static_cast<unsigned>(x) * 2654435761u ^ (static_cast<unsigned>(y) * 40503u + 12345u)); }

struct Built {
  const char* what;
  BmpSpec spec;
  bool pillow;  // Pillow 9 reads it; otherwise ImageMagick is asked
};

// The position in the list becomes the file name in the test below, and the text is what a failure
// prints.
std::vector<Built> layouts() {
  auto idx = [](unsigned bits, std::size_t colours) {
    // The inner lambda copies bits and colours, because it is called after idx has returned. The
    // remainder keeps indices inside the palette: 12345 % 200 = 145.
    return [=](int x, int y) { return static_cast<std::uint32_t>(mix(x, y) % colours) & ((1u << bits) - 1); };
  };
  std::vector<Built> v;
  v.push_back({"24-bit, odd width", {40, 5, 3, 24, 0, {}, {}, 0, mix}, true});
  v.push_back({"24-bit, top-down", {40, 7, -4, 24, 0, {}, {}, 0, mix}, true});
  v.push_back({"24-bit, core header", {12, 6, 2, 24, 0, {}, {}, 0, mix}, true});
  v.push_back({"24-bit, 52-byte header", {52, 3, 3, 24, 0, {}, {}, 0, mix}, false});
  v.push_back({"24-bit, 56-byte header", {56, 3, 3, 24, 0, {}, {}, 0, mix}, false});
  v.push_back({"24-bit, v4 header", {108, 9, 2, 24, 0, {}, {}, 0, mix}, true});
  v.push_back({"24-bit, v5 header", {124, 2, 9, 24, 0, {}, {}, 0, mix}, true});
  // 200 entries instead of 256 move the pixels forward to 54 + 800 = 854.
  v.push_back({"8-bit, 200 colours declared", {40, 9, 5, 8, 0, {}, palette(200), 200, idx(8, 200)}, true});
  // A core header cannot declare a colour count, so the full 256 entries of 3 bytes are stored.
  v.push_back({"8-bit, core header", {12, 9, 5, 8, 0, {}, palette(256), 0, idx(8, 256)}, true});
  v.push_back({"4-bit, width 7", {40, 7, 3, 4, 0, {}, palette(16), 0, idx(4, 16)}, true});
  v.push_back({"4-bit, top-down", {40, 3, -5, 4, 0, {}, palette(16), 0, idx(4, 16)}, true});
  v.push_back({"1-bit, width 9", {40, 9, 4, 1, 0, {}, palette(2), 0, idx(1, 2)}, true});
  // 33 pixels need five bytes and are padded to 8, so the padding is more than a few bits.
  v.push_back({"1-bit, v4 header", {108, 33, 2, 1, 0, {}, palette(2), 0, idx(1, 2)}, true});
  // The top bit belongs to no channel and is kept clear.
  v.push_back({"16-bit 5-5-5", {40, 5, 3, 16, 0, {}, {}, 0, [](int x, int y) { return mix(x, y) & 0x7FFF; }}, true});
  v.push_back({"16-bit 5-6-5 fields", {40, 5, 3, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {}, 0, mix}, true});
  v.push_back({"16-bit 5-6-5 fields in a v5 header", {124, 4, 4, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {}, 0, mix}, true});
  // Pixel (1, 0) is 0x9E374988. Its fourth byte, 0x9E, is not zero, so a reader that took it for
  // alpha would differ.
  v.push_back({"32-bit, the fourth byte is not alpha", {40, 3, 2, 32, 0, {}, {}, 0, mix}, true});
  v.push_back({"32-bit fields with alpha, v5", {124, 6, 3, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, {}, 0, mix}, true});
  // With these masks 0x9E374988 reads as red 0x88, green 0x9E, blue 0x49; the byte 0x37 belongs to
  // no channel.
  v.push_back({"32-bit fields, odd order, no alpha", {40, 4, 3, 32, 3, {0xFF, 0xFF000000u, 0xFF00, 0}, {}, 0, mix}, false});
  // Here the same value gives red 0x49, green 0x88, blue 0x9E and alpha 0x37.
  v.push_back({"32-bit fields, odd order, alpha, v4", {108, 4, 3, 32, 3, {0xFF00, 0xFF, 0xFF000000u, 0xFF0000}, {}, 0, mix}, false});
  return v;
}

TEST(BmpBuilt, EveryLayoutDecodesLikeAnOutsideReader) {
  test::ScratchDir dir;
  const auto cases = layouts();
  std::vector<std::string> pillow_paths;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string p = dir.file(std::to_string(i) + ".bmp");
    test::write_file(p, make_bmp(cases[i].spec));
    // The files are written first and gathered, so that Pillow is started once for the lot.
    if (cases[i].pillow) pillow_paths.push_back(p);
  }
  const auto pillow = test::pillow_read(pillow_paths, true);
  if (pillow.empty()) GTEST_SKIP() << "no python with Pillow";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string p = dir.file(std::to_string(i) + ".bmp");
    const test::Reading ref = cases[i].pillow ? pillow.at(p) : test::magick_read(p);
    // A failed ImageMagick reading is put down to the missing tool and skips; a failed Pillow
    // reading is an error, as Pillow has answered by then.
    if (!cases[i].pillow && !ref.ok) GTEST_SKIP() << "ImageMagick missing";
    ASSERT_TRUE(ref.ok) << cases[i].what;
    const auto d = decode(test::read_file(p));
    ASSERT_EQ(d.rc, 0) << cases[i].what;
    EXPECT_EQ(d.image.width, ref.width) << cases[i].what;
    EXPECT_EQ(d.image.height, ref.height) << cases[i].what;
    EXPECT_TRUE(d.rgba == ref.rgba) << cases[i].what;
  }
}

TEST(BmpBuilt, IndicesPastTheDeclaredPaletteAreOpaqueBlack) {
  // The stored indices are 0, 100, 200 and 300 cut to a byte, 44. Only the first lies within the
  // two declared colours.
  BmpSpec s{40, 4, 1, 8, 0, {}, palette(2), 2, [](int x, int) { return static_cast<std::uint32_t>(x * 100); }};
  const auto d = decode(make_bmp(s));
  ASSERT_EQ(d.rc, 0);
  const auto p = palette(2);
  EXPECT_EQ(d.rgba, (Bytes{p[0][0], p[0][1], p[0][2], 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(BmpBuilt, DamagedHeadersAreRefused) {
  const Bytes good = make_bmp({40, 5, 3, 24, 0, {}, {}, 0, mix});
  const Bytes fields = make_bmp({40, 5, 3, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {}, 0, mix});
  // Both untouched files have to decode, or the refusals below would prove nothing about the
  // patched field. Each is 102 bytes long, which is what the cases about length count on: a
  // 124-byte header would end at 138.
  ASSERT_EQ(decode(good).rc, 0);
  ASSERT_EQ(decode(fields).rc, 0);
  const struct {
    const char* what;
    const Bytes* base;
    // File offset of the patch: 14 header size, 18 width, 22 height, 28 bits, 30 compression, 54
    // first mask, 10 start of the pixels.
    std::size_t at;
    std::uint32_t value;
    int width;  // bytes written: 1, 2 or 4
  } cases[] = {
      {"width 0", &good, 18, 0, 4},
      {"negative width", &good, 18, 0xFFFFFFFBu, 4},
      {"height 0", &good, 22, 0, 4},
      {"height INT_MIN", &good, 22, 0x80000000u, 4},
      {"2 bits per pixel", &good, 28, 2, 2},
      {"64 bits per pixel", &good, 28, 64, 2},
      {"RLE8", &good, 30, 1, 4},
      {"RLE4", &good, 30, 2, 4},
      {"JPEG inside", &good, 30, 4, 4},
      {"bit fields on 24 bits", &good, 30, 3, 4},
      {"header of 64 bytes", &good, 14, 64, 4},
      {"header longer than the file", &good, 14, 124, 4},
      {"pixels past the end", &good, 10, 60, 4},
      {"pixel offset far beyond", &good, 10, 0xFFFFFFF0u, 4},
      {"width beyond the data", &good, 18, 6, 4},
      {"pixels beyond an int", &good, 18, 0x7FFFFFFF, 4},
      {"mask with gaps", &fields, 54, 0xF0F0, 4},
      {"mask wider than the pixel", &fields, 54, 0x1F800, 4},
  };
  for (const auto& c : cases) {
    Bytes b = *c.base;
    // Little-endian, and only as many bytes as the field has: four bytes at 28 would also
    // overwrite the compression at 30.
    for (int i = 0; i < c.width; ++i) b[c.at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(c.value >> (8 * i));
    const auto d = decode(b);
    EXPECT_EQ(d.rc, -1) << c.what;
    EXPECT_EQ(d.out, "") << c.what;
    EXPECT_TRUE(test::untouched(d.image)) << c.what;
  }
}

TEST(BmpBuilt, PrefixesNeverReadPastTheirEnd) {
  // Width 5 at 8 bits leaves 3 padding bytes per row. The file has 54 + 28 + 4 * 8 = 114 bytes, so
  // prefixes of 111 bytes and up must decode.
  const Bytes full = make_bmp({40, 5, 4, 8, 0, {}, palette(7), 7, [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 7); }});
  const auto whole = decode(full);
  ASSERT_EQ(whole.rc, 0);
  // Only the last row's padding may be missing; anything shorter fails.
  const std::size_t last_pixel = full.size() - 3;
  // Two bytes are the shortest prefix that still holds the whole "BM" signature.
  for (std::size_t n = 2; n < full.size(); ++n) {
    // Each prefix is a block of its own, so a read past its end leaves the block instead of
    // landing on the rest of the file.
    const Bytes prefix(full.begin(), full.begin() + static_cast<long>(n));
    const auto d = decode(prefix);
    if (n >= last_pixel) {
      EXPECT_EQ(d.rc, 0) << n;
      EXPECT_EQ(d.rgba, whole.rgba) << n;
    } else {
      EXPECT_EQ(d.rc, -1) << n;
      EXPECT_TRUE(test::untouched(d.image)) << n;
    }
  }
}

// The layout this loader has always read: "BM", 14 bytes of file header
// and 2 more, a 40-byte header at 16 (width at 20, height at 24, pixel byte
// count at 36), the pixels copied as they are from 56.
Bytes shifted_layout(std::uint32_t w, std::uint32_t h, std::uint32_t image_size, std::size_t pixel_bytes) {
  // The three sizes are independent: what the header declares, what width and height call for, and
  // how many bytes really follow. The test below sets them against each other.
  Bytes b(56, 0);
  b[0] = 'B';
  b[1] = 'M';
  test::put_le32(b, 16, 40);
  test::put_le32(b, 20, w);
  test::put_le32(b, 24, h);
  test::put_le32(b, 36, image_size);
  // Counting from 1 tells a copied byte from one left at zero.
  for (std::size_t i = 0; i < pixel_bytes; ++i) b.push_back(static_cast<unsigned char>(i + 1));
  return b;
}

TEST(BmpOldLayout, CopiesTheDeclaredBytesBoundedByTheBuffer) {
  const struct {
    const char* what;
    std::uint32_t w, h, image_size;
    std::size_t pixel_bytes;
    // The least of the declared size and the w * h * 4 bytes of the picture: 2 x 1 pixels take 8
    // bytes, even with 1000 declared and 40 present.
    std::size_t copied;
  } cases[] = {
      {"exact", 2, 2, 16, 16, 16},
      {"declares fewer bytes than the buffer", 2, 2, 10, 16, 10},
      {"declares more than the buffer", 2, 1, 1000, 40, 8},
      {"declares nothing", 3, 1, 0, 12, 0},
  };
  for (const auto& c : cases) {
    const auto d = decode(shifted_layout(c.w, c.h, c.image_size, c.pixel_bytes));
    ASSERT_EQ(d.rc, 0) << c.what;
    EXPECT_EQ(d.image.type, IMAGE_BMP);
    EXPECT_EQ(d.image.width, c.w);
    EXPECT_EQ(d.image.height, c.h);
    // Bytes that were not declared must read as zero, not as whatever the buffer held.
    Bytes expected(std::size_t{c.w} * c.h * 4, 0);
    for (std::size_t i = 0; i < c.copied; ++i) expected[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(d.rgba, expected) << c.what;
  }
  // 0x10000 * 0x8000 is 2 to the power 31, one more than an int holds.
  EXPECT_EQ(decode(shifted_layout(0x10000, 0x8000, 16, 16)).rc, -1) << "pixels beyond an int";
  EXPECT_EQ(decode(shifted_layout(2, 2, 16, 15)).rc, -1) << "data one byte short of the buffer";
  // The picture would take 2130706432 bytes, which still fits an int, so a range check alone would
  // let it through. The 41 bytes present have to decide.
  EXPECT_EQ(decode(shifted_layout(0x7F00, 0x4000, 0, 41)).rc, -1) << "2 GB claimed by a tiny file";
  EXPECT_EQ(decode(shifted_layout(0, 5, 0, 0)).rc, -1) << "no pixels";
  Bytes short_header = shifted_layout(2, 2, 16, 0);
  // The cut keeps the width, height and byte count but ends before the header does at 56.
  short_header.resize(40);
  EXPECT_EQ(decode(short_header).rc, -1) << "header cut short";
}

}  // namespace
}  // namespace tavrik
