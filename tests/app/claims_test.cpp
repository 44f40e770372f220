// Claims of a file (sizes, offsets, dimensions) against the bytes really
// there. Every reader checks a claim before it asks for memory: the
// allocation probe records the largest request, and no request may exceed
// what the input can justify. A positive control shows the probe sees the
// requests of each reader when the claim is honest.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/icon_file.hpp"
#include "icon_builder.hpp"
#include "tavrik/image/image.hpp"
#include "jpeg/decoder/jpeg_builder.hpp"
#include "test_support.hpp"
#include "tavrik/util/alloc.hpp"
#include "util/alloc_probe.hpp"
#include "util/bytes.hpp"
#include "tavrik/writers/gif_write.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;
using test::IconEntry;

// What n bytes of image data can stand for: deflate expands a byte into at
// most 1032, a JPEG block takes at least one bit; four bytes per pixel; plus
// a fixed allowance for working buffers (zlib's state, input blocks).
std::size_t justified(std::size_t n) { return 4 * 1032 * (n + 1) + 256 * 1024; }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void put_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

// An RGBA PNG claiming width x height whose image data is the zlib stream of
// `raw` bytes of zeros.
Bytes png_claiming(std::uint32_t width, std::uint32_t height, std::size_t raw) {
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  const Bytes zeros(raw, 0);
  uLongf len = compressBound(static_cast<uLong>(zeros.size()));
  Bytes z(len);
  compress(z.data(), &len, zeros.data(), static_cast<uLong>(zeros.size()));
  z.resize(len);
  const Bytes sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return cat({sig, png_chunk("IHDR", ihdr), png_chunk("IDAT", z), png_chunk("IEND", {})});
}

// A "BM" file with a 40-byte header claiming width x height at 32 bits, and
// `pixels` bytes of pixel data.
Bytes bmp_claiming(std::int32_t width, std::int32_t height, std::size_t pixels) {
  Bytes b(54 + pixels, 0);
  b[0] = 'B';
  b[1] = 'M';
  bytes::write_le32(b.data() + 2, static_cast<std::uint32_t>(b.size()));
  bytes::write_le32(b.data() + 10, 54);
  bytes::write_le32(b.data() + 14, 40);
  bytes::write_le32(b.data() + 18, static_cast<std::uint32_t>(width));
  bytes::write_le32(b.data() + 22, static_cast<std::uint32_t>(height));
  bytes::write_le16(b.data() + 26, 1);
  bytes::write_le16(b.data() + 28, 32);
  return b;
}

// A grey baseline JPEG claiming width x height whose scan holds `blocks`
// blocks.
Bytes jpeg_claiming(int width, int height, int blocks) {
  using namespace test;
  const HuffTable dc = dc_table_4bit();
  const HuffTable ac = ac_table_8bit();
  BitWriter w;
  for (int i = 0; i < blocks; ++i) w.block(dc, ac, 0);
  w.pad_with_ones();
  return cat({soi(), dqt_flat(0, 1), sof0(width, height, {{1, 1, 1, 0}}), dht(0, 0, dc),
              dht(1, 0, ac), sos({{1, 0, 0}}), w.bytes(), eoi()});
}

bool decode_refused(const Bytes& data) {
  ImageData image{};
  test::begin_capture();
  const int rc = image_decode_memory(&image, data.data(), static_cast<int>(data.size()));
  test::end_capture();
  if (rc == 0) image_release(&image);
  return rc != 0;
}

// Runs the icon reader on the bytes as a file named t.ico in the current
// directory; its result.
int read_icon(const Bytes& icon) {
  test::write_file("t.ico", icon);
  test::begin_capture();
  const int rc = app::process_icon_file("t.ico");
  test::end_capture();
  return rc;
}

IconEntry png_entry(std::uint8_t side, Bytes data) {
  IconEntry e;
  e.width = side;
  e.height = side;
  e.bit_count = 32;
  e.data = std::move(data);
  return e;
}

struct Claim {
  const char* what;
  Bytes input;
  std::function<bool(const Bytes&)> refused;
  std::size_t bound;  // the largest request the input justifies
};

