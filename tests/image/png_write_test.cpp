// The PNG kit's writer and image_save's PNG branch: file layout, pixels as an
// independent reader sees them, error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "image/png_deflate.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/png_kit.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

// Stands in for fwrite as the writer's callback, with `user` pointing at the Bytes to append to.
// Returning `count` reports each item as taken, so a write through it cannot fail for lack of
// room.
std::size_t collect(const void* src, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<Bytes*>(user);
  const auto* p = static_cast<const unsigned char*>(src);
  out->insert(out->end(), p, p + size * count);
  return count;
}

// PNG stores its integers most significant byte first: 0, 0, 0, 13 reads as 13. The bytes are
// widened to 32 unsigned bits before the shift, since a byte of 0x80 or more shifted by 24 would
// not fit a signed int. Four bytes must be readable at `p`.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Encodes at depth 8 into memory. The checks here are EXPECT, which does not end the function, so
// after a failure the caller still gets whatever bytes had arrived. `pixels` must hold w * h *
// channels bytes; its size is not passed on to the writer.
Bytes encode(std::uint32_t w, std::uint32_t h, int color_type, const Bytes& pixels) {
  Bytes out;
  PngHandle png{};
  EXPECT_EQ(png_begin_write(&png, collect, &out), 0);
  EXPECT_EQ(png_put_image(&png, w, h, 8, color_type, pixels.data()), 0);
  return out;
}

