// The build with libdeflate: the PNG writer compresses each image in one
// call of libdeflate's whole-buffer compressor, which takes well under half
// of zlib's time.
#include <memory>

#include <libdeflate.h>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

namespace {

// The build's level (TAVRIK_LIBDEFLATE_LEVEL); docs/DECISIONS.md has every
// level's figures.
constexpr int LEVEL = TAVRIK_LIBDEFLATE_LEVEL;
static_assert(LEVEL >= 1 && LEVEL <= 12, "libdeflate's levels are 1 to 12");

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread, made on the thread's first image and kept for
// its life: making one costs more than compressing a small icon. A
// compressor serves one call at a time, which a thread's own one does.
libdeflate_compressor* thread_compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> c(
      libdeflate_alloc_compressor(LEVEL));
  return c.get();
}

}  // namespace

std::uint64_t compress_bound(std::uint64_t n) {
  if (n > WHOLE_BUFFER_LIMIT) return 0;  // never compressed in one call
  return libdeflate_zlib_compress_bound(nullptr, static_cast<std::size_t>(n));
}

std::size_t compress_whole(const unsigned char* in, std::size_t n, unsigned char* out,
                           std::size_t capacity) {
  libdeflate_compressor* c = thread_compressor();
  if (c == nullptr) return 0;
  // 0 only when the stream would not fit, which the bound's room rules out.
  return libdeflate_zlib_compress(c, in, n, out, capacity);
}

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t n) {
  return libdeflate_crc32(crc, data, n);
}

const char* compressor_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }

}  // namespace tavrik::png_detail
