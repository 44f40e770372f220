// A picture's size from its header alone: it must be the size the decoder
// then gives, since icon making refuses pictures by it before decoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tavrik/image/image.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(ImageInfo, HeadersOfHandLaidPictures) {
  const Bytes png_head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                          'I', 'H', 'D', 'R', 0, 0, 0x5A, 0x82, 0, 0, 0x5A, 0x82};
  // SOI, fill bytes, an APP0 segment, more fill bytes, a progressive frame.
  const Bytes jpeg_fill = {0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xFF, 0xFF,
                           0xC2, 0, 11, 8, 0x01, 0x2C, 0x02, 0x58, 1, 1, 0x11, 0};
  Bytes bmp_core(26, 0), bmp_info(54, 0);
  bmp_core[0] = 'B', bmp_core[1] = 'M', bmp_core[14] = 12, bmp_core[18] = 0x34, bmp_core[19] = 0x12,
  bmp_core[20] = 7;
  bmp_info[0] = 'B', bmp_info[1] = 'M', bmp_info[14] = 40, bmp_info[18] = 200;
  // Height -300: rows stored top-down.
  bmp_info[22] = 0xD4, bmp_info[23] = 0xFE, bmp_info[24] = 0xFF, bmp_info[25] = 0xFF;
  const struct {
    const char* what;
    Bytes data;
    int rc;
    std::int32_t type;
    std::uint32_t width, height;
  } cases[] = {
      {"PNG IHDR", png_head, 0, IMAGE_PNG, 23170, 23170},
      {"PNG cut inside IHDR", Bytes(png_head.begin(), png_head.end() - 1), -1, 0, 0, 0},
      {"JPEG with fill bytes, progressive", jpeg_fill, 0, IMAGE_JPEG, 600, 300},
      {"JPEG frame header cut", Bytes(jpeg_fill.begin(), jpeg_fill.end() - 10), -1, 0, 0, 0},
      {"JPEG scan before any frame", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, -1, 0, 0, 0},
      {"JPEG end before any frame", {0xFF, 0xD8, 0xFF, 0xD9}, -1, 0, 0, 0},
      {"bitmap core header", bmp_core, 0, IMAGE_BMP, 0x1234, 7},
      {"bitmap info header, top-down", bmp_info, 0, IMAGE_BMP, 200, 300},
      {"bitmap cut", Bytes(bmp_info.begin(), bmp_info.begin() + 20), -1, 0, 0, 0},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, -1, 0, 0, 0},
      {"empty", {}, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImageInfo info{7, 7, 7};
    // An exact heap copy: a read past the data is a sanitizer error.
    const Bytes exact = c.data;
    ASSERT_EQ(image_info(exact.data(), exact.size(), &info), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(info.type, 7) << "left untouched";
      continue;
    }
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

// Every picture of the corpus that decodes: the header's size is the decoded
// size.
TEST(ImageInfo, AgreesWithTheDecoderOnTheCorpus) {
  TAVRIK_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  int checked = 0;
  for (const char* folder : {"pngsuite", "jpeg", "bmp"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(test::corpus_dir()) / folder)) {
      if (!e.is_regular_file() || e.path().extension() == ".md") continue;
      const Bytes data = test::read_file(e.path().string());
      ImageData image{};
      test::begin_capture();
      const int decoded = image_decode_memory(&image, data.data(), static_cast<int>(data.size()));
      test::end_capture();
      if (decoded != 0) continue;
      ImageInfo info{};
      EXPECT_EQ(image_info(data.data(), data.size(), &info), 0) << e.path();
      EXPECT_EQ(info.width, image.width) << e.path();
      EXPECT_EQ(info.height, image.height) << e.path();
      image_release(&image);
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace tavrik
