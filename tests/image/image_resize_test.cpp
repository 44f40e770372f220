// Resampling: quality against Pillow's LANCZOS and BOX reductions of the same
// pictures (photographs from the corpus, drawn shapes on transparency), no
// colour bleeding from transparent pixels, exact identity, thin pictures,
// fitting into a square, the vector loops against the portable ones, and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tavrik/image/image.hpp"
#include "tavrik/image/image_resize.hpp"
#include "image/resize_internal.hpp"
#include "image_test_support.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Bytes;

struct Picture {
  std::string name;
  std::uint32_t w = 0, h = 0;
  Bytes rgba;
  ImageData record() { return ImageData{IMAGE_PNG, 0, w, h, rgba.data()}; }
};

// Ours, copied out of the library's buffer.
Bytes resized(Picture& p, std::uint32_t w, std::uint32_t h, std::int32_t filter) {
  ImageData src = p.record();
  ImageData out{};
  EXPECT_EQ(image_resize(&src, w, h, filter, &out), 0);
  if (out.pixels == nullptr) return {};
  EXPECT_EQ(out.width, w);
  EXPECT_EQ(out.height, h);
  Bytes b(out.pixels, out.pixels + std::size_t{w} * h * 4);
  image_release(&out);
  return b;
}

Picture load_corpus(const std::string& rel) {
  Picture p;
  p.name = rel;
  EXPECT_EQ(image_codecs_init(), 0);
  const std::string path = test::corpus_dir() + "/" + rel;
  ImageData img{};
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

// A drawing as icons are drawn: hard-edged opaque shapes of flat colours,
// thin lines and a fine checker on a fully transparent background whose
// colour bytes are a loud green (which must never show).
Picture drawing(std::uint32_t w, std::uint32_t h) {
  Picture p;
  p.name = "drawing " + std::to_string(w) + "x" + std::to_string(h);
  p.w = w;
  p.h = h;
  p.rgba.assign(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      unsigned char* q = &p.rgba[(std::size_t{y} * w + x) * 4];
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      const unsigned char* c = nullptr;
      static const unsigned char bg[4] = {0, 255, 0, 0}, red[4] = {220, 30, 40, 255},
                                 blue[4] = {20, 60, 200, 255}, ink[4] = {10, 10, 10, 255},
                                 half[4] = {250, 200, 0, 128}, white[4] = {255, 255, 255, 255};
      c = bg;
      if ((u - 0.35) * (u - 0.35) + (v - 0.4) * (v - 0.4) < 0.08) c = red;
      if (u > 0.55 && u < 0.9 && v > 0.5 && v < 0.85) c = blue;
      if (u > 0.6 && u < 0.85 && v > 0.1 && v < 0.35) c = ((x / 8 + y / 8) % 2) ? white : ink;
      if (std::fabs(u - v) < 3.0 / w || (y % (h / 8) < 2 && u > 0.1 && u < 0.5 && v > 0.6)) c = ink;
      if (u > 0.1 && u < 0.3 && v > 0.75 && v < 0.95) c = half;
      std::memcpy(q, c, 4);
    }
  }
  return p;
}

// Premultiplied 8-bit values (as Pillow's RGBa mode holds them) of RGBA bytes:
// the comparison then weighs a colour by how much of it shows.
std::vector<double> premultiplied(const Bytes& rgba) {
  std::vector<double> v(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const double a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) v[i + c] = rgba[i + c] * a / 255.0;
    v[i + 3] = a;
  }
  return v;
}

double psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  const auto pa = premultiplied(a), pb = premultiplied(b);
  double se = 0.0;
  for (std::size_t i = 0; i < pa.size(); ++i) se += (pa[i] - pb[i]) * (pa[i] - pb[i]);
  const double mse = se / static_cast<double>(pa.size());
  return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Size {
  std::uint32_t w, h;
};

