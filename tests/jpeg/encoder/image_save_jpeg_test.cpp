// image_save with IMAGE_JPEG, and the alpha flattening before it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tavrik/image/image.hpp"
#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "jpeg_test_util.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

// Checks that saving an image as JPEG flattens its alpha in place and then writes the same bytes
// as a direct encoder call. The helper here makes that direct call with four components and
// collects the output in memory, so the save tests can compare it byte for byte with the file.
// Pixel values, quality mapping and failure results are tested through image_save. The flattening
// arithmetic is then tested by itself, on raw buffers and through an ImageData record.
std::vector<unsigned char> jpeg_of(const std::vector<unsigned char>& rgba, int w, int h,
                                   int quality) {
  test::Recorder r;
  int count = 0;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(jpeg_encode(&r, test::record_write, &count, rgba.data(), w, h, 4, quality), 1);
  return r.bytes;
}

TEST(ImageSaveJpeg, FlattensThePixelsAndWritesTheEncoding) {
  test::ScratchDir dir;
  // Half-transparent red and opaque blue.
  std::vector<unsigned char> px = {0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF};
  ImageData img{IMAGE_JPEG, 0, 2, 1, px.data()};
  const std::string path = dir.file("a.jpg");
  EXPECT_EQ(image_save(&img, path.c_str()), 0);
  // Red is 0xFF * 0x80 / 0xFF = 0x80, and alpha becomes 0xFF. The opaque blue pixel keeps its
  // values.
  const std::vector<unsigned char> flattened = {0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(px, flattened);  // the caller's pixels stay flattened
  // Quality 0 means 80.
  EXPECT_EQ(test::read_file(path), jpeg_of(flattened, 2, 1, 80));

  if (test::have_program("djpeg")) {
    std::string out;
    EXPECT_EQ(test::run("djpeg -ppm -outfile " + test::quote(dir.file("a.ppm")) + " " +
                            test::quote(path),
                        &out),
              0)
        << out;
    test::Image dec;
    // Must be fatal: the checks below index into the decoded pixels.
    ASSERT_TRUE(test::read_pnm_rgb(dir.file("a.ppm"), &dec));
    EXPECT_EQ(dec.width, 2);
    EXPECT_NEAR(dec.pixels[0], 0x80, 12);
    // The decoded image has three bytes per pixel, so index 5 is the blue of the second pixel.
    EXPECT_NEAR(dec.pixels[5], 0xFF, 12);
  }
}

TEST(ImageSaveJpeg, Quality) {
  test::ScratchDir dir;
  const test::Image src = test::photo_like(24, 16, 4, 6);
  // The quality stored in the image record and the one the encoder must receive for it: 0 selects
  // 80, and 255 is limited to 100.
  struct Case {
    std::uint8_t record;
    int encoder;
  };
  for (const Case c : {Case{0, 80}, Case{1, 1}, Case{55, 55}, Case{100, 100}, Case{255, 100}}) {
    // A fresh copy for each case, since image_save writes into the pixels it is given.
    std::vector<unsigned char> px = src.pixels;  // already opaque
    ImageData img{IMAGE_JPEG, c.record, 24, 16, px.data()};
    const std::string path = dir.file("q.jpg");
    // Fatal because the cases share one path: after a failed save, the next line could read the
    // file left by the case before.
    ASSERT_EQ(image_save(&img, path.c_str()), 0);
    EXPECT_EQ(test::read_file(path), jpeg_of(src.pixels, 24, 16, c.encoder))
        << "record quality " << int{c.record};
  }
}

TEST(ImageSaveJpeg, FailuresWriteNothing) {
  test::ScratchDir dir;
  std::vector<unsigned char> px(4 * 4 * 4, 0x40);
  struct Case {
    const char* what;
    std::uint32_t width, height;
    bool null_pixels;
    std::string path;
    bool flattens;  // the pixels are flattened before the file is created
  };
  const Case cases[] = {
      {"missing folder", 4, 4, false, dir.file("no/such/dir/x.jpg"), true},
      {"path is a folder", 4, 4, false, dir.path(), true},
      {"width 0", 0, 4, false, dir.file("w0.jpg"), false},
      {"height 0", 4, 0, false, dir.file("h0.jpg"), false},
      {"width above 65535", 65536, 1, false, dir.file("wide.jpg"), false},
      {"height above 65535", 1, 70000, false, dir.file("tall.jpg"), false},
      {"no pixels", 4, 4, true, dir.file("none.jpg"), false},
  };
  for (const auto& c : cases) {
    // Each case starts from unflattened pixels, otherwise an earlier flattening would hide whether
    // this call did one.
    std::vector<unsigned char> copy = px;
    ImageData img{IMAGE_JPEG, 90, c.width, c.height, c.null_pixels ? nullptr : copy.data()};
    EXPECT_EQ(image_save(&img, c.path.c_str()), -1) << c.what;
    // Alpha starts at 0x40 and turns 0xFF only when flattening ran. A bad size or null pixels must
    // therefore be rejected before the pixels are touched, while a path that cannot be opened
    // fails after they have changed.
    EXPECT_EQ(copy[3] == 0xFF, c.flattens) << c.what;
  }
  // Nothing was created beside the scratch folder's own contents.
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

TEST(ImageSaveJpeg, OtherTypesWriteNothing) {
  test::ScratchDir dir;
  std::vector<unsigned char> px(4, 0x33);
  for (std::int32_t type : {IMAGE_BMP, 0, 4, -1}) {
    ImageData img{type, 0, 1, 1, px.data()};
    // An unhandled type still returns 0, so success alone does not show that a file was written.
    // The directory listing and the untouched pixels are checked for that reason.
    EXPECT_EQ(image_save(&img, dir.file("x").c_str()), 0);
  }
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
  EXPECT_EQ(px, std::vector<unsigned char>(4, 0x33));
}

TEST(FlattenAlpha, Pixels) {
  struct Case {
    std::uint8_t full;
    std::array<unsigned char, 4> in, out;
  };
  // Each colour is colour * alpha / full, truncated and then limited to 255. With full 128 and
  // alpha 255, 10 gives 2550 / 128 = 19, while 200 gives 398 and stops at 255. With full 254, 255
  // * 255 / 254 is 256, just past a byte.
  const Case cases[] = {
      {255, {10, 20, 30, 255}, {10, 20, 30, 255}},   // opaque: unchanged
      {255, {10, 20, 30, 0}, {0, 0, 0, 255}},        // transparent: black
      {255, {100, 255, 1, 128}, {50, 128, 0, 255}},  // 128/255 of each, truncated
      {255, {255, 0, 0, 0x80}, {0x80, 0, 0, 255}},
      // Below 255 the products can exceed a byte: each channel stops at 255
      // and does not spill into its neighbour.
      {128, {255, 10, 200, 255}, {255, 19, 255, 255}},
      {1, {1, 0, 2, 1}, {1, 0, 2, 255}},
      {1, {3, 0, 7, 200}, {255, 0, 255, 255}},
      {254, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {200, {100, 200, 0, 100}, {50, 100, 0, 255}},
      // Zero clears every byte, alpha included.
      {0, {10, 20, 30, 255}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Three pixels in a 3x1 buffer: the case in the middle, guards around
    // whose alpha equals `full`, so their colours come out unchanged.
    std::vector<unsigned char> px = {1, 2, 3, c.full};
    px.insert(px.end(), c.in.begin(), c.in.end());
    px.insert(px.end(), {4, 5, 6, c.full});
    EXPECT_EQ(pixels_flatten_alpha(px.data(), 3, 1, c.full), 0);
    const std::vector<unsigned char> middle(px.begin() + 4, px.begin() + 8);
    EXPECT_EQ(middle, std::vector<unsigned char>(c.out.begin(), c.out.end()))
        << "full " << int{c.full};
    if (c.full != 0) {
      EXPECT_EQ(std::vector<unsigned char>(px.begin(), px.begin() + 4),
                (std::vector<unsigned char>{1, 2, 3, 255}));
      EXPECT_EQ(std::vector<unsigned char>(px.begin() + 8, px.end()),
                (std::vector<unsigned char>{4, 5, 6, 255}));
    } else {
      // With full 0 the guards have alpha 0 and are cleared too, so the whole 12-byte buffer is
      // zero.
      EXPECT_EQ(px, std::vector<unsigned char>(12, 0));
    }
  }
}

TEST(FlattenAlpha, WholeBuffersAndRecords) {
  // Every pixel of a non-square buffer is visited exactly once.
  const int w = 5;
  const int h = 3;
  std::vector<unsigned char> px;
  // Alpha runs from 0 to 14 * 17 = 238, a different value for each pixel, so a swapped or skipped
  // pixel shows up. The last one becomes 186, 93, 46.
  for (int i = 0; i < w * h; ++i)
    px.insert(px.end(), {200, 100, 50, static_cast<unsigned char>(i * 17)});
  std::vector<unsigned char> expected;
  for (int i = 0; i < w * h; ++i) {
    const unsigned a = static_cast<unsigned>(i * 17);
    expected.insert(expected.end(), {static_cast<unsigned char>(a * 200 / 255),
                                     static_cast<unsigned char>(a * 100 / 255),
                                     static_cast<unsigned char>(a * 50 / 255), 255});
  }
  ImageData img{IMAGE_JPEG, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                px.data()};
  EXPECT_EQ(image_flatten_alpha(&img, 255), 0);
  EXPECT_EQ(px, expected);
  // The first pass left alpha at 255, and colour * 255 / 255 is the colour itself.
  EXPECT_EQ(image_flatten_alpha(&img, 255), 0);  // flattening twice changes nothing
  EXPECT_EQ(px, expected);
}

}  // namespace
}  // namespace tavrik
