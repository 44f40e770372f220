// Helpers of the image tests: building PNG files chunk by chunk, bitmap
// headers, decoding through the loader, and Pillow / ImageMagick readings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tavrik/image/image.hpp"

namespace tavrik::test {

using Bytes = std::vector<unsigned char>;

// A PNG put together chunk by chunk, each with a correct CRC unless a test
// spoils it afterwards.
struct PngBuilder {
  Bytes bytes;
  PngBuilder();  // the signature
  PngBuilder& chunk(const std::string& type, const Bytes& data);
  PngBuilder& ihdr(std::uint32_t w, std::uint32_t h, int depth, int color_type,
                   int interlace = 0);
  // zlib stream of the given rows (each already led by its filter byte),
  // split into IDAT chunks of at most split bytes.
  PngBuilder& idat(const Bytes& filtered_rows, std::size_t split = 1u << 30, int level = 6);
  PngBuilder& iend();
};

// Rows of an image with filter byte 0 in front of each.
Bytes unfiltered_rows(const Bytes& pixels, std::size_t stride, std::uint32_t height);
Bytes zlib_compress(const Bytes& data, int level = 6);
std::uint32_t crc_of(const unsigned char* p, std::size_t n);
void put_be32(unsigned char* p, std::uint32_t v);
void put_le16(Bytes& b, std::size_t at, std::uint16_t v);
void put_le32(Bytes& b, std::size_t at, std::uint32_t v);

// The result of image_decode_memory with the messages it printed (standard
// error); the record's pixels are copied out and released. decode() fails
// the test when anything appears on standard output, which belongs to the
// tool's listing or JSON.
struct Decoded {
  int rc = 0;
  std::string out;  // standard error
  ImageData image{};
  Bytes rgba;
};
Decoded decode(const Bytes& data);
// True when the record is exactly the sentinel decode() starts from.
bool untouched(const ImageData& image);

// RGB (alpha 255 added) or RGBA bytes as an outside reader sees a file.
struct Reading {
  bool ok = false;
  std::string mode;
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};
// Pillow's readings of many files in one interpreter run: the image's own
// bytes (mode RGB or RGBA as stored, no conversion of transparency) or, with
// convert, Image.convert("RGBA") -- except for grey PNGs of 16 bits, and of
// 1, 2 or 4 bits with tRNS, where convert() breaks the format's rules
// (it clips 16-bit samples at 255 and compares a low-depth tRNS value with
// widened samples); those get the high byte of Pillow's samples and the
// tRNS key compared at the file's depth. Empty map when Pillow is missing.
std::map<std::string, Reading> pillow_read(const std::vector<std::string>& paths, bool convert);
// ImageMagick's RGBA reading of a file (not ok when convert is missing).
Reading magick_read(const std::string& path);

Bytes noise(std::size_t n, unsigned seed);

}  // namespace tavrik::test