// Pillow's LANCZOS and BOX reductions of each picture to each size, from one
// interpreter run: raw RGBA in, raw RGBA out.
struct PillowRef {
  Bytes lanczos, box;
};
std::vector<std::vector<PillowRef>> pillow_resize(const std::vector<Picture*>& pics,
                                                  const std::vector<Size>& sizes) {
  const std::string py = test::pillow_python();
  if (py.empty()) return {};
  test::ScratchDir dir;
  std::ostringstream script;
  script << "import sys\nfrom PIL import Image\n"
            "L = getattr(Image, 'Resampling', Image)\n"
            "d = sys.argv[1]\n";
  for (std::size_t i = 0; i < pics.size(); ++i) {
    test::write_file(dir.file("src" + std::to_string(i)), pics[i]->rgba);
    script << "im = Image.frombytes('RGBA', (" << pics[i]->w << ", " << pics[i]->h
           << "), open(d + '/src" << i << "', 'rb').read())\n";
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      for (const char* f : {"LANCZOS", "BOX"}) {
        script << "open(d + '/" << f << i << "_" << s << "', 'wb').write(im.resize(("
               << sizes[s].w << ", " << sizes[s].h << "), L." << f << ").tobytes())\n";
      }
    }
  }
  const std::string script_path = dir.file("resize.py");
  const std::string text = script.str();
  test::write_file(script_path, Bytes(text.begin(), text.end()));
  std::string out;
  if (test::run(test::quote(py) + " " + test::quote(script_path) + " " + test::quote(dir.path()),
                &out) != 0) {
    ADD_FAILURE() << out;
    return {};
  }
  std::vector<std::vector<PillowRef>> refs(pics.size());
  for (std::size_t i = 0; i < pics.size(); ++i) {
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const std::string tail = std::to_string(i) + "_" + std::to_string(s);
      refs[i].push_back({test::read_file(dir.file("LANCZOS" + tail)),
                         test::read_file(dir.file("BOX" + tail))});
    }
  }
  return refs;
}

// Every reduction an icon needs from a ~1024 picture, and odd ratios, for
// photographs (opaque) and drawings (hard edges, transparency, a half-
// transparent patch). Ours with each filter is compared with Pillow's
// LANCZOS and BOX in premultiplied space (Pillow filters RGBA in its
// premultiplied RGBa mode too). Each of ours must reach 35 dB against one of
// the two; Lanczos-3 against Pillow's LANCZOS on every case. Exact coverage
// departs from Pillow's BOX at fractional ratios by design (Pillow counts a
// source pixel whole or not at all, by where its centre falls), which shows
// on hard edges, so there it is held to the 35 dB against either.
TEST(ImageResize, MatchesPillowReductions) {
  TAVRIK_REQUIRE_CORPUS();
  Picture photo2 = load_corpus("jpeg/baseline/pillow-iptc.jpg");  // 640 x 480
  // A photograph of icon-source size: the 640 x 480 one mirrored into 2 x 2,
  // cut to 1024 x 960.
  Picture photo;
  photo.name = "pillow-iptc.jpg mirrored 1024x960";
  photo.w = 1024;
  photo.h = 960;
  photo.rgba.resize(std::size_t{photo.w} * photo.h * 4);
  for (std::uint32_t y = 0; y < photo.h && !photo2.rgba.empty(); ++y) {
    for (std::uint32_t x = 0; x < photo.w; ++x) {
      const std::uint32_t sx = x < photo2.w ? x : 2 * photo2.w - 1 - x;
      const std::uint32_t sy = y < photo2.h ? y : 2 * photo2.h - 1 - y;
      std::memcpy(&photo.rgba[(std::size_t{y} * photo.w + x) * 4],
                  &photo2.rgba[(std::size_t{sy} * photo2.w + sx) * 4], 4);
    }
  }
  Picture draw = drawing(1024, 1024);
  Picture draw_odd = drawing(1000, 700);
  ASSERT_FALSE(photo2.rgba.empty());
  std::vector<Picture*> pics = {&photo, &photo2, &draw, &draw_odd};
  const std::vector<Size> sizes = {{256, 256}, {128, 128}, {64, 64}, {48, 48}, {32, 32},
                                   {24, 24},   {16, 16},   {333, 251}, {97, 61}, {7, 5}};
  const auto refs = pillow_resize(pics, sizes);
  if (refs.empty()) GTEST_SKIP() << "no python with Pillow";
  for (std::size_t i = 0; i < pics.size(); ++i) {
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const Bytes area = resized(*pics[i], sizes[s].w, sizes[s].h, RESIZE_AREA);
      const Bytes lanczos = resized(*pics[i], sizes[s].w, sizes[s].h, RESIZE_LANCZOS3);
      const double aa = psnr(area, refs[i][s].box), al = psnr(area, refs[i][s].lanczos);
      const double la = psnr(lanczos, refs[i][s].box), ll = psnr(lanczos, refs[i][s].lanczos);
      std::printf("%-44s %4ux%-4u area: %5.1f dB vs BOX %5.1f vs LANCZOS | lanczos3: %5.1f "
                  "vs BOX %5.1f vs LANCZOS\n",
                  pics[i]->name.c_str(), sizes[s].w, sizes[s].h, aa, al, la, ll);
      const std::string what = pics[i]->name + " " + std::to_string(sizes[s].w) + "x" +
                               std::to_string(sizes[s].h);
      EXPECT_GE(std::max(aa, al), 35.0) << what;
      EXPECT_GE(std::max(la, ll), 35.0) << what;
      EXPECT_GE(ll, 35.0) << what;
      // Whole-number ratios on both axes: exact coverage and Pillow's box are
      // the same filter, and only rounding of 8-bit steps remains.
      if (pics[i]->w % sizes[s].w == 0 && pics[i]->h % sizes[s].h == 0) {
        EXPECT_GE(aa, 50.0) << what;
      }
    }
  }
}

