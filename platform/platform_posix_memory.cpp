// POSIX backend of the large working buffers (platform_memory.hpp): a
// private anonymous mapping per block, aligned to 2 MiB so that the kernel
// can back it with transparent huge pages, and advised to (MADV_HUGEPAGE,
// where the system has it).
#include "platform/platform_memory.hpp"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIK_PLATFORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIK_PLATFORM_ASAN 1
#endif
#endif

namespace tavrik::platform {

#if defined(TAVRIK_PLATFORM_ASAN)

void* alloc_large(std::size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }
void free_large(void* block, std::size_t) { std::free(block); }
void keep_freed_memory() {}

#else

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The length of the mapping for size bytes: whole pages, and whole huge
// pages from one huge page up (the last one partly used costs one clearing
// of 2 MiB instead of up to 511 traps).
std::size_t mapping_length(std::size_t size) {
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  const std::size_t unit = size >= kHugePage ? kHugePage : page;
  if (size == 0) size = 1;
  if (size > SIZE_MAX - unit) return 0;
  return (size + unit - 1) / unit * unit;
}

}  // namespace

void* alloc_large(std::size_t size) {
  const std::size_t length = mapping_length(size);
  if (length == 0 || length > SIZE_MAX - kHugePage) return nullptr;
  // One huge page more than needed, so that a 2 MiB boundary lies within;
  // what lies before it and after the block is given back at once.
  const std::size_t reserved = length >= kHugePage ? length + kHugePage : length;
  void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  if (reserved == length) return mapped;
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = (base + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
  const std::size_t head = start - base;
  const std::size_t tail = reserved - head - length;
  if (head != 0) munmap(mapped, head);
  if (tail != 0) munmap(reinterpret_cast<void*>(start + length), tail);
  void* block = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off, the block has ordinary pages.
  madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void free_large(void* block, std::size_t size) {
  if (block == nullptr) return;
  munmap(block, mapping_length(size));
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

#endif

}  // namespace tavrik::platform
