// The encoder against libjpeg-turbo, a codec nobody here wrote: its files
// decode with djpeg; their quality (PSNR against the source) and size are
// those of cjpeg's own 4:4:4 baseline float-DCT encoding with the same
// standard tables; and the tables we copy into the header are the ones
// cjpeg writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpeg_test_util.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Image;

bool have_libjpeg_programs() { return test::have_program("cjpeg") && test::have_program("djpeg"); }

#define REQUIRE_LIBJPEG()                                                                  \
  if (!have_libjpeg_programs())                                                            \
  GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed; scripts/bootstrap.sh " \
                  "installs them"

bool write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  test::write_file(path, bytes);
  return test::read_file(path) == bytes;
}

// cjpeg's encoding of an image: baseline, 4:4:4, float DCT, standard tables.
std::vector<unsigned char> cjpeg(const test::ScratchDir& dir, const Image& img, int quality) {
  const std::string src = dir.file("src.ppm");
  const std::string out = dir.file("ref.jpg");
  if (!test::write_ppm(src, img)) return {};
  const std::string cmd = "cjpeg -quality " + std::to_string(quality) +
                          " -sample 1x1 -baseline -dct float -outfile " + test::quote(out) + " " +
                          test::quote(src);
  if (test::run(cmd) != 0) return {};
  return test::read_file(out);
}

// djpeg's decoding to RGB; false when djpeg fails or warns.
bool djpeg(const test::ScratchDir& dir, const std::vector<unsigned char>& jpeg, Image* out,
           std::string* messages) {
  const std::string in = dir.file("dec.jpg");
  const std::string ppm = dir.file("dec.ppm");
  if (!write_bytes(in, jpeg)) return false;
  const int rc = test::run("djpeg -ppm -outfile " + test::quote(ppm) + " " + test::quote(in),
                           messages);
  return rc == 0 && messages->empty() && test::read_pnm_rgb(ppm, out);
}

struct Source {
  std::string name;
  Image image;
};

std::vector<Source> sources(const test::ScratchDir& dir) {
  std::vector<Source> out;
  // Photographs: third-party JPEGs decoded by djpeg serve as sources.
  for (const char* name : {"pillow-flower.jpg", "pillow-hopper.jpg", "ljt-testorig.jpg",
                           "pillow-pil_sample_rgb.jpg"}) {
    const std::string path = test::corpus_dir() + "/jpeg/baseline/" + name;
    const std::string ppm = dir.file("corpus.ppm");
    Image img;
    if (test::run("djpeg -ppm -outfile " + test::quote(ppm) + " " + test::quote(path)) == 0 &&
        test::read_pnm_rgb(ppm, &img))
      out.push_back({name, img});
  }
  out.push_back({"photo-like", test::photo_like(256, 184, 3, 1)});
  out.push_back({"flat graphics", test::flat_graphics(240, 160, 3)});
  out.push_back({"flat graphics, odd size", test::flat_graphics(131, 77, 3)});
  return out;
}

TEST(JpegFidelity, MatchesLibjpegTurboQualityAndSize) {
  TAVRIK_REQUIRE_CORPUS();
  REQUIRE_LIBJPEG();
  test::ScratchDir dir;
  const auto srcs = sources(dir);
  ASSERT_GE(srcs.size(), 7u) << "corpus photographs missing from " << test::corpus_dir();
  for (const auto& s : srcs) {
    for (int quality : {50, 75, 90, 100}) {
      SCOPED_TRACE(s.name + " q" + std::to_string(quality));
      const auto ours = test::encode(s.image.pixels, s.image.width, s.image.height, 3, quality);
      ASSERT_EQ(ours.result, 1);
      const auto theirs = cjpeg(dir, s.image, quality);
      ASSERT_FALSE(theirs.empty());

      Image ours_dec;
      Image theirs_dec;
      std::string msg;
      ASSERT_TRUE(djpeg(dir, ours.bytes, &ours_dec, &msg)) << msg;
      ASSERT_TRUE(djpeg(dir, theirs, &theirs_dec, &msg)) << msg;
      ASSERT_EQ(ours_dec.width, s.image.width);
      ASSERT_EQ(ours_dec.height, s.image.height);

      const double p_ours = test::psnr(ours_dec, s.image);
      const double p_theirs = test::psnr(theirs_dec, s.image);
      const double size_ratio =
          static_cast<double>(ours.bytes.size()) / static_cast<double>(theirs.size());
      // At quality 100 every quantiser is 1 and what is left is rounding:
      // libjpeg-turbo rounds Y, Cb and Cr to integers before the DCT, which
      // on sources that already sit on that grid (decoded JPEGs, flat
      // colours) reproduces them almost exactly; our conversion keeps the
      // unrounded values, as this encoder's output is defined. There the
      // gap reaches 2 dB (RMS error 0.25 -> 0.31 of a level) and 4 % in
      // size; the bounds below allow that and no more.
      const double psnr_margin = quality == 100 ? 2.5 : 0.3;
      const double size_margin = quality == 100 ? 0.05 : 0.03;
      EXPECT_GE(p_ours, p_theirs - psnr_margin)
          << "PSNR ours " << p_ours << " libjpeg-turbo " << p_theirs;
      EXPECT_NEAR(size_ratio, 1.0, size_margin)
          << "bytes ours " << ours.bytes.size() << " libjpeg-turbo " << theirs.size();
      std::printf("%-26s q%-3d PSNR %6.2f / %6.2f dB  bytes %7zu / %7zu (%+.2f%%)\n",
                  s.name.c_str(), quality, p_ours, p_theirs, ours.bytes.size(), theirs.size(),
                  (size_ratio - 1) * 100);
    }
  }
}

