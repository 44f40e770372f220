// The PNG kit's reader and the loader's PNG branch: PngSuite against Pillow
// and libpng, files written by libpng and Pillow with every filter and
// compression level, and damaged streams built chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tavrik/image/image.hpp"
#include "image/png_internal.hpp"
#include "tavrik/image/png_kit.hpp"
#include "image_test_support.hpp"
#include "libpng_oracle.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Bytes;
using test::decode;
using test::PngBuilder;

// sub is appended as it stands, so a subdirectory needs its leading slash, as in
// "/libpng-crashers". The result holds full paths, and a file named just ".png" is left out.
std::vector<std::string> corpus_pngs(const std::string& sub) {
  std::vector<std::string> out;
  const std::string dir = test::corpus_dir() + "/pngsuite" + sub;
  for (const auto& name : test::list_dir(dir))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") out.push_back(dir + "/" + name);
  return out;
}

std::string base(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string open_failure(int code) {
  return std::string("png_open_read error:") + png_error_text(code) + "\n";
}
// A failure after the header puts the error text on standard error twice: alone on a line, then
// behind the png_get_data prefix. Both lines are compared exactly, so changing the wording or the
// order in the loader breaks these tests.
std::string data_failure(int code) {
  return std::string(png_error_text(code)) + "\npng_get_data error:" + png_error_text(code) + "\n";
}

TEST(PngSuite, EveryValidFileLoadsAsLibpngAndPillowConvertIt) {
  TAVRIK_REQUIRE_CORPUS();
  std::vector<std::string> files;
  // PngSuite marks its deliberately corrupt files with a leading x;
  // CorruptedFilesFailWithTheirMessage covers those.
  for (const auto& f : corpus_pngs(""))
    if (base(f)[0] != 'x') files.push_back(f);
  // Keeps a missing or half-copied corpus from passing with hardly any file compared.
  ASSERT_GT(files.size(), 150u) << "PngSuite missing from " << test::corpus_dir();
  const auto pillow = test::pillow_read(files, true);
  if (pillow.empty()) GTEST_SKIP() << "no python with Pillow";
  for (const auto& f : files) {
    const Bytes data = test::read_file(f);
    const auto d = decode(data);
    ASSERT_EQ(d.rc, 0) << base(f) << ": " << d.out;
    EXPECT_EQ(d.out, "") << base(f);
    EXPECT_EQ(d.image.type, IMAGE_PNG);
    const auto& p = pillow.at(f);
    ASSERT_TRUE(p.ok) << base(f);
    EXPECT_EQ(d.image.width, p.width) << base(f);
    EXPECT_EQ(d.image.height, p.height) << base(f);
    EXPECT_TRUE(d.rgba == p.rgba) << base(f) << " differs from Pillow (" << p.mode << ")";
    // Two references are used because they check each other's blind spots: Pillow's reading comes
    // through the helper with its own handling of 16-bit and low-depth grey, while libpng's comes
    // from its transforms alone. libpng is optional, so its half is dropped when the build lacks
    // it.
    test::RawPng ref;
    if (test::have_libpng()) {
      ASSERT_TRUE(test::libpng_read_rgba(data, &ref)) << base(f);
      EXPECT_TRUE(d.rgba == ref.rows) << base(f) << " differs from libpng";
    }
  }
}

// The kit itself takes grey, grey+alpha and 16-bit images too; its rows must
// be libpng's rows, byte for byte, and where libpng refuses a file the kit
// must refuse it as well.
TEST(PngSuite, KitRowsEqualLibpngRowsForEveryFileItOpens) {
  TAVRIK_REQUIRE_CORPUS();
  if (!test::have_libpng()) GTEST_SKIP() << "built without libpng";
  std::vector<std::string> files = corpus_pngs("");
  for (const auto& f : corpus_pngs("/libpng-crashers")) files.push_back(f);
  int compared = 0;
  for (const auto& f : files) {
    const Bytes data = test::read_file(f);
    // The stream starts at position 0 and borrows data, which therefore has to live until
    // png_get_data is done. The const_cast is only there because the field's type is a pointer to
    // non-const bytes.
    MemStream src{0, static_cast<std::uint32_t>(data.size()), const_cast<unsigned char*>(data.data())};
    PngHandle png{};
    // The capture spans both kit calls. Only standard output has to stay empty; text on standard
    // error is allowed here, since refused files are part of the set.
    test::begin_capture_both();
    const int orc = png_open_read(&png, mem_source_read, &src);
    int grc = orc;
    Bytes rows;
    if (orc == PNG_OK) {
      // Room for the rows as stored, without filter bytes. The kit opens no depth below 8, so
      // depth / 8 is 1 or 2: a 32 x 32 RGB image of 16 bits needs 32 * 32 * 3 * 2 = 6144 bytes.
      // The 0xEE filling makes a row the kit failed to write differ from libpng's.
      const unsigned channels = png.color_type == 6 ? 4 : png.color_type == 2 ? 3 : png.color_type == 4 ? 2 : 1;
      rows.assign(std::size_t{png.width} * png.height * channels * (png.depth / 8u), 0xEE);
      grc = png_get_data(&png, rows.data());
    }
    EXPECT_EQ(test::end_capture_both().out, "") << f << ": nothing on standard output";
    if (orc != PNG_OK) continue;  // refused at the header: covered by the message tests
    test::RawPng ref;
    std::string why;
    const bool lib_ok = test::libpng_read(data, &ref, &why);
    // For files past the header the agreement is checked both ways: what libpng refuses the kit
    // must refuse with any error code, and what libpng reads the kit must read without error and
    // with equal rows.
    if (!lib_ok) {
      EXPECT_NE(grc, PNG_OK) << base(f) << ": libpng refuses it (" << why << ")";
      continue;
    }
    ASSERT_EQ(grc, PNG_OK) << base(f) << ": " << png_error_text(grc);
    EXPECT_EQ(png.width, ref.width);
    EXPECT_EQ(png.height, ref.height);
    EXPECT_TRUE(rows == ref.rows) << base(f) << " rows differ from libpng's";
    ++compared;
  }
  // Files refused by either side are skipped above, so without this floor a kit that refused
  // nearly everything at the header would still pass.
  EXPECT_GT(compared, 60);
}

TEST(PngSuite, CorruptedFilesFailWithTheirMessage) {
  TAVRIK_REQUIRE_CORPUS();
  // Unsupported header values print the field and its value before the error line, while header
  // errors print the error line alone. Faults found after the header take the doubled form of
  // data_failure. Where the expected text is empty, the loader must give -1 without a message.
  const struct {
    const char* file;
    std::string out;
  } cases[] = {
      {"xc1n0g08.png", "png->color_type:1\n" + open_failure(PNG_NOT_SUPPORTED)},
      {"xc9n2c08.png", "png->color_type:9\n" + open_failure(PNG_NOT_SUPPORTED)},
      {"xcrn0g04.png", open_failure(PNG_HEADER_ERROR)},
      {"xlfn0g04.png", open_failure(PNG_HEADER_ERROR)},
      {"xs7n0g01.png", open_failure(PNG_HEADER_ERROR)},
      {"xd0n2c08.png", "png->depth:0\n" + open_failure(PNG_NOT_SUPPORTED)},
      {"xd3n2c08.png", "png->depth:3\n" + open_failure(PNG_NOT_SUPPORTED)},
      {"xd9n2c08.png", "png->depth:99\n" + open_failure(PNG_NOT_SUPPORTED)},
      {"xcsn0g01.png", data_failure(PNG_CRC_ERROR)},
      {"xdtn0g01.png", data_failure(PNG_ZLIB_ERROR)},
      {"xhdn0g08.png", open_failure(PNG_CRC_ERROR)},
      // The first four bytes no longer read 89 50 4E 47: no format at all.
      {"xs1n0g01.png", ""},
      {"xs2n0g01.png", ""},
      {"xs4n0g01.png", ""},
  };
  for (const auto& c : cases) {
    const auto d = decode(test::read_file(test::corpus_dir() + "/pngsuite/" + c.file));
    EXPECT_EQ(d.rc, -1) << c.file;
    EXPECT_EQ(d.out, c.out) << c.file;
    EXPECT_TRUE(test::untouched(d.image)) << c.file;
  }
}

// The same directory the kit test reads, here through the loader. Only the refusal and the
// unchanged record are required; the messages are left open because the files fail in different
// ways.
TEST(PngSuite, LibpngCrashFilesAreRefused) {
  TAVRIK_REQUIRE_CORPUS();
  for (const auto& f : corpus_pngs("/libpng-crashers")) {
    const auto d = decode(test::read_file(f));
    EXPECT_EQ(d.rc, -1) << base(f);
    EXPECT_TRUE(test::untouched(d.image)) << base(f);
  }
}

struct Source {
  std::uint32_t w, h;
  int color_type;
  Bytes pixels;
  std::size_t stride() const { return std::size_t{w} * (color_type == 6 ? 4 : 3); }
  // The pixels in the form decode() returns them: RGBA as it is, RGB with an alpha of 255 after
  // each triple. The loop steps by 3, so pixels must hold whole triples.
  Bytes rgba() const {
    if (color_type == 6) return pixels;
    Bytes out;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
      out.insert(out.end(), pixels.begin() + static_cast<long>(i), pixels.begin() + static_cast<long>(i + 3));
      out.push_back(255);
    }
    return out;
  }
};

