// Tracked allocation wrappers, range checks, hex dump and fatal exit (both
// print on standard error).
#include "tavrik/util/alloc.hpp"

#include "util/alloc_probe.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace tavrik {

namespace {

// The table only grows and a slot is never rewritten: writers take the lock
// and publish a filled slot by raising the count, so readers need no lock.
// The allocators may be called from several threads.
MemRange g_ranges[MEM_RANGE_CAPACITY];
std::atomic<int> g_range_count{0};
std::mutex g_range_lock;

// A negative size is not a size: treat it as a request that cannot be met,
// rather than letting the conversion to size_t turn it into an enormous one.
bool bad_size(int size) { return size < 0; }

}  // namespace

void mem_register(const void* start, std::uint32_t length) {
  if (g_range_count.load(std::memory_order_acquire) >= MEM_RANGE_CAPACITY) return;
  const std::lock_guard<std::mutex> lock(g_range_lock);
  const int i = g_range_count.load(std::memory_order_relaxed);
  if (i >= MEM_RANGE_CAPACITY) return;
  MemRange& r = g_ranges[i];
  const auto s = reinterpret_cast<std::uintptr_t>(start);
  r.start = static_cast<const unsigned char*>(start);
  r.end = reinterpret_cast<const unsigned char*>(s + length);
  g_range_count.store(i + 1, std::memory_order_release);
}

void* mem_alloc(int size) {
  if (!bad_size(size)) alloc_probe_note(static_cast<std::size_t>(size));
  void* p = bad_size(size) ? nullptr : std::malloc(static_cast<std::size_t>(size));
  mem_register(p, static_cast<std::uint32_t>(size));
  return p;
}

void* mem_calloc(int count, int size) {
  if (!bad_size(count) && !bad_size(size)) {
    const auto c = static_cast<std::size_t>(count);
    const auto s = static_cast<std::size_t>(size);
    alloc_probe_note(s != 0 && c > SIZE_MAX / s ? SIZE_MAX : c * s);
  }
  void* p = (bad_size(count) || bad_size(size))
                ? nullptr
                : std::calloc(static_cast<std::size_t>(count), static_cast<std::size_t>(size));
  mem_register(p, static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(size));
  return p;
}

void* mem_realloc(void* block, int size) {
  if (!bad_size(size)) alloc_probe_note(static_cast<std::size_t>(size));
  void* p = bad_size(size) ? nullptr : std::realloc(block, static_cast<std::size_t>(size));
  mem_register(p, static_cast<std::uint32_t>(size));
  return p;
}

void mem_free(void* block) { std::free(block); }

void mem_check_range(const void* start, std::uint32_t length) {
  const auto p = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t end = p + length;
  const int count = g_range_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    const auto s = reinterpret_cast<std::uintptr_t>(g_ranges[i].start);
    const auto e = reinterpret_cast<std::uintptr_t>(g_ranges[i].end);
    if (s <= p && e >= end) return;
  }
  mem_report_stray(start, reinterpret_cast<const void*>(end));
}

void mem_report_stray(const void* /*start*/, const void* /*end*/) {}

int mem_range_count() { return g_range_count.load(std::memory_order_acquire); }
const MemRange* mem_ranges() { return g_ranges; }

void hex_dump(const void* data, std::uint16_t len) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const unsigned n = len > 50 ? 50u : len;
  for (unsigned i = 0; i < n; ++i) {
    if (i % 8 == 0) std::fputc(' ', stderr);
    std::fprintf(stderr, "%02X ", bytes[i]);
  }
  std::fputc('\n', stderr);
}

void fatal_exit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Standard output may be a listing or a JSON document a script reads:
  // the message goes where errors go. What the program already wrote to
  // standard output is flushed before it ends, as exit does.
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace tavrik