// A hard-edged opaque shape on transparency whose hidden colour is black or
// a loud green: whatever the filter and size, every pixel that shows at all
// keeps the shape's colour (within one rounding step), so no dark or green
// fringe appears along the edge.
TEST(ImageResize, TransparentNeighboursNeverBleed) {
  const unsigned char shape[3] = {230, 120, 20};
  for (const unsigned char hidden : {static_cast<unsigned char>(0), static_cast<unsigned char>(255)}) {
    Picture p;
    p.w = 301;
    p.h = 257;
    p.rgba.assign(std::size_t{p.w} * p.h * 4, 0);
    for (std::uint32_t y = 0; y < p.h; ++y) {
      for (std::uint32_t x = 0; x < p.w; ++x) {
        unsigned char* q = &p.rgba[(std::size_t{y} * p.w + x) * 4];
        const bool in = (x - 150.0) * (x - 150.0) + (y - 128.0) * (y - 128.0) < 90.0 * 90.0 ||
                        (x > 20 && x < 60 && y > 10 && y < 240);
        if (in) {
          std::memcpy(q, shape, 3);
          q[3] = 255;
        } else {
          q[1] = hidden;
        }
      }
    }
    for (const std::int32_t filter : {RESIZE_AREA, RESIZE_LANCZOS3}) {
      for (const Size s : {Size{64, 64}, Size{33, 17}, Size{16, 16}, Size{450, 300}}) {
        const Bytes out = resized(p, s.w, s.h, filter);
        int edge = 0;
        for (std::size_t i = 0; i < out.size(); i += 4) {
          if (out[i + 3] == 0) continue;
          if (out[i + 3] < 255) ++edge;
          for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(out[i + c], shape[c], 1)
                << "filter " << filter << " " << s.w << "x" << s.h << " pixel " << i / 4
                << " alpha " << int{out[i + 3]};
        }
        EXPECT_GT(edge, 0) << "the edge must be soft somewhere for the check to mean much";
      }
    }
  }
}

// The same size copies the pixels, hidden colours of transparent pixels
// included; and a whole-number reduction with the area filter is the exact
// mean of each block (checked on opaque pixels against sums done here).
TEST(ImageResize, IdentityAndExactBlocks) {
  std::mt19937 rng(7);
  Picture p;
  p.w = 37;
  p.h = 24;
  p.rgba.resize(std::size_t{p.w} * p.h * 4);
  for (auto& b : p.rgba) b = static_cast<unsigned char>(rng());
  for (std::size_t i = 3; i < p.rgba.size(); i += 16) p.rgba[i] = 0;
  for (const std::int32_t filter : {RESIZE_AREA, RESIZE_LANCZOS3})
    EXPECT_EQ(resized(p, p.w, p.h, filter), p.rgba);

  Picture q;
  q.w = 12;
  q.h = 9;
  q.rgba.resize(std::size_t{q.w} * q.h * 4);
  for (std::size_t i = 0; i < q.rgba.size(); ++i)
    q.rgba[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(rng());
  const Bytes out = resized(q, 4, 3, RESIZE_AREA);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      for (std::size_t c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (std::uint32_t j = 0; j < 3; ++j)
          for (std::uint32_t i = 0; i < 3; ++i)
            sum += q.rgba[((std::size_t{y} * 3 + j) * q.w + x * 3 + i) * 4 + c];
        EXPECT_EQ(out[(std::size_t{y} * 4 + x) * 4 + c], (sum + 4) / 9) << x << "," << y;
      }
    }
  }
}

