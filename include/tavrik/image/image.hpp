// The image record and the operations over it: one-time codec start-up,
// saving to a file, the alpha flattening that precedes JPEG encoding,
// loading from memory and files, and encoding into memory.
//
// Messages (a failed load's reason, as the functions below name them) go to
// standard error; nothing here writes to standard output.
//
// Threads: image_codecs_init sets process-wide state (the PNG kit's
// allocator pair, the JPEG decoder's start-up) and is not safe to run
// concurrently; call it once before other threads use this module. After it,
// saving and encoding distinct records may run on several threads at once
// (the PNG writer and the JPEG encoder keep their state in the call).
// Loading or decoding a JPEG goes through the JPEG decoder's one
// process-wide context, so loading runs on one thread at a time.
// image_info reads only its arguments and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik {

inline constexpr std::int32_t IMAGE_BMP = 1;
inline constexpr std::int32_t IMAGE_JPEG = 2;
inline constexpr std::int32_t IMAGE_PNG = 3;

// An image in memory: width x height pixels of 4 bytes R, G, B, A, rows top
// to bottom without padding. The record never frees its pixels: loaded
// records release them with image_release, other owners the way they
// allocated them.
struct ImageData {
  std::int32_t type;
  std::uint8_t quality;  // JPEG quality 1..100; 0 means 80; PNG ignores it
  std::uint32_t width;
  std::uint32_t height;
  unsigned char* pixels;
};

// Makes sure the PNG kit and the JPEG decoder are set up (once per process).
// -1 when the PNG kit cannot be initialised; the next call tries again.
int image_codecs_init();

// Writes the record to the file in the format its type names (IMAGE_PNG,
// IMAGE_JPEG); other types write nothing and give 0. 0 when the whole file
// was written; -1 when the image cannot be encoded (nothing is created then),
// or the file cannot be created, or any byte or the close fails. The file is
// written under a temporary name beside the target and renamed into place
// once complete, so an older file of that name stays until the new one is
// whole and a failure leaves no partial file; a path naming a device or a
// pipe is written in place. A PNG is compressed completely before its file is
// created. JPEG flattens the record's pixels over black first (they stay
// flattened) and takes quality 0 as 80.
// On -1, errno gives the cause: the system's code when the file could not be
// created, written, closed or put in place (ENOENT, EACCES, ENOSPC, ...;
// EIO when the system gave none), ENOMEM when memory ran out, EINVAL when
// the record cannot be encoded. Callers report it with strerror.
int image_save(ImageData* image, const char* path);

// The compressor the PNG writer was built with, and its version: for example
// "libdeflate 1.14" or "zlib 1.2.13". A static string; any thread may call
// it. Builds with different compressors write the same pixels in different
// bytes.
const char* image_png_compressor();

// Composites every pixel over black and makes it opaque: each colour byte
// becomes A * C / full (clamped to 255), alpha 255; full 0 clears every byte.
int image_flatten_alpha(ImageData* image, std::uint8_t full);
int pixels_flatten_alpha(unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                         std::uint8_t full);

// A cursor over a caller's byte buffer (not owned): a read source for the
// PNG kit, or a write sink for the encoders, where pos and size advance
// together and size is the number of bytes written.
struct MemStream {
  std::uint32_t pos;
  std::uint32_t size;
  unsigned char* data;
};

// Recognises PNG (89 50 4E 47), JPEG (FF D8 FF) and bitmap (42 4D) data by
// its first bytes and decodes it into the record: type, width, height and
// W x H x 4 RGBA pixels from mem_alloc (release with image_release). 0, or
// -1 with the record untouched: null data (says "buf == null"), data that
// matches no signature, anything that fails to decode (each with its
// message), or an image whose pixels would not fit an int byte count. PNG of
// every colour type, depth and interlace loads: grey spread to R = G = B,
// 16-bit samples cut to their high byte, palettes looked up, tRNS applied.
// RGB and grey images without tRNS get alpha 255.
int image_decode_memory(ImageData* image, const unsigned char* data, int size);
// A picture's type and size as its header gives them, read without decoding:
// the PNG IHDR, the first JPEG frame header (fill bytes before a marker, and
// stray bytes between segments, are passed over as decoders do), the bitmap's information header (a top-down height as its
// magnitude). Nothing is allocated.
struct ImageInfo {
  std::int32_t type;  // IMAGE_PNG, IMAGE_JPEG or IMAGE_BMP
  std::uint32_t width;
  std::uint32_t height;
};
// 0 with *out filled; -1 (out untouched) when the data is none of the three
// or its header is missing or cut short. A size of 0 may be reported (a
// JPEG whose height comes later, a bitmap without pixels): the decoder then
// refuses the picture.
int image_info(const unsigned char* data, std::size_t size, ImageInfo* out);
// Reads the file through file_read_hooked and decodes it; -1 (silently) when
// it cannot be read.
int image_load_raw(ImageData* image, const char* path);
// image_load_raw, then, when the name ends in "_png.jpg" and is longer than
// that, unpacks the alpha-packed form: the upper half of the picture keeps
// its colours and takes its alpha from the green bytes of the lower half;
// the height becomes H / 2 (an odd last row is dropped).
int image_load(ImageData* image, const char* path);
// Frees the pixels of a loaded record and sets them to null; returns 0.
int image_release(ImageData* image);
// fread-shaped reader over a MemStream: delivers what remains, at most size x
// count bytes, and advances pos; a null destination skips.
std::size_t mem_source_read(void* dst, std::size_t size, std::size_t count, void* source);

// fwrite-shaped writer over a MemStream: appends size x count bytes at pos
// and returns count. The buffer's capacity is not checked (size it with
// image_encode_bound); a null data pointer only counts the bytes.
std::size_t mem_sink_write(const void* src, std::size_t size, std::size_t count, void* sink);
// Encodes width x height RGBA pixels as a whole PNG (type IMAGE_PNG: 8-bit
// RGBA) or JPEG (IMAGE_JPEG: the pixels are first flattened over black in
// place, then encoded at the quality given, 0 left to the encoder's rule)
// file image into out, and stores the number of bytes written in *count.
// Other types write nothing and leave *count alone. Returns 0.
int image_encode_pixels(std::int32_t type, unsigned char* pixels, std::uint32_t width,
                        std::uint32_t height, std::uint8_t quality, unsigned char* out,
                        int* count);
// image_encode_pixels with the record's type, pixels, size and quality (0
// meaning 80). Returns 0.
int image_encode_memory(ImageData* image, unsigned char* out, int* count);
// A byte count that always holds image_encode_pixels' output for an image of
// width x height in the given type, whatever the pixels and the quality
// (worst cases: incompressible pixels for PNG, noise at quality 100 for
// JPEG). 0 for other types, an empty image, or a bound beyond INT_MAX (the
// largest byte count that can be reported).
std::size_t image_encode_bound(std::int32_t type, std::uint32_t width, std::uint32_t height);

}  // namespace tavrik
