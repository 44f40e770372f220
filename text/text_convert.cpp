// Text conversion: in-place folding of UTF-8 and GBK text, GBK <-> UTF-8
// conversion into caller buffers, and printing UTF-8 text as GBK.
//
// Every character costs one table lookup and no allocation. Runs of ASCII are
// copied eight bytes at a time, since mixed Chinese text is full of them.
#include "tavrik/text/text_convert.hpp"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/platform.hpp"
#include "tavrik/text/charset.hpp"
#include "text/text_internal.hpp"
#include "tavrik/util/alloc.hpp"

namespace tavrik {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Writes the three-byte UTF-8 form of u (0x800 or more) as one store of four
// bytes. The fourth byte is overwritten by what follows or lands on the
// terminator's place: the documented room always holds one byte more than
// the output so far can reach.
inline void store_utf8_3(unsigned char* p, unsigned u) {
  const std::uint32_t b0 = 0xE0 | (u >> 12);
  const std::uint32_t b1 = 0x80 | ((u >> 6) & 0x3F);
  const std::uint32_t b2 = 0x80 | (u & 0x3F);
  const std::uint32_t word = std::endian::native == std::endian::little
                                 ? b0 | (b1 << 8) | (b2 << 16)
                                 : (b0 << 24) | (b1 << 16) | (b2 << 8);
  std::memcpy(p, &word, sizeof word);
}

// Copies the ASCII bytes at the start of src (n bytes) to dst + o and
// advances o; returns their number. Whole words are copied while they are
// ASCII, and the word holding the first other byte is copied whole too, so
// up to 7 bytes beyond the copied run may be written: the converters'
// output room always has them, since the input left behind still needs at
// least as much room as those bytes.
inline std::size_t copy_ascii(const unsigned char* src, std::size_t n, unsigned char* dst,
                              std::size_t& o) {
  std::size_t i = 0;
  while (n - i >= 8) {
    std::uint64_t v;
    std::memcpy(&v, src + i, sizeof v);
    std::memcpy(dst + o + i, &v, sizeof v);
    const std::uint64_t high = v & HIGH_BITS;
    if (high != 0) {
      // The first byte in memory is the low end of a little-endian word.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                 : std::countl_zero(high);
      const auto k = static_cast<std::size_t>(bit / 8);
      o += i + k;
      return i + k;
    }
    i += 8;
  }
  while (i < n && src[i] < 0x80) {
    dst[o + i] = src[i];
    ++i;
  }
  o += i;
  return i;
}

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline std::size_t put_utf8(unsigned char* dst, unsigned u) {
  if (u >= 0x800) {
    dst[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
    dst[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    dst[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 3;
  }
  if (u >= 0x80) {
    dst[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    dst[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 2;
  }
  dst[0] = static_cast<unsigned char>(u);
  return 1;
}

}  // namespace

namespace text_detail {

std::size_t gbk_to_utf8(const unsigned char* src, std::size_t n, unsigned char* dst) {
  const std::uint16_t* const table = gbk_to_unicode_table;
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n) {
    i += copy_ascii(src + i, n - i, dst, o);
    // Runs of double-byte codes, two at a time while both are characters
    // with three-byte UTF-8 forms (nearly all of them): two independent
    // lookups per step.
    while (n - i >= 4 && (src[i] & src[i + 2]) >= 0x80) {
      const unsigned u0 = table[((src[i] << 8) | src[i + 1]) & 0x7FFF];
      const unsigned u1 = table[((src[i + 2] << 8) | src[i + 3]) & 0x7FFF];
      if (u0 < 0x800 || u1 < 0x800) break;
      store_utf8_3(dst + o, u0);
      store_utf8_3(dst + o + 3, u1);
      i += 4;
      o += 6;
    }
    // One at a time. A lead byte takes the next byte as its trail, whatever
    // its value; a lead byte in the last position has no trail and is
    // dropped.
    while (n - i >= 2 && src[i] >= 0x80) {
      const unsigned u = table[((src[i] << 8) | src[i + 1]) & 0x7FFF];
      i += 2;
      if (u >= 0x800) {
        store_utf8_3(dst + o, u);
        o += 3;
      } else if (u != 0) {
        o += put_utf8(dst + o, u);
      }
      if (n - i >= 4 && (src[i] & src[i + 2]) >= 0x80) break;  // back to two at a time
    }
    if (n - i == 1 && src[i] >= 0x80) break;
  }
  return o;
}

std::size_t utf8_to_gbk(const unsigned char* src, std::size_t n, unsigned char* dst) {
  const std::uint16_t* const table = unicode_to_gbk_table;
  std::size_t r = 0;
  std::size_t o = 0;
  while (r < n) {
    r += copy_ascii(src + r, n - r, dst, o);
    if (r == n) break;
    // A run of three-byte sequences, the bulk of Chinese text.
    while (n - r >= 3 && (src[r] & 0xF0) == 0xE0) {
      const unsigned u =
          ((src[r] & 0x0Fu) << 12) | ((src[r + 1] & 0x3Fu) << 6) | (src[r + 2] & 0x3Fu);
      r += 3;
      const unsigned g = table[u];
      if (g != 0) {
        dst[o] = static_cast<unsigned char>(g >> 8);
        dst[o + 1] = static_cast<unsigned char>(g & 0xFF);
        o += 2;
      }
    }
    if (r == n) break;
    const unsigned c = src[r];
    unsigned u;
    if (c < 0x80) continue;
    if (c < 0xC2) {  // continuation byte, or an overlong two-byte lead
      ++r;
      continue;
    }
    if (c < 0xE0) {
      if (n - r < 2) break;  // cut short at the end: stop
      u = ((c & 0x1F) << 6) | (src[r + 1] & 0x3Fu);
      r += 2;
    } else if (c < 0xF0) {
      break;  // a three-byte sequence cut short at the end: stop
    } else {
      // Code points beyond U+FFFF have no GBK code: the four bytes go.
      r += n - r < 4 ? n - r : 4;
      continue;
    }
    const unsigned g = table[u];
    if (g != 0) {
      dst[o] = static_cast<unsigned char>(g >> 8);
      dst[o + 1] = static_cast<unsigned char>(g & 0xFF);
      o += 2;
    }
  }
  return o;
}

}  // namespace text_detail

void text_utf8_transform(char* text, unsigned flags) {
  if (text == nullptr) return;
  text_detail::charset_ensure();
  const std::uint8_t* ascii = (flags & TEXT_LOWER)   ? ascii_lower_table
                              : (flags & TEXT_UPPER) ? ascii_upper_table
                                                     : ascii_identity_table;
  const std::uint16_t* uni = (flags & TEXT_SIMPLIFIED) ? unicode_fold_table : unicode_identity_table;
  const bool halfwidth = (flags & TEXT_HALFWIDTH) != 0;
  auto* s = reinterpret_cast<unsigned char*>(text);
  std::size_t r = 0;
  std::size_t w = 0;
  // Each test of a following byte only happens when the byte before it is
  // not the terminator, so nothing past the terminating zero is read.
  while (s[r] != 0) {
    const unsigned c = s[r];
    if (c < 0x80) {
      s[w++] = ascii[c];
      ++r;
    } else if (c >= 0xE0 && c <= 0xEF && is_continuation(s[r + 1]) && is_continuation(s[r + 2])) {
      unsigned u = ((c & 0x0F) << 12) | ((s[r + 1] & 0x3Fu) << 6) | (s[r + 2] & 0x3Fu);
      if (u == 0) {
        // An overlong form of NUL would end the text early: leave it be.
        s[w++] = s[r++];
        continue;
      }
      if (halfwidth) {
        if (u == 0x3000) {
          u = 0x20;
        } else if (u >= 0xFF01 && u <= 0xFF5F) {
          u = (u & 0xFF) + 0x20;
        }
      }
      r += 3;
      if (u <= 0x7F) {
        s[w++] = ascii[u];
      } else {
        // Always three bytes, as read: an overlong form keeps its length.
        const unsigned v = uni[u];
        s[w++] = static_cast<unsigned char>(0xE0 | (v >> 12));
        s[w++] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
        s[w++] = static_cast<unsigned char>(0x80 | (v & 0x3F));
      }
    } else if (c >= 0xC0 && c <= 0xDF && is_continuation(s[r + 1])) {
      s[w++] = s[r++];
      s[w++] = s[r++];
    } else {
      s[w++] = s[r++];
    }
  }
  s[w] = 0;
}

void text_gbk_transform(char* text, unsigned flags) {
  if (text == nullptr) return;
  text_detail::charset_ensure();
  const std::uint8_t* ascii = (flags & TEXT_LOWER)   ? ascii_lower_table
                              : (flags & TEXT_UPPER) ? ascii_upper_table
                                                     : ascii_identity_table;
  const std::uint8_t* gbk = (flags & TEXT_SIMPLIFIED) ? gbk_fold_table : gbk_identity_table;
  const bool halfwidth = (flags & TEXT_HALFWIDTH) != 0;
  auto* s = reinterpret_cast<unsigned char*>(text);
  std::size_t r = 0;
  std::size_t w = 0;
  bool pending = false;  // s[r - 1] is a lead byte not yet written
  for (; s[r] != 0; ++r) {
    unsigned c = s[r];
    if (pending && halfwidth) {
      const unsigned lead = s[r - 1];
      if (lead == 0xA1 && c == 0xA1) {
        c = 0x20;
        pending = false;
      } else if (lead == 0xA3 && c >= 0xA1) {
        c &= 0x7F;
        pending = false;
      }
    }
    if (pending) {
      pending = false;
      const std::size_t e = 2 * ((((s[r - 1] & 0x7Fu) << 8) | c) & 0x7FFF);
      s[w++] = gbk[e];
      s[w++] = gbk[e + 1];
    } else if (c >= 0x80) {
      pending = true;
    } else {
      s[w++] = ascii[c];
    }
  }
  if (pending) s[w++] = s[r - 1];
  s[w] = 0;
}

int text_gbk_to_utf8(const char* src, unsigned count, char* dst, int* out_len) {
  if (count == 0 || src == nullptr || dst == nullptr) return -1;
  text_detail::charset_ensure();
  const std::size_t n = text_detail::gbk_to_utf8(reinterpret_cast<const unsigned char*>(src),
                                                 count, reinterpret_cast<unsigned char*>(dst));
  dst[n] = '\0';
  if (out_len != nullptr) *out_len = n > INT_MAX ? INT_MAX : static_cast<int>(n);
  return 0;
}

int text_utf8_to_gbk(const char* src, unsigned count, char* dst, int* out_len) {
  if (count == 0 || src == nullptr || dst == nullptr) return -1;
  text_detail::charset_ensure();
  const std::size_t n = text_detail::utf8_to_gbk(reinterpret_cast<const unsigned char*>(src),
                                                 count, reinterpret_cast<unsigned char*>(dst));
  dst[n] = '\0';
  if (out_len != nullptr) *out_len = n > INT_MAX ? INT_MAX : static_cast<int>(n);
  return 0;
}

void text_print_utf8(const char* text, int count) {
  text_detail::charset_ensure();
  text_console_init();
  // The GBK form is never longer than the UTF-8 text it comes from.
  const int n = count > 0 ? count : 0;
  if (n == INT_MAX) return;
  auto* buf = static_cast<char*>(mem_alloc(n + 1));
  if (buf == nullptr) return;
  buf[0] = '\0';
  text_utf8_to_gbk(text, static_cast<unsigned>(n), buf, nullptr);
  platform::console_write_gbk(buf, std::strlen(buf));
  platform::console_write_gbk("\n", 1);
  mem_free(buf);
}

namespace {

// The platform gives len / 2 * 3 + len % 2 + 1 bytes of room, as the
// converters need.
std::size_t console_converter(const char* gbk, std::size_t len, char* out) {
  text_detail::charset_ensure();
  return text_detail::gbk_to_utf8(reinterpret_cast<const unsigned char*>(gbk), len,
                                  reinterpret_cast<unsigned char*>(out));
}

}  // namespace

void text_console_init() { platform::console_set_gbk_converter(console_converter); }

}  // namespace tavrik
