// GIF palette building and colour mapping for one frame.
//
// The palette comes from recursive median splits over one scratch copy of the
// frame's pixels (reordered in place; each split is a quickselect, not a
// sort). The order in which equal values are exchanged decides which pixels
// land in which half, so the partition below is part of the output format in
// all but name: change it and every palette changes.
//
// Owns nothing between calls; the public entry points allocate their scratch
// buffers from the C heap and release them before returning.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "tavrik/writers/gif_palette.hpp"
#include "writers/gif_palette_internal.hpp"

namespace tavrik {

namespace {

bool valid_depth(int depth) { return depth >= 1 && depth <= 8; }

struct Search {
  const GifColorTable& table;
  int leaf_base;  // 2^depth: node numbers from here on are leaves
  int query[3];
  int best_index;
  int best_distance;
};

void search_node(Search& s, int node) {
  if (node >= s.leaf_base) {
    const int k = node - s.leaf_base;
    if (k == 0) return;  // the transparent index is never a search result
    // 64 bits: the query comes from the caller and may be any int.
    const std::int64_t wide = std::llabs(std::int64_t{s.query[0]} - s.table.red[k]) +
                              std::llabs(std::int64_t{s.query[1]} - s.table.green[k]) +
                              std::llabs(std::int64_t{s.query[2]} - s.table.blue[k]);
    const int d = static_cast<int>(std::min<std::int64_t>(wide, INT_MAX));
    if (d < s.best_distance) {
      s.best_distance = d;
      s.best_index = k;
    }
    return;
  }
  // A channel number outside 0-2 can only come from a hand-made table; read it
  // as blue rather than outside the query.
  const std::int64_t c = s.query[std::min<int>(s.table.split_channel[node], 2)];
  const std::int64_t v = s.table.split_value[node];
  if (v > c) {
    search_node(s, 2 * node);
    if (s.best_distance > v - c) search_node(s, 2 * node + 1);
  } else {
    search_node(s, 2 * node + 1);
    if (s.best_distance > c - v) search_node(s, 2 * node);
  }
}

// The mapping operations' search: the same walk as gif_nearest_color, with
// the same order and the same result, made cheaper by a second bound. Every
// node carries the box (per-channel minimum and maximum) of the colours of
// the leaves below it, and a subtree is entered only when its box could hold
// a colour strictly nearer than the best so far. Skipping a subtree that
// cannot hold one changes nothing, so the walk still visits, in the same
// order, every leaf that could replace the best; it just stops looking where
// a single split's distance is too weak a bound. Built once per mapped frame.
class IndexedSearch {
 public:
  explicit IndexedSearch(const GifColorTable& table) : leaf_base_(1 << table.depth) {
    for (int node = 1; node < leaf_base_; ++node) {
      channel_[node] = std::min<int>(table.split_channel[node], 2);  // read a stray value as blue
      value_[node] = table.split_value[node];
    }
    // Index 0 is never a result: its box lies so far out that only the
    // unbounded repeat reaches it, and the leaf step skips it there.
    box_[leaf_base_] = Box{{FAR, FAR, FAR}, {-FAR, -FAR, -FAR}};
    for (int k = 1; k < leaf_base_; ++k) {
      const int colour[3] = {table.red[k], table.green[k], table.blue[k]};
      Box& b = box_[leaf_base_ + k];
      for (int c = 0; c < 3; ++c) b.lo[c] = b.hi[c] = colour[c];
    }
    for (int node = leaf_base_ - 1; node >= 1; --node) {
      const Box& a = box_[2 * node];
      const Box& b = box_[2 * node + 1];
      Box& u = box_[node];
      const bool skip_a = 2 * node == leaf_base_;  // the leaf of index 0
      for (int c = 0; c < 3; ++c) {
        u.lo[c] = skip_a ? b.lo[c] : std::min(a.lo[c], b.lo[c]);
        u.hi[c] = skip_a ? b.hi[c] : std::max(a.hi[c], b.hi[c]);
      }
    }
  }

