// The build without libdeflate: the PNG writer compresses with zlib.
#include <string>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

int deflate_rows(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                 BlockChain& out) {
  return deflate_rows_zlib(pixels, row_bytes, height, out);
}

std::uint64_t compressor_bound(std::uint64_t) { return 0; }

const char* compressor_name() {
  // The zlib the program runs with, which may be newer than its headers.
  static const std::string name = std::string("zlib ") + zlibVersion();
  return name.c_str();
}

}  // namespace tavrik::png_detail
