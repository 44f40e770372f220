// Icon file reading and listing: the directory lines, pass-through of PNG and
// JPEG streams, and every way a file can come up short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/icon_file.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::IconEntry;

// Output starts with this line once a file's header is accepted; a missing or too short file, or
// one of an unknown type, is expected to print nothing at all.
const std::string CREDIT = "Tavrik icon splitter, by the Tavrik authors\n";

struct Outcome {
  int result;
  std::string out;
};

// Runs the tool's entry point with its output captured. The call must finish before end_capture,
// hence the separate variable r. These tests expect 0 for success and -1 for failure.
Outcome process(const std::string& path) {
  test::begin_capture();
  const int r = app::process_icon_file(path.c_str());
  return {r, test::end_capture()};
}

// The names used are relative, so the icon lands in the current directory and shows up in list_dir
// beside the files written from it. A test therefore sets up its ScratchDir first.
Outcome process_bytes(const std::vector<unsigned char>& icon, const std::string& name = "t.ico") {
  test::write_file(name, icon);
  return process(name);
}

std::vector<unsigned char> bitmap_4bit_16x16() {
  // 16 palette entries, 16 rows of 8 bytes, 16 rows of 4 mask bytes: 296 bytes.
  std::vector<std::array<unsigned char, 4>> pal(16, {0, 0, 0, 0});
  // Sums to 40 header + 64 palette + 128 colour + 64 mask bytes. A mask row of 16 pixels needs 2
  // bytes but is padded to 4.
  return test::build_dib(16, 16, 4, pal, std::vector<unsigned char>(128, 0x12), 64);
}

std::vector<unsigned char> bitmap_32bit_32x32() {
  // 32 x 32 pixels of 4 bytes make 4096, and 32 mask rows of 4 bytes make 128. With the header
  // that is 4264 bytes.
  return test::build_dib(32, 32, 32, {}, std::vector<unsigned char>(4096, 0x80), 128);
}

TEST(IconListing, ThreeEntriesExactOutput) {
  test::ScratchDir dir(true);
  IconEntry a{16, 16, 16, 4, bitmap_4bit_16x16()};
  IconEntry b{32, 32, 0, 32, bitmap_32bit_32x32()};
  IconEntry c{0, 0, 0, 32, test::fake_png(300)};
  // The expected text below depends on these lengths: offsets run 54, 54 + 296 = 350 and 350 +
  // 4264 = 4614. The "and" figure is what remains of the entry, here 296 - 40 - 64 - 128 = 64.
  ASSERT_EQ(a.data.size(), 296u);
  ASSERT_EQ(b.data.size(), 4264u);
  const Outcome r = process_bytes(test::build_icon({a, b, c}), "app.ico");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, CREDIT +
                       "app.ico(type = 1,count = 3)\n"
                       "  |-- 16x16\tcolorcount:16\tbpp:4\tsz:296\toffset:54\n"
                       "    - bpp:4,quad:64,xor:128,and:64\n"
                       "  |-- 32x32\tcolorcount:0\tbpp:32\tsz:4264\toffset:350\n"
                       "    - bpp:32,quad:0,xor:4096,and:128\n"
                       "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:300\toffset:4614\n"
                       "    - 256 x 256 (32bpp)\n");
  // A decoded bitmap's file name ends in its number of palette entries, quad / 4, so 64 / 4 = 16
  // here. The name of a copied stream has no such number.
  EXPECT_EQ(test::list_dir("."),
            (std::vector<std::string>{"app.ico", "app.ico.16x16_4bpp_16.png",
                                      "app.ico.256x256_32bpp.png", "app.ico.32x32_32bpp_0.png"}));
  EXPECT_EQ(test::read_file("app.ico.256x256_32bpp.png"), c.data) << "written byte for byte";
}

