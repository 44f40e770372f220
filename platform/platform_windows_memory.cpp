// Win32 backend of the large working buffers (platform_memory.hpp): each
// block is committed memory of its own from VirtualAlloc, zero when it
// arrives. Large pages need a privilege that ordinary accounts lack, so the
// pages are the ordinary ones.
#include "platform/platform_memory.hpp"

#include <windows.h>

namespace tavrik::platform {

void* alloc_large(std::size_t size) {
  return VirtualAlloc(nullptr, size == 0 ? 1 : size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_large(void* block, std::size_t) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

void keep_freed_memory() {}

}  // namespace tavrik::platform
