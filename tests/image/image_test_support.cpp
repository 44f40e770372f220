/*
 * Makes the byte streams the image tests feed to the decoder, runs the decoder on them, and reads
 * picture files with outside programs so the results can be compared. PNG data flows from rows
 * with filter bytes through zlib compression into IDAT chunks, and the builder appends in call
 * order, so the header must come first and the end chunk last. Decoding starts from a marked
 * record, which lets a test tell whether a refused input changed it. The outside readers return
 * early when their program is absent.
 */
#include "image_test_support.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <zlib.h>

#include "test_support.hpp"

namespace tavrik::test {

void put_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Overwrites two bytes in place, low byte first; the buffer must already reach past at + 1, since
// nothing here grows it.
void put_le16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t crc_of(const unsigned char* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

PngBuilder::PngBuilder() : bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} {}

PngBuilder& PngBuilder::chunk(const std::string& type, const Bytes& data) {
  unsigned char len[4];
  put_be32(len, static_cast<std::uint32_t>(data.size()));
  bytes.insert(bytes.end(), len, len + 4);
  // The CRC covers the type and the data but not the length, so its start is marked after the
  // length has been appended.
  const std::size_t start = bytes.size();
  bytes.insert(bytes.end(), type.begin(), type.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned char crc[4];
  // The 4 counts the type, which must therefore be exactly four characters. The address is taken
  // only after the inserts, because growing the vector may move its storage.
  put_be32(crc, crc_of(&bytes[start], 4 + data.size()));
  bytes.insert(bytes.end(), crc, crc + 4);
  return *this;
}

PngBuilder& PngBuilder::ihdr(std::uint32_t w, std::uint32_t h, int depth, int color_type,
                             int interlace) {
  // Bytes 10 and 11, the compression and filter methods, stay 0, the only values PNG defines for
  // them.
  Bytes d(13, 0);
  put_be32(&d[0], w);
  put_be32(&d[4], h);
  d[8] = static_cast<unsigned char>(depth);
  d[9] = static_cast<unsigned char>(color_type);
  d[12] = static_cast<unsigned char>(interlace);
  return chunk("IHDR", d);
}

Bytes zlib_compress(const Bytes& data, int level) {
  // n goes in as the capacity, the worst-case size, and comes back as the length really written,
  // to which the buffer is then cut.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out(n);
  compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(n);
  return out;
}

// Cuts one zlib stream across several chunks: 25 compressed bytes with a split of 10 give chunks
// of 10, 10 and 5. A split of 0 would never advance the loop.
PngBuilder& PngBuilder::idat(const Bytes& filtered_rows, std::size_t split, int level) {
  const Bytes z = zlib_compress(filtered_rows, level);
  for (std::size_t at = 0; at < z.size(); at += split) {
    const std::size_t n = std::min(split, z.size() - at);
    chunk("IDAT", Bytes(z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(at + n)));
  }
  return *this;
}

PngBuilder& PngBuilder::iend() { return chunk("IEND", {}); }

Bytes unfiltered_rows(const Bytes& pixels, std::size_t stride, std::uint32_t height) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row is preceded by filter type 0 (None), so the result holds (stride + 1) * height
    // bytes.
    out.push_back(0);
    out.insert(out.end(), pixels.begin() + static_cast<long>(y * stride),
               pixels.begin() + static_cast<long>((y + 1) * stride));
  }
  return out;
}

namespace {
unsigned char g_sentinel_byte;
// Pointing at a private byte gives the record a pixel address that no decoder buffer can share.
const ImageData SENTINEL{77, 9, 1234, 5678, &g_sentinel_byte};
}  // namespace

bool untouched(const ImageData& image) {
  return image.type == SENTINEL.type && image.quality == SENTINEL.quality &&
         image.width == SENTINEL.width && image.height == SENTINEL.height &&
         image.pixels == SENTINEL.pixels;
}

Decoded decode(const Bytes& data) {
  Decoded d;
  d.image = SENTINEL;
  begin_capture_both();
  d.rc = image_decode_memory(&d.image, data.empty() ? nullptr : data.data(),
                             static_cast<int>(data.size()));
  const Captured printed = end_capture_both();
  d.out = printed.err;
  EXPECT_EQ(printed.out, "") << "the decoder wrote to standard output (rc " << d.rc << ")";
  // Only a buffer that replaced the marker is copied and released; releasing the marker would hand
  // over memory that was never allocated.
  if (d.rc == 0 && d.image.pixels != nullptr && d.image.pixels != SENTINEL.pixels) {
    d.rgba.assign(d.image.pixels, d.image.pixels + std::size_t{d.image.width} * d.image.height * 4);
    image_release(&d.image);
  }
  return d;
}