// Exact coverage computed directly in two dimensions, in doubles: the mean of
// each output pixel's area with partly covered source pixels weighed by the
// covered part. Opaque input, so premultiplication plays no part.
Bytes area_reference(const Picture& p, std::uint32_t w, std::uint32_t h) {
  Bytes out(std::size_t{w} * h * 4);
  const double sx = static_cast<double>(p.w) / w, sy = static_cast<double>(p.h) / h;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (std::uint32_t j = 0; j < p.h; ++j) {
        const double oy = std::fmin(j + 1.0, (y + 1) * sy) - std::fmax(j + 0.0, y * sy);
        if (oy <= 0) continue;
        for (std::uint32_t i = 0; i < p.w; ++i) {
          const double ox = std::fmin(i + 1.0, (x + 1) * sx) - std::fmax(i + 0.0, x * sx);
          if (ox <= 0) continue;
          for (std::size_t c = 0; c < 4; ++c) acc[c] += ox * oy * p.rgba[(std::size_t{j} * p.w + i) * 4 + c];
        }
      }
      for (std::size_t c = 0; c < 4; ++c)
        out[(std::size_t{y} * w + x) * 4 + c] =
            static_cast<unsigned char>(std::lround(acc[c] / (sx * sy)));
    }
  }
  return out;
}

