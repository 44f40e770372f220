// Pieces the PNG kit's writer and reader share: the allocator pair, the
// format's constants, and zlib glue.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "image/png_kit.hpp"

namespace tavrik::png_detail {

inline constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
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

void* allocate(std::size_t size);  // null when size does not fit the allocator
void release(void* block);

// zlib allocator hooks over the kit's pair.
voidpf zalloc(voidpf opaque, uInt items, uInt size);
void zfree(voidpf opaque, voidpf address);

}  // namespace tavrik::png_detail
