// The JPEG encoder's own behaviour: refused arguments, the header, the
// quality rule, edge repetition, grey input, the entropy coder's details,
// the byte counter and failing sinks, and the agreement of the reference
// form, the portable kernels and the vectorised kernels byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "jpeg/encoder/jpeg_encode_internal.hpp"
#include "jpeg/encoder/jpeg_huff_codes.hpp"
#include "jpeg/encoder/jpeg_tables.hpp"
#include "jpeg_test_util.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Encoded;
using test::Image;
using test::Recorder;

// The offset where the entropy-coded data begins. entropy() cuts files here, and
// LayoutOfTheFirst607Bytes checks it against the position the segment reader finds on its own.
constexpr std::size_t kHeader = jpeg_tables::kHeaderSize;

// The AVX2 form joins the list only where it can run, so loops over forms() cover two forms on
// some machines and three on others.
std::vector<JpegEncodeForm> forms() {
  std::vector<JpegEncodeForm> f = {JpegEncodeForm::reference, JpegEncodeForm::portable};
  if (jpeg_form_available(JpegEncodeForm::avx2)) f.push_back(JpegEncodeForm::avx2);
  return f;
}

const char* form_name(JpegEncodeForm f) {
  switch (f) {
    case JpegEncodeForm::reference: return "reference";
    case JpegEncodeForm::portable: return "portable";
    case JpegEncodeForm::avx2: return "avx2";
  }
  // Reached only for a value outside the three enumerators. With no default label, a compiler can
  // warn when a new form lacks a case.
  return "?";
}

// Drops the header and the two-byte end marker, leaving just the coded bits. A file too short to
// hold both gives an empty vector, so two truncated files would compare equal here; callers
// therefore check the result or the size first.
std::vector<unsigned char> entropy(const std::vector<unsigned char>& file) {
  if (file.size() < kHeader + 2) return {};
  return {file.begin() + kHeader, file.end() - 2};
}

// ---- arguments ---------------------------------------------------------------

TEST(JpegEncodeArguments, RefusedCallsWriteNothingAndCountZero) {
  // These 1024 bytes cover the 4x4 calls but not the 65536 or INT_MAX ones, so a size must be
  // refused before any pixel is read.
  const std::vector<unsigned char> px(16 * 16 * 4, 100);
  struct Case {
    const char* what;
    bool null_pixels;
    int width, height, components;
  };
  // Each row breaks one argument and keeps the others valid, so a refusal can come only from that
  // argument. 65536 is one past the largest size, and 2 components falls between the accepted 1
  // and 3.
  const Case cases[] = {
      {"null pixels", true, 4, 4, 4},      {"width 0", false, 0, 4, 4},
      {"height 0", false, 4, 0, 4},        {"negative width", false, -8, 4, 4},
      {"negative height", false, 4, -1, 4}, {"width 65536", false, 65536, 1, 1},
      {"height 65536", false, 1, 65536, 1}, {"width INT_MAX", false, INT_MAX, 1, 1},
      {"components 0", false, 4, 4, 0},    {"components 2", false, 4, 4, 2},
      {"components 5", false, 4, 4, 5},    {"components -3", false, 4, 4, -3},
  };
  for (const auto& c : cases) {
    for (auto form : forms()) {
      Recorder r;
      // Starts nonzero so that the 0 expected below has to be stored by the call itself.
      int count = 12345;
      const int rc = jpeg_encode_with(form, &r, test::record_write, &count,
                                      c.null_pixels ? nullptr : px.data(), c.width, c.height,
                                      c.components, 90);
      EXPECT_EQ(rc, 0) << c.what << " " << form_name(form);
      EXPECT_EQ(count, 0) << c.what;
      EXPECT_TRUE(r.writes.empty()) << c.what;
    }
    // The same cases through the public entry point, which takes no form argument.
    int count = 7;
    Recorder r;
    EXPECT_EQ(jpeg_encode(&r, test::record_write, &count, c.null_pixels ? nullptr : px.data(),
                          c.width, c.height, c.components, 90),
              0)
        << c.what;
    EXPECT_EQ(count, 0);
  }
  // fwrite to no file at all is refused rather than attempted.
  int count = 5;
  EXPECT_EQ(jpeg_encode(nullptr, nullptr, &count, px.data(), 4, 4, 4, 90), 0);
  EXPECT_EQ(count, 0);
}

TEST(JpegEncodeArguments, LargestSizesAreAccepted) {
  // 65535 is the largest size the frame header can state.
  const std::vector<unsigned char> px(65535, 77);
  // One row and one column of the same 65535 bytes. As 65535 is 0xFFFF and 1 is 0x0001, a swap of
  // height and width or of their bytes would show.
  for (auto [w, h] : {std::pair{65535, 1}, std::pair{1, 65535}}) {
    Encoded e = test::encode(px, w, h, 1, 50);
    ASSERT_EQ(e.result, 1);
    // The frame header states height before width, each with its high byte first: 159 and 160 hold
    // the height, 161 and 162 the width.
    EXPECT_EQ(e.bytes[159], 0xFF & (h >> 8));
    EXPECT_EQ(e.bytes[160], 0xFF & h);
    EXPECT_EQ(e.bytes[161], 0xFF & (w >> 8));
    EXPECT_EQ(e.bytes[162], 0xFF & w);
  }
}

