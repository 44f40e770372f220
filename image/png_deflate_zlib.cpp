// The PNG writer's zlib compression at the default level (6): the window and
// hash table sized to the data, the streaming form for images too large to
// filter into one buffer, and zlib's worst case.
#include <memory>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

void zlib_window_for(std::uint64_t n, int* window_bits, int* mem_level) {
  // The window need not be larger than the data: a smaller one gives the same
  // compressed stream for such data and spares setting up 256 KiB of tables
  // for every small image (icons are mostly small).
  int bits = 15;
  while (bits > 9 && (std::uint64_t{1} << (bits - 1)) >= n) --bits;
  *window_bits = bits;
  // Likewise the hash table (2^(mem_level + 7) entries, cleared for every
  // stream) need not have more entries than the window has positions.
  *mem_level = bits - 7 < 8 ? bits - 7 : 8;
}

std::uint64_t zlib_bound(std::uint64_t n) {
  // Deflate's worst case for any window, memory level and strategy:
  // fixed-code blocks with 9-bit literals, or stored blocks as short as 127
  // bytes, plus the zlib wrapper. The linked zlib's own bound for unknown
  // settings is taken when larger.
  const std::uint64_t fixed = n + (n >> 3) + (n >> 8) + (n >> 9) + 4;
  const std::uint64_t stored = n + (n >> 5) + (n >> 7) + (n >> 11) + 7;
  std::uint64_t bound = (fixed > stored ? fixed : stored) + 6;
  if (n <= static_cast<std::uint64_t>(static_cast<uLong>(-1)) / 2) {
    const std::uint64_t linked = deflateBound(Z_NULL, static_cast<uLong>(n));
    if (linked > bound) bound = linked;
  }
  return bound;
}

namespace {

class Deflater {
 public:
  explicit Deflater(std::uint64_t input_size) {
    z_.zalloc = zalloc;
    z_.zfree = zfree;
    z_.opaque = Z_NULL;
    int window_bits = 15, mem_level = 8;
    zlib_window_for(input_size, &window_bits, &mem_level);
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, mem_level,
                       Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  bool ok() const { return ok_; }

  // Feeds n bytes (flush Z_NO_FLUSH or Z_FINISH) and collects the output.
  int feed(const unsigned char* data, std::size_t n, int flush, BlockChain& out) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      if (z_.avail_out == 0) {
        if (started_) out.mark_used(out.tail_capacity());
        if (!out.grow()) return PNG_MEMORY_ERROR;
        started_ = true;
        z_.next_out = out.tail_data();
        z_.avail_out = static_cast<uInt>(out.tail_capacity());
      }
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_END) {
        out.mark_used(out.tail_capacity() - z_.avail_out);
        return PNG_OK;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return PNG_ZLIB_ERROR;
      if (flush == Z_NO_FLUSH && z_.avail_in == 0 && z_.avail_out != 0) {
        out.mark_used(out.tail_capacity() - z_.avail_out);
        return PNG_OK;
      }
    }
  }

 private:
  z_stream z_{};
  bool ok_ = false;
  bool started_ = false;
};

struct Released {
  void operator()(unsigned char* p) const { release(p); }
};

}  // namespace

int deflate_rows_zlib(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                      unsigned bpp, BlockChain& out) {
  const std::uint64_t raw_size = (std::uint64_t{row_bytes} + 1) * height;
  RowFilter filter(pixels, row_bytes, height, bpp);
  std::unique_ptr<unsigned char, Released> row(static_cast<unsigned char*>(allocate(row_bytes + 1)));
  if (!filter.ok() || !row) return PNG_MEMORY_ERROR;
  Deflater z(raw_size);
  if (!z.ok()) return PNG_ZLIB_ERROR;
  for (std::uint32_t y = 0; y < height; ++y) {
    filter.row(y, row.get());
    const int rc = z.feed(row.get(), row_bytes + 1, y + 1 == height ? Z_FINISH : Z_NO_FLUSH, out);
    if (rc != PNG_OK) return rc;
  }
  return PNG_OK;
}

}  // namespace tavrik::png_detail
