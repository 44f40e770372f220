// Pieces the PNG kit's writer and reader share: the allocator pair, the
// format's constants, and zlib glue.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "tavrik/image/png_kit.hpp"
#include "util/signatures.hpp"

namespace tavrik::png_detail {

inline constexpr std::uint32_t IHDR_LENGTH = 13;

// Bytes per pixel of an 8- or 16-bit colour type, 0 when not supported.
inline unsigned channels_of(int color_type) {
  switch (color_type) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 4: return 2;  // grey + alpha
    case 6: return 4;  // RGBA
    default: return 0;
  }
}

// Samples per pixel of every colour type the format has (a palette index is
// one sample), 0 for the rest.
inline unsigned samples_of(int color_type) {
  return color_type == 3 ? 1 : channels_of(color_type);
}

// The loader's reading, which takes every image the format allows: palette
// and grey at depths 1, 2, 4 and 8, 16-bit samples, Adam7 interlacing and
// tRNS. open_read_any reads the signature and IHDR like png_open_read and
// refuses only what the format itself forbids (same lines and codes);
// read_rgba then delivers height rows of width x 4 bytes R, G, B, A: grey
// spread to R = G = B, 16-bit samples cut to their high byte, palette
// entries looked up, alpha from the image or from tRNS, 255 otherwise.
// read_rgba also takes a handle opened by png_open_read.
int open_read_any(PngHandle* png, PngReadFn read, void* user);
int read_rgba(PngHandle* png, unsigned char* out);
// Bytes of filtered image data (every row of every pass with its filter
// byte) the opened handle's IHDR calls for; 0 when the handle describes no
// image this reader takes.
std::uint64_t filtered_size(const PngHandle& png);

// Paeth's row filter undone (in: filtered bytes, prev: the row above, out:
// the row; bpp bytes per pixel). The portable form serves every case; the
// SSE2 form serves 3- and 4-byte pixels on hosts with SSE2 and returns
// false, doing nothing, elsewhere. The two give the same bytes.
void unpaeth_portable(unsigned bpp, const unsigned char* in, const unsigned char* prev,
                      unsigned char* out, std::size_t n);
bool unpaeth_sse2(unsigned bpp, const unsigned char* in, const unsigned char* prev,
                  unsigned char* out, std::size_t n);

void* allocate(std::size_t size);  // null when size does not fit the allocator
void release(void* block);

// zlib allocator hooks over the kit's pair.
voidpf zalloc(voidpf opaque, uInt items, uInt size);
void zfree(voidpf opaque, voidpf address);

}  // namespace tavrik::png_detail