TEST(PngWrite, LayoutOfAOnePixelImage) {
  const Bytes png = encode(1, 1, 6, {1, 2, 3, 4});
  const unsigned char sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // 57 is 8 for the signature, 25 for IHDR (length 4, type 4, data 13, CRC 4), 12 around the IDAT
  // data and 12 for IEND. ASSERT stops the test here if the file is shorter, because the fixed
  // offsets below would read past its end.
  ASSERT_GE(png.size(), 57u);
  EXPECT_EQ(std::memcmp(png.data(), sig, 8), 0);
  // IHDR: 13 bytes, 1 x 1, depth 8, colour type 6, no interlace.
  EXPECT_EQ(be32(&png[8]), 13u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  const Bytes ihdr(png.begin() + 16, png.begin() + 29);
  EXPECT_EQ(ihdr, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
  // One IDAT with the whole zlib stream, then IEND: 57 bytes around it.
  const std::uint32_t idat = be32(&png[33]);
  EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
  // A second IDAT would add at least 12 more bytes of framing, so this equality also shows that
  // the stream was not split.
  EXPECT_EQ(png.size(), 57u + idat);
  // One filter byte and four channels. A stream that inflates to more than 5 bytes does not fit
  // and fails with an error instead of Z_OK; a shorter one leaves the last byte at 0 where 4 is
  // expected.
  Bytes raw(5);
  uLongf raw_len = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &raw_len, &png[41], idat), Z_OK);
  EXPECT_EQ(raw, (Bytes{0, 1, 2, 3, 4})) << "filter byte 0 leads the row";
  // IEND has no data, so its CRC covers the type alone and is the same in every PNG.
  EXPECT_EQ(Bytes(png.end() - 12, png.end()),
            (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWrite, RoundTripsThroughAnIndependentReader) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const struct {
    std::uint32_t w, h;
    int color_type;
  } cases[] = {{1, 1, 6}, {3, 5, 6}, {17, 1, 2}, {255, 255, 6},
               // Noise larger than one output block of the compressor.
               {700, 400, 6}};
  for (const auto& c : cases) {
    const std::size_t channels = c.color_type == 6 ? 4 : 3;
    // The first factor is widened so that the whole product is computed in std::size_t.
    Bytes pixels(std::size_t{c.w} * c.h * channels);
    for (auto& b : pixels) b = static_cast<unsigned char>(rng());
    std::uint32_t w = 0, h = 0;
    Bytes rgba;
    ASSERT_TRUE(test::decode_png_rgba(encode(c.w, c.h, c.color_type, pixels), &w, &h, &rgba));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // The reader hands back four channels whatever was written, so RGB input is compared with an
    // opaque alpha added: the 17 x 1 case grows from 51 bytes to 68.
    Bytes expected;
    for (std::size_t i = 0; i < pixels.size(); i += channels) {
      expected.insert(expected.end(), pixels.begin() + static_cast<long>(i),
                      pixels.begin() + static_cast<long>(i + channels));
      if (channels == 3) expected.push_back(255);
    }
    EXPECT_EQ(rgba, expected) << c.w << "x" << c.h;
  }
}

// Both compressors of the writer (the build's, and zlib's streaming path that
// a libdeflate build keeps for very large images) give zlib streams of the
// same rows, each led by filter byte 0, on every image shape: one pixel,
// rows of odd length, flat runs, noise larger than a block.
TEST(PngWrite, BothCompressorsGiveTheSameRows) {
  std::mt19937 rng(11);
  const struct {
    std::uint32_t w, h;
    bool noise;
  } cases[] = {{1, 1, true}, {127, 64, false}, {3, 300, true}, {256, 256, false},
               {600, 500, true}};
  for (const auto& c : cases) {
    const std::size_t row = std::size_t{c.w} * 4;
    Bytes px(row * c.h);
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = c.noise ? static_cast<unsigned char>(rng()) : static_cast<unsigned char>(i / 4 % 7 * 30);
    // The uncompressed form both streams must inflate to, (row + 1) * h bytes: 5 for the 1 x 1
    // case, 1,200,500 for 600 x 500.
    Bytes expected;
    for (std::uint32_t y = 0; y < c.h; ++y) {
      expected.push_back(0);
      expected.insert(expected.end(), px.begin() + static_cast<long>(row * y),
                      px.begin() + static_cast<long>(row * (y + 1)));
    }
    using Deflate = int (*)(const unsigned char*, std::size_t, std::uint32_t,
                            png_detail::BlockChain&);
    // The two compressors may pack the same rows into different bytes, so each stream is inflated
    // and compared with the rows, never with the other stream.
    for (const Deflate f : {Deflate{png_detail::deflate_rows}, Deflate{png_detail::deflate_rows_zlib}}) {
      png_detail::BlockChain out(0);
      ASSERT_EQ(f(px.data(), row, c.h, out), PNG_OK) << c.w << "x" << c.h;
      Bytes stream;
      out.each([&](const unsigned char* d, std::size_t n) { stream.insert(stream.end(), d, d + n); });
      EXPECT_EQ(stream.size(), out.total());
      // The spare byte lets a stream that is one byte too long inflate and then fail the
      // comparison; anything longer fails the ASSERT. `n` goes in as the capacity and comes back
      // as the real length, and the resize below makes that length part of the comparison.
      Bytes rows(expected.size() + 1);
      uLongf n = static_cast<uLongf>(rows.size());
      ASSERT_EQ(uncompress(rows.data(), &n, stream.data(), static_cast<uLong>(stream.size())), Z_OK)
          << c.w << "x" << c.h;
      rows.resize(n);
      EXPECT_TRUE(rows == expected) << c.w << "x" << c.h;
    }
  }
  const std::string name = png_detail::compressor_name();
  EXPECT_EQ(name, image_png_compressor());
}

// Each put call differs from a valid one (1, 1, 8, 6, px) in a single argument, so the code can
// only come from that argument. -9 answers a format that is not supported, -10 an unusable size or
// pointer. All four calls share one handle and one output, which must still be empty at the end.
TEST(PngWrite, RefusedArguments) {
  Bytes out;
  PngHandle png{};
  EXPECT_EQ(png_begin_write(&png, nullptr, nullptr), -10);
  ASSERT_EQ(png_begin_write(&png, collect, &out), 0);
  const unsigned char px[4] = {};
  EXPECT_EQ(png_put_image(&png, 1, 1, 8, 3, px), -9) << "palette output is not offered";
  EXPECT_EQ(png_put_image(&png, 1, 1, 4, 6, px), -9);
  EXPECT_EQ(png_put_image(&png, 0, 1, 8, 6, px), -10);
  EXPECT_EQ(png_put_image(&png, 1, 1, 8, 6, nullptr), -10);
  EXPECT_TRUE(out.empty()) << "nothing is written for refused arguments";
}

// The last two rows lie just outside the known codes, -10 to 1, and pin the fallback text on both
// sides.
TEST(PngWrite, ErrorTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {1, "PNG done"},
      {0, "No error"},
      {-1, "Unknown file error."},
      {-2, "No PNG header found. Are you sure this is a PNG?"},
      {-3, "Failure while reading file."},
      {-4, "Reached end of file."},
      {-5, "CRC or chunk length error."},
      {-6, "Could not allocate memory."},
      {-7, "zlib reported an error."},
      {-8, "Unknown filter method used in scanline."},
      {-9, "The PNG is unsupported by the PNG kit, too bad for you!"},
      {-10, "Wrong combination of arguments passed to png_open. You must use either a "
            "read_function or supply a file pointer to use."},
      {-11, "Unknown error."},
      {2, "Unknown error."},
  };
  for (const auto& c : cases) EXPECT_STREQ(png_error_text(c.code), c.text) << c.code;
}