  // From the root with the usual starting distance. Far from every colour
  // (only accumulated dithering error gets there) nothing beats that
  // distance; the search is then repeated without a bound, so every pixel
  // still gets a real colour. Results for ordinary colours are remembered:
  // a photo repeats about half of its colours.
  int nearest(int r, int g, int b) {
    if ((r | g | b) > 255) return search(r, g, b);
    const auto key = static_cast<std::uint32_t>(r << 16 | g << 8 | b) | 0x1000000u;
    const std::uint32_t slot = (key * 2654435761u) >> (32 - CACHE_BITS);
    if (cache_key_[slot] != key) {
      cache_key_[slot] = key;
      cache_index_[slot] = static_cast<unsigned char>(search(r, g, b));
    }
    return cache_index_[slot];
  }

 private:
  static constexpr int CACHE_BITS = 12;
  static constexpr int FAR = 1 << 28;

  struct Box {
    int lo[3];
    int hi[3];
  };

  int search(int r, int g, int b) {
    const int q[3] = {r, g, b};
    int index = 0;
    int best = GIF_SEARCH_START_DISTANCE;
    walk(q, &index, &best);
    if (index == 0) {
      best = INT_MAX;
      walk(q, &index, &best);
    }
    return index;
  }

  int box_distance(int node, const int* q) const {
    const Box& b = box_[node];
    return std::max(0, b.lo[0] - q[0]) + std::max(0, q[0] - b.hi[0]) + std::max(0, b.lo[1] - q[1]) +
           std::max(0, q[1] - b.hi[1]) + std::max(0, b.lo[2] - q[2]) + std::max(0, q[2] - b.hi[2]);
  }

  // gif_nearest_color's recursion as a loop: descend on the near side,
  // remembering each far side with its split distance, then take the far
  // sides back in reverse order.
  void walk(const int* q, int* index, int* best) const {
    struct Pending {
      int node;
      int gap;
    };
    Pending pending[9];
    int top = 0;
    int node = 1;
    // Until a leaf is reached the best is the starting distance, which no
    // box of colours 0-255 can reach from a query inside that range: the
    // first descent needs no box tests.
    if (*best > 3 * 255 && std::max({q[0], q[1], q[2]}) <= 255) {
      while (node < leaf_base_) {
        const int d = q[channel_[node]] - value_[node];
        const int up = d >= 0 ? 1 : 0;
        pending[top++] = Pending{2 * node + 1 - up, up != 0 ? d : -d};
        node = 2 * node + up;
      }
    }
    for (;;) {
      while (node < leaf_base_) {
        const int d = q[channel_[node]] - value_[node];
        const int up = d >= 0 ? 1 : 0;  // the upper side is the near one
        const int near = 2 * node + up;
        pending[top++] = Pending{near ^ 1, up != 0 ? d : -d};
        if (box_distance(near, q) >= *best) {
          node = 0;
          break;
        }
        node = near;
      }
      if (node > leaf_base_) {
        // Entered only when strictly nearer: the box of a leaf is its colour.
        *best = box_distance(node, q);
        *index = node - leaf_base_;
      }
      for (node = 0; node == 0;) {
        if (top == 0) return;
        const Pending p = pending[--top];
        if (*best > p.gap && box_distance(p.node, q) < *best) node = p.node;
      }
    }
  }

