// Reading a plain icon or cursor file (.ico / .cur): its directory as plain
// records, what each entry holds (a device-independent bitmap, a PNG stream
// or a JPEG stream), the bitmap decoded to RGBA pixels, and the name of the
// file an entry is saved as.
//
// Everything is read from the caller's memory; every size and offset of the
// directory is a claim of the file, checked against its length before use.
// The functions keep no state between calls and may be called from several
// threads at once on different records. An IconOutputNames is one file's
// record of names taken: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavrik/image/image.hpp"

namespace tavrik {

inline constexpr int ICON_DIR_HEADER_SIZE = 6;  // reserved, type, count
inline constexpr int ICON_DIR_ENTRY_SIZE = 16;

// One directory entry as stored (16 bytes, little-endian). In a cursor file
// planes and bit_count hold the hotspot's x and y.
struct IconDirEntry {
  std::uint8_t width;        // 0 stands for 256
  std::uint8_t height;       // 0 stands for 256
  std::uint8_t color_count;
  std::uint8_t reserved;
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::int32_t size;         // byte size of the image data
  std::int32_t offset;       // from the start of the file
};

// What an entry's data holds, told by its first bytes.
inline constexpr int ICON_FORMAT_BMP = 0;   // a bitmap (anything but the two below)
inline constexpr int ICON_FORMAT_PNG = 1;   // 89 50 4E 47
inline constexpr int ICON_FORMAT_JPEG = 2;  // FF D8 FF

// Whether an entry's data lies in the file.
inline constexpr int ICON_ENTRY_PRESENT = 0;   // size bytes at offset, all in the file
inline constexpr int ICON_ENTRY_SKIPPED = 1;   // empty and pointing past the end: nothing to read
inline constexpr int ICON_ENTRY_PAST_END = 2;  // runs past the end: reading stops here

// The fields of a bitmap entry's listing line, derived from the directory and
// the bitmap header the way the listing has always shown them: a 40-byte
// header, `quad` bytes of palette (4 per listed colour), `xor_size` bytes of
// pixel bits for the directory's size (0 read as 256) and the header's depth,
// and the rest of the entry's size as `and_size`.
struct IconBitmapInfo {
  int depth;              // bits per pixel, from the bitmap header
  int palette_size;       // listed colours (the P of the output name)
  std::int32_t quad;
  std::int32_t xor_size;
  std::int32_t and_size;
  // Size of the decoded image: the header's, up to 256 a side as it is and
  // beyond only when the data holds its pixel rows (at most 2^24 pixels);
  // else the directory's, 0 read as 256.
  std::uint32_t width;
  std::uint32_t height;
};

struct IconEntry {
  IconDirEntry dir;
  int state;                // ICON_ENTRY_*
  int format;               // ICON_FORMAT_*, when state is ICON_ENTRY_PRESENT
  const unsigned char* data;  // the entry's bytes in the caller's data (present only)
  std::uint32_t data_size;
  // Whether icon_entry_decode turns the entry into pixels: a bitmap Windows
  // draws (plain, with colour masks, or with the 12-byte header), of any
  // directory size; compressed (RLE) bitmaps are not. Its listing fields are
  // in `bitmap`.
  bool decodable;
  IconBitmapInfo bitmap;
};

// A file's directory. `entries` holds the entries up to and including the
// first one that runs past the end (the rest are not read).
struct IconFile {
  bool header_read;         // the 6-byte header is there
  bool directory_read;      // all `count` 16-byte entries are there
  std::uint16_t reserved;
  std::uint16_t type;       // 1 icon, 2 cursor, as stored
  std::uint16_t count;
  std::vector<IconEntry> entries;
};

// Reads the directory of the icon file held in data[0, size). 0 when every
// entry's data lies in the file; -1 when the file is cut short: the header
// or the directory is incomplete, an entry runs past the end, or an empty
// entry points past it. The record points into `data`, which must outlive it.
int icon_file_read(const unsigned char* data, std::size_t size, IconFile* out);

// The format the first bytes of an entry's data show (ICON_FORMAT_*).
int icon_data_format(const unsigned char* data, std::size_t size);

// The picture a PNG or JPEG entry holds, from the stream's own header.
struct IconStreamInfo {
  std::uint32_t width;
  std::uint32_t height;
  int depth;  // PNG: bit depth x samples per pixel; JPEG: precision x components
};

// Reads the size and depth a present PNG entry's IHDR or a JPEG entry's frame
// header gives, without decoding the stream. 0 when found; -1 for a bitmap,
// an entry that is not present, or a stream whose header is missing or cut
// short.
int icon_stream_info(const IconEntry& entry, IconStreamInfo* out);

// Decodes a decodable bitmap entry to RGBA: the picture Windows draws for
// it. Transparency comes from the AND mask (a set bit is transparent); 32-bit
// pixels carry their own alpha unless every alpha value is 0. Bytes the entry
// does not hold read as 0. The pixels asked for never exceed 256 x 256 or
// what the entry's data holds (see IconBitmapInfo). On 0 the record holds type IMAGE_PNG and
// width x height x 4 bytes from malloc (the caller frees them); -1 when the
// entry is not decodable or memory runs out.
int icon_entry_decode(const IconEntry& entry, ImageData* out);

// The file name an entry is saved as, before any suffix: for a bitmap
// "<display>.<W>x<H>_<D>bpp_<P>.png" (directory size with each 0 read as
// 256, header depth, listed colours), for a stream "<display>.<W>x<H>_<D>bpp.png"
// or ".jpg" (directory size, 256 x 256 when either side is 0, directory bit
// count). Empty when the entry is not saved: not present, or a bitmap that is
// not decodable.
std::string icon_entry_file_name(const char* display, const IconEntry& entry);

// The output names of one file (or one container). A name already taken gets
// -2 before its extension, the next -3, and so on, so no entry overwrites
// another's file.
class IconOutputNames {
 public:
  std::string claim(std::string name);

 private:
  std::unordered_set<std::string> taken_;
  // The next number to try for a name, so that a directory repeating one
  // name many times costs no more than a different name each time.
  std::unordered_map<std::string, unsigned> next_;
};

}  // namespace tavrik
