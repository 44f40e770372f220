// Shared inside the text module only: on-demand table building and the
// conversion loops behind the public converters, over sizes of any width.
#pragma once

#include <cstddef>

namespace tavrik::text_detail {

// Builds the code tables unless they have been built already.
void charset_ensure();

// GBK bytes to UTF-8; dst has room for n / 2 * 3 + n % 2 + 1 bytes, all of
// which may be written to. Returns the number of bytes of UTF-8 (no
// terminator is written). Tables must be built.
std::size_t gbk_to_utf8(const unsigned char* src, std::size_t n, unsigned char* dst);

// UTF-8 bytes to GBK; dst has room for n + 1 bytes, all of which may be
// written to. Returns the number of bytes of GBK (no terminator is
// written). Tables must be built.
std::size_t utf8_to_gbk(const unsigned char* src, std::size_t n, unsigned char* dst);

}  // namespace tavrik::text_detail