TEST(JpegEncodeArguments, NullCountIsAllowed) {
  const std::vector<unsigned char> px(3 * 5 * 5, 9);
  Recorder r;
  EXPECT_EQ(jpeg_encode(&r, test::record_write, nullptr, px.data(), 5, 5, 3, 75), 1);
  // Comparing with an encode that does collect a count shows that leaving the count out changes
  // nothing in the output.
  EXPECT_EQ(test::encode(px, 5, 5, 3, 75).bytes, r.bytes);
}

// ---- header and quality ------------------------------------------------------

TEST(JpegEncodeHeader, LayoutOfTheFirst607Bytes) {
  // 300 is 0x012C, so both width bytes are nonzero and differ from the height of 2; exchanged
  // bytes or fields cannot pass unnoticed.
  const Image img = test::photo_like(300, 2, 3, 1);
  const Encoded e = test::encode(img.pixels, 300, 2, 3, 75);
  ASSERT_EQ(e.result, 1);
  const auto& f = e.bytes;
  ASSERT_GT(f.size(), kHeader + 2);

  // Fixed fields, read independently of the encoder's own header code.
  const std::vector<unsigned char> start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F',
                                            'I',  'F',  0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                                            0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x84,
                                            0x00};
  EXPECT_EQ(std::vector<unsigned char>(f.begin(), f.begin() + 25), start);
  // The quantisation segment length 0x84 is 132: 2 for itself plus two tables of 1 + 64 bytes.
  // Table 0 fills 25 to 88, its successor's id sits at 89, and that table fills 90 to 153.
  EXPECT_EQ(f[89], 0x01);
  // Frame header, then the start of the Huffman segment. Its length 0x01A2 is 418: 2 for itself,
  // four tables of 1 + 16 bytes, and 12 + 162 + 12 + 162 symbols.
  const std::vector<unsigned char> sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x01, 0x2C,
                                          0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
                                          0x01, 0xFF, 0xC4, 0x01, 0xA2, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(f.begin() + 154, f.begin() + 178), sof);
  // The ids of the remaining Huffman tables. The first table's 16 counts and 12 symbols run from
  // 178 to 205, which puts the next id at 206; then 207 + 178 gives 385, 386 + 28 gives 414, and
  // 415 + 178 gives 593, where the scan header starts.
  EXPECT_EQ(f[206], 0x10);
  EXPECT_EQ(f[385], 0x01);
  EXPECT_EQ(f[414], 0x11);
  const std::vector<unsigned char> sos = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                          0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(f.begin() + 593, f.begin() + 607), sos);
  EXPECT_EQ(f[f.size() - 2], 0xFF);
  EXPECT_EQ(f[f.size() - 1], 0xD9);

  // The same file read segment by segment.
  std::vector<test::Segment> segs;
  std::size_t data_at = 0;
  ASSERT_TRUE(test::read_segments(f, &segs, &data_at));
  EXPECT_EQ(data_at, kHeader);
  std::vector<unsigned> markers;
  for (const auto& s : segs) markers.push_back(s.marker);
  // One DQT and one DHT segment are expected, so the two quantisation tables share a segment and
  // the four Huffman tables share another.
  EXPECT_EQ(markers, (std::vector<unsigned>{0xE0, 0xDB, 0xC0, 0xC4, 0xDA}));
  // Each entry pairs the class and id byte with the table body, which is 16 length counts followed
  // by the symbols: 12 for DC, 162 for AC.
  const auto dht = test::huffman_tables(segs);
  ASSERT_EQ(dht.size(), 4u);
  EXPECT_EQ(dht[0].first, 0x00u);
  EXPECT_EQ(dht[0].second.size(), 16u + 12u);
  EXPECT_EQ(dht[1].first, 0x10u);
  EXPECT_EQ(dht[1].second.size(), 16u + 162u);
  EXPECT_EQ(dht[2].first, 0x01u);
  EXPECT_EQ(dht[3].first, 0x11u);
  EXPECT_EQ(dht[3].second.size(), 16u + 162u);
}

// The two quantisation tables (zig-zag order) of a file.
std::pair<std::vector<unsigned char>, std::vector<unsigned char>> tables_of(int quality) {
  // A single three-component pixel is enough, because the tables depend on the quality and not on
  // the image.
  const std::vector<unsigned char> px(3, 50);
  const Encoded e = test::encode(px, 1, 1, 3, quality);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one. The size test below keeps the iterators in range after a failure.
  EXPECT_EQ(e.result, 1);
  if (e.bytes.size() < kHeader) return {};
  return {{e.bytes.begin() + 25, e.bytes.begin() + 89}, {e.bytes.begin() + 90, e.bytes.begin() + 154}};
}

