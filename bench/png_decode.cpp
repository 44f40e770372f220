// PNG decoding of one 1024 x 1024 RGBA image held in memory: the PNG kit
// (png_open_read + png_get_data through mem_source_read) against libpng (a
// memory read callback, png_read_image) and libspng (spng_decode_image),
// all on the same bytes, written once by libpng with its adaptive choice of
// row filters at zlib's default level. Every side decodes into one reused
// output buffer; a second pair of figures has the loader (image_decode_memory,
// which allocates the record's pixels per call) against libpng decoding into
// a buffer newly allocated per call.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <png.h>
#include <zlib.h>
#if defined(TAVRIK_BENCH_SPNG)
#include <spng.h>
#endif

#include "bench/bench_util.hpp"
#include "image/image.hpp"
#include "image/png_kit.hpp"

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

void write_cb(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

Bytes encode_with_libpng(const Bytes& px) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, write_cb, nullptr);
  png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (unsigned y = 0; y < H; ++y) png_write_row(png, px.data() + std::size_t{y} * W * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Reader {
  const Bytes* data;
  std::size_t pos;
};
void read_cb(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->data->size() - r->pos) png_error(png, "short");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

void libpng_decode(const Bytes& file, unsigned char* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(H);
  if (setjmp(png_jmpbuf(png))) std::abort();
  Reader r{&file, 0};
  png_set_read_fn(png, &r, read_cb);
  png_read_info(png, info);
  for (unsigned y = 0; y < H; ++y) rows[y] = out + std::size_t{y} * W * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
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
  const Bytes file = encode_with_libpng(px);
  const std::size_t size = px.size();
  Bytes ours(size), peer(size);

  // Same pixels from every decoder, checked once before timing.
  kit_decode(file, ours.data());
  libpng_decode(file, peer.data());
  if (ours != px || peer != px) {
    std::printf("decoders disagree\n");
    return 1;
  }
  std::printf("PNG decode from memory: %ux%u RGBA, %zu bytes (libpng adaptive filters, zlib %s)\n",
              W, H, file.size(), zlibVersion());
  std::printf("  all sides decode into one reused buffer\n");
  const auto t = tavrik::bench::race([&] { kit_decode(file, ours.data()); },
                                     [&] { libpng_decode(file, peer.data()); }, 40);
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

  std::printf("  fresh output memory per call: image_decode_memory (mem_alloc per call)"
              " vs libpng into a new malloc block\n");
  const auto f = tavrik::bench::race(
      [&] {
        tavrik::ImageData image{};
        if (tavrik::image_decode_memory(&image, file.data(), static_cast<int>(file.size())) != 0)
          std::abort();
        tavrik::image_release(&image);
      },
      [&] {
        auto* out = static_cast<unsigned char*>(std::malloc(size));
        libpng_decode(file, out);
        std::free(out);
      },
      40);
  std::printf("  tavrik image_decode_memory : %8.3f ms\n", f.ours * 1e3);
  std::printf("  libpng, fresh buffer       : %8.3f ms\n", f.peer * 1e3);
  std::printf("  time ratio tavrik/libpng: %.2f\n", f.ours / f.peer);
  return 0;
}
