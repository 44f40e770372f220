// The leading bytes that identify the picture formats the library and the
// tool recognise by content, kept in one place.
#pragma once

#include <cstddef>
#include <cstring>

namespace tavrik::signatures {

// Every PNG file begins with these 8 bytes.
inline constexpr unsigned char PNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A JPEG stream begins with its SOI marker (FF D8) and the FF of the marker
// after it.
inline constexpr unsigned char JPEG[3] = {0xFF, 0xD8, 0xFF};

// True when the size bytes at data begin with the first n bytes of sig
// (n at most N).
template <std::size_t N>
inline bool starts_with(const unsigned char* data, std::size_t size, const unsigned char (&sig)[N],
                        std::size_t n = N) {
  return data != nullptr && n <= N && size >= n && std::memcmp(data, sig, n) == 0;
}

}  // namespace tavrik::signatures