TEST(JpegEncodeQuality, RuleExamples) {
  // T.81 Tables K.1 and K.2 as they appear in a file: zig-zag order.
  const std::vector<unsigned char> k1_zigzag = {
      16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
      26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
      56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
      95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  std::vector<unsigned char> k2_zigzag = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66};
  // The other 50 entries of the chrominance table are 99.
  k2_zigzag.resize(64, 99);

  // Quality 50 is a scale of 100 percent, so the base tables appear unchanged.
  const auto q50 = tables_of(50);
  EXPECT_EQ(q50.first, k1_zigzag);
  EXPECT_EQ(q50.second, k2_zigzag);

  // Zero selects quality 90 and is not clamped to 1, unlike the negative values below.
  EXPECT_EQ(tables_of(0), tables_of(90));
  const auto q1 = tables_of(1);
  EXPECT_EQ(tables_of(-5), q1);
  EXPECT_EQ(tables_of(INT_MIN), q1);
  // The scale at quality 1 is 5000 percent. Even the smallest luminance entry, 10, becomes 500, so
  // both tables saturate at 255, the most a one-byte entry can hold.
  EXPECT_EQ(q1.first, std::vector<unsigned char>(64, 255));
  EXPECT_EQ(q1.second, std::vector<unsigned char>(64, 255));
  const auto q100 = tables_of(100);
  EXPECT_EQ(tables_of(150), q100);
  EXPECT_EQ(tables_of(INT_MAX), q100);
  // The scale at quality 100 is 0, which would turn the entries into 0; they are held at 1 because
  // they act as divisors.
  EXPECT_EQ(q100.first, std::vector<unsigned char>(64, 1));
  EXPECT_EQ(q100.second, std::vector<unsigned char>(64, 1));

  // Worked values: scale 20 at 90 (16 -> 3, 11 -> 2), 102 at 49 (16 -> 16,
  // 121 -> 123), 40 at 80 (99 -> 40).
  const auto q90 = tables_of(90);
  EXPECT_EQ(q90.first[0], 3);
  EXPECT_EQ(q90.first[1], 2);
  const auto q49 = tables_of(49);
  EXPECT_EQ(q49.first[0], 16);
  // Position 56 in zig-zag order holds 121, the largest luminance entry: 121 * 102 percent is
  // 123.42, which rounds to 123.
  EXPECT_EQ(q49.first[56], 123);
  EXPECT_EQ(tables_of(80).second[63], 40);

  // The quality 0 file is the quality 90 file, every byte.
  const Image img = test::photo_like(20, 12, 4, 3);
  EXPECT_EQ(test::encode(img.pixels, 20, 12, 4, 0).bytes,
            test::encode(img.pixels, 20, 12, 4, 90).bytes);
}

// ---- the three forms agree --------------------------------------------------

TEST(JpegEncodeForms, AllFormsWriteTheSameBytes) {
  // Sizes below, at and just above one block, then several whole blocks and a narrow, tall image,
  // so partial blocks occur on either side alone and on both.
  const int sizes[][2] = {{1, 1}, {7, 5}, {8, 8}, {9, 9}, {17, 23}, {40, 16}, {3, 70}};
  std::size_t compared = 0;
  for (int components : {1, 3, 4}) {
    for (const auto& s : sizes) {
      const int w = s[0];
      const int h = s[1];
      std::vector<Image> images = {test::noise_image(w, h, components, 7),
                                   test::photo_like(w, h, components, 11),
                                   test::flat_graphics(w, h, components)};
      // Neighbouring pixels jump between 0 and 255, which puts the energy in the highest
      // frequencies and gives large coefficients late in the zig-zag order.
      Image checker = test::blank(w, h, components);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < components; ++c) checker.at(x, y)[c] = ((x + y) & 1) ? 255 : 0;
      images.push_back(checker);
      for (const auto& img : images) {
        for (int quality : {1, 50, 90, 100}) {
          const Encoded ref = test::encode(JpegEncodeForm::reference, img.pixels, w, h,
                                           components, quality);
          ASSERT_EQ(ref.result, 1);
          ASSERT_EQ(static_cast<std::size_t>(ref.count), ref.bytes.size());
          // forms() includes the reference form, so one of these comparisons is a repeat run that
          // checks the output is reproducible.
          for (auto form : forms()) {
            const Encoded other = test::encode(form, img.pixels, w, h, components, quality);
            ASSERT_EQ(other.bytes, ref.bytes)
                << form_name(form) << " " << w << "x" << h << "x" << components << " q"
                << quality;
            ASSERT_EQ(other.count, ref.count);
            ++compared;
          }
        }
      }
    }
  }
  // Keeps the test from passing without having compared anything, for example if a list above
  // became empty.
  EXPECT_GT(compared, 0u);
}

