// PNG kit state shared by reading and writing: the allocator pair and the
// status texts.
#include <climits>
#include <cstdlib>

#include "image/png_internal.hpp"
#include "util/alloc_probe.hpp"

namespace tavrik {

namespace {

// Routes memory requests through one replaceable pair of functions and maps status codes to fixed
// texts. png_init installs the pair, allocate and release call it, and the zlib hooks go through
// those two. A block is freed by whichever function is installed at that moment, so change the
// pair only while no block is outstanding.
void* default_alloc(int size) {
  return size < 0 ? nullptr : std::malloc(static_cast<std::size_t>(size));
}
void default_free(void* block) { std::free(block); }

PngAllocFn g_alloc = default_alloc;
PngFreeFn g_free = default_free;

}  // namespace

namespace png_detail {

void* allocate(std::size_t size) {
  alloc_probe_note(size);
  // The callback takes an int: INT_MAX + 1 would typically reach it as a negative size.
  if (size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  return g_alloc(static_cast<int>(size));
}

void release(void* block) {
  // An installed free function is never handed null from here.
  if (block != nullptr) g_free(block);
}

voidpf zalloc(voidpf, uInt items, uInt size) {
  // Widened before multiplying: 65536 * 65536 would wrap to 0 in 32 bits and pass the check.
  const unsigned long long n = static_cast<unsigned long long>(items) * size;
  if (n > static_cast<unsigned long long>(INT_MAX)) return Z_NULL;
  return allocate(static_cast<std::size_t>(n));
}

void zfree(voidpf, voidpf address) { release(address); }

}  // namespace png_detail

int png_init(PngAllocFn alloc, PngFreeFn release) {
  // Null restores the default for that half alone.
  g_alloc = alloc != nullptr ? alloc : default_alloc;
  g_free = release != nullptr ? release : default_free;
  return PNG_OK;
}

const char* png_error_text(int code) {
  switch (code) {
    case PNG_DONE: return "PNG done";
    case PNG_OK: return "No error";
    case PNG_FILE_ERROR: return "Unknown file error.";
    case PNG_HEADER_ERROR: return "No PNG header found. Are you sure this is a PNG?";
    case PNG_IO_ERROR: return "Failure while reading file.";
    case PNG_EOF_ERROR: return "Reached end of file.";
    case PNG_CRC_ERROR: return "CRC or chunk length error.";
    case PNG_MEMORY_ERROR: return "Could not allocate memory.";
    case PNG_ZLIB_ERROR: return "zlib reported an error.";
    case PNG_UNKNOWN_FILTER: return "Unknown filter method used in scanline.";
    case PNG_NOT_SUPPORTED: return "The PNG is unsupported by the PNG kit, too bad for you!";
    case PNG_WRONG_ARGUMENTS:
      return "Wrong combination of arguments passed to png_open. You must use either a "
             "read_function or supply a file pointer to use.";
    default: return "Unknown error.";
  }
}

}  // namespace tavrik
