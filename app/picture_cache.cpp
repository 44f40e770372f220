#include "app/picture_cache.hpp"

#include <cstring>
#include <tuple>

namespace tavrik::app {

bool PictureCache::Key::operator<(const Key& o) const {
  return std::tie(width, height, size, hash) < std::tie(o.width, o.height, o.size, o.hash);
}

PictureCache::Found PictureCache::look_up(const IconEntry& e, std::size_t hash) {
  Found found;
  const Key key{e.dir.width, e.dir.height, e.data_size, hash};
  const auto [first, last] = kept_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const Kept& k = it->second;
    if (std::memcmp(k.data.data(), e.data, e.data_size) != 0) continue;
    // The same picture: its file once ready, else this one is made anew
    // (and not kept twice).
    if (k.picture->ready.load(std::memory_order_acquire)) found.earlier = k.picture;
    return found;
  }
  // Counted at the most its file can take: the picture's filtered rows
  // and the PNG frame around them (pictures larger than that are not kept).
  const std::uint64_t rows =
      std::uint64_t{e.bitmap.height} * (1 + std::uint64_t{e.bitmap.width} * 4);
  if (rows > KEPT_ROWS_LIMIT) return found;
  const std::size_t cost =
      std::size_t{e.data_size} + static_cast<std::size_t>(rows) + FILE_FRAME + ENTRY_COST;
  if (held_ + cost > limit_) return found;
  held_ += cost;
  found.keep = std::make_shared<CompressedPicture>();
  kept_.emplace(key, Kept{std::vector<unsigned char>(e.data, e.data + e.data_size), found.keep});
  return found;
}

}  // namespace tavrik::app
