// The build without libdeflate: the PNG writer compresses with zlib.
#include <string>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

int deflate_rows(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                 BlockChain& out) {
  return deflate_rows_zlib(pixels, row_bytes, height, out);
}

std::uint64_t compressor_bound(std::uint64_t) { return 0; }

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t n) {
  // zlib takes at most uInt bytes a call.
  uLong c = crc;
  while (n > 0) {
    const uInt step = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    c = crc32(c, data, step);
    data += step;
    n -= step;
  }
  return static_cast<std::uint32_t>(c);
}

const char* compressor_name() {
  // The zlib the program runs with, which may be newer than its headers.
  static const std::string name = std::string("zlib ") + zlibVersion();
  return name.c_str();
}

}  // namespace tavrik::png_detail
