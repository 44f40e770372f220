// PNG writing: signature, IHDR, one IDAT holding the zlib stream of all rows
// (each led by filter byte 0) and IEND, to a file or through a callback.
//
// The compressed stream is collected in blocks before the IDAT chunk goes
// out, because the chunk's length comes before its data and a callback sink
// cannot seek back. Memory use is the compressed size plus one row.
#include <cstring>
#include <memory>

#include "image/png_internal.hpp"
#include "util/bytes.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

using png_detail::allocate;
using png_detail::release;

class Sink {
 public:
  explicit Sink(PngHandle* png) : png_(png) {}
  // After a failure nothing more is handed to the sink.
  void put(const void* data, std::size_t n) {
    if (n == 0 || failed_) return;
    if (png_->write_fn != nullptr) {
      if (png_->write_fn(data, 1, n, png_->user) != n) failed_ = true;
    } else if (png_->file != nullptr) {
      if (std::fwrite(data, 1, n, png_->file) != n) failed_ = true;
    } else {
      failed_ = true;
    }
  }
  bool failed() const { return failed_; }

 private:
  PngHandle* png_;
  bool failed_ = false;
};

void put_chunk(Sink& sink, const char type[4], const unsigned char* data, std::uint32_t n) {
  unsigned char head[8];
  bytes::write_be32(head, n);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (n > 0) crc = crc32(crc, data, n);
  unsigned char tail[4];
  bytes::write_be32(tail, static_cast<std::uint32_t>(crc));
  sink.put(head, 8);
  sink.put(data, n);
  sink.put(tail, 4);
}

// Compressed output, kept as a chain of blocks until its length is known.
// Blocks grow from a size suited to the image up to 256 KiB.
class BlockChain {
 public:
  static constexpr std::size_t MAX_BLOCK = 256 * 1024;

  explicit BlockChain(std::uint64_t expected) {
    next_size_ = expected + 64 < MAX_BLOCK ? static_cast<std::size_t>(expected) + 64 : MAX_BLOCK;
  }
  ~BlockChain() {
    while (head_ != nullptr) {
      Node* next = head_->next;
      release(head_);
      head_ = next;
    }
  }
  // Appends an empty block; false when memory runs out.
  bool grow() {
    void* mem = allocate(sizeof(Node) + next_size_);
    if (mem == nullptr) return false;
    Node* node = static_cast<Node*>(mem);
    node->next = nullptr;
    node->used = 0;
    node->capacity = next_size_;
    (tail_ != nullptr ? tail_->next : head_) = node;
    tail_ = node;
    next_size_ = MAX_BLOCK;
    return true;
  }
  unsigned char* tail_data() const { return data(tail_); }
  std::size_t tail_capacity() const { return tail_->capacity; }
  void mark_used(std::size_t n) { tail_->used = n; }
  std::uint64_t total() const {
    std::uint64_t t = 0;
    for (Node* n = head_; n != nullptr; n = n->next) t += n->used;
    return t;
  }
  template <typename F>
  void each(F f) const {
    for (Node* n = head_; n != nullptr; n = n->next) f(data(n), n->used);
  }

 private:
  struct Node {
    Node* next;
    std::size_t used;
    std::size_t capacity;
  };
  static unsigned char* data(Node* n) { return reinterpret_cast<unsigned char*>(n + 1); }
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::size_t next_size_;
};

class Deflater {
 public:
  // The window need not be larger than the data: a smaller one gives the same
  // compressed stream for such data and spares setting up 256 KiB of tables
  // for every small image (icons are mostly small).
  explicit Deflater(std::uint64_t input_size) {
    z_.zalloc = png_detail::zalloc;
    z_.zfree = png_detail::zfree;
    z_.opaque = Z_NULL;
    int window_bits = 15;
    while (window_bits > 9 && (std::uint64_t{1} << (window_bits - 1)) >= input_size) --window_bits;
    // Likewise the hash table (2^(mem_level + 7) entries, cleared for every
    // stream) need not have more entries than the window has positions.
    const int mem_level = window_bits - 7 < 8 ? window_bits - 7 : 8;
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, mem_level,
                       Z_DEFAULT_STRATEGY) == Z_OK;
  }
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

