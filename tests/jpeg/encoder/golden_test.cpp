// Pinned output: the exact entropy-coded bytes of a few small encodings, so
// that any change to an output byte (arithmetic, rounding, coding, padding)
// is noticed. The bytes were computed once by this encoder and accepted
// after libjpeg-turbo decoded them to the source pixels; the test checks
// that again, and reads the header fields with its own parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_test_util.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Image;

struct Golden {
  const char* name;
  Image image;
  int quality;
  const char* entropy_hex;  // everything between the header and FF D9
  int tolerance;            // largest difference djpeg's decoding may show
};

std::vector<Golden> goldens() {
  std::vector<Golden> g;
  Image one = test::blank(1, 1, 4);
  one.pixels = {200, 40, 90, 0};
  g.push_back({"one RGBA pixel, quality 90", one, 90, "f23ac8feca3f", 2});

  Image gradient = test::blank(9, 9, 3);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      unsigned char* p = gradient.at(x, y);
      p[0] = static_cast<unsigned char>(x * 28);
      p[1] = static_cast<unsigned char>(y * 28);
      p[2] = static_cast<unsigned char>((x + y) * 14);
    }
  g.push_back({"9x9 RGB gradient, quality 75", gradient, 75,
               "c1d07c11f77f75fa514aa864b9d6da9d6ffc211ff4cbf4ae9f6a7d9ff6d799d2683fc35e6d23f19c"
               "97a1d6d749f667",
               8});

  Image grey = test::blank(16, 8, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      grey.at(x, y)[0] = static_cast<unsigned char>(x * 11 + y * 9 + (x * y) % 5 * 4);
  g.push_back({"16x8 grey, quality 50", grey, 50,
               // holds a stuffed byte: ...b1 ff 00 62...
               "c5d32c4613e4a00eb34db1ff0062803f", 20});
  return g;
}

// The quantisation table a file must carry, computed here from T.81 K.1/K.2
// (zig-zag order) and the quality rule.
std::vector<unsigned char> expected_table(bool chroma, int quality) {
  static const int k1[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                             26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                             56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                             95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101,
                             103, 99};
  static const int k2_head[14] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66};
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<unsigned char> t;
  for (int i = 0; i < 64; ++i) {
    const int base = chroma ? (i < 14 ? k2_head[i] : 99) : k1[i];
    const int v = (base * scale + 50) / 100;
    t.push_back(static_cast<unsigned char>(v < 1 ? 1 : (v > 255 ? 255 : v)));
  }
  return t;
}

TEST(JpegGolden, PinnedBytes) {
  for (const auto& g : goldens()) {
    SCOPED_TRACE(g.name);
    const Image& img = g.image;
    const auto e = test::encode(img.pixels, img.width, img.height, img.components, g.quality);
    ASSERT_EQ(e.result, 1);
    ASSERT_EQ(static_cast<std::size_t>(e.count), e.bytes.size());

    std::vector<test::Segment> segs;
    std::size_t data_at = 0;
    ASSERT_TRUE(test::read_segments(e.bytes, &segs, &data_at));
    ASSERT_EQ(data_at, 607u);
    // Frame header: precision, height, width, three components 1x1.
    const test::Segment* sof = nullptr;
    for (const auto& s : segs)
      if (s.marker == 0xC0) sof = &s;
    ASSERT_NE(sof, nullptr);
    const std::vector<unsigned char> frame = {
        8,    static_cast<unsigned char>(img.height >> 8), static_cast<unsigned char>(img.height),
        static_cast<unsigned char>(img.width >> 8), static_cast<unsigned char>(img.width),
        3,    1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    EXPECT_EQ(sof->payload, frame);
    const auto qt = test::quant_tables(segs);
    EXPECT_EQ(qt[0], expected_table(false, g.quality));
    EXPECT_EQ(qt[1], expected_table(true, g.quality));

    ASSERT_GE(e.bytes.size(), data_at + 2);
    EXPECT_EQ(test::hex(std::vector<unsigned char>(e.bytes.begin(), e.bytes.end() - 2), data_at),
              g.entropy_hex);
    EXPECT_EQ(e.bytes[e.bytes.size() - 2], 0xFF);
    EXPECT_EQ(e.bytes.back(), 0xD9);

    if (!test::have_program("djpeg")) continue;  // the decoding check below needs it
    test::ScratchDir dir;
    test::write_file(dir.file("g.jpg"), e.bytes);
    std::string msg;
    ASSERT_EQ(test::run("djpeg -ppm -outfile " + test::quote(dir.file("g.ppm")) + " " +
                            test::quote(dir.file("g.jpg")),
                        &msg),
              0);
    EXPECT_EQ(msg, "");
    Image dec;
    ASSERT_TRUE(test::read_pnm_rgb(dir.file("g.ppm"), &dec));
    ASSERT_EQ(dec.width, img.width);
    ASSERT_EQ(dec.height, img.height);
    int worst = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const int src = const_cast<Image&>(img).at(x, y)[img.components > 1 ? c : 0];
          worst = std::max(worst, std::abs(int{dec.at(x, y)[c]} - src));
        }
    EXPECT_LE(worst, g.tolerance);
  }
  if (!test::have_program("djpeg")) GTEST_SKIP() << "bytes checked; djpeg not installed for decoding";
}

}  // namespace
}  // namespace tavrik
