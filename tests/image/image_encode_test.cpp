// Encoding into memory: the sink, PNG round trips through the loader, the
// size bound against incompressible pixels, and the types that encode
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "tavrik/image/image.hpp"
#include "image_test_support.hpp"
#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Bytes;

TEST(MemSink, AppendsAndCounts) {
  unsigned char buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  MemStream s{0, 0, buf};
  EXPECT_EQ(mem_sink_write("abc", 1, 3, &s), 3u);
  // The return value counts items, as fwrite's does: two items of two bytes return 2 but move the
  // position by 4, from 3 to 7.
  EXPECT_EQ(mem_sink_write("defg", 2, 2, &s), 2u);
  EXPECT_EQ(mem_sink_write("x", 1, 0, &s), 0u);
  EXPECT_EQ(s.pos, 7u);
  EXPECT_EQ(s.size, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), "abcdefg");
  // The first byte after the written text keeps its fill, so no terminator is added.
  EXPECT_EQ(buf[7], 0xEE);
  // A product past what 32 bits count is refused whole.
  EXPECT_EQ(mem_sink_write("z", SIZE_MAX / 2, 4, &s), 0u);
  EXPECT_EQ(s.size, 7u);
  // Without a buffer the sink only counts.
  MemStream counter{0, 0, nullptr};
  // With a null buffer the return value is the same as for a real write, so a caller cannot tell a
  // counting pass from a writing one.
  EXPECT_EQ(mem_sink_write("abc", 1, 3, &counter), 3u);
  EXPECT_EQ(counter.size, 3u);
}

Bytes encode(std::int32_t type, Bytes& pixels, std::uint32_t w, std::uint32_t h, int quality = 0,
             int* count_out = nullptr) {
  // The 64 extra bytes catch writes past the bound, and the maximum with 1 keeps the size sound
  // where the bound is 0. The fill value marks untouched bytes.
  Bytes out(std::max<std::size_t>(image_encode_bound(type, w, h), 1) + 64, 0xEE);
  // A negative start shows whether the encoder set the count at all; if it did not, the result is
  // empty.
  int count = -7;
  // The pixels are passed on without a copy, so a JPEG call changes the caller's vector.
  EXPECT_EQ(image_encode_pixels(type, pixels.data(), w, h, static_cast<std::uint8_t>(quality), out.data(), &count), 0);
  if (count_out != nullptr) *count_out = count;
  if (count < 0) return {};
  // Nothing past the reported count was touched.
  for (std::size_t i = static_cast<std::size_t>(count); i < out.size(); ++i)
    if (out[i] != 0xEE) {
      ADD_FAILURE() << "byte " << i << " written past the count " << count;
      // One report is enough; an overrun would otherwise add a failure for each byte.
      break;
    }
  out.resize(static_cast<std::size_t>(count));
  return out;
}

TEST(EncodePng, OnePixelIs57BytesAroundItsZlibStream) {
  Bytes px{1, 2, 3, 4};
  const Bytes png = encode(IMAGE_PNG, px, 1, 1);
  // 57 is the 8-byte signature, 25 bytes of IHDR, 12 bytes of length, type and checksum around the
  // data, and 12 of IEND. The length read below sits at 8 + 25 = 33 and the data at 41, so a
  // shorter file must stop the test here.
  ASSERT_GE(png.size(), 57u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  const std::size_t zlib_len = (std::size_t{png[33]} << 24) | (std::size_t{png[34]} << 16) |
                               (std::size_t{png[35]} << 8) | png[36];
  EXPECT_EQ(png.size(), 57 + zlib_len);
  // The stream inflates to the one filtered row.
  Bytes raw(8);
  // zlib takes the room in n and puts the real length back. Eight bytes are more than the five
  // expected, so a row that is too long shows up.
  uLongf n = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &n, &png[41], static_cast<uLong>(zlib_len)), Z_OK);
  // The first 0 is the row's filter type, and the pixel follows unchanged.
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + static_cast<long>(n)), (Bytes{0, 1, 2, 3, 4}));
}

