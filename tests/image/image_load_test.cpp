// The loader's entry points: format recognition, files through the read
// hook, the alpha-packed form, releasing.
#include <gtest/gtest.h>

#include <string>

#include "image/image.hpp"
#include "image_test_support.hpp"
#include "test_support.hpp"
#include "util/alloc.hpp"
#include "util/file_hooks.hpp"

namespace tavrik {
namespace {

using test::Bytes;
using test::decode;

TEST(ImageDecode, DataOfNoKnownFormatIsRefusedSilently) {
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"PNG signature cut to three bytes", {0x89, 0x50, 0x4E}},
      {"JPEG signature cut to two bytes", {0xFF, 0xD8}},
      {"bitmap signature cut to one byte", {0x42}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"bm in lower case", {'b', 'm', 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ImageData image{IMAGE_JPEG, 5, 1, 2, nullptr};
    // A heap copy of exactly the given size: reading one byte past it is a
    // sanitizer error. The empty case passes a valid pointer with count 0.
    Bytes exact = c.data;
    exact.reserve(exact.size() + 1);
    unsigned char dummy = 0;
    test::begin_capture();
    const int rc = image_decode_memory(&image, exact.empty() ? &dummy : exact.data(),
                                       static_cast<int>(exact.size()));
    EXPECT_EQ(test::end_capture(), "") << c.what;
    EXPECT_EQ(rc, -1) << c.what;
    EXPECT_EQ(image.type, IMAGE_JPEG) << c.what;
    EXPECT_EQ(image.pixels, nullptr) << c.what;
  }
}

TEST(ImageDecode, NullDataSaysSo) {
  const auto d = decode({});
  EXPECT_EQ(d.rc, -1);
  EXPECT_EQ(d.out, "buf == null");
  EXPECT_TRUE(test::untouched(d.image));
  ImageData image{};
  EXPECT_EQ(image_decode_memory(&image, reinterpret_cast<const unsigned char*>("BM"), -2), -1)
      << "a negative count";
}

// A W x H RGB PNG whose pixel (x, y) is (x, y, x + y).
Bytes rgb_png(std::uint32_t w, std::uint32_t h) {
  Bytes px;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                           static_cast<unsigned char>(x * 16 + y)});
  return test::PngBuilder().ihdr(w, h, 8, 2).idat(test::unfiltered_rows(px, w * 3, h)).iend().bytes;
}

TEST(ImageLoad, RgbPngGetsOpaqueAlpha) {
  const auto d = decode(rgb_png(5, 3));
  ASSERT_EQ(d.rc, 0) << d.out;
  EXPECT_EQ(d.image.type, IMAGE_PNG);
  EXPECT_EQ(d.image.quality, 9) << "quality is not touched";
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      const unsigned char* p = &d.rgba[(y * 5 + x) * 4];
      EXPECT_EQ(Bytes(p, p + 4), (Bytes{static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                         static_cast<unsigned char>(x * 16 + y), 255}));
    }
}

TEST(ImageLoad, FilesComeThroughTheReadHook) {
  test::ScratchDir dir;
  const std::string path = dir.file("a.png");
  test::write_file(path, rgb_png(2, 2));
  ImageData image{};
  ASSERT_EQ(image_load_raw(&image, path.c_str()), 0);
  EXPECT_EQ(image.width, 2u);
  image_release(&image);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image_release(&image), 0) << "a released record frees nothing more";

  test::begin_capture();
  EXPECT_EQ(image_load_raw(&image, dir.file("missing.png").c_str()), -1);
  EXPECT_EQ(image_load(&image, dir.file("missing_png.jpg").c_str()), -1);
  EXPECT_EQ(test::end_capture(), "") << "an unreadable file is refused silently";

  // The hook serves a file that does not exist on disk.
  set_read_hook([](const char*, int* length) {
    const Bytes png = rgb_png(3, 1);
    auto* block = static_cast<unsigned char*>(mem_alloc(static_cast<int>(png.size())));
    std::copy(png.begin(), png.end(), block);
    *length = static_cast<int>(png.size());
    return block;
  });
  const int rc = image_load(&image, "nowhere/hooked.png");
  set_read_hook(nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 1u);
  image_release(&image);
}

// The alpha-packed form goes by the name alone, so a PNG shows it as well
// as a JPEG: 4 x 5 pixels (x, y, x*16+y) become 4 x 2 with alpha taken from
// the green byte (the row number) of the pixel two rows down.
TEST(ImageLoad, AlphaPackedNamesUnpackTheLowerHalfAsAlpha) {
  test::ScratchDir dir(true);
  const Bytes png = rgb_png(4, 5);
  const struct {
    const char* name;
    bool unpacked;
  } cases[] = {{"photo_png.jpg", true},  {"a_png.jpg", true},       {"photo_PNG.jpg", false},
               {"_png.jpg", false},      {"photo_png.jpeg", false}, {"photo.png", false}};
  for (const auto& c : cases) {
    test::write_file(dir.file(c.name), png);
    ImageData image{IMAGE_BMP, 3, 0, 0, nullptr};
    ASSERT_EQ(image_load(&image, c.name), 0) << c.name;
    EXPECT_EQ(image.quality, 3);
    EXPECT_EQ(image.width, 4u) << c.name;
    EXPECT_EQ(image.height, c.unpacked ? 2u : 5u) << c.name;
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        const unsigned char* p = image.pixels + (y * 4 + x) * 4;
        EXPECT_EQ(p[0], x);
        EXPECT_EQ(p[1], y);
        EXPECT_EQ(p[2], x * 16 + y);
        EXPECT_EQ(p[3], c.unpacked ? y + 2 : 255) << c.name << " " << x << "," << y;
      }
    image_release(&image);
  }
}

}  // namespace
}  // namespace tavrik
