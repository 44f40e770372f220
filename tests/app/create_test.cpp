// Icon making through the built tool: every entry taken apart again by the
// tool gives back its picture (bitmaps pixel for pixel, PNG entries as the
// library's PNG writer makes them), the picture each --sizes side is made
// from, cursor hotspots carried onto every size, and the refusals with
// their exit status, leaving no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tavrik/image/image.hpp"
#include "tavrik/image/image_resize.hpp"
#include "test_support.hpp"
#include "util/bytes.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

unsigned le16(const Bytes& b, std::size_t i) { return bytes::read_le16(b.data() + i); }
std::uint32_t le32(const Bytes& b, std::size_t i) { return bytes::read_le32(b.data() + i); }

std::string corpus(const std::string& rel) { return test::corpus_dir() + "/" + rel; }

struct Pixels {
  std::uint32_t w = 0, h = 0;
  Bytes rgba;
};

Pixels load(const std::string& path) {
  EXPECT_EQ(image_codecs_init(), 0);
  ImageData img{};
  Pixels p;
  if (image_load(&img, path.c_str()) != 0) {
    ADD_FAILURE() << "cannot load " << path;
    return p;
  }
  p.w = img.width;
  p.h = img.height;
  p.rgba.assign(img.pixels, img.pixels + std::size_t{p.w} * p.h * 4);
  image_release(&img);
  return p;
}

// The entry a side is expected to hold when made from `src`: reduced by
// area, enlarged by Lanczos-3, fitted and centred in the square.
Pixels fit(const Pixels& src, std::uint32_t side) {
  Pixels in = src;
  ImageData s{IMAGE_PNG, 0, in.w, in.h, in.rgba.data()};
  ImageData out{};
  const std::int32_t filter = std::max(in.w, in.h) >= side ? RESIZE_AREA : RESIZE_LANCZOS3;
  EXPECT_EQ(image_fit_square(&s, side, filter, &out), 0);
  Pixels p;
  if (out.pixels == nullptr) return p;
  p.w = out.width;
  p.h = out.height;
  p.rgba.assign(out.pixels, out.pixels + std::size_t{p.w} * p.h * 4);
  image_release(&out);
  return p;
}

Bytes png_of(Pixels p) {
  Bytes buf(image_encode_bound(IMAGE_PNG, p.w, p.h));
  int count = 0;
  image_encode_pixels(IMAGE_PNG, p.rgba.data(), p.w, p.h, 0, buf.data(), &count);
  buf.resize(static_cast<std::size_t>(count));
  return buf;
}

int run_tool(const std::string& args, std::string* out = nullptr) {
  return test::run(test::tool_command(args), out);
}

struct DirEntry {
  unsigned w, h, planes, bits;
  std::uint32_t size, offset;
};

std::vector<DirEntry> directory(const Bytes& f) {
  std::vector<DirEntry> d;
  if (f.size() < 6) return d;
  for (unsigned i = 0; i < le16(f, 4) && 6 + 16 * (i + 1) <= f.size(); ++i) {
    const std::size_t p = 6 + 16 * i;
    d.push_back({f[p] == 0 ? 256u : f[p], f[p + 1] == 0 ? 256u : f[p + 1], le16(f, p + 4),
                 le16(f, p + 6), le32(f, p + 8), le32(f, p + 12)});
  }
  return d;
}

