// UTF-8 length and substring helpers: walking text step by step through
// utf8_skip_table, without validation and without any table to build.
#include "tavrik/text/utf8.hpp"

#include <climits>
#include <cstddef>
#include <cstring>

#include "tavrik/util/alloc.hpp"

namespace tavrik {

namespace {

// Walks the steps of n bytes; fn(first byte) for each. Positions are kept as
// indices so a step that would run past the end never forms a pointer there.
template <typename Fn>
void for_each_step(const unsigned char* s, std::size_t n, Fn fn) {
  std::size_t i = 0;
  while (i < n) {
    fn(s[i]);
    i += utf8_skip_table[s[i]];
  }
}

// Position after stepping over count characters from i, never past n.
std::size_t step_over(const unsigned char* s, std::size_t n, std::size_t i, std::size_t count) {
  for (; count > 0 && i < n; --count) {
    const std::size_t step = utf8_skip_table[s[i]];
    i = step > n - i ? n : i + step;
  }
  return i;
}

}  // namespace

unsigned utf8_char_count(const char* text, unsigned len) {
  if (text == nullptr) return 0;
  unsigned count = 0;
  for_each_step(reinterpret_cast<const unsigned char*>(text), len, [&](unsigned char) { ++count; });
  return count;
}

unsigned utf8_newline_count(const char* text, unsigned len) {
  if (text == nullptr) return 0;
  unsigned count = 0;
  for_each_step(reinterpret_cast<const unsigned char*>(text), len,
                [&](unsigned char c) { count += c == '\n'; });
  return count;
}

char* utf8_substr(const char* text, unsigned start, unsigned end) {
  if (text == nullptr) return nullptr;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  std::size_t total = 0;
  for_each_step(s, n, [&](unsigned char) { ++total; });
  if (start >= total) return nullptr;
  const std::size_t last = end > total ? total : end;
  const std::size_t p = step_over(s, n, 0, start);
  const std::size_t q = last > start ? step_over(s, n, p, last - start) : p;
  const std::size_t size = q - p;
  if (size >= static_cast<std::size_t>(INT_MAX)) return nullptr;
  auto* out = static_cast<char*>(mem_alloc(static_cast<int>(size + 1)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text + p, size);
  out[size] = '\0';
  return out;
}

}  // namespace tavrik