TEST(EncodePng, RoundTripsThroughTheLoader) {
  const struct {
    std::uint32_t w, h;
  } sizes[] = {{1, 1}, {2, 3}, {31, 7}, {200, 150}, {1, 300}};
  for (const auto& s : sizes) {
    Bytes px = test::noise(std::size_t{s.w} * s.h * 4, s.w * 31 + s.h);
    // Runs of 64 equal bytes fill the first half while the second stays noise, so one picture
    // holds both data that compress and data that do not.
    for (std::size_t i = 0; i < px.size() / 2; ++i) px[i] = static_cast<unsigned char>(i / 64);  // some runs
    const Bytes original = px;
    // The quality of 50 must not matter, since the pixels are compared exactly.
    const Bytes png = encode(IMAGE_PNG, px, s.w, s.h, 50);
    EXPECT_EQ(px, original) << "PNG encoding leaves the pixels alone";
    const auto d = test::decode(png);
    ASSERT_EQ(d.rc, 0) << d.out;
    EXPECT_EQ(d.image.width, s.w);
    EXPECT_EQ(d.image.height, s.h);
    EXPECT_TRUE(d.rgba == original) << s.w << "x" << s.h;
  }
}

TEST(EncodePng, RecordEncodesByItsType) {
  Bytes px = test::noise(6 * 4, 3);
  ImageData image{IMAGE_PNG, 0, 3, 2, px.data()};
  // Here the buffer is just the bound, without the guard bytes that encode() adds.
  Bytes out(image_encode_bound(IMAGE_PNG, 3, 2));
  int count = 0;
  EXPECT_EQ(image_encode_memory(&image, out.data(), &count), 0);
  out.resize(static_cast<std::size_t>(count));
  const auto d = test::decode(out);
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.rgba, px);
}

// Incompressible pixels are the worst case of deflate; the bound must hold
// them (and still hold once the zlib stream's own overhead is added).
TEST(EncodeBound, HoldsIncompressiblePngs) {
  const struct {
    std::uint32_t w, h;
  } sizes[] = {{1, 1}, {1, 1000}, {1000, 1}, {97, 89}, {512, 512}, {2048, 300}};
  for (const auto& s : sizes) {
    Bytes px = test::noise(std::size_t{s.w} * s.h * 4, s.w + s.h);
    const std::size_t bound = image_encode_bound(IMAGE_PNG, s.w, s.h);
    int count = 0;
    const Bytes png = encode(IMAGE_PNG, px, s.w, s.h, 0, &count);
    EXPECT_GT(count, 0);
    EXPECT_LE(static_cast<std::size_t>(count), bound) << s.w << "x" << s.h;
    // Sanity of the measure itself: noise does not shrink.
    EXPECT_GE(static_cast<std::size_t>(count), std::size_t{s.w} * s.h * 4) << s.w << "x" << s.h;
  }
  EXPECT_EQ(image_encode_bound(IMAGE_PNG, 0, 5), 0u);
  // 0 stands for nothing to encode, matching the test below, in which a bitmap writes nothing.
  EXPECT_EQ(image_encode_bound(IMAGE_BMP, 5, 5), 0u);
  // 40000 * 40000 * 4 is 6.4 billion, far over the largest int.
  EXPECT_EQ(image_encode_bound(IMAGE_PNG, 40000, 40000), 0u) << "beyond an int byte count";
}

TEST(EncodeOther, BitmapAndUnknownTypesWriteNothing) {
  Bytes px{1, 2, 3, 4};
  for (std::int32_t type : {IMAGE_BMP, 0, 42}) {
    unsigned char out[8];
    std::memset(out, 0xEE, sizeof out);
    // These types report success yet leave the count alone, so a caller has to set it beforehand
    // to notice that nothing was written.
    int count = 1234;
    EXPECT_EQ(image_encode_pixels(type, px.data(), 1, 1, 80, out, &count), 0);
    EXPECT_EQ(count, 1234) << type;
    EXPECT_EQ(out[0], 0xEE) << type;
  }
}

TEST(EncodeOther, NullBufferCountsWithoutWriting) {
  Bytes px = test::noise(10 * 10 * 4, 1);
  int counted = 0, written = 0;
  // Lets a caller learn the size first and write afterwards; both passes have to agree to the
  // byte.
  EXPECT_EQ(image_encode_pixels(IMAGE_PNG, px.data(), 10, 10, 0, nullptr, &counted), 0);
  encode(IMAGE_PNG, px, 10, 10, 0, &written);
  EXPECT_EQ(counted, written);
}

}  // namespace
}  // namespace tavrik