// Makes `out` from the arguments, takes it apart with the tool, and checks
// each entry against the expected picture of its size, largest first.
void round_trip(const std::string& args, const std::vector<Pixels>& expected, bool all_png) {
  SCOPED_TRACE(args);
  test::ScratchDir dir(true);
  std::string log;
  ASSERT_EQ(run_tool("--create out.ico " + args, &log), 0) << log;
  const Bytes ico = test::read_file("out.ico");
  const std::vector<DirEntry> d = directory(ico);
  ASSERT_EQ(d.size(), expected.size());
  ASSERT_EQ(run_tool("out.ico", &log), 0) << log;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const Pixels& want = expected[i];
    SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(want.w) + "x" +
                 std::to_string(want.h));
    EXPECT_EQ(d[i].w, want.w);
    EXPECT_EQ(d[i].h, want.h);
    EXPECT_EQ(d[i].planes, 1u);
    EXPECT_EQ(d[i].bits, 32u);
    ASSERT_LE(std::uint64_t{d[i].offset} + d[i].size, ico.size());
    const Bytes data(ico.data() + d[i].offset, ico.data() + d[i].offset + d[i].size);
    // The tool names an entry's file by its directory size (and, for a
    // bitmap, its index): the sizes here are distinct.
    const std::string prefix =
        "out.ico." + std::to_string(d[i].w) + "x" + std::to_string(d[i].h) + "_32bpp";
    std::string name;
    for (const std::string& n : test::list_dir("."))
      if (n.compare(0, prefix.size(), prefix) == 0) name = n;
    ASSERT_FALSE(name.empty()) << "no file " << prefix << "*";
    const Bytes written = test::read_file(name);
    const bool png = all_png || want.w == 256 || want.h == 256;
    if (png) {
      const Bytes ours = png_of(want);
      EXPECT_TRUE(data == ours) << "the PNG entry is not the library writer's PNG";
      EXPECT_TRUE(written == ours) << name << " differs from the stored PNG";
    } else {
      ASSERT_GE(data.size(), 40u);
      EXPECT_EQ(le16(data, 14), 32u);
      std::uint32_t w = 0, h = 0;
      Bytes rgba;
      ASSERT_TRUE(test::decode_png_rgba(written, &w, &h, &rgba)) << name;
      EXPECT_EQ(w, want.w);
      EXPECT_EQ(h, want.h);
      EXPECT_TRUE(rgba == want.rgba) << "the pixels taken back from " << name << " differ";
    }
  }
}

TEST(Create, EachPictureAtItsOwnSizeComesBackExactly) {
  TAVRIK_REQUIRE_CORPUS();
  // PNG with alpha, RGB PNG of 256 (a PNG entry), JPEG, a non-square BMP,
  // the smallest picture; given in no particular order.
  const std::vector<std::string> pics = {
      "pngsuite/basn6a08.png", "pngsuite/PngSuite.png", "jpeg/baseline/pillow-hopper.jpg",
      "bmp/real/ljt-vgl_6548_0026a.bmp", "jpeg/baseline/mozilla-jpg-size-15x15.jpg",
      "jpeg/baseline/mozilla-jpg-size-1x1.jpg"};
  std::string args;
  std::vector<Pixels> loaded;
  for (const auto& p : pics) {
    args += " " + test::quote(corpus(p));
    loaded.push_back(load(corpus(p)));
  }
  // Largest first: 256, 128 x 128, 128 x 95, 32, 15, 1.
  const std::vector<Pixels> expected = {loaded[1], loaded[2], loaded[3],
                                        loaded[0], loaded[4], loaded[5]};
  round_trip(args, expected, false);
  round_trip("--png" + args, expected, true);

  // The project's sample icon taken apart by the tool, and put together again.
  test::ScratchDir parts(true);
  // On Windows only a backslash ends the folder part of the name the tool
  // shows and writes under.
#if defined(_WIN32)
  const std::string sample_icon = test::source_dir() + "\\examples\\tavrik.ico";
#else
  const std::string sample_icon = test::source_dir() + "/examples/tavrik.ico";
#endif
  ASSERT_EQ(run_tool(test::quote(sample_icon)), 0);
  std::vector<Pixels> sample;
  std::string sample_args;
  for (const std::string& n : test::list_dir(parts.path())) {
    sample.push_back(load(parts.file(n)));
    sample_args += " " + test::quote(parts.file(n));
  }
  ASSERT_EQ(sample.size(), 4u);
  std::sort(sample.begin(), sample.end(), [](const Pixels& a, const Pixels& b) { return a.w > b.w; });
  round_trip(sample_args, sample, false);
}

