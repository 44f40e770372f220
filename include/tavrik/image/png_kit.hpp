// The PNG kit: Tavrik's own PNG writer and reader over zlib (and libdeflate
// for compression, where the build has it).
//
// A handle is a plain record owned by the operation that uses it (usually a
// local). Status results are 0 for success and negative for failure;
// png_error_text gives the message of every code.
//
// Threads: png_init sets the process-wide allocator pair; call it before other
// threads use the kit, never while they do. After that, distinct handles may
// be used on several threads at once; one handle belongs to one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tavrik {

// fwrite / fread shaped callbacks: (buffer, element size, element count, user).
// A null read destination means "skip".
using PngWriteFn = std::size_t (*)(const void* src, std::size_t size, std::size_t count,
                                   void* user);
using PngReadFn = std::size_t (*)(void* dst, std::size_t size, std::size_t count, void* user);

using PngAllocFn = void* (*)(int size);
using PngFreeFn = void (*)(void* block);

inline constexpr int PNG_DONE = 1;
inline constexpr int PNG_OK = 0;
inline constexpr int PNG_FILE_ERROR = -1;
inline constexpr int PNG_HEADER_ERROR = -2;
inline constexpr int PNG_IO_ERROR = -3;
inline constexpr int PNG_EOF_ERROR = -4;
inline constexpr int PNG_CRC_ERROR = -5;
inline constexpr int PNG_MEMORY_ERROR = -6;
inline constexpr int PNG_ZLIB_ERROR = -7;
inline constexpr int PNG_UNKNOWN_FILTER = -8;
inline constexpr int PNG_NOT_SUPPORTED = -9;
inline constexpr int PNG_WRONG_ARGUMENTS = -10;

struct PngHandle {
  // Image description: filled by png_open_read; informative when writing.
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t depth;
  std::uint8_t color_type;
  std::uint8_t interlace_method;
  // The sink or source: a file opened by png_create_file, or a callback with
  // its user pointer.
  std::FILE* file;
  PngWriteFn write_fn;
  PngReadFn read_fn;
  void* user;
  // Reader state: set by a successful png_open_read, taken by png_get_data.
  std::uint8_t read_open;
};

// Installs the allocator pair used for every buffer of the kit; null selects
// the C runtime's heap. Returns 0.
int png_init(PngAllocFn alloc, PngFreeFn release);

// Creates the file for writing and makes it the handle's sink; -1 when it
// cannot be created.
int png_create_file(PngHandle* png, const char* path);
// Makes the callback the handle's sink; -10 when both are null.
int png_begin_write(PngHandle* png, PngWriteFn write, void* user);
// Writes signature, IHDR (no interlace), one IDAT with the zlib stream of all
// rows (filter byte 0) and IEND. The stream comes from the build's
// compressor (image_png_compressor() names it): libdeflate at the build's
// level (6 unless configured), or zlib at its default level; builds with
// different compressors give the same pixels in different bytes. Each thread
// that writes keeps libdeflate's compressor and buffers (up to 1 MiB of
// filtered rows) for its life. The image is
// compressed completely before the first byte goes to the sink. 0; -1 when
// a byte cannot be written (a callback that takes fewer elements than it is
// given fails the write, and nothing more is handed to it).
int png_put_image(PngHandle* png, std::uint32_t width, std::uint32_t height, int depth,
                  int color_type, const unsigned char* pixels);
// Closes the file png_create_file opened (callback sinks are left alone); -1
// when the close fails, as it does when buffered bytes cannot be written.
int png_close(PngHandle* png);

// Reads the signature and the IHDR chunk through the callback (element size
// 1; any count other than the one asked for is a failure) and fills width,
// height, depth, color_type and interlace_method. A null callback reads the
// user pointer as a C stream (FILE*); -10 when both are null. Accepts colour
// types 0, 2, 4 and 6 at depth 8 or 16 without interlace; palette and other
// colour types, other depths and interlaced images fail with -9 after
// printing "png->color_type:%d\n", "png->depth:%d\n" or
// "png->interlace_method:%d\n" on standard error; an IHDR length other than
// 13 prints "%d\n" with it there and fails with -5. The kit never writes to
// standard output.
int png_open_read(PngHandle* png, PngReadFn read, void* user);
// Reads the chunks up to IEND (ancillary ones are checked and skipped),
// inflates the IDAT data and undoes the row filters into out: height rows of
// width x bytes-per-pixel bytes, top row first, 16-bit samples big-endian as
// stored. Once per png_open_read; out must hold the whole image.
int png_get_data(PngHandle* png, unsigned char* out);

const char* png_error_text(int code);

}  // namespace tavrik