namespace tavrik {
namespace {

// Takes its arguments in the order of mem_sink_write and returns items, not bytes. The user
// pointer has to be a Bytes, as in direct_jpeg.
std::size_t to_vector(const void* src, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<Bytes*>(user);
  const auto* p = static_cast<const unsigned char*>(src);
  out->insert(out->end(), p, p + size * count);
  return count;
}

// Calls the encoder without the image layer, giving the tests a reference for the bytes that layer
// should hand out. The pixels are read as four bytes each and are not flattened here.
Bytes direct_jpeg(const Bytes& pixels, int w, int h, int quality) {
  Bytes out;
  int count = 0;
  EXPECT_EQ(jpeg_encode(&out, to_vector, &count, pixels.data(), w, h, 4, quality), 1);
  return out;
}

TEST(EncodeJpeg, WritesAFileAndLeavesThePixelsFlattened) {
  Bytes px{0xFF, 0x00, 0x00, 0x80, 0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x00,
           0x00, 0xFF, 0x00, 0xFF, 0xC8, 0x64, 0x32, 0xFF, 0x01, 0x02, 0x03, 0x04};
  // The encoder works in the caller's pixels, so px is already flattened when it is checked and
  // encoded again below.
  const Bytes jpeg = encode(IMAGE_JPEG, px, 3, 2, 90);
  ASSERT_GT(jpeg.size(), 4u);
  // A JPEG starts with the marker FF D8 and ends with FF D9.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg.back(), 0xD9);
  // Composited over black: 255 x 0x80 / 255 = 0x80; alpha 0 gives black.
  EXPECT_EQ(Bytes(px.begin(), px.begin() + 12),
            (Bytes{0x80, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0x00, 0xFF}));
  // The encoded bytes are the encoder's for the flattened pixels.
  EXPECT_EQ(jpeg, direct_jpeg(px, 3, 2, 90));
  const auto d = test::decode(jpeg);
  ASSERT_EQ(d.rc, 0) << d.out;
  // Only the size is compared, because JPEG does not keep pixel values exactly.
  EXPECT_EQ(d.image.width, 3u);
  EXPECT_EQ(d.image.height, 2u);
}

TEST(EncodeJpeg, QualityRules) {
  const Bytes original = test::noise(16 * 16 * 4, 9);
  // Builds a fresh flattened copy on each call, so the comparisons do not depend on which encoding
  // ran before.
  auto flat = [&] {
    Bytes p = original;
    pixels_flatten_alpha(p.data(), 16, 16, 255);
    return p;
  };
  // A record's quality 0 means 80; a bare call hands 0 to the encoder,
  // whose own rule then applies.
  Bytes rec_px = original;
  ImageData image{IMAGE_JPEG, 0, 16, 16, rec_px.data()};
  Bytes out(image_encode_bound(IMAGE_JPEG, 16, 16));
  int count = 0;
  image_encode_memory(&image, out.data(), &count);
  out.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(out, direct_jpeg(flat(), 16, 16, 80));

  Bytes px = original;
  EXPECT_EQ(encode(IMAGE_JPEG, px, 16, 16, 0), direct_jpeg(flat(), 16, 16, 0));
  // The call above flattened px, so it is restored to start again from pixels with alpha.
  px = original;
  EXPECT_NE(encode(IMAGE_JPEG, px, 16, 16, 0), direct_jpeg(flat(), 16, 16, 80));
}

TEST(EncodeJpeg, RefusedSizesWriteNothing) {
  Bytes px(4, 0);
  // The height is 0 throughout, so the 4 bytes of px are enough. 70000 is over the 65535 that a
  // JPEG size field holds, and 0x80000000 does not fit a signed int.
  for (std::uint32_t w : {0u, 70000u, 0x80000000u}) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int count = -1;
    EXPECT_EQ(image_encode_pixels(IMAGE_JPEG, px.data(), w, 0, 80, out, &count), 0);
    // Unlike the types that encode nothing, a refused JPEG sets the count, from -1 to 0.
    EXPECT_EQ(count, 0) << w;
    EXPECT_EQ(out[0], 0xEE) << w;
  }
}

// Noise at quality 100 is the encoder's worst case in practice.
TEST(EncodeBound, HoldsNoiseJpegsAtQuality100) {
  const struct {
    std::uint32_t w, h;
  } sizes[] = {{1, 1}, {7, 9}, {17, 33}, {8, 8}, {640, 480}, {1, 2000}};
  for (const auto& s : sizes) {
    Bytes px = test::noise(std::size_t{s.w} * s.h * 4, s.w * 7 + s.h);
    int count = 0;
    // The returned bytes are not needed, but the call still checks that nothing lies past the
    // count.
    encode(IMAGE_JPEG, px, s.w, s.h, 100, &count);
    EXPECT_GT(count, 0);
    EXPECT_LE(static_cast<std::size_t>(count), image_encode_bound(IMAGE_JPEG, s.w, s.h))
        << s.w << "x" << s.h;
  }
  EXPECT_EQ(image_encode_bound(IMAGE_JPEG, 65535, 65535), 0u) << "beyond an int byte count";
}

}  // namespace
}  // namespace tavrik
