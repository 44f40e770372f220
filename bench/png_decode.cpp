// PNG decoding of 1024 x 1024 images held in memory, one of every colour
// type and depth people meet (grey 1/8/16-bit, RGB 8/16-bit with and without
// tRNS, palette 4/8-bit with and without tRNS, grey + alpha, RGBA 8/16-bit,
// and Adam7-interlaced RGBA and palette), all written once by libpng with its
// adaptive choice of row filters at zlib's default level.
//
// First table: the loader's PNG reading (the kit's open_read_any + read_rgba,
// which image_decode_memory runs) against libpng asked for the same 8-bit
// RGBA result through its transforms (expand, strip_16, gray_to_rgb,
// add_alpha, interlace handling); both decode into one reused buffer, and
// the two results are compared before timing. Then, for the RGBA image:
// the kit's png_get_data against libpng and libspng without transforms
// (reused buffers), and image_decode_memory (mem_alloc per call) against
// libpng decoding into a buffer newly allocated per call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>
#if defined(TAVRIK_BENCH_SPNG)
#include <spng.h>
#endif

#include "bench/bench_util.hpp"
#include "tests/image/libpng_oracle.hpp"
#include "tavrik/image/image.hpp"
#include "image/png_internal.hpp"
#include "tavrik/image/png_kit.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned W = 1024, H = 1024;

// A photo-like picture: smooth gradients, soft noise, a few flat and sharp
// areas, and an alpha channel with an edge and a ramp.
Bytes picture() {
  std::mt19937 rng(42);
  Bytes px(std::size_t{W} * H * 4);
  for (unsigned y = 0; y < H; ++y)
    for (unsigned x = 0; x < W; ++x) {
      unsigned char* p = &px[(std::size_t{y} * W + x) * 4];
      const unsigned n = rng() % 6;
      p[0] = static_cast<unsigned char>((x / 4 + n) & 0xFF);
      p[1] = static_cast<unsigned char>((y / 4 + (x * y >> 12) + n) & 0xFF);
      p[2] = static_cast<unsigned char>(((x + y) / 8) & 0xFF);
      p[3] = static_cast<unsigned char>(x < 64 ? 0 : (y > 900 ? (y - 900) * 2 : 255));
      if ((x / 128 + y / 128) % 5 == 0) p[0] = p[1] = p[2] = 200;  // flat blocks
    }
  return px;
}

struct Kind {
  const char* name;
  int color_type, depth, interlace;
  bool trns;
};

constexpr Kind KINDS[] = {
    {"grey 1-bit", 0, 1, 0, false},       {"grey 8-bit", 0, 8, 0, false},
    {"grey 16-bit", 0, 16, 0, false},     {"RGB 8-bit", 2, 8, 0, false},
    {"RGB 8-bit + tRNS", 2, 8, 0, true},  {"RGB 16-bit", 2, 16, 0, false},
    {"palette 4-bit", 3, 4, 0, false},    {"palette 8-bit", 3, 8, 0, false},
    {"palette 8 + tRNS", 3, 8, 0, true},  {"grey+alpha 8-bit", 4, 8, 0, false},
    {"RGBA 8-bit", 6, 8, 0, false},       {"RGBA 16-bit", 6, 16, 0, false},
    {"RGBA 8 Adam7", 6, 8, 1, false},     {"palette 8 Adam7", 3, 8, 1, false},
};

unsigned samples_of(int ct) { return ct == 0 || ct == 3 ? 1 : ct == 2 ? 3 : ct == 4 ? 2 : 4; }