TEST(ImageSave, PngKeepsEveryByte) {
  test::ScratchDir dir;
  // Half-transparent red, then opaque blue: a swap of red and blue or a lost alpha changes the
  // bytes.
  unsigned char px[8] = {0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF};
  ImageData img{IMAGE_PNG, 0, 2, 1, px};
  const std::string f = dir.file("two.png");
  EXPECT_EQ(image_save(&img, f.c_str()), 0);
  std::uint32_t w = 0, h = 0;
  Bytes rgba;
  ASSERT_TRUE(test::decode_png_rgba(test::read_file(f), &w, &h, &rgba));
  EXPECT_EQ(rgba, Bytes(px, px + 8));
  // The comparison above uses px as it is after the save, so a change made in place could pass it
  // unnoticed. This line checks against the original value.
  EXPECT_EQ(px[3], 0x80) << "PNG saving leaves the caller's pixels alone";

  // The same file through tools nobody here wrote.
  if (test::have_program("pngcheck")) {
    EXPECT_EQ(test::run("pngcheck -q " + test::quote(f)), 0);
  }
  const std::string py = test::pillow_python();
  if (py.empty()) GTEST_SKIP() << "no python with Pillow";
  std::string out;
  ASSERT_EQ(test::run(test::quote(py) + " -c \"from PIL import Image; im=Image.open('" + f +
                          "'); print(im.mode, im.size, im.tobytes().hex())\"",
                      &out),
            0)
      << out;
  // The hex digits are written out from the initial px, independent of both the array and the
  // test's own reader.
  EXPECT_EQ(out, "RGBA (2, 1) ff0000800000ffff\n");
}

TEST(ImageSave, OtherTypesAndUnwritablePaths) {
  test::ScratchDir dir;
  unsigned char px[4] = {1, 2, 3, 4};
  ImageData bmp{IMAGE_BMP, 0, 1, 1, px};
  EXPECT_EQ(image_save(&bmp, dir.file("a.bmp").c_str()), 0);
  // An unknown type counts as success with nothing done, just as BMP does.
  ImageData odd{42, 0, 1, 1, px};
  EXPECT_EQ(image_save(&odd, dir.file("b.x").c_str()), 0);
  EXPECT_TRUE(test::list_dir(dir.path()).empty()) << "no file for other types";

  ImageData png{IMAGE_PNG, 0, 1, 1, px};
  EXPECT_EQ(image_save(&png, dir.file("no/such/dir/x.png").c_str()), -1);

  // Records the writer refuses: -1, and no file, not even an empty one.
  const ImageData refused[] = {
      {IMAGE_PNG, 0, 2, 0, px}, {IMAGE_PNG, 0, 0, 2, px}, {IMAGE_PNG, 0, 1, 1, nullptr}};
  for (ImageData r : refused) {
    EXPECT_EQ(image_save(&r, dir.file("r.png").c_str()), -1) << r.width << "x" << r.height;
    // Checked after each record, so that a leftover file is reported against the record that
    // caused it.
    EXPECT_TRUE(test::list_dir(dir.path()).empty()) << r.width << "x" << r.height;
  }
}

