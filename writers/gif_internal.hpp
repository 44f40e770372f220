// The GIF writer's building blocks: the LZW code table, the bit packer and the
// writing of one image. Shared with the tests; not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tavrik/writers/gif_palette.hpp"

namespace tavrik {

// Collects LZW codes into bytes, least significant bit first, and the bytes
// into data sub-blocks of at most 255 bytes.
struct GifBitPacker {
  std::uint8_t bit_index = 0;     // next free bit (0-7) of partial
  std::uint8_t partial = 0;       // the byte being filled
  std::uint32_t block_length = 0; // finished bytes in block
  unsigned char block[256] = {};
};

// The LZW dictionary as a direct-indexed table: for every code a row of 256
// entries, entry [code][index] holding the code of the string code + index, or
// 0 while that string has none. The table is cleared by undoing the entries
// made since the last reset, not by wiping its 2 MiB, so a reset costs as
// much as the codes it forgets.
class GifCodeTable {
 public:
  static constexpr int CODES = 4096;
  static constexpr int ROW = 256;

  GifCodeTable() = default;
  ~GifCodeTable();
  GifCodeTable(const GifCodeTable&) = delete;
  GifCodeTable& operator=(const GifCodeTable&) = delete;

  bool allocate();  // false when the memory is not there
  bool ready() const { return next_ != nullptr; }

  std::uint16_t find(int code, int index) const {
    return next_[static_cast<std::size_t>(code) * ROW + static_cast<std::size_t>(index)];
  }
  void define(int code, int index, int new_code) {
    const std::size_t at = static_cast<std::size_t>(code) * ROW + static_cast<std::size_t>(index);
    next_[at] = static_cast<std::uint16_t>(new_code);
    defined_[defined_count_++] = static_cast<std::uint32_t>(at);
  }
  void reset();

 private:
  std::uint16_t* next_ = nullptr;
  std::uint32_t* defined_ = nullptr;  // positions set since the last reset
  int defined_count_ = 0;
};

void gif_put_bit(GifBitPacker* packer, int bit);
void gif_put_code(std::FILE* file, GifBitPacker* packer, int code, int length);
void gif_flush_block(std::FILE* file, GifBitPacker* packer);

// The local colour table: 2^depth entries of red, green, blue; entry 0 black.
void gif_write_color_table(const GifColorTable* table, std::FILE* file);

// Writes one frame: graphic control extension, image descriptor, local colour
// table and LZW image data of the colour indices in byte 3 of each quantised
// pixel. codes is the caller's table (left clear afterwards); without one a
// table is allocated for the call. false, having written nothing, when no
// table could be had.
bool gif_write_image(std::FILE* file, const unsigned char* frame, int left, int top, int width,
                     int height, int delay, const GifColorTable* table, GifCodeTable* codes);

// For tests of the out-of-memory paths: the next `count` allocations of the
// GIF writer succeed and the one after fails; a negative count (the default)
// lets every allocation go to the heap.
void gif_fail_allocation_after(int count);

}  // namespace tavrik
