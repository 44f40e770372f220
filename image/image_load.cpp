// Loading images into ImageData records: PNG through the PNG kit, JPEG
// through the JPEG decoder, bitmaps through the BMP reader; whole files
// through the read hook; the alpha-packed JPEG form; the memory read source.
//
// A record is written only when a load succeeds, so every failure leaves the
// caller's record as it was and keeps no buffer.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/bmp_read.hpp"
#include "tavrik/image/image.hpp"
#include "image/png_internal.hpp"
#include "tavrik/image/png_kit.hpp"
#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/file_hooks.hpp"
#include "util/signatures.hpp"

namespace tavrik {

namespace {

struct MemFree {
  void operator()(unsigned char* p) const { mem_free(p); }
};
using Pixels = std::unique_ptr<unsigned char, MemFree>;

// W x H x 4 as an allocation size: 0 when it does not fit mem_alloc's int.
int rgba_bytes(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t n = width * height * 4;  // both below 2^32: no wrap
  if (n == 0 || n > static_cast<std::uint64_t>(INT_MAX)) return 0;
  return static_cast<int>(n);
}

// Deflate turns one byte into at most 1032 (four 258-byte copies of two bits
// each), so image data of more than 1032 bytes per input byte, plus one
// block's worth, cannot be there: no buffer is allocated for such a claim.
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;

int fail_png_data(int code) {
  std::fprintf(stderr, "%s\npng_get_data error:%s\n", png_error_text(code), png_error_text(code));
  return -1;
}

// Every PNG the format allows loads, as 8-bit RGBA: the kit's loader
// reading converts each row as it is unfiltered (grey spread, palette
// looked up, 16-bit cut to the high byte, tRNS applied), so the pixels are
// written once, straight into the record's buffer.
int decode_png(ImageData* image, const unsigned char* data, int size) {
  MemStream source{0, static_cast<std::uint32_t>(size), const_cast<unsigned char*>(data)};
  PngHandle png{};
  const int rc = png_detail::open_read_any(&png, mem_source_read, &source);
  if (rc != PNG_OK) {
    std::fprintf(stderr, "png_open_read error:%s\n", png_error_text(rc));
    return -1;
  }
  const std::uint32_t w = png.width, h = png.height;
  const int bytes = rgba_bytes(w, h);
  if (bytes == 0) return -1;
  const std::uint64_t raw = png_detail::filtered_size(png);
  if (raw == 0) return -1;
  if (raw > DEFLATE_MAX_RATIO * static_cast<std::uint64_t>(size) + DEFLATE_MAX_RATIO)
    return fail_png_data(PNG_ZLIB_ERROR);  // what reading the data would end in
  Pixels pixels(static_cast<unsigned char*>(mem_alloc(bytes)));
  if (!pixels) return -1;
  const int grc = png_detail::read_rgba(&png, pixels.get());
  if (grc != PNG_OK) return fail_png_data(grc);
  image->type = IMAGE_PNG;
  image->width = w;
  image->height = h;
  image->pixels = pixels.release();
  return 0;
}

int decode_bmp(ImageData* image, const unsigned char* data, int size) {
  bmp::Layout layout;
  if (bmp::read_layout(data, static_cast<std::size_t>(size), &layout) != 0) return -1;
  const int bytes = rgba_bytes(layout.width, layout.height);
  if (bytes == 0) return -1;
  Pixels pixels(static_cast<unsigned char*>(mem_alloc(bytes)));
  if (!pixels) return -1;
  bmp::decode(layout, data, pixels.get());
  image->type = IMAGE_BMP;
  image->width = layout.width;
  image->height = layout.height;
  image->pixels = pixels.release();
  return 0;
}

// The decoder's picture, 3 bytes per pixel or 1 for grey, spread into RGBA
// (grey into red, green and blue alike). The decoder's buffer is let go on
// every path, so a failed load keeps nothing.
int decode_jpeg(ImageData* image, const unsigned char* data, int size) {
  struct Done {
    ~Done() { jpgdec_done(); }
  } done;
  if (jpgdec_decode(data, size) != JPGDEC_OK) {
    std::fputs("Error decoding jpeg\n", stderr);
    return -1;
  }
  const int w = jpgdec_width(), h = jpgdec_height();
  const std::size_t components = jpgdec_is_color() ? 3 : 1;
  const unsigned char* src = jpgdec_image();
  if (w <= 0 || h <= 0 || src == nullptr) return -1;
  const int bytes = rgba_bytes(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
  if (bytes == 0) return -1;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Never read more than the decoder says its picture holds.
  if (jpgdec_image_size() < 0 || static_cast<std::size_t>(jpgdec_image_size()) < n * components)
    return -1;
  Pixels pixels(static_cast<unsigned char*>(mem_alloc(bytes)));
  if (!pixels) return -1;
  unsigned char* d = pixels.get();
  if (components == 3) {
    for (std::size_t i = 0; i < n; ++i, src += 3, d += 4) {
      d[0] = src[0];
      d[1] = src[1];
      d[2] = src[2];
      d[3] = 255;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i, d += 4) {
      d[0] = d[1] = d[2] = src[i];
      d[3] = 255;
    }
  }
  image->type = IMAGE_JPEG;
  image->width = static_cast<std::uint32_t>(w);
  image->height = static_cast<std::uint32_t>(h);
  image->pixels = pixels.release();
  return 0;
}

bool alpha_packed_name(const char* path) {
  static constexpr char SUFFIX[] = "_png.jpg";
  constexpr std::size_t n = sizeof SUFFIX - 1;
  const std::size_t len = std::strlen(path);
  return len > n && std::memcmp(path + len - n, SUFFIX, n) == 0;
}

}  // namespace

std::size_t mem_source_read(void* dst, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<MemStream*>(source);
  const std::size_t remaining = s->pos < s->size ? s->size - s->pos : 0;
  // size x count is only compared, never trusted: a product that wraps or
  // exceeds what is left gets what is left.
  std::size_t n = remaining;
  if (count == 0 || size <= remaining / count) n = size * count;
  if (n > 0 && dst != nullptr) std::memcpy(dst, s->data + s->pos, n);
  s->pos += static_cast<std::uint32_t>(n);
  return n;
}

int image_decode_memory(ImageData* image, const unsigned char* data, int size) {
  image_codecs_init();
  if (data == nullptr) {
    std::fputs("buf == null", stderr);
    return -1;
  }
  if (image == nullptr || size < 0) return -1;
  const auto n = static_cast<std::size_t>(size);
  // The first four bytes of the PNG signature are enough to choose the PNG
  // reader, which then checks all eight.
  if (signatures::starts_with(data, n, signatures::PNG, 4)) return decode_png(image, data, size);
  if (signatures::starts_with(data, n, signatures::JPEG)) return decode_jpeg(image, data, size);
  if (n >= 2 && data[0] == 'B' && data[1] == 'M') return decode_bmp(image, data, size);
  return -1;
}

int image_load_raw(ImageData* image, const char* path) {
  int length = 0;
  unsigned char* data = file_read_hooked(path, &length);
  if (data == nullptr) return -1;
  const int rc = image_decode_memory(image, data, length);
  mem_free(data);
  return rc;
}

int image_load(ImageData* image, const char* path) {
  if (image == nullptr || path == nullptr) return -1;
  const ImageData before = *image;
  const int rc = image_load_raw(image, path);
  if (rc != 0) return rc;
  if (!alpha_packed_name(path)) return 0;

  const std::size_t w = image->width;
  const std::size_t half = image->height / 2;
  // W x H x 2 bytes, of which W x (H / 2) x 4 are used; the loaded W x H x 4
  // fitted an int, so this does too.
  const std::uint64_t bytes = std::uint64_t{image->width} * image->height * 2;
  Pixels packed(static_cast<unsigned char*>(mem_alloc(static_cast<int>(bytes))));
  if (!packed) {
    image_release(image);
    *image = before;
    return -1;
  }
  const unsigned char* old = image->pixels;
  unsigned char* out = packed.get();
  for (std::size_t y = 0; y < half; ++y) {
    const unsigned char* colour = old + y * w * 4;
    const unsigned char* alpha = old + (y + half) * w * 4;
    unsigned char* o = out + y * w * 4;
    for (std::size_t x = 0; x < w; ++x) {
      o[x * 4 + 0] = colour[x * 4 + 0];
      o[x * 4 + 1] = colour[x * 4 + 1];
      o[x * 4 + 2] = colour[x * 4 + 2];
      o[x * 4 + 3] = alpha[x * 4 + 1];
    }
  }
  image->height = static_cast<std::uint32_t>(half);
  mem_free(image->pixels);
  image->pixels = packed.release();
  return 0;
}

int image_release(ImageData* image) {
  if (image == nullptr) return 0;
  mem_free(image->pixels);
  image->pixels = nullptr;
  return 0;
}

}  // namespace tavrik