  const int leaf_base_;
  int channel_[256] = {};
  int value_[256] = {};
  Box box_[512];
  std::uint32_t cache_key_[1 << CACHE_BITS] = {};  // 0: empty
  unsigned char cache_index_[1 << CACHE_BITS] = {};
};

unsigned char channel_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

void set_color(GifColorTable* table, int index, int r, int g, int b) {
  table->red[index] = channel_byte(r);
  table->green[index] = channel_byte(g);
  table->blue[index] = channel_byte(b);
}

bool same_rgb(const unsigned char* a, const unsigned char* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

bool gif_pixel_count(std::uint64_t width, std::uint64_t height, std::size_t* count) {
  constexpr std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 16;
  if (width != 0 && height > limit / width) return false;
  *count = static_cast<std::size_t>(width * height);
  return true;
}

std::size_t gif_compact_changed(const unsigned char* previous, const unsigned char* frame,
                                std::size_t count, GifPixel* scratch) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* f = frame + 4 * i;
    if (!same_rgb(f, previous + 4 * i)) scratch[kept++] = gif_pack_pixel(f);
  }
  return kept;
}

void gif_exchange_pixels(GifPixel* pixels, std::size_t a, std::size_t b) {
  std::swap(pixels[a], pixels[b]);
}

std::size_t gif_partition_pixels(GifPixel* pixels, std::size_t left, std::size_t right,
                                 int channel, std::size_t pivot) {
  const unsigned shift = 8u * static_cast<unsigned>(channel);
  const GifPixel v = (pixels[pivot] >> shift) & 0xFFu;
  std::swap(pixels[pivot], pixels[right - 1]);
  // Lomuto's scheme: [left, store) holds the pixels sent down, [store, i) the
  // ones that stay up, and a pixel sent down is exchanged with the one at
  // store. Spreading equal values over both sides keeps a frame with large
  // flat areas from degenerating into one-sided splits: the first equal pixel
  // stays up, the second goes down, and so on.
  //
  // The exchange is done with masks, since the comparison is a coin toss
  // for the branch predictor, and the pixel at store is kept in a register
  // (front) so that no iteration waits for the previous one's store to
  // memory. When nothing stays up yet, store is i and the exchange leaves
  // the pixel where it is; when exactly one pixel stays up, it moves to i,
  // which becomes the new store.
  std::size_t store = left;
  GifPixel front = pixels[left];
  unsigned alternate = 0;
  for (std::size_t i = left; i + 1 < right; ++i) {
    const GifPixel x = pixels[i];
    // What position store + 1 holds after this iteration's exchange, read
    // before the exchange writes anything.
    const GifPixel ahead = store + 1 == i ? front : pixels[store + 1];
    const GifPixel c = (x >> shift) & 0xFFu;
    const unsigned equal = c == v ? 1u : 0u;
    const unsigned down = (c < v ? 1u : 0u) | (equal & alternate);
    alternate ^= equal;
    const GifPixel take = 0u - down;  // all ones when the pixel goes down
    pixels[i] = (front & take) | (x & ~take);
    pixels[store] = (x & take) | (front & ~take);
    front = (ahead & take) | (front & ~take);
    store += down;
  }
  std::swap(pixels[store], pixels[right - 1]);
  return store;
}

void gif_select_median(GifPixel* pixels, std::size_t left, std::size_t right, int channel,
                       std::size_t needed) {
  // Only one side of a partition ever needs a further look, so the descent is
  // a loop: no recursion depth grows with the frame.
  while (left + 1 < right) {
    const std::size_t p =
        gif_partition_pixels(pixels, left, right, channel, left + (right - left) / 2);
    if (p > needed) {
      right = p;
    } else if (p < needed) {
      left = p + 1;
    } else {
      return;
    }
  }
}

void gif_build_subtree(GifPixel* pixels, std::size_t n, int first, int last, int split, int dist,
                       int node, bool for_dither, GifColorTable* table) {
  if (last <= first || n == 0) return;
  if (last == first + 1) {
    const int last_index = (1 << table->depth) - 1;
    if (for_dither && (first == 1 || first == last_index)) {
      // Dithering can only reach colours inside the palette's hull, so the
      // extreme entries hold the group's darkest and lightest channel values.
      const bool darkest = first == 1;
      int ext[3] = {darkest ? 255 : 0, darkest ? 255 : 0, darkest ? 255 : 0};
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
          const int v = gif_pixel_channel(pixels[i], c);
          ext[c] = darkest ? std::min(ext[c], v) : std::max(ext[c], v);
        }
      }
      set_color(table, first, ext[0], ext[1], ext[2]);
    } else {
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(gif_pixel_channel(pixels[i], c));
      }
      const std::uint64_t count = n;
      int mean[3];
      for (int c = 0; c < 3; ++c) mean[c] = static_cast<int>((sum[c] + count / 2) / count);
      set_color(table, first, mean[0], mean[1], mean[2]);
    }
    return;
  }

  int lo[3] = {255, 255, 255};
  int hi[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int v = gif_pixel_channel(pixels[i], c);
      lo[c] = std::min(lo[c], v);
      hi[c] = std::max(hi[c], v);
    }
  }
  const int range_r = hi[0] - lo[0];
  const int range_g = hi[1] - lo[1];
  const int range_b = hi[2] - lo[2];
  int channel = 1;  // ties go to green, then blue, and only then to red
  if (range_b > range_g) channel = 2;
  if (range_r > range_b && range_r > range_g) channel = 0;

  // The pixels are shared between the halves in proportion to the colour
  // indices each covers. 64-bit so that large frames cannot overflow.
  const std::size_t a = static_cast<std::size_t>(
      static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(split - first) /
      static_cast<std::uint64_t>(last - first));
  gif_select_median(pixels, 0, n, channel, a);
  table->split_channel[node] = static_cast<unsigned char>(channel);
  table->split_value[node] = static_cast<unsigned char>(gif_pixel_channel(pixels[a], channel));

  gif_build_subtree(pixels, a, first, split, split - dist, dist / 2, 2 * node, for_dither, table);
  gif_build_subtree(pixels + a, n - a, split, last, split + dist, dist / 2, 2 * node + 1,
                    for_dither, table);
}

