// Exact output bytes of small hand-made streams, worked out by hand from the
// decoding arithmetic: DC levels and their clipping, DC prediction and its
// restart, the 1-bits read past the end of the data, stuffed bytes, the
// colour conversion, the doubling filters, and the shape of the output.
#include <gtest/gtest.h>

#include "decode_helpers.hpp"

namespace tavrik::test {
namespace {

const std::vector<FrameComponent> kGrey = {{1, 1, 1, 0}};

Bytes grey_blocks(int width, int height, std::vector<int> dcs, int restart = 0) {
  const int cols = (width + 7) / 8;
  return dc_parts(width, height, kGrey,
                  [dcs, cols](int, int bx, int by) { return dcs[static_cast<std::size_t>(by * cols + bx)]; },
                  restart)
      .join();
}

// Sample of block b (8 wide blocks in a row of `blocks`) at row 0.
int sample_of_block(const Decoded& d, int block) { return d.pixels[static_cast<std::size_t>(block) * 8]; }

// A block holding only DC value c is flat at clip(((8c + 32) >> 6) + 128).
TEST(JpgDecPixels, DcLevelsAndClipping) {
  const struct {
    int dc;
    int sample;
  } table[] = {{0, 128},   {3, 128},   {4, 129},    {8, 129},     {-4, 128},  {-5, 127},
               {-8, 127},  {80, 138},  {-80, 118},  {1016, 255},  {1024, 255}, {-1024, 0},
               {-1032, 0}, {2047, 255}, {-2047, 0}};
  for (const auto& t : table) {
    const Decoded d = decode_all_forms(grey_blocks(8, 8, {t.dc}), "dc " + std::to_string(t.dc));
    ASSERT_EQ(d.result, JPGDEC_OK);
    ASSERT_EQ(d.pixels.size(), 64u);
    for (unsigned char s : d.pixels) ASSERT_EQ(s, t.sample) << "dc " << t.dc;
  }
}

TEST(JpgDecPixels, DcPredictionAndRestart) {
  // Differences 80, 80, -240: values 80, 160, -80.
  Decoded d = decode_all_forms(grey_blocks(24, 8, {80, 160, -80}), "prediction");
  ASSERT_EQ(d.result, JPGDEC_OK);
  EXPECT_EQ(sample_of_block(d, 0), 138);
  EXPECT_EQ(sample_of_block(d, 1), 148);
  EXPECT_EQ(sample_of_block(d, 2), 118);
  // With a restart after every block each difference starts from 0 again, so
  // the same values are coded as 80, 160, -80 and come out the same.
  d = decode_all_forms(grey_blocks(24, 8, {80, 160, -80}, 1), "restart 1");
  ASSERT_EQ(d.result, JPGDEC_OK);
  EXPECT_EQ(sample_of_block(d, 0), 138);
  EXPECT_EQ(sample_of_block(d, 1), 148);
  EXPECT_EQ(sample_of_block(d, 2), 118);
  // Coded without the restart reset, the second block would be 80 + 160.
  JpegParts p = dc_parts(24, 8, kGrey, [](int, int bx, int) { return bx == 0 ? 80 : (bx == 1 ? 160 : -80); }, 1);
  JpegParts q = dc_parts(24, 8, kGrey, [](int, int bx, int) { return bx == 0 ? 80 : (bx == 1 ? 240 : 160); });
  p.data = q.data;  // differences 80, 160, -80 without markers in a stream that expects them
  EXPECT_EQ(decode_all_forms(p.join(), "missing markers").result, JPGDEC_BAD_DATA);
}

// A quantisation table that no DQT defined is all zeros: every block is 128.
TEST(JpgDecPixels, UndefinedQuantisationTable) {
  JpegParts p = dc_parts(16, 8, {{1, 1, 1, 3}}, [](int, int bx, int) { return bx == 0 ? 800 : -800; });
  const Decoded d = decode_all_forms(p.join(), "table 3 undefined");
  ASSERT_EQ(d.result, JPGDEC_OK);
  for (unsigned char s : d.pixels) ASSERT_EQ(s, 128);
}

// The header's factors of a lone component are ignored: 2x2 decodes as 1x1,
// one block per MCU.
TEST(JpgDecPixels, LoneComponentFactorsIgnored) {
  JpegParts p = dc_parts(16, 8, kGrey, [](int, int bx, int) { return bx == 0 ? 80 : 160; });
  p.frame = sof0(16, 8, {{1, 2, 2, 0}});
  const Decoded d = decode_all_forms(p.join(), "grey 2x2");
  ASSERT_EQ(d.result, JPGDEC_OK);
  EXPECT_EQ(sample_of_block(d, 0), 138);
  EXPECT_EQ(sample_of_block(d, 1), 148);
}

// Past the end of the input, and after FF D9 inside the data, every bit is a
// 1. With the test tables all 1-bits are a DC difference of 0 (1111) and an
// end of block (111111111), so the missing blocks repeat the last value.
TEST(JpgDecPixels, OneBitsAfterTheEnd) {
  const Bytes full = grey_blocks(32, 8, {80, 80, 80, 80});
  JpegParts p = dc_parts(32, 8, kGrey, [](int, int, int) { return 80; });
  // Only the first block: 4-bit DC size 7, 7 value bits, then 9-bit EOB.
  BitWriter bw;
  bw.block(dc_table_4bit(), ac_table_8bit(), 80);
  bw.pad_with_ones();
  p.data = bw.bytes();
  for (const Bytes& tail : {Bytes{}, eoi(), cat({eoi(), Bytes{0x12, 0x34}})}) {
    p.tail = tail;
    const Decoded d = decode_all_forms(p.join(), "cut after block 0");
    ASSERT_EQ(d.result, JPGDEC_OK);
    EXPECT_TRUE(d.pixels == decode(full).pixels);
  }
  // The same cut with a DC table in which 1111 is no code fails.
  p.tables = cat({p.tables, dht(0, 0, dc_table_partial())});
  p.tail = eoi();
  EXPECT_EQ(decode_all_forms(p.join(), "1-bits that are no code").result, JPGDEC_BAD_DATA);
}

// FF 00 in the data is the data byte FF.
TEST(JpgDecPixels, StuffedByte) {
  JpegParts p = dc_parts(16, 8, kGrey, [](int, int, int) { return 80; });
  BitWriter bw;
  bw.block(dc_table_4bit(), ac_table_8bit(), 80);
  bw.put(0xF, 4);    // DC: the second code of difference 0
  bw.put(0x1FF, 9);  // EOB
  bw.pad_with_ones();
  p.data = bw.bytes();
  bool stuffed = false;
  for (std::size_t i = 0; i + 1 < p.data.size(); ++i) stuffed |= p.data[i] == 0xFF && p.data[i + 1] == 0x00;
  ASSERT_TRUE(stuffed) << "the test data must contain a stuffed FF";
  const Decoded d = decode_all_forms(p.join(), "stuffed");
  ASSERT_EQ(d.result, JPGDEC_OK);
  EXPECT_EQ(sample_of_block(d, 0), 138);
  EXPECT_EQ(sample_of_block(d, 1), 138);
}

// R = clip((256Y + 359cr + 128) >> 8), G = clip((256Y - 88cb - 183cr + 128) >> 8),
// B = clip((256Y + 454cb + 128) >> 8), cb = Cb - 128, cr = Cr - 128.
TEST(JpgDecPixels, ColourConversion) {
  const struct {
    int y, cb, cr;
    int r, g, b;
  } table[] = {
      {128, 128, 128, 128, 128, 128},
      {100, 200, 50, 0, 131, 228},   // R = -2274 >> 8 = -9 -> 0; G = 33666 >> 8; B = 58416 >> 8
      {255, 128, 255, 255, 164, 255},  // R = 111001 >> 8 = 433 -> 255
      {30, 90, 220, 159, 0, 0},
  };
  for (const auto& t : table) {
    const int levels[3] = {t.y, t.cb, t.cr};
    JpegParts p = dc_parts(8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                           [levels](int c, int, int) { return dc_for_level(levels[c]); });
    const Decoded d = decode_all_forms(p.join(), "colour");
    ASSERT_EQ(d.result, JPGDEC_OK);
    ASSERT_EQ(d.pixels.size(), 192u);
    EXPECT_EQ(d.color, 1);
    EXPECT_EQ(d.pixels[0], t.r) << t.y << " " << t.cb << " " << t.cr;
    EXPECT_EQ(d.pixels[1], t.g) << t.y << " " << t.cb << " " << t.cr;
    EXPECT_EQ(d.pixels[2], t.b) << t.y << " " << t.cb << " " << t.cr;
  }
}

// Cb of two flat blocks, 78 then 178, doubled to 32 samples: the step comes
// out as ... 78 76 71 98 158 185 180 178 ... (for instance sample 15 is
// F(-9*78 + 111*78 + 29*178 - 3*178) = (12584 + 64) >> 7 = 98), and with
// Y = Cr = 128 the blue channel is clip((32768 + 454(cb - 128) + 128) >> 8).
const int kBlueAcrossStep[32] = {39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39,  39,  39,  36,  27,  75,
                                 181, 229, 220, 217, 217, 217, 217, 217, 217, 217, 217, 217, 217, 217, 217, 217};

TEST(JpgDecPixels, HorizontalDoubling) {
  // 32 x 8, Y sampled 2x1: one MCU of two luma blocks per chroma block.
  JpegParts p = dc_parts(32, 8, {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                         [](int c, int bx, int) { return c == 1 ? dc_for_level(bx == 0 ? 78 : 178) : 0; });
  const Decoded d = decode_all_forms(p.join(), "2x1");
  ASSERT_EQ(d.result, JPGDEC_OK);
  ASSERT_EQ(d.pixels.size(), 32u * 8 * 3);
  for (int row = 0; row < 8; ++row) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(d.pixels[static_cast<std::size_t>((row * 32 + x) * 3 + 2)], kBlueAcrossStep[x]) << row << "," << x;
      ASSERT_EQ(d.pixels[static_cast<std::size_t>((row * 32 + x) * 3)], 128);
    }
  }
}

TEST(JpgDecPixels, VerticalDoubling) {
  // 8 x 32, Y sampled 1x2; the step runs down the picture.
  JpegParts p = dc_parts(8, 32, {{1, 1, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}},
                         [](int c, int, int by) { return c == 1 ? dc_for_level(by == 0 ? 78 : 178) : 0; });
  const Decoded d = decode_all_forms(p.join(), "1x2");
  ASSERT_EQ(d.result, JPGDEC_OK);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(d.pixels[static_cast<std::size_t>((y * 8 + x) * 3 + 2)], kBlueAcrossStep[y]) << y << "," << x;
    }
  }
}