// The picture's rows in the kind's own form: grey as luminance, palette
// indices from a 3-3-2 (or 2-1-1) colour cube, 16-bit samples with a low
// byte of noise, 1-bit grey by threshold.
Bytes rows_of(const Kind& k, const Bytes& px) {
  const std::size_t stride = (std::size_t{W} * samples_of(k.color_type) * k.depth + 7) / 8;
  Bytes rows(stride * H, 0);
  for (unsigned y = 0; y < H; ++y) {
    unsigned char* row = &rows[y * stride];
    for (unsigned x = 0; x < W; ++x) {
      const unsigned char* p = &px[(std::size_t{y} * W + x) * 4];
      const unsigned grey = (p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8;
      unsigned v[4];
      unsigned n = 0;
      switch (k.color_type) {
        case 0: v[n++] = grey; break;
        case 2: v[n++] = p[0]; v[n++] = p[1]; v[n++] = p[2]; break;
        case 3:
          v[n++] = k.depth == 8 ? (p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6
                                : (p[0] >> 6) << 2 | (p[1] >> 7) << 1 | p[2] >> 7;
          break;
        case 4: v[n++] = grey; v[n++] = p[3]; break;
        default: v[n++] = p[0]; v[n++] = p[1]; v[n++] = p[2]; v[n++] = p[3]; break;
      }
      for (unsigned i = 0; i < n; ++i) {
        const std::size_t s = std::size_t{x} * n + i;
        if (k.depth == 16) {
          row[2 * s] = static_cast<unsigned char>(v[i]);
          row[2 * s + 1] = static_cast<unsigned char>((v[i] * 7 + x) & 0xFF);
        } else if (k.depth == 8) {
          row[s] = static_cast<unsigned char>(v[i]);
        } else if (k.depth == 4) {
          row[s / 2] = static_cast<unsigned char>(row[s / 2] | (v[i] & 15) << (s % 2 ? 0 : 4));
        } else {
          if (v[i] >= 128) row[s / 8] = static_cast<unsigned char>(row[s / 8] | 0x80 >> (s % 8));
        }
      }
    }
  }
  return rows;
}

// The kind's file as libpng writes it: adaptive row filters, zlib's default
// level; palette from the same colour cube as rows_of, tRNS as 64 alpha
// steps (palette) or the colour key 200 (RGB) / 0 (grey).
Bytes encode_with_libpng(const Kind& k, const Bytes& rows) {
  tavrik::test::PngSpec spec;
  spec.width = W;
  spec.height = H;
  spec.depth = k.depth;
  spec.color_type = k.color_type;
  spec.interlace = k.interlace;
  if (k.color_type == 3) {
    const unsigned entries = 1u << k.depth;
    for (unsigned i = 0; i < entries; ++i) {
      const unsigned char rgb[3] = {
          static_cast<unsigned char>(k.depth == 8 ? (i >> 5) * 36 : (i >> 2) * 85),
          static_cast<unsigned char>(k.depth == 8 ? ((i >> 2) & 7) * 36 : ((i >> 1) & 1) * 255),
          static_cast<unsigned char>(k.depth == 8 ? (i & 3) * 85 : (i & 1) * 255)};
      spec.palette.insert(spec.palette.end(), rgb, rgb + 3);
    }
  }
  if (k.trns) {
    if (k.color_type == 3)
      for (unsigned i = 0; i < 64; ++i) spec.trns.push_back(static_cast<unsigned char>(i * 4));
    else if (k.color_type == 2)
      spec.trns = {0, 200, 0, 200, 0, 200};
    else
      spec.trns = {0, 0};
  }
  Bytes out = tavrik::test::libpng_write_any(spec, rows, 6);
  if (out.empty()) std::abort();
  return out;
}

// libpng to 8-bit RGBA, the loader's result; with rgba false, the rows as
// stored (the kit's png_get_data result). Decodes into out.
void libpng_decode(const Bytes& file, unsigned char* out, bool rgba) {
  tavrik::test::RawPng info;
  if (!tavrik::test::libpng_decode(file, rgba, &info, [out](std::size_t) { return out; }))
    std::abort();
}

void loader_decode(const Bytes& file, unsigned char* out) {
  tavrik::MemStream src{0, static_cast<std::uint32_t>(file.size()),
                        const_cast<unsigned char*>(file.data())};
  tavrik::PngHandle png{};
  if (tavrik::png_detail::open_read_any(&png, tavrik::mem_source_read, &src) != 0 ||
      tavrik::png_detail::read_rgba(&png, out) != 0)
    std::abort();
}

void kit_decode(const Bytes& file, unsigned char* out) {
  tavrik::MemStream src{0, static_cast<std::uint32_t>(file.size()),
                        const_cast<unsigned char*>(file.data())};
  tavrik::PngHandle png{};
  if (tavrik::png_open_read(&png, tavrik::mem_source_read, &src) != 0 ||
      tavrik::png_get_data(&png, out) != 0)
    std::abort();
}

#if defined(TAVRIK_BENCH_SPNG)
void spng_decode(const Bytes& file, unsigned char* out, std::size_t size) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  if (spng_decode_image(ctx, out, size, SPNG_FMT_PNG, 0) != 0) std::abort();
  spng_ctx_free(ctx);
}
#endif

}  // namespace