TEST(IconListing, EmbeddedStreams) {
  struct Case {
    const char* what;
    IconEntry entry;
    std::string line;      // the line after the entry line
    const char* written;   // file expected, or nullptr
    bool decoded = false;  // a bitmap: the file is its decoded picture
  };
  // A zero width byte is enough to make an entry 256 x 256, so the height byte of 128 is
  // disregarded. A bitmap's depth comes from its own header, not from the directory. The "and"
  // figure may go negative: 4264 - 40 - 0 - 256 * 256 * 4 = -257920, and for three bytes 3 - 40 -
  // 1024 - 0 = -1061.
  const Case cases[] = {
      {"256 PNG, height byte 128", {0, 128, 0, 32, test::fake_png()},
       "    - 256 x 256 (32bpp)\n", "i.ico.256x256_32bpp.png"},
      {"256 JPEG", {0, 0, 0, 24, test::fake_jpeg()}, "    - 256 x 256 (24bpp)\n",
       "i.ico.256x256_24bpp.jpg"},
      {"256 bitmap is decoded like any other", {0, 0, 0, 32, bitmap_32bit_32x32()},
       "    - bpp:32,quad:0,xor:262144,and:-257920\n", "i.ico.256x256_32bpp_0.png", true},
      {"PNG below 256 keeps its own size", {48, 32, 0, 32, test::fake_png()},
       "    - 48 x 32 (32bpp)\n", "i.ico.48x32_32bpp.png"},
      {"JPEG below 256", {64, 64, 0, 24, test::fake_jpeg()}, "    - 64 x 64 (24bpp)\n",
       "i.ico.64x64_24bpp.jpg"},
      // Three bytes cannot hold the PNG signature: a bitmap whose missing
      // bytes read as 0, as at every size; nothing is read past them.
      {"3-byte 256 entry", {0, 0, 0, 32, {0x89, 'P', 'N'}},
       "    - bpp:0,quad:1024,xor:0,and:-1061\n", "i.ico.256x256_0bpp_256.png", true},
      {"2-byte 256 entry", {0, 0, 0, 32, {0xFF, 0xD8}}, "    - bpp:0,quad:1024,xor:0,and:-1062\n",
       "i.ico.256x256_0bpp_256.png", true},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir(true);
    const Outcome r = process_bytes(test::build_icon({c.entry}), "i.ico");
    EXPECT_EQ(r.result, 0) << c.what;
    // Finds the end of the entry line. What follows must equal c.line exactly, so an additional
    // line of output fails the case too.
    const std::string::size_type second = r.out.find('\n', r.out.find("|--"));
    ASSERT_NE(second, std::string::npos) << c.what;
    EXPECT_EQ(r.out.substr(second + 1), c.line) << c.what;
    // A decoded picture is encoded anew, so only its presence is checked; a copied stream must
    // match the entry's bytes. The two files in the folder are the icon and its one output.
    if (c.written != nullptr && c.decoded) {
      EXPECT_TRUE(test::file_exists(c.written)) << c.what;
      EXPECT_EQ(test::list_dir(".").size(), 2u) << c.what;
    } else if (c.written != nullptr) {
      EXPECT_EQ(test::read_file(c.written), c.entry.data) << c.what;
      EXPECT_EQ(test::list_dir(".").size(), 2u) << c.what;
    } else {
      EXPECT_EQ(test::list_dir("."), std::vector<std::string>{"i.ico"}) << c.what;
    }
  }
}

TEST(IconListing, ShortFiles) {
  test::ScratchDir dir(true);
  // Missing file: nothing listed, so not even the credit line.
  Outcome r = process("does-not-exist.ico");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.out, "");

  // Fewer than 6 bytes: nothing listed.
  r = process_bytes({0, 0, 1, 0, 1}, "short.ico");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.out, "");

  // Count 0: header line, nothing written; a file holding no image fails.
  r = process_bytes({0, 0, 1, 0, 0, 0}, "empty.ico");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.out, CREDIT + "empty.ico(type = 1,count = 0)\n");
  // A type that is neither icon nor cursor: no icon file, not read further.
  r = process_bytes({0, 0, 7, 0, 1, 0}, "odd.ico");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.out, "");

  // Directory cut short: header line, then failure.
  std::vector<unsigned char> icon = test::build_icon({{16, 16, 0, 32, bitmap_32bit_32x32()}});
  // Leaves the 6-byte header and 10 of the 16 bytes of the only entry.
  icon.resize(6 + 10);
  r = process_bytes(icon, "cut.ico");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.out, CREDIT + "cut.ico(type = 1,count = 1)\n");
  // The four are the inputs themselves: short.ico, empty.ico, odd.ico and cut.ico.
  EXPECT_EQ(test::list_dir(".").size(), 4u) << "no output files";
}