TEST(JpegEncodeForms, VectorKernelsMatchPortableKernels) {
  const JpegKernels* fast = jpeg_avx2_kernels();
  if (fast == nullptr) GTEST_SKIP() << "this processor has no AVX2; only the portable kernels run";
  const JpegKernels& slow = jpeg_portable_kernels();
  // The fixed seed gives the same blocks on each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 rng(2024);
  JpegQuantTables qt;
  for (int round = 0; round < 3000; ++round) {
    const int components = round % 3 == 0 ? 1 : (round % 3 == 1 ? 3 : 4);
    // 32 bytes hold eight pixels of four components; with fewer components the unit uses only the
    // front of each row.
    unsigned char px[8][32];
    // The first 512 rounds fill the block with one level, each level coming up twice with
    // different component counts: rounds 10 and 266 both use level 10, with 3 and then 4
    // components. Later rounds are random bytes.
    for (auto& row : px)
      for (auto& b : row) b = static_cast<unsigned char>(round < 512 ? (round & 0xFF) : rng() & 0xFF);
    const unsigned char* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = px[r];
    // Steps through qualities 1 to 100, so the divisors range from the largest to the smallest.
    jpeg_make_quant_tables(1 + round % 100, qt);
    const float* lum = qt.luminance_divisors.data();
    const float* chr = qt.chrominance_divisors.data();
    // Three channels of 64 coefficients, one after the other, aligned to the 32-byte width of an
    // AVX2 register. Each kernel gets its own buffers so that the results can be compared.
    alignas(32) std::int16_t ca[3 * 64];
    alignas(32) std::int16_t cb[3 * 64];
    std::uint64_t ma[3];
    std::uint64_t mb[3];
    slow.unit(rows, components, lum, chr, ca, ma);
    fast->unit(rows, components, lum, chr, cb, mb);
    ASSERT_EQ(std::memcmp(ca, cb, sizeof ca), 0) << "coefficients, round " << round;
    for (int ch = 0; ch < 3; ++ch) {
      ASSERT_EQ(ma[ch], mb[ch]) << "zig-zag mask, round " << round;
      // The mask is the zig-zag order of the nonzero coefficients.
      for (std::size_t k = 0; k < 64; ++k) {
        // Coefficients are stored in natural order while mask bits count zig-zag positions, so
        // kNatural translates: bit 2 of the mask stands for natural index 8, the first coefficient
        // of the second row.
        const bool nonzero = ca[64 * ch + jpeg_tables::kNatural[k]] != 0;
        ASSERT_EQ(((ma[ch] >> k) & 1) != 0, nonzero) << "round " << round << " position " << k;
      }
    }
  }
}

// ---- edges, grey input, tiny images -------------------------------------------

// The image padded to whole blocks by repeating its last column and row.
Image padded(const Image& img) {
  // Rounds up to a multiple of 8: 9 becomes 16, while 8 stays 8 and gains no extra block.
  const int pw = (img.width + 7) / 8 * 8;
  const int ph = (img.height + 7) / 8 * 8;
  Image out = test::blank(pw, ph, img.components);
  // Clamping the source coordinates makes positions past the edge read the last column or row, and
  // the corner reads the last pixel. The const_cast is needed to call at() on a const image; it is
  // only read from.
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x)
      std::memcpy(out.at(x, y), const_cast<Image&>(img).at(std::min(x, img.width - 1),
                                                          std::min(y, img.height - 1)),
                  static_cast<std::size_t>(img.components));
  return out;
}

TEST(JpegEncodeEdges, PartialBlocksRepeatTheLastColumnAndRow) {
  // Same entropy-coded data as the image explicitly padded to whole blocks:
  // only the size in the frame header differs.
  const int sizes[][2] = {{9, 9}, {9, 8}, {8, 9}, {1, 1}, {15, 3}, {23, 17}};
  for (const auto& s : sizes) {
    for (int components : {1, 3, 4}) {
      // Noise makes neighbouring pixels differ, so repeating the wrong column or row would alter
      // the coded data.
      const Image img = test::noise_image(s[0], s[1], components, 5);
      const Image pad = padded(img);
      const Encoded a = test::encode(img.pixels, img.width, img.height, components, 80);
      const Encoded b = test::encode(pad.pixels, pad.width, pad.height, components, 80);
      ASSERT_EQ(a.result, 1);
      EXPECT_EQ(entropy(a.bytes), entropy(b.bytes)) << s[0] << "x" << s[1] << "x" << components;
      // The header must state the real size, not the padded one. The low bytes suffice because
      // these sizes are below 256.
      EXPECT_EQ(a.bytes[160], s[1]);
      EXPECT_EQ(a.bytes[162], s[0]);
    }
  }
}

