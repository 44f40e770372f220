// Baseline JPEG encoder: 8-bit grey, RGB or RGBA pixels in, a complete JFIF
// file out through a caller-supplied write function. Full-resolution
// Y/Cb/Cr, the example tables of ITU-T T.81 Annex K, one interleaved scan.
// The encoder keeps no state between calls and allocates no memory.
//
// Threads: jpeg_encode may run on several threads at once (each call with its
// own sink); the one process-wide value it reads, whether the processor has
// AVX2, is settled once in a thread-safe way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik {

// Write function in the shape of fwrite: (bytes, size, count, sink). The
// encoder passes count 1 and size = the number of bytes, and ignores the
// result. The sink is handed through unchanged.
using JpegWriteFn = std::size_t (*)(const void* data, std::size_t size, std::size_t count,
                                    void* sink);

// Encodes width x height pixels of `components` bytes each (1 grey; 3 R,G,B;
// 4 R,G,B,A with A ignored), rows top to bottom without padding, at quality
// 1..100 (0 means 90, other values are clamped). A null `write` writes to
// `sink` as a FILE* with fwrite. `*count` (if count is not null) is set to 0
// and then to the number of bytes handed to the write function, which is the
// length of the file (it stops at INT_MAX for files beyond that).
// Returns 1 when the file was written, 0 when the arguments were refused
// (null pixels, width or height outside 1..65535, components other than 1, 3
// or 4, or neither a write function nor a sink); nothing is written then.
int jpeg_encode(void* sink, JpegWriteFn write, int* count, const unsigned char* pixels,
                int width, int height, int components, int quality);

}  // namespace tavrik
