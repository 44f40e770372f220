// Whole-file reads and readability tests, each behind a replaceable hook.
// Owns the two hook slots.
#include "tavrik/util/file_hooks.hpp"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/platform.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

// Plain pointers, read at every hooked call: hooks are installed before other
// threads read files, never while they do.
FileReadHook g_read_hook = nullptr;
FileAccessHook g_access_hook = nullptr;

struct BlockFree {
  void operator()(unsigned char* p) const { mem_free(p); }
};
using Block = std::unique_ptr<unsigned char, BlockFree>;

}  // namespace

void set_read_hook(FileReadHook hook) { g_read_hook = hook; }
void set_access_hook(FileAccessHook hook) { g_access_hook = hook; }

unsigned char* file_read_all(const char* path, int* length) {
  if (path == nullptr || length == nullptr) return nullptr;
  File f(path, "rb");
  if (!f) return nullptr;
  // A stream that cannot seek (a pipe) or tell its size gives -1 here; a
  // size beyond an int cannot be described to the caller. The length is
  // 64-bit, so a file past 2 or 4 GiB is seen as such everywhere.
  const std::int64_t end = file_length64(f.get());
  if (end < 0 || end > INT_MAX) return nullptr;
  const int size = static_cast<int>(end);
  Block block(static_cast<unsigned char*>(mem_alloc(size)));
  if (!block) return nullptr;
  // A file that shrank or failed while being read would leave part of the
  // block unwritten: such a block is not the file's content.
  const std::size_t want = static_cast<std::size_t>(size);
  if (!f.read(block.get(), want)) return nullptr;
  *length = size;
  return block.release();
}

bool file_is_readable(const char* path) { return platform::is_readable(path); }

unsigned char* file_read_hooked(const char* path, int* length) {
  if (g_read_hook != nullptr) return g_read_hook(path, length);
  return file_read_all(path, length);
}

bool file_readable_hooked(const char* path) {
  if (g_access_hook != nullptr) return g_access_hook(path);
  return file_is_readable(path);
}

}  // namespace tavrik