int png_create_file(PngHandle* png, const char* path) {
  File f(path, "wb");
  if (!f) return PNG_FILE_ERROR;
  png->file = f.release();
  png->write_fn = nullptr;
  png->read_fn = nullptr;
  png->user = nullptr;
  return PNG_OK;
}

int png_begin_write(PngHandle* png, PngWriteFn write, void* user) {
  if (write == nullptr && user == nullptr) return PNG_WRONG_ARGUMENTS;
  png->file = nullptr;
  png->write_fn = write;
  png->read_fn = nullptr;
  png->user = user;
  return PNG_OK;
}

int png_put_image(PngHandle* png, std::uint32_t width, std::uint32_t height, int depth,
                  int color_type, const unsigned char* pixels) {
  const unsigned channels = png_detail::channels_of(color_type);
  if (channels == 0 || (depth != 8 && depth != 16)) return PNG_NOT_SUPPORTED;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    return PNG_WRONG_ARGUMENTS;
  if (pixels == nullptr) return PNG_WRONG_ARGUMENTS;
  const std::uint64_t row_bytes = std::uint64_t{width} * channels * static_cast<unsigned>(depth / 8);
  if (row_bytes + 1 > 0x7FFFFFFFu) return PNG_MEMORY_ERROR;

  png->width = width;
  png->height = height;
  png->depth = static_cast<std::uint8_t>(depth);
  png->color_type = static_cast<std::uint8_t>(color_type);
  png->interlace_method = 0;

  const std::uint64_t raw_size = (row_bytes + 1) * height;
  BlockChain idat(raw_size / 2);
  {
    Deflater z(raw_size);
    if (!z.ok()) return PNG_ZLIB_ERROR;
    const unsigned char filter_none = 0;
    const unsigned char* row = pixels;
    for (std::uint32_t y = 0; y < height; ++y) {
      int rc = z.feed(&filter_none, 1, Z_NO_FLUSH, idat);
      if (rc == PNG_OK) rc = z.feed(row, static_cast<std::size_t>(row_bytes),
                                    y + 1 == height ? Z_FINISH : Z_NO_FLUSH, idat);
      if (rc != PNG_OK) return rc;
      row += row_bytes;
    }
  }
  const std::uint64_t idat_len = idat.total();
  if (idat_len > 0x7FFFFFFFu) return PNG_MEMORY_ERROR;  // a chunk holds at most 2^31-1

  Sink sink(png);
  sink.put(signatures::PNG, sizeof signatures::PNG);

  unsigned char ihdr[png_detail::IHDR_LENGTH];
  bytes::write_be32(ihdr, width);
  bytes::write_be32(ihdr + 4, height);
  ihdr[8] = static_cast<unsigned char>(depth);
  ihdr[9] = static_cast<unsigned char>(color_type);
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering, method 0
  ihdr[12] = 0;  // no interlace
  put_chunk(sink, "IHDR", ihdr, sizeof ihdr);

  unsigned char head[8];
  bytes::write_be32(head, static_cast<std::uint32_t>(idat_len));
  std::memcpy(head + 4, "IDAT", 4);
  uLong crc = crc32(0L, head + 4, 4);
  sink.put(head, 8);
  idat.each([&](const unsigned char* d, std::size_t n) {
    crc = crc32(crc, d, static_cast<uInt>(n));
    sink.put(d, n);
  });
  unsigned char tail[4];
  bytes::write_be32(tail, static_cast<std::uint32_t>(crc));
  sink.put(tail, 4);

  put_chunk(sink, "IEND", nullptr, 0);
  return sink.failed() ? PNG_FILE_ERROR : PNG_OK;
}

int png_close(PngHandle* png) {
  if (png->file == nullptr) return PNG_OK;
  File f(png->file);
  png->file = nullptr;
  return f.close() ? PNG_OK : PNG_FILE_ERROR;
}

}  // namespace tavrik