TEST(JpegEncodeEdges, OnePixelImage) {
  const std::vector<unsigned char> px = {200, 40, 90, 0};  // the alpha byte is ignored
  const Encoded e = test::encode(px, 1, 1, 4, 90);
  ASSERT_EQ(e.result, 1);
  // Without this check, two files with no coded data would both give an empty entropy() and
  // compare equal.
  ASSERT_GT(e.bytes.size(), kHeader + 2);
  EXPECT_EQ(static_cast<std::size_t>(e.count), e.bytes.size());
  // One unit of three blocks, all 64 samples of each the one pixel: the same
  // data as an 8x8 image of that colour.
  std::vector<unsigned char> block(8 * 8 * 4);
  for (std::size_t i = 0; i < block.size(); i += 4) std::memcpy(&block[i], px.data(), 4);
  EXPECT_EQ(entropy(e.bytes), entropy(test::encode(block, 8, 8, 4, 90).bytes));
  // Only the fourth byte changes, from 0 to 255, and the complete files must still match.
  std::vector<unsigned char> opaque = px;
  opaque[3] = 255;
  EXPECT_EQ(test::encode(opaque, 1, 1, 4, 90).bytes, e.bytes);
}

TEST(JpegEncodeGrey, GreyInputIsTheRgbEncodingOfEqualChannels) {
  // Neither 21 nor 13 is a multiple of 8, so edge repetition is covered for one-component input
  // too.
  const Image grey = test::photo_like(21, 13, 1, 9);
  Image rgb = test::blank(21, 13, 3);
  for (std::size_t i = 0; i < grey.pixels.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) rgb.pixels[i * 3 + c] = grey.pixels[i];
  const Encoded g = test::encode(grey.pixels, 21, 13, 1, 85);
  ASSERT_EQ(g.result, 1);
  EXPECT_EQ(g.bytes[163], 3);  // still three components
  EXPECT_EQ(g.bytes, test::encode(rgb.pixels, 21, 13, 3, 85).bytes);
}

TEST(JpegEncodeGrey, ChromaOfGreyQuantisesToZeroAtEveryLevel) {
  // Quality 100 divides least, so the smallest colour residue would show.
  JpegQuantTables qt;
  jpeg_make_quant_tables(100, qt);
  std::vector<const JpegKernels*> kernels = {&jpeg_portable_kernels()};
  if (jpeg_avx2_kernels() != nullptr) kernels.push_back(jpeg_avx2_kernels());
  std::mt19937 rng(3);
  // Levels 0 to 255 are flat blocks of that value; the 64 rounds after them use random grey
  // samples, which also exercise the AC coefficients.
  for (int level = 0; level < 256 + 64; ++level) {
    unsigned char px[8][8];
    for (auto& row : px)
      for (auto& b : row)
        b = static_cast<unsigned char>(level < 256 ? static_cast<unsigned>(level) : rng() & 0xFFu);
    const unsigned char* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = px[r];
    alignas(32) float y[64];
    alignas(32) float cb[64];
    alignas(32) float cr[64];
    jpeg_convert_portable(rows, 1, y, cb, cr);
    for (int i = 0; i < 64; ++i) {
      // The colour weights may not cancel exactly in float, so a tiny residue is allowed. If 64
      // samples stay below 1e-5, their DC coefficient stays below 8e-5, far from a quantised value
      // of 1.
      ASSERT_LT(std::fabs(cb[i]), 1e-5f);
      ASSERT_LT(std::fabs(cr[i]), 1e-5f);
    }
    for (const JpegKernels* k : kernels) {
      alignas(32) std::int16_t coef[3 * 64];
      std::uint64_t masks[3];
      k->unit(rows, 1, qt.luminance_divisors.data(), qt.chrominance_divisors.data(), coef, masks);
      // Indices 0 to 63 are luminance and are skipped; the two colour channels follow. Their masks
      // must be empty as well, since bit k is set only for a nonzero coefficient.
      for (int i = 64; i < 3 * 64; ++i) ASSERT_EQ(coef[i], 0) << "level " << level;
      EXPECT_EQ(masks[1], 0u);
      EXPECT_EQ(masks[2], 0u);
    }
  }
}

// ---- entropy coding --------------------------------------------------------------

// Bits as text, '0' and '1', to build expected streams from codes.
std::string bits_of(JpegHuffCode c) {
  std::string s;
  // Goes from the top bit of the stated length downwards, so leading zeros are kept: code 1 of
  // length 3 gives 001.
  for (int i = c.length - 1; i >= 0; --i) s += ((c.code >> i) & 1) ? '1' : '0';
  return s;
}

// What the bit writer must produce for a bit string: the bits packed most
// significant first, the last byte completed with 1-bits, 0xFF stuffed.
std::vector<unsigned char> packed(std::string bits) {
  while (bits.size() % 8 != 0) bits += '1';
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    unsigned byte = 0;
    // Shifts in one bit at a time: 10 padded to 10111111 gives 0xBF.
    for (std::size_t j = 0; j < 8; ++j) byte = byte * 2 + (bits[i + j] == '1' ? 1u : 0u);
    out.push_back(static_cast<unsigned char>(byte));
    // Applies to a byte completed by padding as well: seven 1-bits become 0xFF and are followed by
    // 0x00.
    if (byte == 0xFF) out.push_back(0);
  }
  return out;
}