void gif_make_palette_with(const unsigned char* previous, const unsigned char* frame,
                           std::size_t width, std::size_t height, int depth, bool for_dither,
                           GifColorTable* table, GifPixel* scratch) {
  std::memset(table, 0, sizeof *table);
  table->depth = depth;
  if (!valid_depth(depth)) return;

  std::size_t n = width * height;
  if (previous != nullptr) {
    n = gif_compact_changed(previous, frame, n, scratch);
  } else {
    for (std::size_t i = 0; i < n; ++i) scratch[i] = gif_pack_pixel(frame + 4 * i);
  }

  const int last = 1 << depth;
  const int split = last / 2;
  const int dist = split / 2;
  // The root covers indices 1 .. 2^depth - 1; index 0 lies outside every range.
  gif_build_subtree(scratch, n, 1, last, split, dist, 1, for_dither, table);

  // Node 2^(depth-1) is the parent of the leaves for indices 0 and 1. The
  // building reaches it with a one-index range and gives it no split; a split
  // at 0 on red makes the search try index 1 first and then index 0, which it
  // skips.
  const int parent_of_zero = 1 << (depth - 1);
  table->split_value[parent_of_zero] = 0;
  table->split_channel[parent_of_zero] = 0;
  set_color(table, 0, 0, 0, 0);
}

void gif_make_palette(const unsigned char* previous, const unsigned char* frame,
                      std::uint32_t width, std::uint32_t height, int depth, bool for_dither,
                      GifColorTable* table) {
  if (table == nullptr) return;
  std::memset(table, 0, sizeof *table);
  table->depth = depth;
  std::size_t n = 0;
  if (!valid_depth(depth) || !gif_pixel_count(width, height, &n)) return;
  if (n != 0 && frame == nullptr) return;
  auto* scratch = static_cast<GifPixel*>(std::malloc(std::max<std::size_t>(n, 1) * sizeof(GifPixel)));
  if (scratch == nullptr) return;
  gif_make_palette_with(previous, frame, width, height, depth, for_dither, table, scratch);
  std::free(scratch);
}

void gif_nearest_color(const GifColorTable* table, int red, int green, int blue, int* best_index,
                       int* best_distance, int node) {
  if (table == nullptr || best_index == nullptr || best_distance == nullptr) return;
  if (!valid_depth(table->depth)) return;
  const int leaf_base = 1 << table->depth;
  if (node < 1 || node >= 2 * leaf_base) return;
  Search s{*table, leaf_base, {red, green, blue}, *best_index, *best_distance};
  search_node(s, node);
  *best_index = s.best_index;
  *best_distance = s.best_distance;
}

void gif_quantize_plain(const unsigned char* previous, const unsigned char* frame,
                        unsigned char* output, std::uint32_t width, std::uint32_t height,
                        const GifColorTable* table) {
  if (table == nullptr || !valid_depth(table->depth)) return;
  std::size_t n = 0;
  if (!gif_pixel_count(width, height, &n) || n == 0) return;
  if (frame == nullptr || output == nullptr) return;
  IndexedSearch search(*table);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* f = frame + 4 * i;
    const unsigned char r = f[0], g = f[1], b = f[2];
    unsigned char* o = output + 4 * i;
    // previous is read before output is written: they may be one buffer.
    if (previous != nullptr && same_rgb(previous + 4 * i, f)) {
      o[0] = r;
      o[1] = g;
      o[2] = b;
      o[3] = 0;
      continue;
    }
    const int k = search.nearest(r, g, b);
    o[0] = table->red[k];
    o[1] = table->green[k];
    o[2] = table->blue[k];
    o[3] = static_cast<unsigned char>(k);
  }
}