// Output shapes: 4:2:0 16x16 gives 768 bytes; a grey picture 10 wide is
// compacted from its 16-byte plane rows to 10-byte rows.
TEST(JpgDecPixels, OutputShape) {
  JpegParts colour = dc_parts(16, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}, [](int, int, int) { return 0; });
  const Bytes data = colour.join();
  ASSERT_EQ(jpgdec_decode(data.data(), static_cast<int>(data.size())), JPGDEC_OK);
  EXPECT_EQ(jpgdec_image_size(), 768);
  EXPECT_EQ(jpgdec_is_color(), 1);
  jpgdec_done();

  const Decoded grey = decode_all_forms(grey_blocks(10, 9, {80, 160, -80, 0}), "grey 10x9");
  ASSERT_EQ(grey.result, JPGDEC_OK);
  EXPECT_EQ(grey.color, 0);
  EXPECT_EQ(grey.width, 10);
  EXPECT_EQ(grey.height, 9);
  ASSERT_EQ(grey.pixels.size(), 90u);
  const int expected_rows[2][2] = {{138, 148}, {118, 128}};  // block levels, top then bottom row
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(grey.pixels[static_cast<std::size_t>(y * 10 + x)], expected_rows[y / 8][x / 8]) << x << "," << y;
    }
  }
}

TEST(JpgDecPixels, AccessorsBeforeAnyDecode) {
  jpgdec_done();
  jpgdec_init();
  EXPECT_EQ(jpgdec_is_color(), 1);
  EXPECT_EQ(jpgdec_image(), nullptr);
  EXPECT_EQ(jpgdec_image_size(), 0);
  EXPECT_EQ(jpgdec_width(), 0);
  EXPECT_EQ(jpgdec_height(), 0);
}

}  // namespace
}  // namespace tavrik::test