TEST(Create, EachSideFromThePictureThatSuitsItBest) {
  TAVRIK_REQUIRE_CORPUS();
  // A 480 x 360 photograph and a 32 x 32 drawing on transparency: 256, 100,
  // 64 and 48 are reduced from the photograph (fitted, centred), 32 is the
  // drawing itself, 24 and 16 are reduced from it. A side given twice makes
  // one entry.
  const Pixels photo = load(corpus("jpeg/baseline/pillow-flower.jpg"));
  const Pixels draw = load(corpus("pngsuite/basn6a08.png"));
  const std::string args = " " + test::quote(corpus("pngsuite/basn6a08.png")) + " " +
                           test::quote(corpus("jpeg/baseline/pillow-flower.jpg"));
  round_trip("--sizes 16,24,32,48,64,100,256,32" + args,
             {fit(photo, 256), fit(photo, 100), fit(photo, 64), fit(photo, 48), fit(draw, 32),
              fit(draw, 24), fit(draw, 16)},
             false);
  // Sides beyond every picture are enlarged from the largest.
  round_trip("--sizes=48,20 " + test::quote(corpus("pngsuite/basn6a08.png")),
             {fit(draw, 48), fit(draw, 20)}, false);
  round_trip("--png --sizes 64,16 " + test::quote(corpus("bmp/real/ljt-vgl_6548_0026a.bmp")),
             {fit(load(corpus("bmp/real/ljt-vgl_6548_0026a.bmp")), 64),
              fit(load(corpus("bmp/real/ljt-vgl_6548_0026a.bmp")), 16)},
             true);
}

TEST(Create, CursorHotspotFollowsEverySize) {
  TAVRIK_REQUIRE_CORPUS();
  test::ScratchDir dir(true);
  // 480 x 360 fitted in 48: 48 x 36 at top margin 6. Pixel (240, 180)'s
  // centre lands at (24.05, 18.05) + margin -> (24, 24); (0, 0) -> (0, 6);
  // (479, 359) -> (47, 41).
  struct Case {
    std::string hotspot;
    std::vector<std::pair<unsigned, unsigned>> expected;  // for 256, 48, 16
  };
  const std::vector<Case> cases = {
      {"240,180", {{128, 128}, {24, 24}, {8, 8}}},
      {"0,0", {{0, 32}, {0, 6}, {0, 2}}},
      {"479,359", {{255, 223}, {47, 41}, {15, 13}}},
  };
  const std::string photo = test::quote(corpus("jpeg/baseline/pillow-flower.jpg"));
  for (const Case& c : cases) {
    std::string log;
    ASSERT_EQ(run_tool("--create c.cur --hotspot " + c.hotspot + " --sizes 16,48,256 " + photo,
                       &log),
              0)
        << log;
    const Bytes cur = test::read_file("c.cur");
    ASSERT_GE(cur.size(), 6u);
    EXPECT_EQ(le16(cur, 2), 2u);
    const std::vector<DirEntry> d = directory(cur);
    ASSERT_EQ(d.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(d[i].planes, c.expected[i].first) << c.hotspot << " entry " << i;
      EXPECT_EQ(d[i].bits, c.expected[i].second) << c.hotspot << " entry " << i;
    }
  }
  // At its own size the hotspot is the pixel named.
  std::string log;
  ASSERT_EQ(run_tool("--create=d.cur --hotspot=31,2 " + test::quote(corpus("pngsuite/basn6a08.png")),
                     &log),
            0)
      << log;
  const std::vector<DirEntry> d = directory(test::read_file("d.cur"));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].planes, 31u);
  EXPECT_EQ(d[0].bits, 2u);
}

