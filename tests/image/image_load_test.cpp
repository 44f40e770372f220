// The loader's entry points: format recognition, files through the read
// hook, the alpha-packed form, releasing.
#include <gtest/gtest.h>

#include <string>

#include "tavrik/image/image.hpp"
#include "image_test_support.hpp"
#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "test_support.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/file_hooks.hpp"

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
    // The values set beforehand show whether a refusal alters the record.
    ImageData image{IMAGE_JPEG, 5, 1, 2, nullptr};
    // A heap copy of exactly the given size: reading one byte past it is a
    // sanitizer error. The empty case passes a valid pointer with count 0.
    Bytes exact = c.data;
    exact.reserve(exact.size() + 1);
    // Gives the empty case a pointer that is not null, since null data is a different refusal with
    // a message of its own.
    unsigned char dummy = 0;
    test::begin_capture_both();
    const int rc = image_decode_memory(&image, exact.empty() ? &dummy : exact.data(),
                                       static_cast<int>(exact.size()));
    const test::Captured printed = test::end_capture_both();
    EXPECT_EQ(printed.out, "") << c.what;
    EXPECT_EQ(printed.err, "") << c.what;
    EXPECT_EQ(rc, -1) << c.what;
    EXPECT_EQ(image.type, IMAGE_JPEG) << c.what;
    EXPECT_EQ(image.pixels, nullptr) << c.what;
  }
}

TEST(ImageDecode, NullDataSaysSo) {
  const auto d = decode({});
  EXPECT_EQ(d.rc, -1);
  // The text has no line end, and the comparison is exact.
  EXPECT_EQ(d.out, "buf == null");
  EXPECT_TRUE(test::untouched(d.image));
  ImageData image{};
  // The two bytes would pass as a bitmap signature, so it is the count that must refuse them.
  EXPECT_EQ(image_decode_memory(&image, reinterpret_cast<const unsigned char*>("BM"), -2), -1)
      << "a negative count";
}

// A W x H RGB PNG whose pixel (x, y) is (x, y, x + y).
Bytes rgb_png(std::uint32_t w, std::uint32_t h) {
  // Blue is x * 16 + y, cut to a byte, so pixel (3, 2) is (3, 2, 50). For the small sizes used
  // here each pixel is different, and swapped rows, columns or channels show.
  Bytes px;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                           static_cast<unsigned char>(x * 16 + y)});
  // Depth 8 and colour type 2 mean three bytes per pixel without alpha, which makes the rows w * 3
  // bytes long.
  return test::PngBuilder().ihdr(w, h, 8, 2).idat(test::unfiltered_rows(px, w * 3, h)).iend().bytes;
}

TEST(ImageLoad, RgbPngGetsOpaqueAlpha) {
  const auto d = decode(rgb_png(5, 3));
  ASSERT_EQ(d.rc, 0) << d.out;
  EXPECT_EQ(d.image.type, IMAGE_PNG);
  EXPECT_EQ(d.image.quality, 9) << "quality is not touched";
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      // The source has 3 bytes per pixel but the decoded picture 4, so the expected colour is
      // worked out from x and y again.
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
  // Releasing also clears the pointer, which is what makes the second release below harmless.
  image_release(&image);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image_release(&image), 0) << "a released record frees nothing more";

  test::begin_capture_both();
  EXPECT_EQ(image_load_raw(&image, dir.file("missing.png").c_str()), -1);
  // This name has the alpha-packed ending, so that way of loading has to stay silent about a
  // missing file as well.
  EXPECT_EQ(image_load(&image, dir.file("missing_png.jpg").c_str()), -1);
  const test::Captured printed = test::end_capture_both();
  EXPECT_EQ(printed.out, "") << "an unreadable file is refused silently";
  EXPECT_EQ(printed.err, "") << "an unreadable file is refused silently";

  // The hook serves a file that does not exist on disk.
  set_read_hook([](const char*, int* length) {
    const Bytes png = rgb_png(3, 1);
    // The hook does not free the block, so it passes to the caller and has to come from mem_alloc
    // and not from new or a vector.
    auto* block = static_cast<unsigned char*>(mem_alloc(static_cast<int>(png.size())));
    std::copy(png.begin(), png.end(), block);
    *length = static_cast<int>(png.size());
    return block;
  });
  const int rc = image_load(&image, "nowhere/hooked.png");
  // The hook is global, so it is taken out before the first check that can end the test; otherwise
  // later tests would be served this picture.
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
    // The ending is matched in lower case, needs at least one character before it, and has to be
    // .jpg, not .jpeg.
    bool unpacked;
  } cases[] = {{"photo_png.jpg", true},  {"a_png.jpg", true},       {"photo_PNG.jpg", false},
               {"_png.jpg", false},      {"photo_png.jpeg", false}, {"photo.png", false}};
  for (const auto& c : cases) {
    test::write_file(dir.file(c.name), png);
    // The type and quality are set to values the load can be checked against: quality must stay 3.
    ImageData image{IMAGE_BMP, 3, 0, 0, nullptr};
    // The bare name is loaded, not the path in the scratch directory, so this relies on that
    // directory being the current one.
    ASSERT_EQ(image_load(&image, c.name), 0) << c.name;
    EXPECT_EQ(image.quality, 3);
    EXPECT_EQ(image.width, 4u) << c.name;
    // 5 / 2 = 2 rows remain: rows 0 and 1 give the colours, rows 2 and 3 the alpha, and row 4 is
    // left out.
    EXPECT_EQ(image.height, c.unpacked ? 2u : 5u) << c.name;
    for (std::uint32_t y = 0; y < image.height; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        const unsigned char* p = image.pixels + (y * 4 + x) * 4;
        EXPECT_EQ(p[0], x);
        EXPECT_EQ(p[1], y);
        EXPECT_EQ(p[2], x * 16 + y);
        // Green holds the row number, so alpha at row y must be y + 2: pixel (1, 0) gets 2 and
        // pixel (1, 1) gets 3.
        EXPECT_EQ(p[3], c.unpacked ? y + 2 : 255) << c.name << " " << x << "," << y;
      }
    image_release(&image);
  }
}

}  // namespace
}  // namespace tavrik