// Connects a bit writer to a Recorder through a JpegOutput, so tests can inspect the bytes and the
// count without encoding a file. The members hold pointers to one another, so an object must stay
// where it was built: a copy would still point into the original.
struct BitCapture {
  Recorder rec;
  JpegOutput out;
  JpegBitWriter writer;
  int count = 0;
  BitCapture() {
    out.write = test::record_write;
    out.sink = &rec;
    out.counter.out = &count;
    writer.output = &out;
  }
  std::vector<unsigned char> finish() {
    // Seven 1-bits complete a partial byte but can never form one by themselves. After 2 pending
    // bits, six of them fill the byte and one is left unwritten; on a byte boundary nothing is
    // written. Call this last, since the leftover bits would precede any later code.
    jpeg_write_bits(writer, JpegHuffCode{0x7F, 7});
    return rec.bytes;
  }
};

TEST(JpegEntropy, BitWriterStuffsAndCountsFF) {
  BitCapture cap;
  jpeg_write_bits(cap.writer, JpegHuffCode{0x1F, 5});
  jpeg_write_bits(cap.writer, JpegHuffCode{0x7, 3});  // completes 0xFF
  EXPECT_EQ(cap.rec.bytes, (std::vector<unsigned char>{0xFF, 0x00}));
  EXPECT_EQ(cap.count, 2);
  // The bit writer hands over 0xFF and its stuffed zero as two separate one-byte writes, and both
  // are counted.
  EXPECT_EQ(cap.rec.writes, (std::vector<std::size_t>{1, 1}));
  jpeg_write_bits(cap.writer, JpegHuffCode{0xABCD, 16});
  jpeg_write_bits(cap.writer, JpegHuffCode{0x2, 2});  // 10, padded to 10111111
  EXPECT_EQ(cap.finish(), (std::vector<unsigned char>{0xFF, 0x00, 0xAB, 0xCD, 0xBF}));
  // Two bytes for the stuffed 0xFF, two for 0xABCD and one for the padded end.
  EXPECT_EQ(cap.count, 5);
}

TEST(JpegEntropy, EndPaddingCompletesOnlyAPartialByte) {
  struct Case {
    std::string bits;
  };
  // Covers no bits at all, one bit short of a byte, and exact bytes that must gain no padding.
  // Fifteen 1-bits are padded to two 0xFF bytes, each stuffed, so four bytes come out.
  const Case cases[] = {{""}, {"0"}, {"0000000"}, {"00000000"}, {"1111111"},
                        {"101"}, {"0000000011"}, {"111111111111111"}};
  for (const auto& c : cases) {
    BitCapture cap;
    // Sent as one-bit codes, so that byte boundaries are reached in the smallest steps.
    for (char b : c.bits) jpeg_write_bits(cap.writer, JpegHuffCode{static_cast<std::uint16_t>(b == '1' ? 1 : 0), 1});
    EXPECT_EQ(cap.finish(), packed(c.bits)) << c.bits;
    EXPECT_EQ(static_cast<std::size_t>(cap.count), cap.rec.bytes.size());
  }
}

TEST(JpegEntropy, Magnitude) {
  struct Case {
    int v;
    unsigned code, length;
  };
  // A positive value is its own code; a negative one is v + 2^length - 1. So -4 has length 3 and
  // code 7 - 4 = 3, and -2040 has length 11 and code 2047 - 2040 = 7. Values such as 255 and -256
  // sit on either side of a change of length.
  const Case cases[] = {{1, 1, 1},     {-1, 0, 1},     {2, 2, 2},          {-2, 1, 2},
                        {3, 3, 2},     {-3, 0, 2},     {4, 4, 3},          {-4, 3, 3},
                        {-7, 0, 3},    {255, 255, 8},  {-256, 255, 9},     {1023, 1023, 10},
                        {-1023, 0, 10}, {2047, 2047, 11}, {-2040, 7, 11}};
  for (const auto& c : cases) {
    const JpegHuffCode m = jpeg_magnitude(c.v);
    EXPECT_EQ(m.code, c.code) << c.v;
    EXPECT_EQ(m.length, c.length) << c.v;
  }
}

// A sample block whose quantised coefficients at quality 100 are exactly the
// given ones (natural index -> value): the inverse DCT of them.
std::array<float, 64> block_with(std::initializer_list<std::pair<int, int>> coefficients) {
  std::array<double, 64> f{};
  for (auto [index, value] : coefficients) {
    // The natural index is row by row: v is the vertical frequency and u the horizontal one.
    const int v = index / 8;
    const int u = index % 8;
    // Frequency 0 carries the factor 1/sqrt(2) in each direction. A lone DC of 40 therefore gives
    // 0.25 * 0.5 * 40 = 5 in each sample.
    const double cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
    const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        f[static_cast<std::size_t>(8 * r + c)] +=
            0.25 * cv * cu * value * std::cos((2 * r + 1) * v * std::numbers::pi / 16) *
            std::cos((2 * c + 1) * u * std::numbers::pi / 16);
  }
  std::array<float, 64> out{};
  // The sums are kept in double and narrowed once at the end, so the forward transform lands close
  // enough to the integers to quantise back to them.
  for (std::size_t i = 0; i < 64; ++i) out[i] = static_cast<float>(f[i]);
  return out;
}