TEST(JpegFidelity, EveryFormDecodesWithoutWarnings) {
  REQUIRE_LIBJPEG();
  test::ScratchDir dir;
  // Sizes off the block grid, all pixel layouts, the extreme qualities, and
  // the inputs that produce the largest coefficients.
  struct Case {
    const char* what;
    Image image;
  };
  std::vector<Case> cases;
  for (int components : {1, 3, 4}) {
    cases.push_back({"noise", test::noise_image(37, 29, components, 77)});
    Image checker = test::blank(16, 16, components);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int c = 0; c < components; ++c) checker.at(x, y)[c] = ((x + y) & 1) ? 255 : 0;
    cases.push_back({"checkerboard", checker});
    Image bars = test::blank(24, 8, components);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 24; ++x)
        for (int c = 0; c < components; ++c)
          bars.at(x, y)[c] = static_cast<unsigned char>((x / 4 + c) % 2 ? 255 : 0);
    cases.push_back({"colour bars", bars});
  }
  for (const auto& c : cases) {
    for (int quality : {1, 100}) {
      const auto e = test::encode(c.image.pixels, c.image.width, c.image.height,
                                  c.image.components, quality);
      Image dec;
      std::string msg;
      ASSERT_TRUE(djpeg(dir, e.bytes, &dec, &msg))
          << c.what << " components " << c.image.components << " q" << quality << ": " << msg;
      EXPECT_EQ(dec.width, c.image.width);
      if (quality == 100) {
        // Near-lossless: every sample close to its source.
        int worst = 0;
        for (int y = 0; y < dec.height; ++y)
          for (int x = 0; x < dec.width; ++x)
            for (int k = 0; k < 3; ++k) {
              const int src = const_cast<Image&>(c.image).at(x, y)[c.image.components > 1 ? k : 0];
              worst = std::max(worst, std::abs(int{dec.at(x, y)[k]} - src));
            }
        EXPECT_LE(worst, 12) << c.what << " components " << c.image.components;
      }
    }
  }
}

TEST(JpegFidelity, TablesAreTheOnesLibjpegTurboWrites) {
  REQUIRE_LIBJPEG();
  test::ScratchDir dir;
  const Image img = test::photo_like(8, 8, 3, 2);
  for (int quality = 1; quality <= 100; ++quality) {
    const auto theirs = cjpeg(dir, img, quality);
    std::vector<test::Segment> their_segs;
    std::size_t at = 0;
    ASSERT_TRUE(test::read_segments(theirs, &their_segs, &at)) << quality;
    const auto ours = test::encode(img.pixels, 8, 8, 3, quality);
    std::vector<test::Segment> our_segs;
    ASSERT_TRUE(test::read_segments(ours.bytes, &our_segs, &at));
    EXPECT_EQ(test::quant_tables(our_segs), test::quant_tables(their_segs)) << "quality " << quality;
    if (quality == 75) {
      // Without optimisation cjpeg writes the four example tables of T.81.
      auto a = test::huffman_tables(our_segs);
      auto b = test::huffman_tables(their_segs);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a.size(), 4u);
      EXPECT_EQ(a, b);
    }
  }
}

}  // namespace
}  // namespace tavrik