// Smooth areas, edges and noise, so every filter gets chosen and every
// predictor sees wrap-around arithmetic.
Source picture(std::uint32_t w, std::uint32_t h, int color_type, unsigned seed) {
  Source s{w, h, color_type, {}};
  const Bytes n = test::noise(s.stride() * h, seed);
  s.pixels.resize(n.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::size_t i = 0; i < s.stride(); ++i) {
      const std::size_t k = y * s.stride() + i;
      // A gradient that wraps at 256. At y = 1, byte 8 gives 24 + 5 = 29. Byte 7 gives 26 but is a
      // multiple of 7, so it is inverted to 229 and makes a sharp edge. Every third row, starting
      // with y = 2, is noise instead.
      const unsigned smooth = (i * 3 + y * 5) & 0xFF;
      s.pixels[k] = static_cast<unsigned char>(y % 3 == 2 ? n[k] : (i % 7 == 0 ? 255 - smooth : smooth));
    }
  return s;
}

TEST(PngWritten, LibpngFilesOfEveryFilterAndLevelDecodeExactly) {
  if (!test::have_libpng()) GTEST_SKIP() << "built without libpng";
  // The sizes include a single pixel and a single column, where there is no left neighbour for the
  // filters to use, and odd widths such as 7, 33 and 257. Each is written with six filter settings
  // and four levels, 24 files per source; level 0 gives stored blocks.
  const Source sources[] = {picture(1, 1, 6, 1), picture(1, 9, 2, 2),  picture(7, 5, 2, 3),
                            picture(33, 17, 6, 4), picture(300, 40, 2, 5), picture(257, 64, 6, 6)};
  for (const auto& s : sources)
    for (int filter = -1; filter <= 4; ++filter)
      for (int level : {0, 1, 6, 9}) {
        const Bytes file = test::libpng_write(s.w, s.h, s.color_type, s.pixels, filter, level);
        // An empty file means that libpng failed to write it, which must not be mistaken for a
        // decoder fault.
        ASSERT_FALSE(file.empty());
        const auto d = decode(file);
        ASSERT_EQ(d.rc, 0) << d.out;
        EXPECT_EQ(d.image.width, s.w);
        EXPECT_EQ(d.image.height, s.h);
        EXPECT_TRUE(d.rgba == s.rgba())
            << s.w << "x" << s.h << " ct " << s.color_type << " filter " << filter << " level " << level;
      }
}

TEST(PngWritten, PillowFilesOfEveryLevelDecodeExactly) {
  const std::string py = test::pillow_python();
  if (py.empty()) GTEST_SKIP() << "no python with Pillow";
  test::ScratchDir dir;
  const Source sources[] = {picture(13, 11, 2, 7), picture(64, 50, 6, 8)};
  // One script writes the files of both sources in a single interpreter run: ten levels and one
  // optimized file each, 22 in all. The pixels travel in .raw files of exactly width x height x
  // channels bytes, the length Image.frombytes demands.
  std::string script = "from PIL import Image\nimport sys\n";
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    const auto& s = sources[i];
    test::write_file(dir.file(std::to_string(i) + ".raw"), s.pixels);
    script += "im = Image.frombytes('" + std::string(s.color_type == 6 ? "RGBA" : "RGB") + "', (" +
              std::to_string(s.w) + "," + std::to_string(s.h) + "), open('" +
              dir.file(std::to_string(i) + ".raw") + "','rb').read())\n"
              "for lv in range(10): im.save('" + dir.file(std::to_string(i)) + "_%d.png' % lv, compress_level=lv)\n"
              "im.save('" + dir.file(std::to_string(i)) + "_opt.png', optimize=True)\n";
  }
  test::write_file(dir.file("w.py"), Bytes(script.begin(), script.end()));
  std::string out;
  ASSERT_EQ(test::run(test::quote(py) + " " + test::quote(dir.file("w.py")), &out), 0) << out;
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    std::vector<std::string> names{"_opt"};
    for (int lv = 0; lv < 10; ++lv) names.push_back("_" + std::to_string(lv));
    for (const auto& n : names) {
      const auto d = decode(test::read_file(dir.file(std::to_string(i) + n + ".png")));
      ASSERT_EQ(d.rc, 0) << n << d.out;
      EXPECT_TRUE(d.rgba == sources[i].rgba()) << i << n;
    }
  }
}