TEST(Create, RefusalsWriteNothing) {
  TAVRIK_REQUIRE_CORPUS();
  test::ScratchDir dir(true);
  const std::string small = test::quote(corpus("pngsuite/basn6a08.png"));
  const std::string big = test::quote(corpus("jpeg/baseline/pillow-flower.jpg"));
  test::write_file("garbage.png", Bytes(100, 0x42));
  struct Case {
    std::string args;
    int status;
    std::string message;  // part of standard error
  };
  const std::vector<Case> cases = {
      {"--create out.ico " + big, 2, "is 480 x 360: icon images are at most 256 x 256"},
      {"--create out.ico " + small + " missing.png", 1, "cannot open 'missing.png'"},
      {"--create out.ico garbage.png", 1, "cannot read a picture (PNG, JPEG or BMP) from 'garbage.png'"},
      {"--create out.cur " + small, 2, "a cursor needs its hotspot"},
      {"--create out.ico --hotspot 1,1 " + small, 2, "makes a cursor: name the output '.cur'"},
      {"--create out.cur --hotspot 32,0 " + small, 2, "hotspot 32,0 lies outside the 32 x 32"},
      {"--create out.cur --hotspot 1 " + small, 2, "invalid hotspot '1'"},
      {"--create out.ico --sizes 16,300 " + small, 2, "invalid sizes '16,300'"},
      {"--create out.ico --sizes 16,,32 " + small, 2, "invalid sizes"},
      {"--create out.ico", 2, "no picture given"},
      {"--create out.ico --json " + small, 2, "option '--json' cannot be used with '--create'"},
      {"--create out.ico --size 16 " + small, 2, "option '--size' cannot be used with '--create'"},
  };
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(run_tool(c.args, &log), c.status) << c.args << "\n" << log;
    EXPECT_NE(log.find("tavrik: "), std::string::npos) << c.args << "\n" << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.args << "\n" << log;
    if (c.status == 2) {
      EXPECT_NE(log.find("Try 'tavrik --help' for more information."), std::string::npos) << c.args;
    }
    EXPECT_FALSE(test::file_exists("out.ico")) << c.args;
    EXPECT_FALSE(test::file_exists("out.cur")) << c.args;
  }
  // An older file of the name stays whole when the new one cannot be made,
  // and no temporary file is left beside it.
  test::write_file("keep.ico", Bytes{1, 2, 3});
  EXPECT_EQ(run_tool("--create keep.ico " + small + " missing.png"), 1);
  EXPECT_EQ(test::read_file("keep.ico"), (Bytes{1, 2, 3}));
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"garbage.png", "keep.ico"}));
  // A folder that does not exist cannot take the file.
  std::string log;
  EXPECT_EQ(run_tool("--create no/such/dir/x.ico " + small, &log), 1);
  EXPECT_NE(log.find("tavrik: cannot write 'no/such/dir/x.ico'"), std::string::npos) << log;
}

// A picture is measured by its header before it is decoded: a small file
// that claims a huge picture is refused before any pixel is made. Its data
// here is no valid PNG stream at all, so a decode would fail otherwise.
TEST(Create, HugePicturesAreRefusedByTheirHeader) {
  test::ScratchDir dir(true);
  Bytes huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                0, 0, 0x5A, 0x82, 0, 0, 0x5A, 0x82, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  huge.resize(65536, 0x55);
  test::write_file("huge.png", huge);
  std::string log;
  EXPECT_EQ(run_tool("--create out.ico huge.png", &log), 2);
  EXPECT_NE(log.find("'huge.png' is 23170 x 23170: icon images are at most 256 x 256"),
            std::string::npos) << log;
  EXPECT_EQ(run_tool("--create out.ico --sizes 16 huge.png", &log), 1);
  EXPECT_NE(log.find("tavrik: the pictures hold 536848900 pixels: icons are made from at most "
                     "67108864 (8192 x 8192) in all"),
            std::string::npos) << log;
  EXPECT_FALSE(test::file_exists("out.ico"));
}

// The output may not be one of the pictures, however it is spelt: compared
// as files, not as names.
TEST(Create, TheOutputIsNeverOneOfThePictures) {
  TAVRIK_REQUIRE_CORPUS();
  test::ScratchDir dir(true);
  const Bytes png = test::read_file(corpus("pngsuite/basn6a08.png"));
  test::write_file("p.png", png);
  for (const char* args : {"--create p.png p.png", "--create ./p.png p.png",
                           "--create p.png ./p.png"}) {
    std::string log;
    EXPECT_EQ(run_tool(args, &log), 2) << args;
    EXPECT_NE(log.find("is the picture"), std::string::npos) << args << "\n" << log;
    EXPECT_EQ(test::read_file("p.png"), png) << args;
  }
#if !defined(_WIN32)
  ASSERT_EQ(test::run("ln p.png q.png"), 0);
  EXPECT_EQ(run_tool("--create q.png p.png"), 2);
  EXPECT_EQ(test::read_file("q.png"), png);
#endif
}

}  // namespace
}  // namespace tavrik
