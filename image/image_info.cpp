// A picture's size from its header alone: the PNG IHDR, the JPEG frame
// header, the bitmap's information header. Nothing is decoded, so a caller
// can refuse a picture that would not fit its budget before paying for it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tavrik/image/image.hpp"

namespace tavrik {

namespace {

std::uint32_t be16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t le16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

int png_info(const unsigned char* data, std::size_t size, ImageInfo* out) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  static constexpr unsigned char SIG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size < 24 || std::memcmp(data, SIG, 8) != 0) return -1;
  if (std::memcmp(data + 12, "IHDR", 4) != 0) return -1;
  out->type = IMAGE_PNG;
  out->width = be32(data + 16);
  out->height = be32(data + 20);
  return 0;
}

// Frame headers: SOF0-SOF15 less DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(unsigned m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

int jpeg_info(const unsigned char* data, std::size_t size, ImageInfo* out) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) return -1;
  std::size_t at = 2;
  for (;;) {
    // A marker: one or more 0xFF fill bytes, then its code. Bytes before it
    // that belong to no segment are passed over, as decoders do.
    while (at < size && data[at] != 0xFF) ++at;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return -1;
    const unsigned marker = data[at++];
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // The image ends, or its data begins, before any frame header.
    if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return -1;
    if (size - at < 2) return -1;
    const std::size_t length = be16(data + at);
    if (length < 2 || length > size - at) return -1;
    if (is_frame_marker(marker)) {
      if (length < 7) return -1;
      out->type = IMAGE_JPEG;
      out->height = be16(data + at + 3);
      out->width = be16(data + at + 5);
      return 0;
    }
    at += length;
  }
}

int bmp_info(const unsigned char* data, std::size_t size, ImageInfo* out) {
  if (size < 18 || data[0] != 'B' || data[1] != 'M') return -1;
  const std::uint32_t header = le32(data + 14);
  std::int64_t width, height;
  if (header == 12) {
    if (size < 26) return -1;
    width = le16(data + 18);
    height = le16(data + 20);
  } else if (header >= 16) {
    if (size < 26) return -1;
    width = static_cast<std::int32_t>(le32(data + 18));
    height = static_cast<std::int32_t>(le32(data + 22));
  } else {
    return -1;
  }
  if (width < 0) return -1;
  if (height < 0) height = -height;  // top-down rows; int64 holds -INT32_MIN
  out->type = IMAGE_BMP;
  out->width = static_cast<std::uint32_t>(width);
  out->height = static_cast<std::uint32_t>(height);
  return 0;
}

}  // namespace

int image_info(const unsigned char* data, std::size_t size, ImageInfo* out) {
  if (data == nullptr || out == nullptr) return -1;
  ImageInfo info{};
  const int rc = png_info(data, size, &info) == 0 || jpeg_info(data, size, &info) == 0 ||
                         bmp_info(data, size, &info) == 0
                     ? 0
                     : -1;
  if (rc == 0) *out = info;
  return rc;
}

}  // namespace tavrik
