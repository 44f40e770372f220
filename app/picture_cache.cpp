#include "app/picture_cache.hpp"

#include <cstring>
#include <tuple>

#include "platform/platform_memory.hpp"

namespace tavrik::app {

bool PictureCache::Key::operator<(const Key& o) const {
  return std::tie(width, height, size, hash) < std::tie(o.width, o.height, o.size, o.hash);
}

PictureCache::Blocks::~Blocks() {
  for (unsigned char* b : blocks) platform::free_large(b, BLOCK);
}

unsigned char* PictureCache::take(std::size_t n) {
  n = (n + 15) / 16 * 16;
  if (n > BLOCK) return nullptr;
  if (n > left_) {
    auto* block = static_cast<unsigned char*>(platform::alloc_large(BLOCK));
    if (block == nullptr) return nullptr;
    blocks_->blocks.push_back(block);
    next_ = block;
    left_ = BLOCK;
  }
  unsigned char* at = next_;
  next_ += n;
  left_ -= n;
  return at;
}

PictureCache::Found PictureCache::look_up(const IconEntry& e, std::size_t hash) {
  Found found;
  const Key key{e.dir.width, e.dir.height, e.data_size, hash};
  if (const auto it = kept_.find(key); it != kept_.end()) {
    // The same picture: its file once ready, else this one is made anew
    // (and not kept twice). Other data under the same hash: made anew.
    const Kept& k = it->second;
    if (std::memcmp(k.data, e.data, e.data_size) == 0 &&
        k.picture->ready.load(std::memory_order_acquire))
      found.earlier = k.picture;
    return found;
  }
  // Room for the entry's bytes and for the largest file its picture makes
  // (larger pictures are not kept).
  const std::uint64_t rows =
      std::uint64_t{e.bitmap.height} * (1 + std::uint64_t{e.bitmap.width} * 4);
  if (rows > KEPT_ROWS_LIMIT) return found;
  const std::size_t room = static_cast<std::size_t>(rows) + FILE_FRAME;
  const std::size_t cost = std::size_t{e.data_size} + room + ENTRY_COST;
  if (held_ + cost > limit_) return found;
  unsigned char* data = take(e.data_size);
  unsigned char* file = data != nullptr ? take(room) : nullptr;
  if (file == nullptr) return found;
  held_ += cost;
  std::memcpy(data, e.data, e.data_size);
  found.keep = std::make_shared<CompressedPicture>();
  found.keep->room = file;
  found.keep->capacity = room;
  found.keep->owner = blocks_;
  kept_.emplace(key, Kept{data, found.keep});
  return found;
}

}  // namespace tavrik::app