int main() {
  const Bytes px = picture();
  const std::size_t size = px.size();
  Bytes ours(size), peer(size);

  std::printf("PNG decode from memory to 8-bit RGBA: %ux%u, libpng %s writing with adaptive "
              "filters, zlib %s\n",
              W, H, PNG_LIBPNG_VER_STRING, zlibVersion());
  std::printf("  both sides decode into one reused buffer; median of 20 interleaved runs\n");
  std::printf("  %-18s %9s %11s %11s %7s\n", "kind", "bytes", "tavrik ms", "libpng ms", "ratio");
  for (const Kind& k : KINDS) {
    const Bytes file = encode_with_libpng(k, rows_of(k, px));
    loader_decode(file, ours.data());
    libpng_decode(file, peer.data(), true);
    if (ours != peer) {
      std::printf("%s: decoders disagree\n", k.name);
      return 1;
    }
    const auto t = tavrik::bench::race([&] { loader_decode(file, ours.data()); },
                                       [&] { libpng_decode(file, peer.data(), true); }, 20);
    std::printf("  %-18s %9zu %11.3f %11.3f %7.2f\n", k.name, file.size(), t.ours * 1e3,
                t.peer * 1e3, t.ours / t.peer);
  }

  const Kind rgba = KINDS[10];
  const Bytes file = encode_with_libpng(rgba, rows_of(rgba, px));
  kit_decode(file, ours.data());
  libpng_decode(file, peer.data(), false);
  if (ours != px || peer != px) {
    std::printf("decoders disagree\n");
    return 1;
  }
  std::printf("RGBA 8-bit rows as stored (png_get_data), reused buffers:\n");
  const auto t = tavrik::bench::race([&] { kit_decode(file, ours.data()); },
                                     [&] { libpng_decode(file, peer.data(), false); }, 40);
  std::printf("  tavrik png_get_data : %8.3f ms\n", t.ours * 1e3);
  std::printf("  libpng %-12s : %8.3f ms\n", PNG_LIBPNG_VER_STRING, t.peer * 1e3);
  std::printf("  time ratio tavrik/libpng: %.2f\n", t.ours / t.peer);
#if defined(TAVRIK_BENCH_SPNG)
  Bytes third(size);
  spng_decode(file, third.data(), size);
  if (third != px) {
    std::printf("libspng disagrees\n");
    return 1;
  }
  const auto s = tavrik::bench::race([&] { kit_decode(file, ours.data()); },
                                     [&] { spng_decode(file, third.data(), size); }, 40);
  std::printf("  tavrik png_get_data : %8.3f ms\n", s.ours * 1e3);
  std::printf("  libspng %d.%d.%d        : %8.3f ms\n", SPNG_VERSION_MAJOR, SPNG_VERSION_MINOR,
              SPNG_VERSION_PATCH, s.peer * 1e3);
  std::printf("  time ratio tavrik/libspng: %.2f\n", s.ours / s.peer);
#else
  std::printf("  libspng: not installed\n");
#endif

  std::printf("RGBA 8-bit, fresh output memory per call: image_decode_memory (mem_alloc per "
              "call) vs libpng into a new malloc block\n");
  const auto f = tavrik::bench::race(
      [&] {
        tavrik::ImageData image{};
        if (tavrik::image_decode_memory(&image, file.data(), static_cast<int>(file.size())) != 0)
          std::abort();
        tavrik::image_release(&image);
      },
      [&] {
        auto* out = static_cast<unsigned char*>(std::malloc(size));
        libpng_decode(file, out, false);
        std::free(out);
      },
      40);
  std::printf("  tavrik image_decode_memory : %8.3f ms\n", f.ours * 1e3);
  std::printf("  libpng, fresh buffer       : %8.3f ms\n", f.peer * 1e3);
  std::printf("  time ratio tavrik/libpng: %.2f\n", f.ours / f.peer);
  return 0;
}
