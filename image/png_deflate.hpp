// The PNG writer's filtering and compression: the image's rows, each led by
// its filter byte, as one zlib stream held in memory until its length is
// known (the IDAT chunk's length comes before its data and a callback sink
// cannot seek back).
//
// The build chooses the compressor (the top CMakeLists.txt): libdeflate where
// one is found for the target, zlib elsewhere. Both give a valid zlib stream
// of the same rows, so the pixels every build writes are the same; the bytes
// are the same only between builds with the same compressor and level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/png_internal.hpp"

namespace tavrik::png_detail {

// Compressed output, kept as a chain of blocks from the kit's allocator.
class BlockChain {
 public:
  static constexpr std::size_t MAX_BLOCK = 256 * 1024;

  // `expected`: the size the first block is made for (at most MAX_BLOCK).
  explicit BlockChain(std::uint64_t expected) {
    next_size_ = expected + 64 < MAX_BLOCK ? static_cast<std::size_t>(expected) + 64 : MAX_BLOCK;
  }
  BlockChain(const BlockChain&) = delete;
  BlockChain& operator=(const BlockChain&) = delete;
  ~BlockChain() {
    while (head_ != nullptr) {
      Node* next = head_->next;
      release(head_);
      head_ = next;
    }
  }
  // Appends an empty block of the next size; false when memory runs out.
  bool grow() { return grow_by(next_size_); }
  // Appends an empty block of exactly `capacity` bytes; false when memory
  // runs out or the size cannot be allocated.
  bool grow_by(std::uint64_t capacity) {
    if (capacity > SIZE_MAX - sizeof(Node)) return false;
    void* mem = allocate(sizeof(Node) + static_cast<std::size_t>(capacity));
    if (mem == nullptr) return false;
    Node* node = static_cast<Node*>(mem);
    node->next = nullptr;
    node->used = 0;
    node->capacity = static_cast<std::size_t>(capacity);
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

// More than 256 distinct values among `count` pixels of `pixel_bytes` (1 to
// 8) bytes each: the images the writer filters (png_filter.cpp says why).
bool many_values(const unsigned char* pixels, unsigned pixel_bytes, std::uint64_t count);

// The writer's rows, filtered: for an image of at most 256 pixel values
// every row keeps filter None; otherwise each row gets the filter whose
// output has the smallest sum of magnitudes (None, Sub, Up, Average, Paeth
// in that order on a tie). The choice is made once per image, on its
// pixels alone, so the same image always gives the same rows.
class RowFilter {
 public:
  // `pixels`: `height` rows of `row_bytes` bytes without padding; `bpp`:
  // bytes per pixel (1 to 8). The rows must outlive the filter.
  RowFilter(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
            unsigned bpp);
  ~RowFilter();
  RowFilter(const RowFilter&) = delete;
  RowFilter& operator=(const RowFilter&) = delete;
  // False when memory for filtering ran out.
  bool ok() const { return !adaptive_ || zeros_ != nullptr; }
  bool adaptive() const { return adaptive_; }
  // Row y with its filter byte: 1 + row_bytes bytes into out.
  void row(std::uint32_t y, unsigned char* out) const;

 private:
  const unsigned char* pixels_;
  std::size_t row_bytes_;
  unsigned bpp_;
  bool adaptive_ = false;
  unsigned char* zeros_ = nullptr;  // the row above the first
};

// A row's five filter scores, added to sums[0..4] (None, Sub, Up, Average,
// Paeth): the sum of each filter's output bytes read as signed magnitudes.
// `up` is the row above (zeros for the first), bpp the bytes per pixel. The
// portable form takes bytes [from, to); the SSE2 form the whole row, on
// hosts with SSE2, returning false and doing nothing elsewhere. Both give
// the same sums, as the two apply forms give the same bytes.
void filter_scores_portable(const unsigned char* row, const unsigned char* up, std::size_t from,
                            std::size_t to, unsigned bpp, std::uint64_t sums[5]);
bool filter_scores_sse2(const unsigned char* row, const unsigned char* up, std::size_t n,
                        unsigned bpp, std::uint64_t sums[5]);
// Filter f of the row into out (same indices as the row).
void filter_apply_portable(unsigned f, const unsigned char* row, const unsigned char* up,
                           std::size_t from, std::size_t to, unsigned bpp, unsigned char* out);
bool filter_apply_sse2(unsigned f, const unsigned char* row, const unsigned char* up,
                       std::size_t n, unsigned bpp, unsigned char* out);

// Images whose filtered rows exceed this many bytes are compressed as a
// stream (deflate_rows_zlib), whose memory does not grow with the image;
// the rest in one call over the whole filtered data.
inline constexpr std::uint64_t WHOLE_BUFFER_LIMIT = std::uint64_t{64} << 20;

// The largest zlib stream compress_whole may give for n bytes.
std::uint64_t compress_bound(std::uint64_t n);

// Compresses the n bytes of filtered rows at `in` as one zlib stream into
// `out` (`capacity` bytes, at least compress_bound(n)) with the build's
// compressor: libdeflate at the build's level, or zlib at level 6 with a
// window no larger than the data needs. The stream's length; 0 when memory
// ran out.
std::size_t compress_whole(const unsigned char* in, std::size_t n, unsigned char* out,
                           std::size_t capacity);

// The image's rows, filtered as RowFilter says, as one zlib stream appended
// to `out`, streamed through zlib's deflate at level 6 in every build: memory
// is the compressed size plus zlib's state, whatever the image size.
// PNG_OK, PNG_MEMORY_ERROR or PNG_ZLIB_ERROR.
int deflate_rows_zlib(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                      unsigned bpp, BlockChain& out);

// zlib's window bits and memory level for n bytes of data at level 6: no
// larger than the data needs (a smaller window gives the same stream for
// such data and spares setting up and clearing tables sized for 32 KiB).
void zlib_window_for(std::uint64_t n, int* window_bits, int* mem_level);

// The largest zlib stream zlib may give for n bytes with any window, memory
// level and strategy.
std::uint64_t zlib_bound(std::uint64_t n);

// The CRC-32 of the PNG format (that of zlib) of n more bytes, continuing
// crc (0 to start): the compressor library's own, libdeflate's being the
// faster.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t n);

// The build's compressor and its version, e.g. "libdeflate 1.14", "zlib 1.2.13".
const char* compressor_name();

}  // namespace tavrik::png_detail