// Every colour type at every depth, plain and interlaced, with and without
// tRNS, in sizes that leave Adam7 passes empty or one pixel wide: written
// by libpng, loaded by us, read back by libpng's own transforms.
TEST(PngWritten, LibpngFilesOfEveryKindLoadAsLibpngReadsThem) {
  if (!test::have_libpng()) GTEST_SKIP() << "built without libpng";
  const struct {
    int colour, depth;
  } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
               {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {9, 7}, {37, 21}};
  unsigned seed = 100;
  for (const auto& k : kinds)
    for (const auto& [w, h] : sizes)
      for (int interlace : {0, 1})
        for (bool trns : {false, true}) {
          // Colour types 4 and 6 carry an alpha channel, and the PNG format forbids tRNS for them.
          if (trns && (k.colour == 4 || k.colour == 6)) continue;
          test::PngSpec spec;
          spec.width = w;
          spec.height = h;
          spec.depth = k.depth;
          spec.color_type = k.colour;
          spec.interlace = interlace;
          const unsigned samples = k.colour == 2 ? 3 : k.colour == 4 ? 2 : k.colour == 6 ? 4 : 1;
          // Rows are packed and rounded up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2
          // bytes, and 37 pixels of 4 bits take (148 + 7) / 8 = 19.
          const std::size_t stride = (std::size_t{w} * samples * static_cast<unsigned>(k.depth) + 7) / 8;
          Bytes rows = test::noise(stride * h, ++seed);
          if (k.colour == 3) {
            // Indices within a palette of 2^depth entries (at most 200).
            const unsigned entries = std::min(1u << k.depth, 200u);
            // Below 8 bits the palette has all 2^depth entries, so any packed noise is a valid
            // index. At 8 bits it has 200, and the row bytes are reduced modulo 200 to stay inside
            // it.
            spec.palette = test::noise(entries * 3, ++seed);
            if (k.depth == 8)
              for (auto& b : rows) b = static_cast<unsigned char>(b % entries);
            // Four alpha values at most, and no more than there are entries: a 1-bit palette has
            // two, so its list is cut to 0 and 90. Entries beyond the list stay opaque.
            if (trns) spec.trns.assign({0, 90, 255, 17}), spec.trns.resize(std::min<std::size_t>(entries, 4));
          } else if (trns) {
            // The key is the first pixel's own value, so it is met at least once.
            for (unsigned i = 0; i < samples; ++i) {
              // tRNS stores each sample as 16 bits, high byte first, whatever the depth. An 8-bit
              // sample thus becomes 0 and its value. Below 8 bits the first pixel sits in the top
              // bits of the first byte: 0xB4 at depth 2 gives 0xB4 >> 6 = 2, stored as 0, 2.
              unsigned v = k.depth == 16 ? unsigned{rows[2 * i]} << 8 | rows[2 * i + 1] : rows[i];
              if (k.depth < 8) v = unsigned{rows[0]} >> (8 - k.depth);
              spec.trns.push_back(static_cast<unsigned char>(v >> 8));
              spec.trns.push_back(static_cast<unsigned char>(v));
            }
          }
          const Bytes file = test::libpng_write_any(spec, rows);
          const std::string what = "colour " + std::to_string(k.colour) + " depth " + std::to_string(k.depth) +
                                   " " + std::to_string(w) + "x" + std::to_string(h) +
                                   (interlace ? " interlaced" : "") + (trns ? " tRNS" : "");
          ASSERT_FALSE(file.empty()) << what;
          test::RawPng ref;
          ASSERT_TRUE(test::libpng_read_rgba(file, &ref)) << what;
          const auto d = decode(file);
          ASSERT_EQ(d.rc, 0) << what << ": " << d.out;
          EXPECT_EQ(d.image.width, w);
          EXPECT_EQ(d.image.height, h);
          EXPECT_TRUE(d.rgba == ref.rows) << what;
          // Agreement with libpng alone would not show that the key was met at all. The key was
          // copied from the first pixel, so its alpha has to be 0. Palettes are left out because
          // their alpha comes by index, not by a key.
          if (trns && k.colour != 3) {
            EXPECT_EQ(d.rgba[3], 0) << what << ": the keyed first pixel";
          }
        }
}

// What Pillow writes: every mode its PNG writer has (it writes no Adam7
// and no 16-bit colour), palettes of 1 to 8 bits, with and without tRNS;
// loaded by us, read back by Pillow's convert('RGBA') and by libpng.
TEST(PngWritten, PillowFilesOfEveryModeLoadAsPillowReadsThem) {
  const std::string py = test::pillow_python();
  if (py.empty()) GTEST_SKIP() << "no python with Pillow";
  test::ScratchDir dir;
  // The generator has a fixed seed, so a failure can be repeated. top limits the samples to what
  // the mode or palette depth can hold. A palette gets 3 << bits bytes, three per entry, and its
  // tRNS covers half the entries: 128 of 256 at 8 bits, 1 of 2 at 1 bit. The keyed grey and RGB
  // files take the first pixel's value as key.
  const std::string script =
      "import random, sys\n"
      "from PIL import Image\n"
      "out = sys.argv[1]\n"
      "r = random.Random(7)\n"
      "def noise(mode, size, top):\n"
      "    im = Image.new(mode, size)\n"
      "    im.putdata([tuple(r.randrange(top) for _ in im.getbands()) if len(im.getbands()) > 1\n"
      "                else r.randrange(top) for _ in range(size[0] * size[1])])\n"
      "    return im\n"
      "for size in ((1, 1), (5, 3), (33, 17)):\n"
      "    tag = '%dx%d' % size\n"
      "    noise('1', size, 2).save('%s/1_%s.png' % (out, tag))\n"
      "    for mode in ('L', 'LA', 'RGB', 'RGBA'):\n"
      "        noise(mode, size, 256).save('%s/%s_%s.png' % (out, mode, tag))\n"
      "    noise('I;16', size, 65536).save('%s/I16_%s.png' % (out, tag))\n"
      "    g = noise('L', size, 256); g.save('%s/Lt_%s.png' % (out, tag), transparency=g.getpixel((0, 0)))\n"
      "    c = noise('RGB', size, 256); c.save('%s/RGBt_%s.png' % (out, tag), transparency=c.getpixel((0, 0)))\n"
      "    for bits in (1, 2, 4, 8):\n"
      "        p = noise('P', size, 1 << bits)\n"
      "        p.putpalette([r.randrange(256) for _ in range(3 << bits)])\n"
      "        p.save('%s/P%d_%s.png' % (out, bits, tag), bits=bits)\n"
      "        p.save('%s/P%dt_%s.png' % (out, bits, tag), bits=bits,\n"
      "               transparency=bytes(r.randrange(256) for _ in range(1 << (bits - 1))))\n";
  test::write_file(dir.file("w.py"), Bytes(script.begin(), script.end()));
  std::string out;
  ASSERT_EQ(test::run(test::quote(py) + " " + test::quote(dir.file("w.py")) + " " + test::quote(dir.path()), &out), 0)
      << out;
  std::vector<std::string> files;
  for (const auto& name : test::list_dir(dir.path()))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") files.push_back(dir.file(name));
  // Sixteen files per size: one of mode 1, four of L, LA, RGB and RGBA, one of 16-bit grey, two
  // keyed ones, and eight palettes (four depths, each with and without tRNS). A new save in the
  // script has to be counted here.
  ASSERT_EQ(files.size(), 3u * 16);
  const auto pillow = test::pillow_read(files, true);
  std::set<int> depths, colours;
  for (const auto& f : files) {
    const Bytes data = test::read_file(f);
    // Depth and colour type stand at fixed offsets because IHDR comes first: 8 bytes of signature,
    // 4 of length, 4 of type, 4 of width and 4 of height put the depth at 24 and the colour type
    // at 25.
    depths.insert(data[24]);
    colours.insert(data[25]);
    const auto d = decode(data);
    ASSERT_EQ(d.rc, 0) << base(f) << ": " << d.out;
    const auto& p = pillow.at(f);
    ASSERT_TRUE(p.ok) << base(f);
    EXPECT_TRUE(d.rgba == p.rgba) << base(f) << " differs from Pillow";
    test::RawPng ref;
    if (test::have_libpng()) {
      ASSERT_TRUE(test::libpng_read_rgba(data, &ref)) << base(f);
      EXPECT_TRUE(d.rgba == ref.rows) << base(f) << " differs from libpng";
    }
  }
  // Proves that the files really cover all depths and colour types. If Pillow stored the small
  // palettes at 8 bits, say, the pixel comparisons would still pass and this check would not.
  EXPECT_EQ(depths, (std::set<int>{1, 2, 4, 8, 16}));
  EXPECT_EQ(colours, (std::set<int>{0, 2, 3, 4, 6}));
}

