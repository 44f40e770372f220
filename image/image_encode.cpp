// Encoding RGBA pixels as a PNG or JPEG file image in a caller's buffer,
// through the memory sink, and the byte count that always suffices for it.
#include <climits>
#include <cstring>

#include <zlib.h>

#include "image/png_deflate.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/png_kit.hpp"
#include "tavrik/jpeg/encoder/jpeg_encode.hpp"

namespace tavrik {

std::size_t mem_sink_write(const void* src, std::size_t size, std::size_t count, void* sink) {
  auto* s = static_cast<MemStream*>(sink);
  if (count == 0 || size == 0) return count;
  // A product that wraps or runs past what a 32-bit count can describe is
  // not written at all (no encoder here produces one).
  if (size > (UINT32_MAX - s->pos) / count) return 0;
  const std::size_t n = size * count;
  // A sink without a buffer only counts: the byte count of an encoding can
  // be learnt without storing it.
  if (s->data != nullptr) std::memcpy(s->data + s->pos, src, n);
  s->pos += static_cast<std::uint32_t>(n);
  s->size += static_cast<std::uint32_t>(n);
  return count;
}

int image_encode_pixels(std::int32_t type, unsigned char* pixels, std::uint32_t width,
                        std::uint32_t height, std::uint8_t quality, unsigned char* out,
                        int* count) {
  image_codecs_init();
  if (type != IMAGE_PNG && type != IMAGE_JPEG) return 0;
  MemStream sink{0, 0, out};
  if (pixels != nullptr && type == IMAGE_PNG) {
    PngHandle png{};
    png_begin_write(&png, mem_sink_write, &sink);
    png_put_image(&png, width, height, 8, 6, pixels);
  } else if (pixels != nullptr) {
    pixels_flatten_alpha(pixels, width, height, 255);
    // Sides beyond an int are passed as 0, which the encoder refuses like
    // any side beyond what a JPEG header can hold.
    const int w = width > INT_MAX ? 0 : static_cast<int>(width);
    const int h = height > INT_MAX ? 0 : static_cast<int>(height);
    jpeg_encode(&sink, mem_sink_write, count, pixels, w, h, 4, quality);
  }
  // The sink's own count is the byte count, whatever the encoder reported.
  if (count != nullptr) *count = static_cast<int>(sink.size);
  return 0;
}

int image_encode_memory(ImageData* image, unsigned char* out, int* count) {
  if (image == nullptr) return 0;
  const std::uint8_t quality = image->quality == 0 ? 80 : image->quality;
  return image_encode_pixels(image->type, image->pixels, image->width, image->height, quality,
                             out, count);
}

namespace {

// PNG: signature (8), IHDR chunk (25), the 12 bytes around IDAT and the IEND
// chunk (12) around the zlib stream of H rows of 1 + 4W bytes.
constexpr std::uint64_t PNG_FRAME = 8 + 25 + 12 + 12;

std::uint64_t zlib_bound(std::uint64_t n) {
  // Deflate's worst case for any window, memory level and strategy (the
  // zlib writer sizes both to the image): fixed-code blocks with 9-bit literals,
  // or stored blocks as short as 127 bytes, plus the zlib wrapper. The
  // linked zlib's own bound for unknown settings is taken when larger.
  const std::uint64_t fixed = n + (n >> 3) + (n >> 8) + (n >> 9) + 4;
  const std::uint64_t stored = n + (n >> 5) + (n >> 7) + (n >> 11) + 7;
  std::uint64_t bound = (fixed > stored ? fixed : stored) + 6;
  if (n <= static_cast<std::uint64_t>(static_cast<uLong>(-1)) / 2) {
    const std::uint64_t linked = deflateBound(Z_NULL, static_cast<uLong>(n));
    if (linked > bound) bound = linked;
  }
  // And the bound of the compressor the build writes with.
  const std::uint64_t own = png_detail::compressor_bound(n);
  return own > bound ? own : bound;
}

// JPEG: the encoder's markers (SOI, JFIF APP0, two DQT, SOF0, four DHT, SOS,
// EOI: 609 bytes; the allowance leaves room) and the entropy-coded blocks.
// The bound rests on what any baseline stream of 8-bit samples obeys, not on
// how this encoder happens to code: no Huffman code is longer than 16 bits
// and no coefficient needs more than 11 magnitude bits, so a block of 64
// coefficients takes at most 64 x 27 bits; every byte of it may need a
// stuffed zero after it; 3 components, in 8 x 8 blocks or (were the chroma
// subsampled) 16 x 16 units of 6 blocks, whichever gives more.
constexpr std::uint64_t JPEG_MARKER_ALLOWANCE = 1024;
constexpr std::uint64_t JPEG_BLOCK_BYTES = 64 * 27 / 8;

std::uint64_t jpeg_bound(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w8 = (std::uint64_t{width} + 7) / 8, h8 = (std::uint64_t{height} + 7) / 8;
  const std::uint64_t w16 = (std::uint64_t{width} + 15) / 16, h16 = (std::uint64_t{height} + 15) / 16;
  const std::uint64_t full = 3 * w8 * h8, subsampled = 6 * w16 * h16;
  const std::uint64_t blocks = full > subsampled ? full : subsampled;
  // Each coded byte plus its possible stuffed zero; one more for the last
  // partial byte and its padding.
  return JPEG_MARKER_ALLOWANCE + 2 * (blocks * JPEG_BLOCK_BYTES + 1);
}

}  // namespace

std::size_t image_encode_bound(std::int32_t type, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  std::uint64_t bound = 0;
  if (type == IMAGE_PNG) {
    const std::uint64_t raw = std::uint64_t{height} * (1 + std::uint64_t{width} * 4);
    bound = PNG_FRAME + zlib_bound(raw);
  } else if (type == IMAGE_JPEG) {
    bound = jpeg_bound(width, height);
  } else {
    return 0;
  }
  if (bound > static_cast<std::uint64_t>(INT_MAX)) return 0;
  return static_cast<std::size_t>(bound);
}

}  // namespace tavrik