std::map<std::string, Reading> pillow_read(const std::vector<std::string>& paths, bool convert) {
  std::map<std::string, Reading> result;
  const std::string py = pillow_python();
  if (py.empty()) return result;
  ScratchDir dir;
  const std::string script = dir.file("read.py");
  {
    // The inner block closes the stream, so the script is fully on disk before Python starts.
    std::ofstream s(script);
    // A grey key is widened like the samples: at 2 bits, key 1 becomes 1 * 255 // 3 = 85. At 16
    // bits the key is compared with the full sample before the shift keeps its high byte.
    s << "import sys\n"
         "from PIL import Image\n"
         "out, convert = sys.argv[1], sys.argv[2] == '1'\n"
         "def grey_png(p):  # the bit depth of a grey PNG, else 0\n"
         "    b = open(p, 'rb').read(29)\n"
         "    return b[24] if len(b) == 29 and b[:4] == b'\\x89PNG' and b[25] == 0 else 0\n"
         "for i, p in enumerate(sys.argv[3:]):\n"
         "    try:\n"
         "        im = Image.open(p); im.load()\n"
         "        mode = im.mode\n"
         "        depth = grey_png(p)\n"
         "        key = im.info.get('transparency')\n"
         "        if convert and (depth == 16 or (0 < depth < 8 and key is not None)):\n"
         "            # convert() clips 16-bit grey at 255 instead of keeping the high\n"
         "            # byte, and compares a tRNS grey of 1, 2 or 4 bits with samples\n"
         "            # already widened to 8: the PNG rules on Pillow's own samples.\n"
         "            shift = 8 if depth == 16 else 0\n"
         "            if key is not None and depth < 8: key = key * 255 // ((1 << depth) - 1)\n"
         "            px = bytearray()\n"
         "            for v in im.getdata():\n"
         "                px += bytes((v >> shift,) * 3 + (0 if v == key else 255,))\n"
         "            im = Image.frombytes('RGBA', im.size, bytes(px))\n"
         "        elif convert: im = im.convert('RGBA')\n"
         "        elif mode == 'RGB':  # the stored bytes: tRNS is not applied\n"
         "            im = Image.merge('RGBA', (*im.split(), Image.new('L', im.size, 255)))\n"
         "        if im.mode == 'RGBA':\n"
         "            open('%s/%d.rgba' % (out, i), 'wb').write(im.tobytes())\n"
         "        print(i, mode, im.size[0], im.size[1])\n"
         "    except Exception as e:\n"
         "        print(i, 'ERROR', 0, 0)\n";
  }
  std::string cmd = quote(py) + " " + quote(script) + " " + quote(dir.path()) + " " +
                    (convert ? "1" : "0");
  for (const auto& p : paths) cmd += " " + quote(p);
  std::string out;
  if (run(cmd, &out, false) != 0) return result;
  std::istringstream lines(out);
  std::size_t i;
  Reading r;
  // The printed index ties each line to its path and pixel file, so a picture that fails to open
  // does not shift the others.
  while (lines >> i >> r.mode >> r.width >> r.height) {
    if (i >= paths.size()) break;
    r.ok = r.mode != "ERROR";
    // Without conversion the script writes pixels only for RGB and RGBA pictures; other modes
    // report just mode and size.
    r.rgba = read_file(dir.file(std::to_string(i) + ".rgba"));
    result[paths[i]] = r;
  }
  return result;
}

Reading magick_read(const std::string& path) {
  Reading r;
  if (!have_program("convert") || !have_program("identify")) return r;
  std::string size;
  if (run("identify -format '%w %h' " + quote(path), &size, false) != 0) return r;
  std::istringstream(size) >> r.width >> r.height;
  ScratchDir dir;
  const std::string raw = dir.file("out.rgba");
  if (run("convert " + quote(path) + " -depth 8 rgba:" + quote(raw), nullptr) != 0) return r;
  r.rgba = read_file(raw);
  // Raw output has no header, so its length is the check: 640 x 480 must give 1228800 bytes.
  r.ok = r.rgba.size() == std::size_t{r.width} * r.height * 4;
  r.mode = "RGBA";
  return r;
}

Bytes noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // The generator's sequence is fixed by the standard, so a seed gives the same bytes everywhere;
  // the top 8 of its 32 bits are used.
  for (auto& x : b) x = static_cast<unsigned char>(rng() >> 24);
  return b;
}

}  // namespace tavrik::test
