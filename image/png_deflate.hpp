// The PNG writer's compression: the image's rows, each led by filter byte 0,
// as one zlib stream held in memory until its length is known (the IDAT
// chunk's length comes before its data and a callback sink cannot seek
// back).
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

// Compresses `height` rows of `row_bytes` bytes from `pixels` (rows without
// padding), each led by filter byte 0, as one zlib stream appended to `out`,
// with the build's compressor. PNG_OK, PNG_MEMORY_ERROR or PNG_ZLIB_ERROR.
int deflate_rows(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                 BlockChain& out);

// The same with zlib's streaming compressor at its default level (6), in
// every build: memory is the compressed size plus zlib's state, whatever
// the image size.
int deflate_rows_zlib(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                      BlockChain& out);

// The largest zlib stream deflate_rows may give for n bytes of filtered data
// beyond what zlib itself may give (image_encode_bound takes the larger);
// 0 when zlib's bound covers it.
std::uint64_t compressor_bound(std::uint64_t n);

// The CRC-32 of the PNG format (that of zlib) of n more bytes, continuing
// crc (0 to start): the compressor library's own, libdeflate's being the
// faster.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t n);

// The build's compressor and its version, e.g. "libdeflate 1.14", "zlib 1.2.13".
const char* compressor_name();

}  // namespace tavrik::png_detail