namespace tavrik {
namespace {

// What the loader must make of a JPEG: the decoder's own picture, grey
// spread into red, green and blue, alpha 255.
struct Expected {
  // Stays false when the decoder refuses the data; the size and pixels are then empty.
  bool ok = false;
  std::uint32_t w = 0, h = 0;
  Bytes rgba;
};
// Runs the JPEG decoder directly, so the loader is measured against it and not against stored
// pictures. The decoder's functions take no handle and share one state, so a decode has to be read
// out and closed before the next begins.
Expected from_decoder(const Bytes& jpeg) {
  Expected e;
  if (jpgdec_decode(jpeg.data(), static_cast<int>(jpeg.size())) == JPGDEC_OK) {
    e.ok = true;
    e.w = static_cast<std::uint32_t>(jpgdec_width());
    e.h = static_cast<std::uint32_t>(jpgdec_height());
    const unsigned char* p = jpgdec_image();
    // Decides how the decoder's buffer is read: three bytes per pixel for colour, one for grey.
    const bool colour = jpgdec_is_color() != 0;
    for (std::size_t i = 0; i < std::size_t{e.w} * e.h; ++i) {
      if (colour)
        e.rgba.insert(e.rgba.end(), {p[3 * i], p[3 * i + 1], p[3 * i + 2], 255});
      else
        e.rgba.insert(e.rgba.end(), {p[i], p[i], p[i], 255});
    }
  }
  // Comes after the pixels are copied, as p points into the decoder's own picture, and runs after
  // a failed decode too.
  jpgdec_done();
  return e;
}

TEST(JpegLoad, CorpusFilesLoadAsTheDecoderSeesThem) {
  TAVRIK_REQUIRE_CORPUS();
  int decoded = 0, grey = 0;
  for (const char* sub : {"baseline", "unsupported", "malformed"}) {
    const std::string dir = test::corpus_dir() + "/jpeg/" + sub;
    for (const auto& name : test::list_dir(dir)) {
      // Matches .jpg and .jpeg alike, and passes over other files in the folder.
      if (name.find(".jp") == std::string::npos) continue;
      const Bytes data = test::read_file(dir + "/" + name);
      // Files that do not start like a JPEG (one is a PNG in disguise) go
      // by their own signature.
      if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) continue;
      const Expected e = from_decoder(data);
      const auto d = decode(data);
      // The decoder's verdict, not the folder, sets what is expected: a file under "unsupported"
      // or "malformed" that decodes is compared like the others.
      if (!e.ok) {
        EXPECT_EQ(d.rc, -1) << name;
        EXPECT_EQ(d.out, "Error decoding jpeg\n") << name;
        EXPECT_TRUE(test::untouched(d.image)) << name;
        continue;
      }
      // Past this point the loader has to succeed wherever the decoder did, with the same size and
      // pixels.
      ASSERT_EQ(d.rc, 0) << name << ": " << d.out;
      EXPECT_EQ(d.image.type, IMAGE_JPEG);
      EXPECT_EQ(d.image.width, e.w) << name;
      EXPECT_EQ(d.image.height, e.h) << name;
      EXPECT_TRUE(d.rgba == e.rgba) << name;
      ++decoded;
      bool is_grey = true;
      // Judged by the pixels, so a colour file that holds nothing but greys counts as well. The
      // loop stops at the first coloured pixel.
      for (std::size_t i = 0; i < d.rgba.size() && is_grey; i += 4)
        is_grey = d.rgba[i] == d.rgba[i + 1] && d.rgba[i] == d.rgba[i + 2];
      grey += is_grey;
    }
  }
  // These floors keep the test from passing when the folders are empty or the files are all
  // refused.
  EXPECT_GT(decoded, 10) << "the baseline files";
  EXPECT_GE(grey, 2) << "the greyscale files";
}

TEST(JpegLoad, CutShortFilesFailCleanly) {
  TAVRIK_REQUIRE_CORPUS();
  const Bytes full = test::read_file(test::corpus_dir() + "/jpeg/baseline/mozilla-jpg-size-33x33.jpg");
  // Three bytes complete the JPEG signature, so each prefix reaches the JPEG decoder. The step of
  // 5 samples the lengths.
  for (std::size_t n = 3; n < full.size(); n += 5) {
    const Bytes prefix(full.begin(), full.begin() + static_cast<long>(n));
    const auto d = decode(prefix);
    // A cut near the end may still decode, so success is allowed; a failure has to give the one
    // message and leave the record alone.
    if (d.rc != 0) {
      EXPECT_EQ(d.out, "Error decoding jpeg\n") << n;
      EXPECT_TRUE(test::untouched(d.image)) << n;
    }
  }
}

// A 100 x 201 picture whose lower half carries a ramp in green: the
// alpha-packed form drops row 200 and takes alpha from rows 100..199.
TEST(JpegLoad, AlphaPackedPhoto) {
  Bytes px(100 * 201 * 4);
  for (std::size_t y = 0; y < 201; ++y)
    for (std::size_t x = 0; x < 100; ++x) {
      unsigned char* p = &px[(y * 100 + x) * 4];
      p[0] = static_cast<unsigned char>(x * 2);
      // The upper half has a constant green of 50, so alpha taken from the wrong half would lack
      // the ramp. Below, x + y is cut to a byte: at (99, 199) it is 298, stored as 42.
      p[1] = static_cast<unsigned char>(y < 100 ? 50 : x + y);
      p[2] = static_cast<unsigned char>(255 - y);
      p[3] = 255;
    }
  // Encoded by libjpeg-turbo's cjpeg, an encoder nobody here wrote.
  if (!test::have_program("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) missing";
  test::ScratchDir dir(true);
  Bytes ppm;
  const std::string head = "P6\n100 201\n255\n";
  ppm.assign(head.begin(), head.end());
  // PPM has no alpha, so three of each four bytes are copied.
  for (std::size_t i = 0; i < px.size(); i += 4) ppm.insert(ppm.end(), px.begin() + static_cast<long>(i), px.begin() + static_cast<long>(i + 3));
  test::write_file(dir.file("src.ppm"), ppm);
  ASSERT_EQ(test::run("cjpeg -quality 95 -outfile " + test::quote(dir.file("photo.jpg")) + " " +
                      test::quote(dir.file("src.ppm"))), 0);
  const Bytes jpeg = test::read_file(dir.file("photo.jpg"));
  // JPEG changes pixel values, so the expected picture is the decoded file and not px.
  const Expected e = from_decoder(jpeg);
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.h, 201u);

  // Only the first name is unpacked; the other two hold the same bytes and must load as a plain
  // picture of 201 rows.
  for (const char* name : {"photo_png.jpg", "photo_PNG.jpg", "_png.jpg"}) {
    test::write_file(dir.file(name), jpeg);
    ImageData image{};
    ASSERT_EQ(image_load(&image, name), 0) << name;
    EXPECT_EQ(image.type, IMAGE_JPEG);
    EXPECT_EQ(image.width, 100u);
    // Copied before the release, because the checks below still need the pixels.
    const Bytes got(image.pixels, image.pixels + std::size_t{image.width} * image.height * 4);
    image_release(&image);
    if (std::string(name) != "photo_png.jpg") {
      EXPECT_EQ(got.size(), 100u * 201 * 4) << name << " loads unpacked";
      EXPECT_TRUE(got == e.rgba) << name;
      continue;
    }
    // 201 / 2 = 100 rows are left, and this size has to hold before the loops index into got.
    ASSERT_EQ(got.size(), 100u * 100 * 4);
    for (std::size_t y = 0; y < 100; ++y)
      for (std::size_t x = 0; x < 100; ++x) {
        const std::size_t i = (y * 100 + x) * 4;
        ASSERT_EQ(Bytes(got.begin() + static_cast<long>(i), got.begin() + static_cast<long>(i + 3)),
                  Bytes(e.rgba.begin() + static_cast<long>(i), e.rgba.begin() + static_cast<long>(i + 3)));
        // Alpha comes from the green byte, hence the + 1, of the pixel 100 rows further down in
        // the decoded picture.
        ASSERT_EQ(got[i + 3], e.rgba[((y + 100) * 100 + x) * 4 + 1]) << x << "," << y;
      }
    // The example of the format's description: (3, 7) from (3, 107).
    EXPECT_EQ(got[(7 * 100 + 3) * 4 + 3], e.rgba[(107 * 100 + 3) * 4 + 1]);
  }
}

}  // namespace
}  // namespace tavrik