// A save that fails leaves errno at the cause, for the caller's strerror:
// the system's code for a file that cannot be created or written, EINVAL
// for a record that cannot be encoded. Each case starts from an errno the
// save must overwrite.
TEST(ImageSave, FailureLeavesTheCauseInErrno) {
  test::ScratchDir dir;
  unsigned char px[4 * 4] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  const std::string plain = dir.file("plain");
  // Serves twice: as the non-folder in the ENOTDIR path, and as the one entry the folder may still
  // hold at the end.
  test::write_file(plain, {1, 2, 3});
  struct Case {
    std::string what, path;
    int err;
  };
  std::vector<Case> cases = {{"a folder that does not exist", dir.file("no/such/x.out"), ENOENT}};
#if !defined(_WIN32)
  cases.push_back({"a file where a folder should be", plain + "/x.out", ENOTDIR});
  // A device that takes no byte: the failure shows at the flush or close.
  if (std::filesystem::exists("/dev/full")) cases.push_back({"/dev/full", "/dev/full", ENOSPC});
#endif
  for (const Case& c : cases) {
    for (const std::int32_t type : {IMAGE_PNG, IMAGE_JPEG}) {
      ImageData img{type, 0, 2, 2, px};
      // No case expects ERANGE, so an errno left untouched by the save fails the check below.
      errno = ERANGE;
      EXPECT_EQ(image_save(&img, c.path.c_str()), -1) << c.what << ", type " << type;
      EXPECT_EQ(errno, c.err) << c.what << ", type " << type << ": " << std::strerror(errno);
    }
  }
  // 70000 is beyond the 65535 that JPEG's 16-bit size fields can hold. px has only 16 bytes, so
  // the refusal has to come before a full row is read.
  const ImageData refused[] = {{IMAGE_PNG, 0, 0, 2, px}, {IMAGE_PNG, 0, 1, 1, nullptr},
                               {IMAGE_JPEG, 0, 70000, 1, px}};
  for (ImageData r : refused) {
    errno = ERANGE;
    EXPECT_EQ(image_save(&r, dir.file("r.out").c_str()), -1) << r.type << " " << r.width;
    EXPECT_EQ(errno, EINVAL) << r.type << " " << r.width;
  }
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"plain"}) << "nothing left behind";
}

// A callback that takes fewer bytes than it is given fails the write, and
// is handed nothing more.
TEST(PngWrite, AShortCallbackWriteIsReported) {
  // `room` is the number of bytes still accepted; `calls_after_full` counts the calls that arrive
  // once it is 0.
  struct Sink {
    std::size_t room;
    std::size_t calls_after_full = 0;
  };
  const auto write = [](const void*, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (s->room == 0) ++s->calls_after_full;
    const std::size_t n = std::min(s->room, size * count);
    s->room -= n;
    // Like fwrite, the result counts whole items, so an item cut in the middle is not reported as
    // taken.
    return n / size;
  };
  unsigned char px[16] = {};
  // 0 fails at the first byte, 8 is full exactly after the signature, and 40 ends inside the IDAT
  // chunk's type: 8 + 25 + 7.
  for (std::size_t room : {std::size_t{0}, std::size_t{8}, std::size_t{40}}) {
    Sink sink{room};
    PngHandle png{};
    ASSERT_EQ(png_begin_write(&png, write, &sink), 0);
    EXPECT_EQ(png_put_image(&png, 2, 2, 8, 6, px), -1) << room;
    // One such call is allowed because a sink filled exactly by a complete write looks successful,
    // and the writer learns of the shortage only from the next call. With room 0 the very first
    // call is already counted.
    EXPECT_LE(sink.calls_after_full, 1u) << room;
  }
}

TEST(ImageCodecs, InitIsIdempotent) {
  EXPECT_EQ(image_codecs_init(), 0);
  EXPECT_EQ(image_codecs_init(), 0);
}

}  // namespace
}  // namespace tavrik
