// Codec start-up, saving a record to a file, and alpha flattening.
//
// Every file is written whole or not at all (util/file.hpp): under a
// temporary name beside the target, renamed into place once every byte and
// the close have succeeded. A failure gives -1 and leaves an older file of
// the same name as it was.
#include <cerrno>
#include <cstdio>

#include "tavrik/image/image.hpp"
#include "image/png_deflate.hpp"
#include "tavrik/image/png_kit.hpp"
#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

bool g_png_ready = false;
bool g_jpgdec_ready = false;

// errno as the failure left it, put back when the save returns: the clean-up
// that follows a failure (closing and removing the temporary file, freeing
// memory) may change errno, and the caller reports the cause.
class KeepErrno {
 public:
  KeepErrno() = default;
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;
  ~KeepErrno() {
    if (code_ != 0) errno = code_;
  }
  // Records the cause of a failure; a system call that failed without
  // saying why counts as an I/O error.
  int fail(int code) {
    code_ = code != 0 ? code : EIO;
    return -1;
  }
  // The first failure's errno, taken now.
  int fail_now() { return code_ != 0 ? -1 : fail(errno); }
  bool failed() const { return code_ != 0; }

 private:
  int code_ = 0;
};

// The file behind a PNG written through the kit's callback: created when the
// first byte arrives, which is after the whole image has been compressed, so
// a failed or interrupted compression leaves no file at all.
struct LateFile {
  const char* path;
  KeepErrno* why;
  OutputFile out;
  bool failed = false;
};

std::size_t write_late(const void* src, std::size_t size, std::size_t count, void* user) {
  auto* f = static_cast<LateFile*>(user);
  if (f->failed) return 0;
  errno = 0;
  if (!f->out.is_open() && !f->out.open(f->path)) f->failed = true;
  if (!f->failed && !f->out.write(src, size * count)) f->failed = true;
  if (f->failed) f->why->fail_now();
  return f->failed ? 0 : count;
}

int save_png(const ImageData* image, const char* path) {
  KeepErrno why;  // declared first: restores errno after the file's clean-up
  LateFile file{path, &why, {}};
  PngHandle png{};
  if (png_begin_write(&png, write_late, &file) != PNG_OK) return why.fail(EINVAL);
  const int rc = png_put_image(&png, image->width, image->height, 8, 6, image->pixels);
  if (rc != PNG_OK) {
    if (why.failed()) return -1;  // the file's own failure, recorded as it happened
    return why.fail(rc == PNG_MEMORY_ERROR ? ENOMEM : EINVAL);
  }
  errno = 0;
  return file.out.commit() ? 0 : why.fail_now();
}

// JPEG: the caller's pixels are flattened over black first and stay so.
// An image the encoder would refuse (no pixels, a side of 0 or beyond the
// 65535 a JPEG header can state) is refused before the file is created, so
// no empty file is left behind; a file that cannot be created, written or
// closed gives -1.
int save_jpeg(ImageData* image, const char* path) {
  KeepErrno why;
  if (image->pixels == nullptr || image->width == 0 || image->height == 0 ||
      image->width > 65535 || image->height > 65535)
    return why.fail(EINVAL);
  image_flatten_alpha(image, 255);
  OutputFile out;
  errno = 0;
  if (!out.open(path)) return why.fail_now();
  const int quality = image->quality == 0 ? 80 : image->quality;
  int count = 0;
  // A null write function makes the encoder fwrite to the FILE*.
  errno = 0;
  const int encoded = jpeg_encode(out.file().get(), nullptr, &count, image->pixels,
                                  static_cast<int>(image->width),
                                  static_cast<int>(image->height), 4, quality);
  if (encoded == 0) return why.fail_now();
  errno = 0;
  return out.commit() ? 0 : why.fail_now();
}

}  // namespace

int image_codecs_init() {
  if (!g_png_ready) {
    const int rc = png_init(mem_alloc, mem_free);
    if (rc != PNG_OK) {
      std::fprintf(stderr, "png_init error:%s\n", png_error_text(rc));
      return -1;
    }
    g_png_ready = true;
  }
  if (!g_jpgdec_ready) {
    jpgdec_init();
    g_jpgdec_ready = true;
  }
  return 0;
}

int image_save(ImageData* image, const char* path) {
  image_codecs_init();
  if (image->type == IMAGE_PNG) return save_png(image, path);
  if (image->type == IMAGE_JPEG) return save_jpeg(image, path);
  return 0;
}

const char* image_png_compressor() { return png_detail::compressor_name(); }

int pixels_flatten_alpha(unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                         std::uint8_t full) {
  const std::size_t w = width;
  const std::size_t h = height;
  if (full == 0) {
    for (std::size_t i = 0; i < w * h * 4; ++i) pixels[i] = 0;
    return 0;
  }
  // Column by column, as the operation was first written; every pixel is
  // independent, so the order does not show in the result.
  for (std::size_t x = 0; x < w; ++x) {
    for (std::size_t y = 0; y < h; ++y) {
      unsigned char* p = pixels + (y * w + x) * 4;
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned v = a * p[c] / full;
        // Below 255 for `full` a value can exceed a byte: keep it in range.
        p[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
      p[3] = 255;
    }
  }
  return 0;
}

int image_flatten_alpha(ImageData* image, std::uint8_t full) {
  return pixels_flatten_alpha(image->pixels, image->width, image->height, full);
}

}  // namespace tavrik