void gif_quantize_dithered_with(const unsigned char* previous, const unsigned char* frame,
                                unsigned char* output, std::size_t width, std::size_t height,
                                const GifColorTable* table, std::int32_t* work) {
  if (!valid_depth(table->depth)) return;
  const std::size_t n = width * height;
  if (n == 0) return;

  // Error only ever travels to the next width + 1 pixels, so the accumulators
  // live in a ring of width + 2 pixels (three values each, in 1/256 colour
  // steps) rather than in a buffer of the whole frame. A pixel's accumulators
  // are loaded from the frame when it enters the ring.
  const std::size_t ring = width + 2;
  const auto load = [&](std::size_t j, std::size_t slot) {
    const unsigned char* f = frame + 4 * j;
    std::int32_t* v = work + 3 * slot;
    for (int c = 0; c < 3; ++c) v[c] = static_cast<std::int32_t>(f[c]) * 256;
  };
  for (std::size_t j = 0; j < std::min(n, ring); ++j) load(j, j);

  struct Share {
    std::size_t offset;
    std::int64_t weight;
  };
  const Share shares[4] = {{1, 7}, {width - 1, 3}, {width, 5}, {width + 1, 1}};
  IndexedSearch search(*table);

  std::size_t slot = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t* v = work + 3 * slot;
    int target[3];
    for (int c = 0; c < 3; ++c) target[c] = static_cast<int>((std::int64_t{v[c]} + 127) / 256);
    unsigned char* o = output + 4 * i;

    const unsigned char* p = previous != nullptr ? previous + 4 * i : nullptr;
    if (p != nullptr && p[0] == target[0] && p[1] == target[1] && p[2] == target[2]) {
      // Unchanged: the previous frame shows through and the error is dropped.
      for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(target[c]);
      o[3] = 0;
    } else {
      const int k = search.nearest(target[0], target[1], target[2]);
      const int palette[3] = {table->red[k], table->green[k], table->blue[k]};
      std::int64_t error[3];
      for (int c = 0; c < 3; ++c) error[c] = std::int64_t{v[c]} - std::int64_t{palette[c]} * 256;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(palette[c]);
      o[3] = static_cast<unsigned char>(k);

      for (const Share& s : shares) {
        // Only pixels still ahead take a share: with a width of 1 the
        // weight-3 neighbour would be the pixel itself.
        if (s.offset == 0 || s.offset >= n - i) continue;
        std::size_t t = slot + s.offset;
        if (t >= ring) t -= ring;
        std::int32_t* tv = work + 3 * t;
        for (int c = 0; c < 3; ++c) {
          const std::int64_t d = error[c] * s.weight / 16;  // truncates toward zero
          // Never below 0; bounded above only by what 32 bits hold.
          const std::int64_t sum = std::max<std::int64_t>(0, std::int64_t{tv[c]} + d);
          tv[c] = static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
        }
      }
    }

    if (ring < n - i) load(i + ring, slot);
    if (++slot == ring) slot = 0;
  }
}

void gif_quantize_dithered(const unsigned char* previous, const unsigned char* frame,
                           unsigned char* output, std::uint32_t width, std::uint32_t height,
                           const GifColorTable* table) {
  if (table == nullptr || !valid_depth(table->depth)) return;
  std::size_t n = 0;
  if (!gif_pixel_count(width, height, &n) || n == 0) return;
  if (frame == nullptr || output == nullptr) return;
  auto* work = static_cast<std::int32_t*>(
      std::malloc(gif_dither_work_values(width) * sizeof(std::int32_t)));
  if (work == nullptr) {
    // Without room for the error terms the frame is still mapped, plainly.
    gif_quantize_plain(previous, frame, output, width, height, table);
    return;
  }
  gif_quantize_dithered_with(previous, frame, output, width, height, table, work);
  std::free(work);
}

}  // namespace tavrik