TEST(IconListing, ShortEntryKeepsEarlierOutputs) {
  test::ScratchDir dir(true);
  IconEntry good{0, 0, 0, 32, test::fake_png(100)};
  IconEntry beyond{0, 0, 0, 32, test::fake_png(100)};
  // Only the directory is false: the 100 bytes stay in the file, and the later entry keeps its
  // true offset, 254. Reading 5000 bytes from 154 passes the end at 54 + 300 = 354.
  beyond.override_size = true;
  beyond.size = 5000;  // runs past the end of the file
  IconEntry later{0, 0, 0, 8, test::fake_png(100)};
  const Outcome r = process_bytes(test::build_icon({good, beyond, later}), "s.ico");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.out, CREDIT +
                       "s.ico(type = 1,count = 3)\n"
                       "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:100\toffset:54\n"
                       "    - 256 x 256 (32bpp)\n"
                       "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:5000\toffset:154\n");
  // The first picture stays on disk, while the intact 8 bpp entry is neither listed nor written:
  // reading stops at the first entry that falls short.
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"s.ico", "s.ico.256x256_32bpp.png"}));
}

TEST(IconListing, AbsurdSizesAndOffsetsAreShortReads) {
  // Each file is 6 + 16 + 16 = 38 bytes long, and 22 is the true offset. In the third case
  // 0xFFFFFFF0 + 16 becomes 0 in 32 bits, which a bounds check done in 32-bit arithmetic would let
  // through.
  const struct {
    std::uint32_t size, offset;
  } cases[] = {
      {0xFFFFFFFFu, 22},      // printed unsigned, never allocated
      {0x7FFFFFFFu, 22},      // 2 GiB the file cannot back
      {16, 0xFFFFFFF0u},      // offset + size wraps around 32 bits
      {16, 0x80000000u},      // negative offset
  };
  for (const auto& c : cases) {
    test::ScratchDir dir(true);
    IconEntry e{0, 0, 0, 32, test::fake_png(16)};
    e.override_size = true;
    e.size = c.size;
    e.override_offset = true;
    e.offset = c.offset;
    const Outcome r = process_bytes(test::build_icon({e}), "a.ico");
    EXPECT_EQ(r.result, -1) << c.size << " @ " << c.offset;
    // The entry line is printed although the entry fails, and shows both values unsigned:
    // 2147483648, not -2147483648.
    EXPECT_NE(r.out.find("sz:" + std::to_string(c.size) + "\toffset:" + std::to_string(c.offset)),
              std::string::npos);
  }
}

TEST(IconListing, EntriesAreReadFromTheirOwnOffsets) {
  test::ScratchDir dir(true);
  // Two entries pointing at the same bytes, and a later one pointing back.
  IconEntry a{0, 0, 0, 32, test::fake_png(40)};
  IconEntry b{0, 0, 0, 24, {}};
  b.override_size = true;
  b.size = 40;
  b.override_offset = true;
  // The start of a's data: 6 + 2 * 16 = 38. b has no bytes of its own, and its depth of 24 gives
  // its copy a different file name.
  b.offset = 6 + 2 * 16;
  const Outcome r = process_bytes(test::build_icon({a, b}), "o.ico");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(test::read_file("o.ico.256x256_32bpp.png"), a.data);
  EXPECT_EQ(test::read_file("o.ico.256x256_24bpp.png"), a.data);
}

TEST(IconListing, SameNameTwiceGetsANumber) {
  test::ScratchDir dir(true);
  IconEntry a{0, 0, 0, 32, test::fake_png(40)};
  IconEntry b{0, 0, 0, 32, test::fake_png(80)};
  IconEntry c{0, 0, 0, 32, test::fake_png(120)};
  IconEntry jpeg{0, 0, 0, 32, test::fake_jpeg(50)};
  IconEntry bmp{1, 1, 0, 32, test::build_dib(1, 1, 32, {}, {1, 2, 3, 0xFF})};
  IconEntry bmp2{1, 1, 0, 32, test::build_dib(1, 1, 32, {}, {4, 5, 6, 0xFF})};
  // Numbers are counted per full file name, extension included: the JPEG between the PNG streams
  // takes no number, and c becomes -3 as the third of its name.
  const Outcome r = process_bytes(test::build_icon({a, b, jpeg, bmp, c, bmp2}), "d.ico");
  EXPECT_EQ(r.result, 0);
  // '-' sorts before '.', which puts the numbered names ahead of the plain one.
  EXPECT_EQ(test::list_dir("."),
            (std::vector<std::string>{"d.ico", "d.ico.1x1_32bpp_0-2.png", "d.ico.1x1_32bpp_0.png",
                                      "d.ico.256x256_32bpp-2.png", "d.ico.256x256_32bpp-3.png",
                                      "d.ico.256x256_32bpp.jpg", "d.ico.256x256_32bpp.png"}));
  EXPECT_EQ(test::read_file("d.ico.256x256_32bpp.png"), a.data);
  EXPECT_EQ(test::read_file("d.ico.256x256_32bpp-2.png"), b.data);
  EXPECT_EQ(test::read_file("d.ico.256x256_32bpp-3.png"), c.data);
  std::uint32_t w = 0, h = 0;
  std::vector<unsigned char> px;
  ASSERT_TRUE(test::decode_png_rgba(test::read_file("d.ico.1x1_32bpp_0-2.png"), &w, &h, &px));
  // The bitmap stores blue, green, red, alpha as 4, 5, 6, 0xFF; the decoded pixel has red first.
  // This also shows that -2 belongs to bmp2.
  EXPECT_EQ(px, (std::vector<unsigned char>{6, 5, 4, 0xFF}));
  // The listing does not show the numbers.
  EXPECT_EQ(r.out.find("-2"), std::string::npos);
}