// A 3 x 2 RGBA image whose rows use filters the writer side never does.
const Bytes kPixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                       200, 210, 220, 230, 1, 2, 3, 4, 250, 251, 252, 253};

// Each row is a filter byte and 12 pixel bytes, so the second filter byte is at 13 and its data
// starts at 14. Filter 2 stores the difference from the row above modulo 256: 1 under 50 becomes
// 207, and 50 + 207 wraps back to 1. Any other filter1 only sets the byte, as the test with type 5
// wants.
Bytes rows_with(unsigned char filter0, unsigned char filter1) {
  // Row 0 filtered with filter0 over a zero row, row 1 with filter1: both
  // are 0 or 2 here, whose inverse is easy to state.
  Bytes r = test::unfiltered_rows(kPixels, 12, 2);
  r[0] = filter0;
  r[13] = filter1;
  if (filter1 == 2)
    for (std::size_t i = 0; i < 12; ++i) r[14 + i] = static_cast<unsigned char>(kPixels[12 + i] - kPixels[i]);
  return r;
}

// The signature and an IHDR for the 3 x 2 RGBA image of kPixels, 8 + 25 = 33 bytes. The tests that
// change a byte by its offset rely on this length.
PngBuilder good_start() {
  PngBuilder b;
  b.ihdr(3, 2, 8, 6);
  return b;
}

TEST(PngStreams, WellFormedVariantsDecode) {
  const Bytes rows = rows_with(0, 2);
  // Variants that must give the same pixels and no message. Note the limit of the last case: bytes
  // in IDAT behind a finished zlib stream are ignored, while a stream that itself inflates to more
  // rows than the image has is refused in the damage test.
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"plain", good_start().idat(rows).iend().bytes},
      {"one-byte IDAT chunks", good_start().idat(rows, 1).iend().bytes},
      {"ancillary chunks around the data",
       good_start().chunk("gAMA", {0, 0, 0xB1, 0x8F}).chunk("prVt", {}).idat(rows).chunk("tEXt", {'a', 0, 'b'}).iend().bytes},
      {"suggested palette", good_start().chunk("PLTE", {1, 2, 3}).idat(rows).iend().bytes},
      {"trailing bytes after IEND",
       [&] { Bytes b = good_start().idat(rows).iend().bytes; b.insert(b.end(), {1, 2, 3, 4, 5}); return b; }()},
      {"stored (level 0) stream", good_start().idat(rows, 1u << 30, 0).iend().bytes},
      {"bytes after the end of the zlib stream",
       [&] { Bytes z = test::zlib_compress(rows); z.insert(z.end(), {9, 9, 9}); return good_start().chunk("IDAT", z).iend().bytes; }()},
  };
  for (const auto& c : cases) {
    const auto d = decode(c.file);
    ASSERT_EQ(d.rc, 0) << c.what << ": " << d.out;
    EXPECT_EQ(d.out, "") << c.what;
    EXPECT_EQ(d.rgba, kPixels) << c.what;
  }
}

// Takes the file by value, so the caller's good copy stays whole for the next case. The chunk's
// CRC is not recomputed, and at has to lie inside the file.
Bytes spoil(Bytes b, std::size_t at, unsigned char v) {
  b[at] = v;
  return b;
}

