// The build with libdeflate: the PNG writer compresses each image in one
// call of libdeflate's whole-buffer compressor, which takes about half of
// zlib's time for the same or a smaller stream.
//
// libdeflate needs the whole input at once, so the rows with their filter
// bytes are first copied into one buffer; with the output buffer that makes
// about twice the filtered size, plus the compressed stream's own block.
// Beyond WHOLE_BUFFER_LIMIT of filtered data the rows go through zlib's
// streaming compressor instead, whose memory does not grow with the image.
#include <cstring>
#include <memory>

#include <libdeflate.h>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

namespace {

// The build's level (TAVRIK_LIBDEFLATE_LEVEL, 6 unless configured): about
// half of zlib level 6's time on icon bitmaps for streams about 1% larger;
// docs/DECISIONS.md has every level's figures.
constexpr int LEVEL = TAVRIK_LIBDEFLATE_LEVEL;
static_assert(LEVEL >= 1 && LEVEL <= 12, "libdeflate's levels are 1 to 12");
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
using Buffer = std::unique_ptr<unsigned char, Released>;

// Each thread keeps its input and output buffers for images up to
// KEEP_LIMIT bytes of filtered data, so a run of icons does not map, fault
// in and unmap fresh memory for every image; larger images get buffers of
// their own for the call.
constexpr std::size_t KEEP_LIMIT = std::size_t{1} << 20;

class Scratch {
 public:
  // A buffer of at least n bytes (null when memory runs out), valid until
  // the next call on this thread.
  unsigned char* get(std::size_t n, Buffer& own) {
    if (n > KEEP_LIMIT) {
      own.reset(static_cast<unsigned char*>(allocate(n)));
      return own.get();
    }
    if (n > size_) {
      buffer_.reset(static_cast<unsigned char*>(allocate(n)));
      size_ = buffer_ ? n : 0;
    }
    return buffer_.get();
  }

 private:
  Buffer buffer_;
  std::size_t size_ = 0;
};

}  // namespace

int deflate_rows(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                 BlockChain& out) {
  const std::uint64_t raw_size = (std::uint64_t{row_bytes} + 1) * height;
  if (raw_size > WHOLE_BUFFER_LIMIT) return deflate_rows_zlib(pixels, row_bytes, height, out);
  libdeflate_compressor* c = thread_compressor();
  if (c == nullptr) return PNG_MEMORY_ERROR;
  thread_local Scratch in_scratch, out_scratch;
  Buffer in_own, out_own;
  const auto n = static_cast<std::size_t>(raw_size);
  unsigned char* raw = in_scratch.get(n, in_own);
  const std::size_t bound = libdeflate_zlib_compress_bound(c, n);
  unsigned char* packed = out_scratch.get(bound, out_own);
  if (raw == nullptr || packed == nullptr) return PNG_MEMORY_ERROR;
  unsigned char* d = raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    *d++ = 0;  // filter None
    std::memcpy(d, pixels, row_bytes);
    d += row_bytes;
    pixels += row_bytes;
  }
  const std::size_t used = libdeflate_zlib_compress(c, raw, n, packed, bound);
  if (used == 0) return PNG_ZLIB_ERROR;  // cannot happen with the bound's room
  // The stream leaves the scratch buffer for a block of its own size.
  if (!out.grow_by(used)) return PNG_MEMORY_ERROR;
  std::memcpy(out.tail_data(), packed, used);
  out.mark_used(used);
  return PNG_OK;
}

std::uint64_t compressor_bound(std::uint64_t n) {
  if (n > WHOLE_BUFFER_LIMIT) return 0;  // zlib compresses those
  return libdeflate_zlib_compress_bound(nullptr, static_cast<std::size_t>(n));
}

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t n) {
  return libdeflate_crc32(crc, data, n);
}

const char* compressor_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }

}  // namespace tavrik::png_detail
