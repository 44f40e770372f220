// UTF-8 length and substring helpers.
//
// They treat UTF-8 text as a sequence of steps: the first byte of a step
// gives its length through utf8_skip_table. They do not validate: a stray
// continuation byte is one character, and the five- and six-byte forms of the
// old UTF-8 definition are stepped over whole. No tables to build.
//
// Threads: the helpers read only their arguments and a constant table, and may
// run on several threads at once.
#pragma once

#include <array>
#include <cstdint>

namespace tavrik {

namespace utf8_detail {
constexpr std::array<std::uint8_t, 256> make_skip_table() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    t[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : 1;
  }
  return t;
}
}  // namespace utf8_detail

// Length of the sequence each first byte starts (1 for ASCII, continuation
// bytes and FE/FF).
inline constexpr std::array<std::uint8_t, 256> utf8_skip_table = utf8_detail::make_skip_table();
static_assert(utf8_skip_table[0x7F] == 1 && utf8_skip_table[0xBF] == 1 &&
              utf8_skip_table[0xC0] == 2 && utf8_skip_table[0xEF] == 3 &&
              utf8_skip_table[0xF7] == 4 && utf8_skip_table[0xFB] == 5 &&
              utf8_skip_table[0xFD] == 6 && utf8_skip_table[0xFE] == 1);

// Number of steps needed to reach or pass the end of the len bytes (a last
// sequence cut short still counts as one). Reads only the len bytes.
unsigned utf8_char_count(const char* text, unsigned len);

// Number of steps whose first byte is a line feed; bytes inside a sequence
// are never examined.
unsigned utf8_newline_count(const char* text, unsigned len);

// Characters start (inclusive) to end (exclusive) of zero-terminated text as
// a new zero-terminated string from mem_alloc (release with mem_free). An end
// past the last character means the last character; end <= start gives the
// empty string. Null when start is not below the number of characters
// (always for an empty or null text) or when the allocation fails. A
// sequence cut short by the terminator ends there.
char* utf8_substr(const char* text, unsigned start, unsigned end);

}  // namespace tavrik
