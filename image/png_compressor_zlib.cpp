// The build without libdeflate: the PNG writer compresses with zlib.
#include <string>

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

std::uint64_t compress_bound(std::uint64_t n) { return zlib_bound(n); }

std::size_t compress_whole(const unsigned char* in, std::size_t n, unsigned char* out,
                           std::size_t capacity) {
  // The whole input in one call: zlib then reads it in place rather than
  // taking it in pieces, and the window is sized to it.
  z_stream z{};
  z.zalloc = zalloc;
  z.zfree = zfree;
  int window_bits = 15, mem_level = 8;
  zlib_window_for(n, &window_bits, &mem_level);
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, mem_level,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return 0;
  // The writer's inputs stay below 64 MiB, well within zlib's counts.
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(capacity);
  const int rc = deflate(&z, Z_FINISH);
  const std::size_t used = static_cast<std::size_t>(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? used : 0;
}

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
