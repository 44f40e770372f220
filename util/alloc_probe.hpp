// The allocation probe: the largest single request made since it was reset.
//
// The tracked allocators and the codecs' own allocation sites report every
// request here before they make it, so a test can show that a file's claims
// (sizes, offsets, dimensions) are checked against the bytes really there
// before memory is asked for them. Reporting costs one atomic maximum. The
// figure is process-wide: a test reads it with nothing else running. Header
// only, so every module can report without linking another.
#pragma once

#include <atomic>
#include <cstddef>

namespace tavrik {

namespace alloc_probe_detail {
inline std::atomic<std::size_t> largest{0};
}  // namespace alloc_probe_detail

inline void alloc_probe_note(std::size_t bytes) {
  auto& largest = alloc_probe_detail::largest;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
  }
}

inline void alloc_probe_reset() {
  alloc_probe_detail::largest.store(0, std::memory_order_relaxed);
}

inline std::size_t alloc_probe_largest() {
  return alloc_probe_detail::largest.load(std::memory_order_relaxed);
}

}  // namespace tavrik