TEST(IconListing, EmptyEntryPastTheEndIsSkipped) {
  test::ScratchDir dir(true);
  IconEntry good{0, 0, 0, 32, test::fake_png(100)};
  IconEntry empty{0, 0, 0, 24, {}};
  empty.override_offset = true;
  // Far past the end, but with size 0 there is nothing to read. Unlike an entry with missing data,
  // this one does not stop the later entry, whose offset is still 154 because the empty one adds
  // no data.
  empty.offset = 99999;
  IconEntry later{0, 0, 0, 8, test::fake_png(100)};
  const Outcome r = process_bytes(test::build_icon({good, empty, later}), "e.ico");
  EXPECT_EQ(r.result, -1) << "the file still counts as cut short";
  EXPECT_EQ(r.out, CREDIT +
                       "e.ico(type = 1,count = 3)\n"
                       "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:100\toffset:54\n"
                       "    - 256 x 256 (32bpp)\n"
                       "  |-- 0x0\tcolorcount:0\tbpp:24\tsz:0\toffset:99999\n"
                       "  |-- 0x0\tcolorcount:0\tbpp:8\tsz:100\toffset:154\n"
                       "    - 256 x 256 (8bpp)\n");
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"e.ico", "e.ico.256x256_32bpp.png",
                                                           "e.ico.256x256_8bpp.png"}));
}

TEST(IconListing, ZeroSizeEntryIsNotAShortRead) {
  test::ScratchDir dir(true);
  IconEntry png{0, 0, 0, 32, {}};
  IconEntry bmp{4, 4, 0, 32, {}};
  // Both entries have offset 6 + 2 * 16 = 38, exactly the file's length. An empty entry there
  // counts as complete, while one beyond the end makes the result -1.
  const Outcome r = process_bytes(test::build_icon({png, bmp}), "z.ico");
  EXPECT_EQ(r.result, 0);
  // The bitmap reads as all zeros: depth 0, palette entry 0 (black), no mask
  // (opaque).
  EXPECT_NE(r.out.find("    - bpp:0,quad:1024,xor:0,and:-1064\n"), std::string::npos) << r.out;
  std::uint32_t w = 0, h = 0;
  std::vector<unsigned char> px;
  ASSERT_TRUE(test::decode_png_rgba(test::read_file("z.ico.4x4_0bpp_256.png"), &w, &h, &px));
  std::vector<unsigned char> black;
  for (int i = 0; i < 16; ++i) black.insert(black.end(), {0, 0, 0, 0xFF});
  EXPECT_EQ(px, black);
}

TEST(IconListing, DisplayNameIsTheFileName) {
  test::ScratchDir dir(true);
  test::ScratchDir elsewhere;
  const std::string path = elsewhere.file("far.ico");
  test::write_file(path, test::build_icon({{0, 0, 0, 32, test::fake_png()}}));
  const Outcome r = process(path);
  EXPECT_EQ(r.result, 0);
  // Nine characters are enough to show that the folder part of the path is left out.
  EXPECT_EQ(r.out.substr(CREDIT.size(), 9), "far.ico(t");
  EXPECT_TRUE(test::file_exists("far.ico.256x256_32bpp.png")) << "written in the current directory";
}

}  // namespace
}  // namespace tavrik
