// Reading fixed-width fields out of untrusted bytes.
//
// Every multi-byte field of a file format is assembled here byte by byte,
// never through a pointer cast, so neither alignment nor host byte order
// matters. Callers check the size once up front; the bounded forms below read
// bytes beyond the end as 0 for formats where that is the documented rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik::bytes {

inline std::uint16_t read_le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t read_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t read_be16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t read_be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void write_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline void write_le16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void write_le32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// A byte view in which reads past the end give 0.
struct ZeroPaddedView {
  const unsigned char* data;
  std::size_t size;

  unsigned char at(std::size_t i) const { return i < size ? data[i] : 0; }
  std::uint16_t le16(std::size_t i) const {
    return static_cast<std::uint16_t>(at(i) | (at(i + 1) << 8));
  }
  std::uint32_t le32(std::size_t i) const {
    return static_cast<std::uint32_t>(at(i)) | (static_cast<std::uint32_t>(at(i + 1)) << 8) |
           (static_cast<std::uint32_t>(at(i + 2)) << 16) |
           (static_cast<std::uint32_t>(at(i + 3)) << 24);
  }
};

}  // namespace tavrik::bytes
