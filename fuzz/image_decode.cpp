// Fuzz target: the image loader on arbitrary bytes (PNG of every kind, JPEG
// and bitmap data recognised by their first bytes), the PNG kit's own
// reading of rows as stored, and the alpha-packed unpacking through a read
// hook.
//
// Every decoded pixel is read once, so a buffer shorter than width x height
// x 4 shows as a sanitizer error. The library's messages go to /dev/null.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavrik/image/image.hpp"
#include "tavrik/image/png_kit.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/file_hooks.hpp"

namespace {

const std::uint8_t* g_data;
std::size_t g_size;

unsigned char* serve_input(const char*, int* length) {
  auto* block = static_cast<unsigned char*>(tavrik::mem_alloc(static_cast<int>(g_size)));
  if (block == nullptr) return nullptr;
  if (g_size > 0) std::memcpy(block, g_data, g_size);
  *length = static_cast<int>(g_size);
  return block;
}

unsigned touch(const unsigned char* p, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

void check_record(tavrik::ImageData* image) {
  static volatile unsigned sink;
  sink = touch(image->pixels, std::size_t{image->width} * image->height * 4);
  tavrik::image_release(image);
}

// The kit's png_open_read / png_get_data give the rows as stored (8- and
// 16-bit grey, grey + alpha, RGB, RGBA) by a path of their own; decode
// those too, within a modest buffer.
void kit_rows() {
  tavrik::MemStream src{0, static_cast<std::uint32_t>(g_size),
                        const_cast<unsigned char*>(g_data)};
  tavrik::PngHandle png{};
  if (tavrik::png_open_read(&png, tavrik::mem_source_read, &src) != tavrik::PNG_OK) return;
  const unsigned channels = png.color_type == 6 ? 4 : png.color_type == 2 ? 3 : png.color_type == 4 ? 2 : 1;
  const std::uint64_t bytes = std::uint64_t{png.width} * png.height * channels * (png.depth / 8u);
  if (bytes > (std::uint64_t{1} << 24)) return;
  auto* out = static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes)));
  if (out == nullptr) return;
  if (tavrik::png_get_data(&png, out) == tavrik::PNG_OK) {
    static volatile unsigned sink;
    sink = touch(out, static_cast<std::size_t>(bytes));
  }
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  if (size > INT_MAX) return 0;
  g_data = data;
  g_size = size;

  tavrik::ImageData image{};
  if (tavrik::image_decode_memory(&image, data, static_cast<int>(size)) == 0) check_record(&image);

  kit_rows();

  // The alpha-packed form is chosen by name: load the same bytes as such a
  // file for a quarter of the inputs.
  if (size % 4 == 0) {
    tavrik::set_read_hook(serve_input);
    tavrik::ImageData packed{};
    if (tavrik::image_load(&packed, "fuzz_png.jpg") == 0) check_record(&packed);
    tavrik::set_read_hook(nullptr);
  }
  return 0;
}
