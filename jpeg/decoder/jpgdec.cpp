// The JPEG decoder's public functions, its one global context and its
// buffers.
//
// Touching fresh pages costs more than decoding into them, so a decode hands
// the previous image's buffers to the new frame when they are large enough
// (and not much larger); whatever the new frame does not take is freed before
// the decode returns. jpgdec_done frees everything. Blocks of a megabyte and
// more (the RGB output and the coefficients of a large picture) come from
// mappings of their own that the system may back with huge pages
// (platform_memory.hpp), which makes a decode into fresh memory nearly as
// fast as one into reused memory; smaller ones from the C runtime heap.
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "jpeg/decoder/jpgdec_internal.hpp"
#include "platform/platform_memory.hpp"
#include "util/alloc_probe.hpp"

namespace tavrik {

JpgDecContext g_jpgdec;

namespace {

struct Spare {
  unsigned char* block;
  std::size_t capacity;
};

Spare g_spares[7];  // three planes, three coefficient grids, the output
JpgDecForm g_form = JpgDecForm::automatic;
int g_fail_countdown = 0;
bool g_whole_planes = false;
int g_live = 0;
std::uint64_t g_memory_cap = JPGDEC_DEFAULT_MEMORY_CAP;

// Blocks from this size on come from their own mappings.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

// A block of size bytes that no spare could give; zeroed when asked (fresh
// mappings are zero already). Null on failure.
unsigned char* fresh_block(std::size_t size, bool zeroed) {
  alloc_probe_note(size);
  if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
  void* block = nullptr;
  if (size >= kLargeBlock) {
    block = platform::alloc_large(size);
  } else {
    block = zeroed ? std::calloc(size == 0 ? 1 : size, 1) : std::malloc(size == 0 ? 1 : size);
  }
  if (block == nullptr) return nullptr;
  ++g_live;
  return static_cast<unsigned char*>(block);
}

// capacity: the size the block was made with, which tells where it came from.
void free_block(unsigned char* block, std::size_t capacity) {
  if (block == nullptr) return;
  if (capacity >= kLargeBlock) {
    platform::free_large(block, capacity);
  } else {
    std::free(block);
  }
  --g_live;
}

void keep_spare(unsigned char* block, std::size_t capacity) {
  if (block == nullptr) return;
  for (Spare& s : g_spares) {
    if (s.block == nullptr) {
      s = Spare{block, capacity};
      return;
    }
  }
  free_block(block, capacity);
}

void free_spares() {
  for (Spare& s : g_spares) {
    free_block(s.block, s.capacity);
    s = Spare{nullptr, 0};
  }
}

// The image's buffers become spares for the next frame.
void stash_buffers() {
  JpgDecContext& c = g_jpgdec;
  for (JpgDecComponent& comp : c.components) {
    keep_spare(comp.samples, comp.samples_capacity);
    comp.samples = nullptr;
    keep_spare(reinterpret_cast<unsigned char*>(comp.coefs), comp.coefs_capacity);
    comp.coefs = nullptr;
    comp.nonzero = nullptr;
  }
  keep_spare(c.rgb_pixels, c.rgb_capacity);
  c.rgb_pixels = nullptr;
}

}  // namespace

namespace {

// The smallest spare that holds size bytes and is at most twice as large,
// taken out of the spares; null when there is none.
unsigned char* take_spare(std::size_t size, std::size_t* capacity) {
  Spare* best = nullptr;
  for (Spare& s : g_spares) {
    if (s.block == nullptr || s.capacity < size || s.capacity / 2 > size) continue;
    if (best == nullptr || s.capacity < best->capacity) best = &s;
  }
  if (best == nullptr) return nullptr;
  unsigned char* block = best->block;
  *capacity = best->capacity;
  *best = Spare{nullptr, 0};
  return block;
}

}  // namespace

unsigned char* jpgdec_alloc(std::size_t size, std::size_t* capacity) {
  if (unsigned char* spare = take_spare(size, capacity)) return spare;
  unsigned char* block = fresh_block(size, false);
  if (block != nullptr) *capacity = size;
  return block;
}

unsigned char* jpgdec_alloc_zeroed(std::size_t size, std::size_t* capacity) {
  if (unsigned char* spare = take_spare(size, capacity)) {
    std::memset(spare, 0, size);
    return spare;
  }
  // Fresh memory is zero already: writing zeros would touch every page
  // once more.
  unsigned char* block = fresh_block(size, true);
  if (block != nullptr) *capacity = size;
  return block;
}

void jpgdec_release(unsigned char* block, std::size_t capacity) { free_block(block, capacity); }

void jpgdec_init() {
  JpgDecContext& c = g_jpgdec;
  // The lookup tables are half a megabyte: clear only those written since.
  for (int t = 0; t < 4; ++t) {
    if ((c.lookup_dirty & (1u << t)) != 0) std::memset(c.lookup[t], 0, sizeof c.lookup[t]);
  }
  auto* base = reinterpret_cast<unsigned char*>(&c);
  const std::size_t lookup_begin = offsetof(JpgDecContext, lookup);
  const std::size_t lookup_end = lookup_begin + sizeof c.lookup;
  std::memset(base, 0, lookup_begin);
  std::memset(base + lookup_end, 0, sizeof c - lookup_end);
}

int jpgdec_decode(const unsigned char* data, int size) {
  stash_buffers();
  jpgdec_init();
  int result = jpgdec_parse(data, size);
  if (result == JPGDEC_SCAN_DONE) {
    g_jpgdec.status = 0;
    if (g_jpgdec.progressive) {
      if (g_jpgdec.banded) {
        jpgdec_begin_banded_scan();  // bands from the coefficients as they are needed
      } else {
        jpgdec_coefficients_to_planes();
      }
    }
    if (g_form == JpgDecForm::reference) {
      jpgdec_finish();
    } else {
      jpgdec_finish_fast();
    }
    result = g_jpgdec.status;
  }
  free_spares();
  return result;
}

int jpgdec_width() { return g_jpgdec.width; }
int jpgdec_height() { return g_jpgdec.height; }
int jpgdec_is_color() { return g_jpgdec.component_count != 1 ? 1 : 0; }

unsigned char* jpgdec_image() {
  const JpgDecContext& c = g_jpgdec;
  return c.component_count == 1 ? c.components[0].samples : c.rgb_pixels;
}

int jpgdec_image_size() {
  const JpgDecContext& c = g_jpgdec;
  const long long size = static_cast<long long>(c.width) * c.height * c.component_count;
  // Only a refused frame can describe more bytes than an int holds.
  return size > INT_MAX ? 0 : static_cast<int>(size);
}

void jpgdec_done() {
  JpgDecContext& c = g_jpgdec;
  for (JpgDecComponent& comp : c.components) {
    free_block(comp.samples, comp.samples_capacity);
    free_block(reinterpret_cast<unsigned char*>(comp.coefs), comp.coefs_capacity);
  }
  free_block(c.rgb_pixels, c.rgb_capacity);
  free_spares();
  // jpgdec_init forgets the pointers just freed.
  for (JpgDecComponent& comp : c.components) {
    comp.samples = nullptr;
    comp.coefs = nullptr;
    comp.nonzero = nullptr;
  }
  c.rgb_pixels = nullptr;
  jpgdec_init();
}

void jpgdec_set_form(JpgDecForm form) { g_form = form; }
JpgDecForm jpgdec_form() { return g_form; }
void jpgdec_fail_allocation(int nth) { g_fail_countdown = nth; }
void jpgdec_set_whole_planes(bool whole) { g_whole_planes = whole; }
bool jpgdec_whole_planes() { return g_whole_planes; }
int jpgdec_live_buffers() { return g_live; }
void jpgdec_set_memory_cap(std::uint64_t bytes) { g_memory_cap = bytes; }
std::uint64_t jpgdec_memory_cap() { return g_memory_cap; }

}  // namespace tavrik