TEST(PngStreams, DamageIsReportedWithTheRightCode) {
  const Bytes rows = rows_with(0, 2);
  const Bytes good = good_start().idat(rows).iend().bytes;
  const std::size_t idat_data = 33 + 8;  // signature, IHDR chunk, IDAT length and type
  Bytes z = test::zlib_compress(rows);
  // Only the last byte of the zlib stream's Adler-32 is changed. chunk() computes its CRC over the
  // changed bytes, so the chunk itself is consistent and only the check of the inflated data can
  // find the damage.
  Bytes bad_adler = z;
  bad_adler.back() ^= 1;
  // 39 inflated bytes where the 3 x 2 image needs 26; one_row below has 13. Both are well-formed
  // zlib streams, so only the comparison with the image's size can reject them.
  Bytes three_rows = rows;
  three_rows.insert(three_rows.end(), rows.begin(), rows.begin() + 13);
  const Bytes one_row(rows.begin(), rows.begin() + 13);
  // Faults in the signature's follow-up or in IHDR must come out of the open step, later ones out
  // of the data step. Offset 33 is the top byte of the IDAT length, so 0x80 there makes it 2^31 or
  // more. 0x7F at 34 gives over 8 million, a permitted length that runs past the file. Offset 29
  // is the first byte of the IHDR CRC: 8 + 4 + 4 + 13.
  const struct {
    const char* what;
    Bytes file;
    int rc;
    std::string out;
  } cases[] = {
      {"IDAT byte changed", spoil(good, idat_data + 3, good[idat_data + 3] ^ 0x40), -1, data_failure(PNG_CRC_ERROR)},
      {"ancillary CRC wrong",
       [&] { PngBuilder b = good_start(); b.chunk("tEXt", {'a', 0}); b.bytes.back() ^= 1;
             return b.idat(rows).iend().bytes; }(),
       -1, data_failure(PNG_CRC_ERROR)},
      {"unknown critical chunk", good_start().chunk("CRIT", {1}).idat(rows).iend().bytes, -1,
       data_failure(PNG_NOT_SUPPORTED)},
      {"second IHDR", good_start().ihdr(3, 2, 8, 6).idat(rows).iend().bytes, -1, data_failure(PNG_HEADER_ERROR)},
      {"chunk type not letters", good_start().chunk("ID4T", {}).idat(rows).iend().bytes, -1,
       data_failure(PNG_CRC_ERROR)},
      {"chunk length 2^31", spoil(good, 33, 0x80), -1, data_failure(PNG_CRC_ERROR)},
      {"huge IDAT length in a short file", spoil(good, 34, 0x7F), -1, data_failure(PNG_EOF_ERROR)},
      {"no IEND", good_start().idat(rows).bytes, -1, data_failure(PNG_EOF_ERROR)},
      {"no IDAT", good_start().iend().bytes, -1, data_failure(PNG_ZLIB_ERROR)},
      {"stream one row short", good_start().idat(one_row).iend().bytes, -1, data_failure(PNG_ZLIB_ERROR)},
      {"stream one row long", good_start().idat(three_rows).iend().bytes, -1, data_failure(PNG_ZLIB_ERROR)},
      {"stream without its end", good_start().chunk("IDAT", Bytes(z.begin(), z.end() - 4)).iend().bytes, -1,
       data_failure(PNG_ZLIB_ERROR)},
      {"wrong Adler-32", good_start().chunk("IDAT", bad_adler).iend().bytes, -1, data_failure(PNG_ZLIB_ERROR)},
      {"not a zlib stream", good_start().chunk("IDAT", rows).iend().bytes, -1, data_failure(PNG_ZLIB_ERROR)},
      {"filter type 5", good_start().idat(rows_with(0, 5)).iend().bytes, -1, data_failure(PNG_UNKNOWN_FILTER)},
      {"IHDR of 12 bytes", PngBuilder().chunk("IHDR", Bytes(12, 0)).bytes, -1, "12\n" + open_failure(PNG_CRC_ERROR)},
      {"IHDR CRC wrong", spoil(good, 29, good[29] ^ 1), -1, open_failure(PNG_CRC_ERROR)},
      {"first chunk not IHDR", PngBuilder().chunk("IHDX", Bytes(13, 0)).bytes, -1, open_failure(PNG_HEADER_ERROR)},
      {"width 0", PngBuilder().ihdr(0, 2, 8, 6).idat(rows).iend().bytes, -1, open_failure(PNG_HEADER_ERROR)},
      {"height 2^31", PngBuilder().ihdr(3, 0x80000000u, 8, 6).bytes, -1, open_failure(PNG_HEADER_ERROR)},
      {"compression method 1",
       [&] { Bytes d(13, 0); d[3] = 3; d[7] = 2; d[8] = 8; d[9] = 6; d[10] = 1;
             return PngBuilder().chunk("IHDR", d).idat(rows).iend().bytes; }(),
       -1, open_failure(PNG_NOT_SUPPORTED)},
      {"interlace method 2", PngBuilder().ihdr(3, 2, 8, 2, 2).bytes, -1,
       "png->interlace_method:2\n" + open_failure(PNG_NOT_SUPPORTED)},
      {"only the signature", PngBuilder().bytes, -1, open_failure(PNG_EOF_ERROR)},
  };
  for (const auto& c : cases) {
    const auto d = decode(c.file);
    EXPECT_EQ(d.rc, c.rc) << c.what;
    EXPECT_EQ(d.out, c.out) << c.what;
    // A refusal must leave the caller's record exactly as it was, not half filled with a width or
    // a type.
    EXPECT_TRUE(test::untouched(d.image)) << c.what;
  }
}

TEST(PngStreams, EveryPrefixFailsAndNothingIsReadPastIt) {
  TAVRIK_REQUIRE_CORPUS();
  for (const char* name : {"basn6a08.png", "basi3p04.png", "tbrn2c08.png", "basi0g16.png"}) {
    const Bytes full = test::read_file(test::corpus_dir() + "/pngsuite/" + name);
    // Shows first that the whole file loads, so that the failures below come from the cut alone.
    ASSERT_EQ(decode(full).rc, 0) << name;
    // The longest prefix lacks just the last byte of the file. It too must fail, so the loader may
    // not stop once it has all the pixels. Length 0 is not tried.
    for (std::size_t n = 1; n < full.size(); ++n) {
      // An exactly sized copy, so a read past the end is a sanitizer error.
      const Bytes prefix(full.begin(), full.begin() + static_cast<long>(n));
      const auto d = decode(prefix);
      EXPECT_EQ(d.rc, -1) << name << " " << n;
      EXPECT_TRUE(test::untouched(d.image)) << name << " " << n;
    }
  }
}

TEST(PngStreams, ClaimsTheDataCannotHoldAreRefusedBeforeAllocating) {
  // 30000 x 30000 RGBA would be 3.6 GB of pixels; 20000 x 13000 fits an int
  // byte count but not the few bytes of data, at 8-bit RGBA, 1-bit grey and
  // interlaced palette alike.
  const Bytes rows = rows_with(0, 0);
  // At 4 bytes per pixel the first case needs 3,600,000,000 bytes and the last 8,589,934,588, both
  // above the int limit of 2,147,483,647, and they are refused without a message. 20000 x 13000
  // needs 1,040,000,000 and passes that limit, so it has to be turned down because 26 inflated
  // bytes cannot fill it, which is reported as a zlib error.
  const struct {
    std::uint32_t w, h;
    int depth, colour, interlace;
    std::string out;
  } cases[] = {{30000, 30000, 8, 6, 0, ""},
               {20000, 13000, 8, 6, 0, data_failure(PNG_ZLIB_ERROR)},
               {20000, 13000, 1, 0, 0, data_failure(PNG_ZLIB_ERROR)},
               {20000, 13000, 2, 3, 1, data_failure(PNG_ZLIB_ERROR)},
               {0x7FFFFFFF, 1, 8, 6, 0, ""}};
  for (const auto& c : cases) {
    const auto d = decode(PngBuilder()
                              .ihdr(c.w, c.h, c.depth, c.colour, c.interlace)
                              .chunk("PLTE", {1, 2, 3})
                              .idat(rows)
                              .iend()
                              .bytes);
    EXPECT_EQ(d.rc, -1) << c.w << "x" << c.h;
    EXPECT_EQ(d.out, c.out) << c.w << "x" << c.h;
  }
}

