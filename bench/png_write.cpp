// image_save (PNG) against libpng writing the same 255 x 255 RGBA image with
// the same format choices: filter none, zlib's default level, one file per
// run. Both sides write a new file in the system's temp folder each run and
// reuse their input pixels.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "bench/bench_util.hpp"
#include "tavrik/image/image.hpp"

namespace {

// The generator's seed is fixed, so the pixels are the same on each run of the program and file
// sizes can be compared between builds.
std::vector<unsigned char> photo_like(unsigned w, unsigned h) {
  // Smooth gradients with mild noise: compresses like an icon or a photo.
  std::mt19937 rng(1);
  std::vector<unsigned char> px(std::size_t{w} * h * 4);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      unsigned char* p = &px[(std::size_t{y} * w + x) * 4];
      // Red follows x and green follows y, each plus noise of 0 to 7. The mask lets the sum wrap:
      // at w = 255, x = 254 with noise 7 gives 261, stored as 5.
      p[0] = static_cast<unsigned char>((x * 255 / w + rng() % 8) & 0xFF);
      p[1] = static_cast<unsigned char>((y * 255 / h + rng() % 8) & 0xFF);
      p[2] = static_cast<unsigned char>(((x + y) * 127 / w) & 0xFF);
      // The first 20 columns and rows are fully transparent but keep their colours.
      p[3] = static_cast<unsigned char>(x < 20 || y < 20 ? 0 : 255);
    }
  }
  return px;
}

void libpng_write(const char* path, const unsigned char* px, unsigned w, unsigned h) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) std::abort();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this must come before the calls that can fail;
  // any error then ends the benchmark.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  // Without this libpng may pick a filter for each row, and the two sides would no longer compress
  // the same bytes.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (unsigned y = 0; y < h; ++y) png_write_row(png, px + std::size_t{y} * w * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so it belongs to the work of writing one file.
  std::fclose(f);
}

}  // namespace

int main() {
  const unsigned w = 255, h = 255;
  std::vector<unsigned char> px = photo_like(w, h);
  const std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  const std::string ours_path = dir + "/tavrik-bench-ours.png";
  const std::string peer_path = dir + "/tavrik-bench-libpng.png";

  // img points at px's own buffer, so px must not be resized or destroyed while the race runs.
  tavrik::ImageData img{tavrik::IMAGE_PNG, 0, w, h, px.data()};
  const auto t = tavrik::bench::race([&] { tavrik::image_save(&img, ours_path.c_str()); },
                                     [&] { libpng_write(peer_path.c_str(), px.data(), w, h); },
                                     200);
  std::FILE* a = std::fopen(ours_path.c_str(), "rb");
  std::FILE* b = std::fopen(peer_path.c_str(), "rb");
  // Seeking to the end makes ftell below return the file size.
  std::fseek(a, 0, SEEK_END);
  std::fseek(b, 0, SEEK_END);
  std::printf("PNG write, 255x255 RGBA, filter none, zlib level %d (%s), file per run\n",
              Z_DEFAULT_COMPRESSION, zlibVersion());
  std::printf("  tavrik image_save : %8.3f ms  %ld bytes\n", t.ours * 1e3, std::ftell(a));
  std::printf("  libpng %-10s : %8.3f ms  %ld bytes\n", PNG_LIBPNG_VER_STRING, t.peer * 1e3,
              std::ftell(b));
  // Below 1 means tavrik was faster: 2 ms against 4 ms prints 0.50.
  std::printf("  time ratio tavrik/libpng: %.2f\n", t.ours / t.peer);
  std::fclose(a);
  std::fclose(b);
  std::remove(ours_path.c_str());
  std::remove(peer_path.c_str());
  return 0;
}
