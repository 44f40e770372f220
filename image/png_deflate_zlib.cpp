// The PNG writer's zlib compression: rows streamed through deflate at the
// default level, output collected in the block chain.
#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

namespace {

class Deflater {
 public:
  // The window need not be larger than the data: a smaller one gives the same
  // compressed stream for such data and spares setting up 256 KiB of tables
  // for every small image (icons are mostly small).
  explicit Deflater(std::uint64_t input_size) {
    z_.zalloc = zalloc;
    z_.zfree = zfree;
    z_.opaque = Z_NULL;
    int window_bits = 15;
    while (window_bits > 9 && (std::uint64_t{1} << (window_bits - 1)) >= input_size) --window_bits;
    // Likewise the hash table (2^(mem_level + 7) entries, cleared for every
    // stream) need not have more entries than the window has positions.
    const int mem_level = window_bits - 7 < 8 ? window_bits - 7 : 8;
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

}  // namespace

int deflate_rows_zlib(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                      BlockChain& out) {
  const std::uint64_t raw_size = (std::uint64_t{row_bytes} + 1) * height;
  Deflater z(raw_size);
  if (!z.ok()) return PNG_ZLIB_ERROR;
  const unsigned char filter_none = 0;
  const unsigned char* row = pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    int rc = z.feed(&filter_none, 1, Z_NO_FLUSH, out);
    if (rc == PNG_OK) rc = z.feed(row, row_bytes, y + 1 == height ? Z_FINISH : Z_NO_FLUSH, out);
    if (rc != PNG_OK) return rc;
    row += row_bytes;
  }
  return PNG_OK;
}

}  // namespace tavrik::png_detail
