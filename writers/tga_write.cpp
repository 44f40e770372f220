// TGA writer: uncompressed TGA files, 18-byte header and raw pixels.
//
// Grey images (1 or 2 channels) get image type 3, colour images type 2: type 2
// is true-colour, whose 8- and 16-bit pixels readers take for palette indices
// or 5-5-5 colour. The image descriptor is 0 for every image (no alpha bit
// count, origin at the lower left), so rows go out bottom first.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tavrik/util/file.hpp"
#include "tavrik/writers/tga_write.hpp"

namespace tavrik {

namespace {

constexpr int MAX_DIMENSION = 65535;  // the header's 16-bit size fields
constexpr unsigned char TYPE_TRUE_COLOR = 2;
constexpr unsigned char TYPE_GREY = 3;

}  // namespace

int tga_write(const char* path, const unsigned char* pixels, int width, int height, int channels) {
  if (path == nullptr || channels < 1 || channels > 4) return -1;
  if (width > MAX_DIMENSION || height > MAX_DIMENSION) return -1;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  if (row_bytes != 0 && height != 0 && pixels == nullptr) return -1;
  // The source must be addressable as one buffer: on a 32-bit build 65535
  // rows of 65535 four-byte pixels are not.
  if (height != 0 && row_bytes > SIZE_MAX / static_cast<std::size_t>(height)) return -1;

  OutputFile file;
  if (!file.open(path)) return -1;

  unsigned char header[18] = {};
  header[2] = channels > 2 ? TYPE_TRUE_COLOR : TYPE_GREY;
  header[12] = static_cast<unsigned char>(width & 0xFF);
  header[13] = static_cast<unsigned char>(width >> 8);
  header[14] = static_cast<unsigned char>(height & 0xFF);
  header[15] = static_cast<unsigned char>(height >> 8);
  header[16] = static_cast<unsigned char>(channels * 8);
  if (!file.write(header, sizeof header)) return -1;

  // Source byte written at each position of a pixel: red and blue trade
  // places for colour images.
  const int map[4] = {channels > 2 ? 2 : 0, 1, channels > 2 ? 0 : 2, 3};
  const std::size_t pixel = static_cast<std::size_t>(channels);
  unsigned char out[16 * 1024];
  const std::size_t out_pixels = sizeof out / pixel;
  for (int y = height - 1; y >= 0; --y) {
    const unsigned char* row = pixels + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width);) {
      const std::size_t run = std::min(out_pixels, static_cast<std::size_t>(width) - x);
      for (std::size_t i = 0; i < run; ++i) {
        const unsigned char* src = row + (x + i) * pixel;
        unsigned char* dst = out + i * pixel;
        for (std::size_t c = 0; c < pixel; ++c) dst[c] = src[map[c]];
      }
      if (!file.write(out, pixel * run)) return -1;
      x += run;
    }
  }
  return file.commit() ? 0 : -1;
}

}  // namespace tavrik
