// UTF-8 <-> UTF-16 for the platform seam: the library holds every path as
// UTF-8 and the Windows backend hands the system UTF-16.
//
// Windows file names are sequences of 16-bit units that need not be valid
// UTF-16: a lone surrogate is a legal name character. Such a unit is carried
// as the three-byte form UTF-8 would give its code point (the "WTF-8"
// convention), so every name the system reports converts back to the same
// units. Everything else is strict UTF-8: overlong forms, code points past
// U+10FFFF, stray continuation bytes and cut sequences are refused, so two
// different byte strings never name the same file.
//
// Header only and written over any 16-bit unit type, so the Windows backend
// uses it with wchar_t and the tests on every platform with char16_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrik::platform {

inline constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes one code point starting at in[i] and advances i past it. Returns
// false (i unchanged) when the bytes there are not a well-formed sequence; an
// encoded surrogate (ED A0 80 .. ED BF BF) counts as well-formed.
inline bool utf8_decode_one(std::string_view in, std::size_t& i, std::uint32_t* cp) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(in[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    *cp = b0;
    ++i;
    return true;
  }
  std::size_t length;
  std::uint32_t value, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07u, min = 0x10000;
  } else {
    return false;  // a continuation byte, C0/C1 (always overlong) or F5..FF
  }
  if (in.size() - i < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3Fu);
  }
  if (value < min || value > 0x10FFFF) return false;
  *cp = value;
  i += length;
  return true;
}

// Appends the UTF-16 units of cp (a surrogate code point as its one unit).
template <typename Unit>
void utf16_append(std::basic_string<Unit>& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<Unit>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
  }
}

// UTF-8 to UTF-16. Strict: false (out then holds part of the text) at the
// first byte that is not well-formed. With lenient, each such byte becomes
// U+FFFD instead and the result is always true: for text shown to a person.
// May throw std::bad_alloc.
template <typename Unit>
bool utf8_to_utf16(std::string_view in, std::basic_string<Unit>* out, bool lenient = false) {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
  out->clear();
  out->reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    std::uint32_t cp;
    if (!utf8_decode_one(in, i, &cp)) {
      if (!lenient) return false;
      cp = REPLACEMENT_CHARACTER;
      ++i;
    }
    utf16_append(*out, cp);
  }
  return true;
}

// UTF-16 to UTF-8; never fails. A surrogate pair becomes its four-byte code
// point, a lone surrogate its own three bytes. May throw std::bad_alloc.
template <typename Unit>
std::string utf16_to_utf8(const Unit* in, std::size_t n) {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t cp = static_cast<std::uint16_t>(in[i]);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
      const std::uint32_t low = static_cast<std::uint16_t>(in[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

template <typename Unit>
std::string utf16_to_utf8(const std::basic_string<Unit>& in) {
  return utf16_to_utf8(in.data(), in.size());
}

// The longest prefix of text of at most max bytes that ends on a character
// boundary (a cut never leaves half a character behind).
inline std::size_t utf8_cut(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t n = max;
  while (n > 0 && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace tavrik::platform