// Codes one block with a fresh writer and returns its padded bytes. The DC difference is taken
// against predictor, and *dc_out receives the block's own quantised DC, not the difference. The
// block is passed by value, so the caller's samples stay intact whatever happens to the buffer.
std::vector<unsigned char> code_block(std::array<float, 64> block, int predictor, bool chroma,
                                      int* dc_out) {
  JpegQuantTables qt;
  // Quality 100 makes the table entries 1, so the values given to block_with() come back unscaled.
  jpeg_make_quant_tables(100, qt);
  BitCapture cap;
  *dc_out = jpeg_encode_block(
      cap.writer, block.data(),
      chroma ? qt.chrominance_divisors.data() : qt.luminance_divisors.data(), predictor,
      chroma ? jpeg_codes::kDcChrominance.data() : jpeg_codes::kDcLuminance.data(),
      chroma ? jpeg_codes::kAcChrominance.data() : jpeg_codes::kAcLuminance.data());
  return cap.finish();
}

TEST(JpegEntropy, BlockCoding) {
  const auto& dcl = jpeg_codes::kDcLuminance;
  const auto& acl = jpeg_codes::kAcLuminance;
  const auto& dcc = jpeg_codes::kDcChrominance;
  const auto& acc = jpeg_codes::kAcChrominance;
  // Positions along the zig-zag scan, turned into the natural indices that block_with() expects.
  const int z36 = jpeg_tables::kNatural[36];
  const int z1 = jpeg_tables::kNatural[1];
  const int z2 = jpeg_tables::kNatural[2];
  auto m = [](int v) { return bits_of(jpeg_magnitude(v)); };
  struct Case {
    const char* what;
    std::array<float, 64> block;
    int predictor;
    bool chroma;
    std::string expected;
    int dc;
  };
  // An AC symbol holds the run of zeros in its high four bits and the magnitude length in its low
  // four. With position 36 set to -7, 35 zeros precede it: two 0xF0 codes cover 32, and 0x33 means
  // 3 more zeros and a 3-bit magnitude. In the last case 60 zeros lie between positions 2 and 63:
  // three 0xF0 codes and run 12, hence 0xC1.
  const Case cases[] = {
      {"empty block: DC 0, end of block", block_with({}), 0, false,
       bits_of(dcl[0]) + bits_of(acl[0x00]), 0},
      {"empty chroma block: four zero bits", block_with({}), 0, true,
       bits_of(dcc[0]) + bits_of(acc[0x00]), 0},
      {"DC difference against the predictor", block_with({{0, 40}}), 45, false,
       bits_of(dcl[3]) + m(-5) + bits_of(acl[0x00]), 40},
      {"coefficient 63 nonzero: 62 zeros as three ZRL and run 14, no end of block",
       block_with({{63, 50}}), 0, false,
       bits_of(dcl[0]) + bits_of(acl[0xF0]) + bits_of(acl[0xF0]) + bits_of(acl[0xF0]) +
           bits_of(acl[0xE6]) + m(50),
       0},
      {"run of 35 zeros: two ZRL then run 3", block_with({{0, -3}, {z36, -7}}), 0, false,
       bits_of(dcl[2]) + m(-3) + bits_of(acl[0xF0]) + bits_of(acl[0xF0]) + bits_of(acl[0x33]) +
           m(-7) + bits_of(acl[0x00]),
       -3},
      {"run of exactly 16 zeros: one ZRL then run 0", block_with({{z1, 2}, {jpeg_tables::kNatural[18], 1}}),
       0, true,
       bits_of(dcc[0]) + bits_of(acc[0x02]) + m(2) + bits_of(acc[0xF0]) + bits_of(acc[0x01]) +
           m(1) + bits_of(acc[0x00]),
       0},
      {"adjacent coefficients", block_with({{z1, 1}, {z2, -1}, {63, 1}}), 0, true,
       bits_of(dcc[0]) + bits_of(acc[0x01]) + m(1) + bits_of(acc[0x01]) + m(-1) +
           bits_of(acc[0xF0]) + bits_of(acc[0xF0]) + bits_of(acc[0xF0]) + bits_of(acc[0xC1]) +
           m(1),
       0},
  };
  for (const auto& c : cases) {
    // 999 matches no expected DC, so a result that was never stored would be noticed.
    int dc = 999;
    EXPECT_EQ(code_block(c.block, c.predictor, c.chroma, &dc), packed(c.expected)) << c.what;
    EXPECT_EQ(dc, c.dc) << c.what;
  }
}

