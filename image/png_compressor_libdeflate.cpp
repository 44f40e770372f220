// The build with libdeflate: the PNG writer compresses each image in one
// call of libdeflate's whole-buffer compressor, which takes about half of
// zlib's time for the same or a smaller stream.
//
// libdeflate needs the whole input at once, so the rows with their filter
// bytes are first copied into one buffer; with the output buffer that makes
// about twice the filtered size. Beyond WHOLE_BUFFER_LIMIT of filtered data
// the rows go through zlib's streaming compressor instead, whose memory does
// not grow with the image.
#include <cstring>
#include <memory>

#include <libdeflate.h>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

namespace {

// The level gives a total no larger than zlib's level 6 on the icons'
// bitmaps (docs/DECISIONS.md has the figures).
constexpr int LEVEL = 6;
constexpr std::uint64_t WHOLE_BUFFER_LIMIT = std::uint64_t{64} << 20;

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

struct Released {
  void operator()(unsigned char* p) const { release(p); }
};

}  // namespace

int deflate_rows(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                 BlockChain& out) {
  const std::uint64_t raw_size = (std::uint64_t{row_bytes} + 1) * height;
  if (raw_size > WHOLE_BUFFER_LIMIT) return deflate_rows_zlib(pixels, row_bytes, height, out);
  libdeflate_compressor* c = thread_compressor();
  if (c == nullptr) return PNG_MEMORY_ERROR;
  const auto n = static_cast<std::size_t>(raw_size);
  std::unique_ptr<unsigned char, Released> raw(static_cast<unsigned char*>(allocate(n)));
  if (!raw) return PNG_MEMORY_ERROR;
  unsigned char* d = raw.get();
  for (std::uint32_t y = 0; y < height; ++y) {
    *d++ = 0;  // filter None
    std::memcpy(d, pixels, row_bytes);
    d += row_bytes;
    pixels += row_bytes;
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(c, n);
  if (!out.grow_by(bound)) return PNG_MEMORY_ERROR;
  const std::size_t used = libdeflate_zlib_compress(c, raw.get(), n, out.tail_data(), bound);
  if (used == 0) return PNG_ZLIB_ERROR;  // cannot happen with the bound's room
  out.mark_used(used);
  return PNG_OK;
}

std::uint64_t compressor_bound(std::uint64_t n) {
  if (n > WHOLE_BUFFER_LIMIT) return 0;  // zlib compresses those
  return libdeflate_zlib_compress_bound(nullptr, static_cast<std::size_t>(n));
}

const char* compressor_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }

}  // namespace tavrik::png_detail