// Pictures one pixel wide or high, to one pixel, across both axes, larger:
// the area filter against the direct reference (within one step for ties
// the float sums may round the other way), the Lanczos filter for sanity
// (right size, opaque stays opaque, a flat picture stays flat).
TEST(ImageResize, ThinPicturesAndOddRatios) {
  struct Case {
    std::uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{1, 100, 1, 10}, {100, 1, 10, 1}, {1, 100, 1, 7},  {100, 1, 1, 1},
                        {1, 1, 5, 3},    {1, 50, 3, 1},   {50, 1, 1, 13},  {7, 5, 3, 2},
                        {13, 11, 5, 4},  {3, 2, 7, 5},    {2, 2, 4, 4},    {64, 48, 48, 64}};
  std::mt19937 rng(3);
  for (const Case& k : cases) {
    Picture p;
    p.w = k.sw;
    p.h = k.sh;
    p.rgba.resize(std::size_t{p.w} * p.h * 4);
    for (std::size_t i = 0; i < p.rgba.size(); ++i)
      p.rgba[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(rng());
    const Bytes ours = resized(p, k.dw, k.dh, RESIZE_AREA);
    const Bytes ref = area_reference(p, k.dw, k.dh);
    ASSERT_EQ(ours.size(), ref.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
      ASSERT_NEAR(ours[i], ref[i], 1) << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh
                                      << " byte " << i;
    const Bytes lz = resized(p, k.dw, k.dh, RESIZE_LANCZOS3);
    ASSERT_EQ(lz.size(), std::size_t{k.dw} * k.dh * 4);
    for (std::size_t i = 3; i < lz.size(); i += 4) EXPECT_EQ(lz[i], 255);

    Picture flat = p;
    for (std::size_t i = 0; i < flat.rgba.size(); i += 4) {
      const unsigned char c[4] = {90, 180, 45, 200};
      std::memcpy(&flat.rgba[i], c, 4);
    }
    for (const std::int32_t filter : {RESIZE_AREA, RESIZE_LANCZOS3}) {
      const Bytes f = resized(flat, k.dw, k.dh, filter);
      for (std::size_t i = 0; i < f.size(); i += 4) {
        ASSERT_NEAR(f[i], 90, 0);
        ASSERT_NEAR(f[i + 1], 180, 0);
        ASSERT_NEAR(f[i + 2], 45, 0);
        ASSERT_NEAR(f[i + 3], 200, 0);
      }
    }
  }
}

// Fitting into a square: size and place of the fitted picture, transparent
// margins, both orientations, an extreme strip, and a square source.
TEST(ImageResize, FitsInsideSquareCentredOnTransparency) {
  struct Case {
    std::uint32_t sw, sh, side;
    std::uint32_t fw, fh, left, top;
  };
  const Case cases[] = {
      {300, 100, 64, 64, 21, 0, 21},   // 21.33 -> 21, spare 43: 21 above, 22 below
      {100, 300, 64, 21, 64, 21, 0},
      {1000, 1, 16, 16, 1, 0, 7},      // 0.016 rounds to 0: kept at 1
      {1024, 600, 48, 48, 28, 0, 10},  // 28.125 -> 28
      {640, 480, 32, 32, 24, 0, 4},
      {5, 2, 3, 3, 1, 0, 1},            // 1.2 -> 1
      {4, 2, 3, 3, 2, 0, 0},            // 1.5 -> 2 (halves up), spare 1 goes below
      {50, 50, 20, 20, 20, 0, 0},
  };
  for (const Case& k : cases) {
    Picture p;
    p.w = k.sw;
    p.h = k.sh;
    p.rgba.assign(std::size_t{p.w} * p.h * 4, 0);
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
      const unsigned char c[4] = {10, 200, 100, 255};
      std::memcpy(&p.rgba[i], c, 4);
    }
    for (const std::int32_t filter : {RESIZE_AREA, RESIZE_LANCZOS3}) {
      ImageData src = p.record();
      ImageData out{};
      ASSERT_EQ(image_fit_square(&src, k.side, filter, &out), 0);
      ASSERT_EQ(out.width, k.side);
      ASSERT_EQ(out.height, k.side);
      for (std::uint32_t y = 0; y < k.side; ++y) {
        for (std::uint32_t x = 0; x < k.side; ++x) {
          const unsigned char* q = out.pixels + (std::size_t{y} * k.side + x) * 4;
          const bool inside = x >= k.left && x < k.left + k.fw && y >= k.top && y < k.top + k.fh;
          const unsigned char want[4] = {static_cast<unsigned char>(inside ? 10 : 0),
                                         static_cast<unsigned char>(inside ? 200 : 0),
                                         static_cast<unsigned char>(inside ? 100 : 0),
                                         static_cast<unsigned char>(inside ? 255 : 0)};
          ASSERT_EQ(std::memcmp(q, want, 4), 0)
              << k.sw << "x" << k.sh << " in " << k.side << " at " << x << "," << y;
        }
      }
      image_release(&out);
    }
  }
}

// The vector loops and the portable ones give the same bytes.
TEST(ImageResize, VectorAndPortableAgree) {
  Picture d = drawing(301, 203);  // a width that leaves pixels past the last group of 4
  for (const std::int32_t filter : {RESIZE_AREA, RESIZE_LANCZOS3}) {
    for (const Size s : {Size{48, 48}, Size{77, 31}, Size{301, 199}, Size{640, 401}}) {
      const Bytes fast = resized(d, s.w, s.h, filter);
      resize_force_portable(true);
      const Bytes portable = resized(d, s.w, s.h, filter);
      resize_force_portable(false);
      EXPECT_EQ(fast, portable) << filter << " " << s.w << "x" << s.h;
    }
  }
}

// Refusals leave the output record untouched.
TEST(ImageResize, RefusesWithoutTouchingOutput) {
  unsigned char px[16] = {};
  ImageData good{IMAGE_PNG, 0, 2, 2, px};
  ImageData no_pixels{IMAGE_PNG, 0, 2, 2, nullptr};
  ImageData empty{IMAGE_PNG, 0, 0, 2, px};
  struct Case {
    const ImageData* src;
    std::uint32_t w, h;
    std::int32_t filter;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, 4, 4, RESIZE_AREA, "no record"},
      {&no_pixels, 4, 4, RESIZE_AREA, "no pixels"},
      {&empty, 4, 4, RESIZE_AREA, "empty source"},
      {&good, 0, 4, RESIZE_AREA, "zero width"},
      {&good, 4, 0, RESIZE_LANCZOS3, "zero height"},
      {&good, 4, 4, 2, "unknown filter"},
      {&good, 4, 4, -1, "unknown filter"},
      {&good, 65536, 65536, RESIZE_AREA, "bytes past 32 bits"},
      {&good, 23171, 23171, RESIZE_AREA, "bytes just past INT_MAX"},
      {&good, 0xFFFFFFFFu, 1, RESIZE_LANCZOS3, "width at the top of 32 bits"},
  };
  for (const Case& k : cases) {
    ImageData out{7, 9, 11, 13, px + 1};
    EXPECT_EQ(image_resize(k.src, k.w, k.h, k.filter, &out), -1) << k.why;
    EXPECT_EQ(out.type, 7);
    EXPECT_EQ(out.width, 11u);
    EXPECT_EQ(out.pixels, px + 1);
    if (k.w == k.h) {
      EXPECT_EQ(image_fit_square(k.src, k.w, k.filter, &out), -1) << k.why;
      EXPECT_EQ(out.pixels, px + 1);
    }
  }
  EXPECT_EQ(image_resize(&good, 4, 4, RESIZE_AREA, nullptr), -1);
  EXPECT_EQ(image_fit_square(&good, 4, RESIZE_AREA, nullptr), -1);
}

}  // namespace
}  // namespace tavrik