// Small images of one kind with PLTE and tRNS placed and sized in every way
// that matters: a 4 x 2 image, its rows unfiltered.
struct Kind {
  int depth, colour;
};
// Packs samples into rows as PNG stores them, each led by filter byte 0. The height follows from
// the sample count, which must be a multiple of w times the samples per pixel. Only greyscale,
// palette and RGB are handled; any colour but 2 counts as one sample per pixel.
Bytes packed_rows(Kind k, std::uint32_t w, const std::vector<unsigned>& samples) {
  const unsigned per_pixel = k.colour == 2 ? 3 : 1;
  const std::size_t stride = (std::size_t{w} * per_pixel * static_cast<unsigned>(k.depth) + 7) / 8;
  const std::size_t h = samples.size() / (w * per_pixel);
  Bytes out;
  for (std::size_t y = 0; y < h; ++y) {
    Bytes row(stride, 0);
    for (std::size_t i = 0; i < w * per_pixel; ++i) {
      const unsigned v = samples[y * w * per_pixel + i];
      if (k.depth == 16) {
        row[2 * i] = static_cast<unsigned char>(v >> 8);
        row[2 * i + 1] = static_cast<unsigned char>(v);
      } else {
        const std::size_t bit = i * static_cast<unsigned>(k.depth);
        // Samples fill a byte from its high end. At depth 2 the second sample starts at bit 2 and
        // is shifted by 8 - 2 - 2 = 4, so 0, 1, 2, 3 pack to 0x1B. Depths 1, 2, 4 and 8 divide a
        // byte evenly, so no sample crosses into the next. A value too large for the depth would
        // spill into its neighbour's bits.
        row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (v << (8u - static_cast<unsigned>(k.depth) - bit % 8)));
      }
    }
    out.push_back(0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

using Pixel = std::array<unsigned char, 4>;
Bytes flat(const std::vector<Pixel>& px) {
  Bytes out;
  for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PngTransparency, PaletteAndTrnsChunksAreTakenOrLeftAsTheFormatSays) {
  const Bytes pal = {10, 20, 30, 40, 50, 60, 70, 80, 90};  // three entries
  // Indices 3 and 200 lie past the three entries and must come out opaque black. palette_image
  // below repeats this index order with the entries' expected colours, so the two have to change
  // together.
  const Bytes idx = packed_rows({8, 3}, 4, {0, 1, 2, 3, 2, 1, 0, 200});
  const Pixel e0{10, 20, 30, 255}, e1{40, 50, 60, 255}, e2{70, 80, 90, 255}, black{0, 0, 0, 255};
  const auto palette_image = [&](const Pixel& a, const Pixel& b, const Pixel& c) {
    return flat({a, b, c, black, c, b, a, black});
  };
  const auto start = [](int depth, int colour) {
    PngBuilder b;
    b.ihdr(4, 2, depth, colour);
    return b;
  };
  const Bytes grey2 = packed_rows({2, 0}, 4, {0, 1, 2, 3, 2, 2, 1, 0});
  // A 2-bit sample is widened by multiplying with 85, which maps 0 to 3 onto 0, 85, 170 and 255.
  const Pixel g0{0, 0, 0, 255}, g1{85, 85, 85, 255}, g2{170, 170, 170, 255}, g3{255, 255, 255, 255};
  const Pixel g2c{170, 170, 170, 0};
  // Chosen so that a key compared after the cut to 8 bits would show. With the key 0x1234, the
  // samples 0x1235 and 0x12FF share its high byte and 0x0034 its low byte, yet all three must stay
  // opaque. Only the two samples equal to 0x1234 become transparent.
  const Bytes grey16 = packed_rows({16, 0}, 4, {0x1234, 0x1235, 0x12FF, 0xFFFF, 0, 0x1234, 0x0034, 0x3412});
  const Bytes rgb16 = packed_rows({16, 2}, 4, {1, 2, 3, 1, 2, 4, 1, 2, 3, 0x100, 0x200, 0x300,
                                                1, 2, 3, 0, 0, 0, 0xFFFF, 0, 0, 1, 2, 3});
  // The expected colours hold only the high bytes of rgb16. Samples 1, 2, 3 and 1, 2, 4 both turn
  // into black, and alpha alone tells the keyed pixel from the other. 0x100, 0x200, 0x300 become
  // 1, 2, 3 and stay opaque.
  const Pixel k0{0, 0, 0, 0}, o0{0, 0, 0, 255}, o1{1, 2, 3, 255}, red{255, 0, 0, 255};
  const Bytes rgb8 = packed_rows({8, 2}, 4, {1, 2, 3, 1, 2, 4, 9, 9, 9, 1, 2, 3,
                                             0, 0, 0, 1, 2, 3, 3, 2, 1, 1, 2, 3});
  const Pixel c123{1, 2, 3, 0}, c124{1, 2, 4, 255}, c999{9, 9, 9, 255}, c000{0, 0, 0, 255},
      c321{3, 2, 1, 255};
  // A tRNS of the wrong length or in the wrong place is ignored and the image still loads; of two,
  // the first counts. Key bits above the depth are masked off: bytes 1, 2 are 0x0102, which leaves
  // 2 both at depth 2 and at depth 8.
  const struct {
    const char* what;
    Bytes file;
    Bytes rgba;
  } cases[] = {
      {"palette, indices past it opaque black", start(8, 3).chunk("PLTE", pal).idat(idx).iend().bytes,
       palette_image(e0, e1, e2)},
      {"tRNS shorter than the palette",
       start(8, 3).chunk("PLTE", pal).chunk("tRNS", {0, 128}).idat(idx).iend().bytes,
       palette_image({10, 20, 30, 0}, {40, 50, 60, 128}, e2)},
      {"tRNS longer than the palette is not applied",
       start(8, 3).chunk("PLTE", pal).chunk("tRNS", {0, 1, 2, 3}).idat(idx).iend().bytes,
       palette_image(e0, e1, e2)},
      {"tRNS before PLTE is not applied",
       start(8, 3).chunk("tRNS", {0}).chunk("PLTE", pal).idat(idx).iend().bytes,
       palette_image(e0, e1, e2)},
      {"tRNS after the image data is not applied",
       start(8, 3).chunk("PLTE", pal).idat(idx).chunk("tRNS", {0}).iend().bytes,
       palette_image(e0, e1, e2)},
      {"a second tRNS is not applied",
       start(8, 3).chunk("PLTE", pal).chunk("tRNS", {7}).chunk("tRNS", {0, 0, 0}).idat(idx).iend().bytes,
       palette_image({10, 20, 30, 7}, e1, e2)},
      {"2-bit grey widened", start(2, 0).idat(grey2).iend().bytes, flat({g0, g1, g2, g3, g2, g2, g1, g0})},
      {"2-bit grey with tRNS 2", start(2, 0).chunk("tRNS", {0, 2}).idat(grey2).iend().bytes,
       flat({g0, g1, g2c, g3, g2c, g2c, g1, g0})},
      {"grey tRNS of 3 bytes is not applied", start(2, 0).chunk("tRNS", {0, 2, 0}).idat(grey2).iend().bytes,
       flat({g0, g1, g2, g3, g2, g2, g1, g0})},
      {"grey tRNS bits beyond the depth are dropped",
       start(2, 0).chunk("tRNS", {1, 2}).idat(grey2).iend().bytes, flat({g0, g1, g2c, g3, g2c, g2c, g1, g0})},
      {"8-bit grey tRNS bits beyond the depth are dropped",
       start(8, 0).chunk("tRNS", {1, 2}).idat(packed_rows({8, 0}, 4, {2, 1, 2, 0, 0, 0, 0, 2})).iend().bytes,
       flat({{2, 2, 2, 0}, {1, 1, 1, 255}, {2, 2, 2, 0}, g0, g0, g0, g0, {2, 2, 2, 0}})},
      {"8-bit RGB tRNS bits beyond the depth are dropped",
       start(8, 2).chunk("tRNS", {1, 1, 1, 2, 1, 3}).idat(rgb8).iend().bytes,
       flat({c123, c124, c999, c123, c000, c123, c321, c123})},
      {"16-bit grey keyed on all 16 bits", start(16, 0).chunk("tRNS", {0x12, 0x34}).idat(grey16).iend().bytes,
       flat({{0x12, 0x12, 0x12, 0}, {0x12, 0x12, 0x12, 255}, {0x12, 0x12, 0x12, 255}, {255, 255, 255, 255},
             o0, {0x12, 0x12, 0x12, 0}, o0, {0x34, 0x34, 0x34, 255}})},
      {"8-bit RGB keyed", start(8, 2).chunk("tRNS", {0, 1, 0, 2, 0, 3}).idat(rgb8).iend().bytes,
       flat({c123, c124, c999, c123, c000, c123, c321, c123})},
      {"RGB tRNS of 4 bytes is not applied", start(8, 2).chunk("tRNS", {0, 1, 0, 2}).idat(rgb8).iend().bytes,
       flat({{1, 2, 3, 255}, c124, c999, {1, 2, 3, 255}, c000, {1, 2, 3, 255}, c321, {1, 2, 3, 255}})},
      {"16-bit RGB keyed on all 16 bits", start(16, 2).chunk("tRNS", {0, 1, 0, 2, 0, 3}).idat(rgb16).iend().bytes,
       flat({k0, o0, k0, o1, k0, o0, red, k0})},
      {"RGBA ignores tRNS", good_start().chunk("tRNS", {0, 1, 0, 2, 0, 3}).idat(rows_with(0, 0)).iend().bytes,
       kPixels},
  };
  for (const auto& c : cases) {
    const auto d = decode(c.file);
    ASSERT_EQ(d.rc, 0) << c.what << ": " << d.out;
    EXPECT_EQ(d.out, "") << c.what;
    EXPECT_EQ(d.rgba, c.rgba) << c.what;
    // libpng's transforms give the same pixels for every one of them.
    test::RawPng ref;
    // A file libpng refuses is passed over here. The comparison only guards the expected pixels
    // against a misreading of the format.
    if (test::have_libpng() && test::libpng_read_rgba(c.file, &ref)) {
      EXPECT_TRUE(ref.rows == c.rgba) << c.what << ": libpng reads it otherwise";
    }
  }
}

TEST(PngTransparency, MisplacedOrMisshapenChunksAreRefused) {
  const Bytes pal = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const Bytes idx = packed_rows({8, 3}, 4, {0, 1, 2, 0, 2, 1, 0, 1});
  const auto start = []() {
    PngBuilder b;
    b.ihdr(4, 2, 8, 3);
    return b;
  };
  // Missing, late or repeated PLTE chunks count as header errors, while a chunk whose size does
  // not fit its type counts as a CRC error even though its CRC is right. 771 bytes are 257
  // triples, one more than a palette may have. In a palette image bKGD has to be 1 byte, and tIME
  // is 7 bytes in any image.
  const struct {
    const char* what;
    Bytes file;
    int code;
  } cases[] = {
      {"no PLTE", start().idat(idx).iend().bytes, PNG_HEADER_ERROR},
      {"PLTE after the image data", start().idat(idx).chunk("PLTE", pal).iend().bytes, PNG_HEADER_ERROR},
      {"two PLTE", start().chunk("PLTE", pal).chunk("PLTE", pal).idat(idx).iend().bytes, PNG_HEADER_ERROR},
      {"empty PLTE", start().chunk("PLTE", {}).idat(idx).iend().bytes, PNG_CRC_ERROR},
      {"PLTE of 4 bytes", start().chunk("PLTE", {1, 2, 3, 4}).idat(idx).iend().bytes, PNG_CRC_ERROR},
      {"PLTE of 257 entries", start().chunk("PLTE", Bytes(771, 5)).idat(idx).iend().bytes, PNG_CRC_ERROR},
      {"empty gAMA", start().chunk("gAMA", {}).chunk("PLTE", pal).idat(idx).iend().bytes, PNG_CRC_ERROR},
      {"bKGD of a grey image's size", start().chunk("PLTE", pal).chunk("bKGD", {0, 1}).idat(idx).iend().bytes,
       PNG_CRC_ERROR},
      {"tIME of 6 bytes after the data", start().chunk("PLTE", pal).idat(idx).chunk("tIME", Bytes(6, 1)).iend().bytes,
       PNG_CRC_ERROR},
  };
  for (const auto& c : cases) {
    const auto d = decode(c.file);
    EXPECT_EQ(d.rc, -1) << c.what;
    EXPECT_EQ(d.out, data_failure(c.code)) << c.what;
    EXPECT_TRUE(test::untouched(d.image)) << c.what;
  }
  // Sized right, the same chunks are fine.
  const auto d = decode(start().chunk("gAMA", {0, 0, 0xB1, 0x8F}).chunk("PLTE", pal).chunk("bKGD", {1})
                            .idat(idx).chunk("tIME", Bytes(7, 1)).iend().bytes);
  EXPECT_EQ(d.rc, 0) << d.out;
}

// Gives fread the signature of a read callback, with the FILE* travelling as the user pointer. The
// caller keeps the stream open for as long as the handle reads from it.
std::size_t file_read(void* dst, std::size_t size, std::size_t count, void* user) {
  return std::fread(dst, size, count, static_cast<std::FILE*>(user));
}

TEST(PngKit, ReadingApi) {
  const Bytes file = good_start().idat(rows_with(0, 2)).iend().bytes;
  Bytes out(24);
  PngHandle png{};
  // Without a callback the user pointer is taken as a C stream, so both being null leaves no
  // source. The handle stays unopened, as the next check relies on.
  EXPECT_EQ(png_open_read(&png, nullptr, nullptr), PNG_WRONG_ARGUMENTS);
  EXPECT_EQ(png_get_data(&png, out.data()), PNG_WRONG_ARGUMENTS) << "not opened";

  // A C stream as the source, read by the kit itself or by a callback.
  for (bool own_reader : {true, false}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    // C requires repositioning between writing and reading the same stream, and the kit starts
    // reading at the current position, which has to be the signature.
    std::rewind(f);
    png = PngHandle{};
    ASSERT_EQ(png_open_read(&png, own_reader ? nullptr : file_read, f), PNG_OK);
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.color_type, 6);
    EXPECT_EQ(png.interlace_method, 0);
    // Clears the pixels of the previous round, which would otherwise let the second round pass
    // without writing anything.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(png_get_data(&png, out.data()), PNG_OK);
    EXPECT_EQ(out, kPixels);
    EXPECT_EQ(png_get_data(&png, out.data()), PNG_WRONG_ARGUMENTS) << "the data is read once";
    std::fclose(f);
  }

  // A handle turned into a writer has no source any more.
  MemStream src{0, static_cast<std::uint32_t>(file.size()), const_cast<unsigned char*>(file.data())};
  ASSERT_EQ(png_open_read(&png, mem_source_read, &src), PNG_OK);
  Bytes sink;
  // The callback claims that everything was written and keeps nothing, since only the handle's
  // change of role matters. Reading afterwards must be refused although src is still there and
  // unread past the header.
  ASSERT_EQ(png_begin_write(&png, [](const void*, std::size_t, std::size_t c, void*) { return c; }, &sink), PNG_OK);
  EXPECT_EQ(png_get_data(&png, out.data()), PNG_WRONG_ARGUMENTS);
  EXPECT_EQ(png_get_data(nullptr, out.data()), PNG_WRONG_ARGUMENTS);
}

// The kit's own reading keeps its narrower contract for direct callers,
// while the loader takes the same files.
TEST(PngKit, DirectCallersKeepTheDocumentedRefusals) {
  TAVRIK_REQUIRE_CORPUS();
  const struct {
    const char* file;
    std::string line;
  } cases[] = {{"basn3p08.png", "png->color_type:3\n"},
               {"basn0g04.png", "png->depth:4\n"},
               {"basi2c08.png", "png->interlace_method:1\n"}};
  for (const auto& c : cases) {
    const Bytes data = test::read_file(test::corpus_dir() + "/pngsuite/" + c.file);
    MemStream src{0, static_cast<std::uint32_t>(data.size()), const_cast<unsigned char*>(data.data())};
    PngHandle png{};
    test::begin_capture_both();
    const int rc = png_open_read(&png, mem_source_read, &src);
    // Ends the capture before any check, so that a failing check's own report is not swallowed by
    // it.
    const test::Captured printed = test::end_capture_both();
    EXPECT_EQ(printed.err, c.line) << c.file;
    EXPECT_EQ(printed.out, "") << c.file;
    EXPECT_EQ(rc, PNG_NOT_SUPPORTED) << c.file;
    // Four bytes are enough only because the call has to be refused before it writes any pixel. A
    // header refused by png_open_read must leave the handle unusable for reading.
    unsigned char out[4];
    EXPECT_EQ(png_get_data(&png, out), PNG_WRONG_ARGUMENTS) << c.file;
    EXPECT_EQ(decode(data).rc, 0) << c.file;
  }
}

// The vector form of Paeth's filter against the portable one, on rows
// that hit every tie between the three distances (small alphabets) and on
// noise, at every length up to a few hundred pixels.
TEST(PngKit, PaethVectorFormGivesThePortableBytes) {
  Bytes probe(4, 0), out(4);
  // A false return says that the vector form cannot run here, so this probe on a zero row decides
  // about skipping. In the loop below the same return value is asserted instead.
  if (!png_detail::unpaeth_sse2(4, probe.data(), probe.data(), out.data(), 4))
    GTEST_SKIP() << "no vector form on this host";
  unsigned seed = 1;
  for (unsigned bpp : {3u, 4u})
    for (std::size_t pixels : {1u, 2u, 3u, 7u, 64u, 301u})
      for (unsigned alphabet : {2u, 3u, 5u, 256u}) {
        const std::size_t n = pixels * bpp;
        Bytes in = test::noise(n, ++seed), prev = test::noise(n, ++seed);
        // Reduces the noise to a few values spread over the byte range, which makes equal
        // distances frequent. An alphabet of 2 gives 0 and 255, 3 gives 0, 127 and 254, and 5
        // gives steps of 63. With 256 the factor is 1 and the noise stays as it was.
        for (auto* row : {&in, &prev})
          for (auto& b : *row) b = static_cast<unsigned char>(b % alphabet * (255 / (alphabet - 1)));
        // The output rows are exactly n bytes, so the vector form must not store past the end even
        // when the last 3-byte pixel does not fill a register.
        Bytes portable(n), vector(n);
        png_detail::unpaeth_portable(bpp, in.data(), prev.data(), portable.data(), n);
        ASSERT_TRUE(png_detail::unpaeth_sse2(bpp, in.data(), prev.data(), vector.data(), n));
        EXPECT_EQ(vector, portable) << bpp << " bytes per pixel, " << pixels << " pixels, alphabet " << alphabet;
      }
}

TEST(MemSource, DeliversWhatRemainsAndSkipsOnNull) {
  unsigned char data[10];
  for (int i = 0; i < 10; ++i) data[i] = static_cast<unsigned char>(i + 1);
  // The result counts bytes, not items as fread does: 4 x 2 from position 2 delivers 8. A request
  // for more than remains is cut, even within an item: 3 x 3 from position 2 also delivers 8.
  // Position 12 lies behind the 10 bytes, where a plain subtraction would wrap to a huge
  // remainder; it must deliver nothing and leave the position alone.
  const struct {
    std::uint32_t pos;
    std::size_t size, count;
    bool skip;
    std::size_t result;
    std::uint32_t pos_after;
  } cases[] = {
      {0, 1, 4, false, 4, 4},     {6, 1, 4, false, 4, 10},  {7, 1, 4, false, 3, 10},
      {10, 1, 4, false, 0, 10},   {2, 4, 2, false, 8, 10},  {2, 3, 3, false, 8, 10},
      {0, 1, 0, false, 0, 0},     {3, 1, 5, true, 5, 8},    {8, 1, 5, true, 2, 10},
      {12, 1, 1, false, 0, 12},   // a position past the end delivers nothing
      {0, SIZE_MAX, 2, false, 10, 10},  // a product that wraps is not trusted
  };
  for (const auto& c : cases) {
    MemStream s{c.pos, 10, data};
    unsigned char out[16];
    // The data holds 1 to 10, so 0xEE cannot come from it. At most 10 bytes are delivered into 16,
    // which keeps out[n] inside the array when it is checked for an overrun.
    std::memset(out, 0xEE, sizeof out);
    // A null destination advances the position by what would have been delivered, without a copy:
    // 5 from position 8 skips only 2.
    const std::size_t n = mem_source_read(c.skip ? nullptr : out, c.size, c.count, &s);
    EXPECT_EQ(n, c.result) << c.pos << " " << c.size << "x" << c.count;
    EXPECT_EQ(s.pos, c.pos_after) << c.pos << " " << c.size << "x" << c.count;
    if (!c.skip) {
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], data[c.pos + i]);
      EXPECT_EQ(out[n], 0xEE) << "nothing beyond the delivered bytes";
    }
  }
}

}  // namespace
}  // namespace tavrik