TEST(JpegEntropy, StuffedBytesInAFileAreCounted) {
  // Noise at quality 100 gives long, varied codes: stuffed bytes appear.
  const Image img = test::noise_image(32, 32, 3, 21);
  for (auto form : forms()) {
    const Encoded e = test::encode(form, img.pixels, 32, 32, 3, 100);
    ASSERT_EQ(e.result, 1);
    EXPECT_EQ(static_cast<std::size_t>(e.count), e.bytes.size());
    const auto data = entropy(e.bytes);
    std::size_t stuffed = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] != 0xFF) continue;
      // A final 0xFF would run into the end marker that follows. Padding with 1-bits can produce
      // one, and then its stuffed zero must be the last data byte.
      ASSERT_LT(i + 1, data.size()) << "0xFF at the end of the data";
      EXPECT_EQ(data[i + 1], 0x00) << "at " << i;
      ++stuffed;
      // Steps over the zero just checked, so the scan continues with the next real data byte.
      ++i;
    }
    // Shows that the image really produced stuffed bytes; otherwise the loop would have checked
    // nothing.
    EXPECT_GT(stuffed, 0u) << form_name(form);
  }
}

// ---- sinks and counting ---------------------------------------------------------

TEST(JpegEncodeSink, CountEqualsBytesAndEveryWriteHasCountOne) {
  const Image img = test::photo_like(333, 97, 4, 4);  // more than one staging buffer
  for (auto form : forms()) {
    Recorder r;
    // Starts at -1 so that a count that was never stored cannot look right.
    int count = -1;
    ASSERT_EQ(jpeg_encode_with(form, &r, test::record_write, &count, img.pixels.data(), 333, 97,
                               4, 100),
              1);
    EXPECT_EQ(static_cast<std::size_t>(count), r.bytes.size()) << form_name(form);
    EXPECT_TRUE(r.counts_were_one);
    std::size_t sum = 0;
    for (auto n : r.writes) sum += n;
    EXPECT_EQ(sum, r.bytes.size());
    if (form == JpegEncodeForm::reference) {
      // The reference form: header pieces, then one byte per write.
      EXPECT_EQ(r.writes[0], 25u);
      EXPECT_EQ(r.writes[16], 14u);
      // The header arrives in 17 pieces, ending with the 14-byte scan header at index 16. Each
      // later byte, the end marker included, is a write of its own.
      EXPECT_EQ(r.writes.size(), 17 + r.bytes.size() - kHeader);
    } else {
      // The output is larger than one staging buffer, so these forms must hand it over in more
      // than one write.
      EXPECT_GT(r.writes.size(), 1u);
    }
  }
}

TEST(JpegEncodeSink, FailingSinkIsHarmless) {
  const Image img = test::photo_like(120, 80, 3, 8);
  const Encoded good = test::encode(img.pixels, 120, 80, 3, 90);
  for (auto form : forms()) {
    // Passed as the sink itself, and checked below to show that the failing function was really
    // called.
    std::size_t calls = 0;
    int count = -1;
    // A failing write does not change the result: the encoder still returns 1, as the arguments
    // were valid.
    EXPECT_EQ(jpeg_encode_with(form, &calls, test::failing_write, &count, img.pixels.data(), 120,
                               80, 3, 90),
              1);
    EXPECT_GT(calls, 0u);
    // Bytes handed over are counted, whether or not the sink kept them.
    EXPECT_EQ(static_cast<std::size_t>(count), good.bytes.size()) << form_name(form);
  }
}

TEST(JpegEncodeSink, NullWriteFunctionWritesToAFile) {
  test::ScratchDir dir;
  const Image img = test::photo_like(50, 30, 3, 12);
  const std::string path = dir.file("out.jpg");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  int count = 0;
  EXPECT_EQ(jpeg_encode(f, nullptr, &count, img.pixels.data(), 50, 30, 3, 70), 1);
  // Closed before reading back, because bytes may still be waiting in the stream's buffer.
  std::fclose(f);
  const auto bytes = test::read_file(path);
  EXPECT_EQ(static_cast<std::size_t>(count), bytes.size());
  EXPECT_EQ(bytes, test::encode(img.pixels, 50, 30, 3, 70).bytes);
}

TEST(JpegEncodeSink, CounterStopsAtIntMax) {
  JpegByteCounter counter;
  int out = 0;
  counter.out = &out;
  // Starts one short of the limit, so the next add reaches INT_MAX exactly and the one after it
  // would overflow an int.
  counter.add(static_cast<std::size_t>(INT_MAX) - 1);
  EXPECT_EQ(out, INT_MAX - 1);
  counter.add(1);
  EXPECT_EQ(out, INT_MAX);
  counter.add(10);
  EXPECT_EQ(out, INT_MAX);
  // Only the reported int saturates. The 64-bit total keeps the true sum: INT_MAX - 1, then 1,
  // then 10.
  EXPECT_EQ(counter.total, static_cast<std::uint64_t>(INT_MAX) + 10);
}

}  // namespace
}  // namespace tavrik
