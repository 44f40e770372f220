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
// compressed as usual. One entry is kept for each hash (with the directory
// size and the data's length): an entry whose data differs from the kept
// one's under the same hash is made as usual and not kept, so a file crafted
// to collide costs one comparison an entry. What is kept is bounded: each
// kept entry takes its bytes and room for the largest file its picture can
// make, and all of them together stay under the limit, beyond which nothing
// more is kept.
//
// The kept bytes live in blocks of BLOCK bytes taken from the system as
// large buffers (platform_memory.hpp): on the machines the tool runs on,
// the first touch of each fresh 4 KiB heap page traps, and the copies of a
// few hundred entries would cost more in traps than they save.
#pragma once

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
  static constexpr std::size_t BLOCK = std::size_t{2} << 20;
  // What one entry costs besides its bytes and its file's room.
  static constexpr std::size_t ENTRY_COST = 128;
  // A file takes at most its filtered rows and this much (the stored blocks
  // of a stream that does not compress, the PNG chunks around it).
  static constexpr std::size_t FILE_FRAME = 4096;

  explicit PictureCache(std::size_t limit = LIMIT) : limit_(limit) {}
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  struct Found {
    std::shared_ptr<const CompressedPicture> earlier;  // ready: write its file
    std::shared_ptr<CompressedPicture> keep;           // else: fill it (null: not kept)
  };
  // For a decodable entry whose data hashes to `hash`.
  Found look_up(const IconEntry& e, std::size_t hash);

 private:
  // The blocks, shared with every picture kept in them: a save still
  // queued may outlive the cache.
  struct Blocks {
    std::vector<unsigned char*> blocks;
    ~Blocks();
  };
  unsigned char* take(std::size_t n);  // null when it does not fit a block

  struct Key {
    std::uint8_t width, height;
    std::uint32_t size;
    std::size_t hash;
    bool operator<(const Key& o) const;
  };
  struct Kept {
    const unsigned char* data;  // a copy of the entry's bytes
    std::shared_ptr<CompressedPicture> picture;
  };
  std::map<Key, Kept> kept_;
  std::shared_ptr<Blocks> blocks_ = std::make_shared<Blocks>();
  unsigned char* next_ = nullptr;  // free room in the last block
  std::size_t left_ = 0;
  std::size_t limit_;
  std::size_t held_ = 0;  // what the entries kept may take, at the most
};

}  // namespace tavrik::app
