// Pictures compressed once per run.
//
// Icon libraries show one picture under many icons: of the 1,737 bitmaps in
// the first 200 icon groups of wine's programs and libraries, 1,268 repeat
// an earlier one byte for byte. An entry whose bytes and directory size
// equal an earlier entry's decodes to the same pixels, and so compresses to
// the same PNG file; its file is then written from the earlier one's kept
// bytes, without decoding or compressing it again. Every image is still
// written under its own name, with the bytes it would have had.
//
// The main thread looks entries up; the save that compresses a new entry's
// picture fills its CompressedPicture and marks it ready. An entry whose
// earlier twin is not ready yet (its save still queued) is decoded and
// compressed as usual. What is kept is bounded: the entries' bytes and the
// kept files together stay under LIMIT, beyond which nothing more is kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/save_queue.hpp"
#include "tavrik/icon/icon_file.hpp"

namespace tavrik::app {

class PictureCache {
 public:
  static constexpr std::size_t LIMIT = std::size_t{32} << 20;
  // What one entry costs besides its bytes and its file (the map's node).
  static constexpr std::size_t ENTRY_COST = 128;
  // A kept file is at most its rows' bytes and this much (the stored blocks
  // of a stream that does not compress, the PNG chunks around it).
  static constexpr std::size_t FILE_FRAME = 4096;

  explicit PictureCache(std::size_t limit = LIMIT) : limit_(limit) {}

  struct Found {
    std::shared_ptr<const CompressedPicture> earlier;  // ready: write its file
    std::shared_ptr<CompressedPicture> keep;           // else: fill it (null: not kept)
  };
  // For a decodable entry whose data hashes to `hash`.
  Found look_up(const IconEntry& e, std::size_t hash);

 private:
  struct Key {
    std::uint8_t width, height;
    std::uint32_t size;
    std::size_t hash;
    bool operator<(const Key& o) const;
  };
  struct Kept {
    std::vector<unsigned char> data;
    std::shared_ptr<CompressedPicture> picture;
  };
  std::multimap<Key, Kept> kept_;
  std::size_t limit_;
  std::size_t held_ = 0;  // what the entries kept may take, at the most
};

}  // namespace tavrik::app
