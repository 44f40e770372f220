// Icon writing: the bytes of an .ico or .cur file built from RGBA pictures.
//
// Each entry is one picture of 1 to 256 pixels a side. An entry is stored
// either as a PNG stream (the library's PNG writer, 8-bit RGBA) or as the
// 32-bit bitmap every Windows version draws: a 40-byte BITMAPINFOHEADER
// (height doubled for the mask), the pixels bottom-up as B, G, R, A, then
// the 1-bit AND mask, bit 1 where alpha is 0, rows padded to 4 bytes. The
// directory lists the entries largest first (by width, then height; entries
// of equal size keep their order); a side of 256 is written as the byte 0.
// Icons carry planes 1 and bit count 32 in the directory, cursors their
// hotspot in those two fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrik/image/image.hpp"

namespace tavrik {

inline constexpr int ICON_WRITE_ICON = 1;    // an .ico file (directory type 1)
inline constexpr int ICON_WRITE_CURSOR = 2;  // a .cur file (directory type 2)

// One picture of the file. The image is read, never changed or kept.
struct IconWriteEntry {
  const ImageData* image;  // width x height RGBA pixels, each side 1 to 256
  int store_png;           // 1: stored as a PNG stream; 0: as a 32-bit bitmap
  std::uint16_t hotspot_x; // cursors: the hotspot in the entry's pixels; icons ignore it
  std::uint16_t hotspot_y;
};

// Builds the whole file into a buffer from malloc (released by the caller
// with free) and stores its address and length. 0, or -1 with *out and
// *out_size untouched: an unknown kind, no entries or more than 65535, a
// null record or pixels, a side of 0 or above 256, a cursor hotspot outside
// its entry, a file whose length would not fit the directory's 32-bit
// offsets, or memory that cannot be had.
int icon_write(int kind, const IconWriteEntry* entries, std::size_t count, unsigned char** out,
               std::size_t* out_size);

}  // namespace tavrik