TEST(Claims, NothingBeyondTheInputIsRequestedBeforeTheCheck) {
  test::ScratchDir dir(true);
  image_codecs_init();
  auto icon = [](std::uint32_t size, std::uint32_t offset) {
    IconEntry e = png_entry(0, test::fake_png(64));
    e.override_size = true;
    e.size = size;
    e.override_offset = true;
    e.offset = offset;
    return test::build_icon({e});
  };
  auto icon_refused = [](const Bytes& b) { return read_icon(b) != 0; };
  auto gif_refused = [](std::uint32_t w, std::uint32_t h, std::uint32_t fw, std::uint32_t fh) {
    return [=](const Bytes& frame) {
      GifAnimation anim;
      if (gif_open(&anim, "x.gif", static_cast<int>(w), static_cast<int>(h), 0, 8, false) == 0)
        return true;
      const int added = gif_add_frame(&anim, frame.data(), static_cast<int>(fw),
                                      static_cast<int>(fh), 0, 8, false);
      gif_close(&anim);
      return added == 0;
    };
  };
  std::vector<Claim> claims = {
      {"icon entry of 2 GiB", icon(0x7FFFFFF0u, 22), icon_refused, 0},
      {"icon entry of 4 GiB - 1", icon(0xFFFFFFFFu, 22), icon_refused, 0},
      {"icon entry one byte past the end", icon(65, 22), icon_refused, 0},
      {"icon entry at an offset past the end", icon(64, 0xFFFFFF00u), icon_refused, 0},
      {"icon entry whose offset and size wrap", icon(0x100u, 0xFFFFFFC0u), icon_refused, 0},
      {"PNG header of 20000 x 20000", png_claiming(20000, 20000, 100), decode_refused, 0},
      {"PNG header of 1 x 400000000", png_claiming(1, 400000000, 100), decode_refused, 0},
      {"BMP header of 30000 x 15000", bmp_claiming(30000, 15000, 64), decode_refused, 0},
      {"BMP header of 1 x -400000000", bmp_claiming(1, -400000000, 64), decode_refused, 0},
      {"JPEG frame of 65535 x 65535", jpeg_claiming(65535, 65535, 4), decode_refused, 0},
      {"JPEG frame of 16000 x 16000", jpeg_claiming(16000, 16000, 4), decode_refused, 0},
      {"JPEG frame of 60000 x 8", jpeg_claiming(60000, 8, 4), decode_refused, 0},
      {"GIF canvas of 65536 x 1", Bytes(16, 0), gif_refused(65536, 1, 2, 2), 0},
      {"GIF frame larger than its canvas", Bytes(16, 0), gif_refused(2, 2, 65535, 65535), 0},
  };
  for (Claim& c : claims) {
    c.bound = std::string(c.what).rfind("icon", 0) == 0 ? c.input.size() : justified(c.input.size());
    alloc_probe_reset();
    EXPECT_TRUE(c.refused(c.input)) << c.what;
    EXPECT_LE(alloc_probe_largest(), c.bound) << c.what << ": input of " << c.input.size()
                                              << " bytes";
  }
}

// The probe sees each reader's requests: honest claims of the same shapes
// record at least the buffer they need.
TEST(Claims, TheProbeSeesEveryReader) {
  test::ScratchDir dir(true);
  image_codecs_init();
  struct Control {
    const char* what;
    std::function<bool()> run;
    std::size_t at_least;
  };
  const Control controls[] = {
      {"icon entry of 3000 bytes",
       [] { return read_icon(test::build_icon({png_entry(0, test::fake_png(3000))})) == 0; }, 3000},
      {"PNG of 64 x 64", [] { return !decode_refused(png_claiming(64, 64, 64 * 257)); },
       64 * 64 * 4},
      {"BMP of 16 x 16", [] { return !decode_refused(bmp_claiming(16, 16, 16 * 16 * 4)); },
       16 * 16 * 4},
      {"JPEG of 64 x 64", [] { return !decode_refused(jpeg_claiming(64, 64, 64)); }, 64 * 64},
      {"GIF of 64 x 64",
       [] {
         GifAnimation anim;
         const Bytes px(64 * 64 * 4, 9);
         return gif_open(&anim, "x.gif", 64, 64, 0, 8, false) == 1 &&
                gif_add_frame(&anim, px.data(), 64, 64, 0, 8, false) == 1 && gif_close(&anim) == 1;
       },
       64 * 64 * 4},
  };
  for (const Control& c : controls) {
    alloc_probe_reset();
    EXPECT_TRUE(c.run()) << c.what;
    EXPECT_GE(alloc_probe_largest(), c.at_least) << c.what;
  }
}

// Every prefix of a good icon is refused, and asks for no more memory than
// the prefix holds; the whole file is read.
TEST(Claims, EveryPrefixOfAnIconIsRefusedWithinItsLength) {
  test::ScratchDir dir(true);
  const Bytes full = test::build_icon(
      {png_entry(0, test::fake_png(300)), png_entry(48, test::fake_jpeg(200))});
  for (std::size_t n = 0; n < full.size(); ++n) {
    alloc_probe_reset();
    EXPECT_EQ(read_icon(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n))), -1)
        << n << " bytes";
    EXPECT_LE(alloc_probe_largest(), n) << n << " bytes";
  }
  EXPECT_EQ(read_icon(full), 0);
  EXPECT_EQ(test::read_file("t.ico.48x48_32bpp.jpg"), test::fake_jpeg(200));
}

// An entry that holds exactly a signature, no more, is a stream of that kind;
// one byte less is not: it is a bitmap whose missing bytes read as 0.
TEST(Claims, AnEntryOfExactlyASignatureIsPassedThrough) {
  const Bytes png_sig = {0x89, 'P', 'N', 'G'};
  const Bytes jpeg_sig = {0xFF, 0xD8, 0xFF};
  const struct {
    std::uint8_t side;
    Bytes data;
    const char* file;
    bool stream;  // written unchanged, else decoded
  } cases[] = {
      {0, png_sig, "t.ico.256x256_32bpp.png", true},
      {0, jpeg_sig, "t.ico.256x256_32bpp.jpg", true},
      {16, png_sig, "t.ico.16x16_32bpp.png", true},
      {16, jpeg_sig, "t.ico.16x16_32bpp.jpg", true},
      {0, Bytes(png_sig.begin(), png_sig.end() - 1), "t.ico.256x256_0bpp_256.png", false},
      {0, Bytes(jpeg_sig.begin(), jpeg_sig.end() - 1), "t.ico.256x256_0bpp_256.png", false},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir(true);
    EXPECT_EQ(read_icon(test::build_icon({png_entry(c.side, c.data)})), 0);
    EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"t.ico", c.file})) << c.data.size();
    if (c.stream) {
      EXPECT_EQ(test::read_file(c.file), c.data) << c.file;
    }
  }
}

}  // namespace
}  // namespace tavrik
