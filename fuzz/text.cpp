// Fuzz target over the text routines: the two in-place transforms, the two
// converters and the three UTF-8 helpers, on arbitrary bytes with arbitrary
// flags. Input: flags byte, substring start, substring end, then the text.
// Every output buffer is exactly as large as documented, so AddressSanitizer
// catches any write beyond it; the in-place routines also get guard bytes
// after the terminator, which must come back untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tavrik/text/text_convert.hpp"
#include "tavrik/text/utf8.hpp"
#include "tavrik/util/alloc.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <typename Fn>
void run_in_place(Fn fn, const std::uint8_t* text, std::size_t n, unsigned flags) {
  constexpr std::uint8_t GUARD = 0xA5;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(text, 0, n));
  const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - text) : n;
  std::vector<char> buf(len + 1 + 4, static_cast<char>(GUARD));
  std::memcpy(buf.data(), text, len);
  buf[len] = '\0';
  fn(buf.data(), flags);
  check(std::strlen(buf.data()) <= len);
  for (std::size_t i = len + 1; i < buf.size(); ++i) check(static_cast<std::uint8_t>(buf[i]) == GUARD);
}

void run_converter(int (*fn)(const char*, unsigned, char*, int*), const std::uint8_t* text,
                   std::size_t n, std::size_t cap) {
  char* dst = static_cast<char*>(std::malloc(cap));
  if (dst == nullptr) return;
  int len = -1;
  const int r = fn(reinterpret_cast<const char*>(text), static_cast<unsigned>(n), dst, &len);
  if (n == 0) {
    check(r == -1 && len == -1);
  } else {
    check(r == 0 && len >= 0 && static_cast<std::size_t>(len) < cap && dst[len] == '\0');
  }
  std::free(dst);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrik;
  if (size < 3) return 0;
  const unsigned flags = data[0];
  const unsigned start = data[1];
  const unsigned end = data[2];
  const std::uint8_t* text = data + 3;
  const std::size_t n = size - 3;

  run_in_place(text_utf8_transform, text, n, flags);
  run_in_place(text_gbk_transform, text, n, flags);
  run_converter(text_gbk_to_utf8, text, n, n / 2 * 3 + n % 2 + 1);
  run_converter(text_utf8_to_gbk, text, n, n + 1);

  const auto* chars = reinterpret_cast<const char*>(text);
  const unsigned count = utf8_char_count(chars, static_cast<unsigned>(n));
  const unsigned lines = utf8_newline_count(chars, static_cast<unsigned>(n));
  check(lines <= count && count <= n);

  std::vector<char> zt(text, text + n);
  zt.push_back('\0');
  const std::size_t zlen = std::strlen(zt.data());
  const unsigned zcount = utf8_char_count(zt.data(), static_cast<unsigned>(zlen));
  char* sub = utf8_substr(zt.data(), start, end);
  check((sub == nullptr) == (start >= zcount));
  if (sub != nullptr) {
    const std::size_t sublen = std::strlen(sub);
    check(sublen <= zlen);
    check(end <= start ? sublen == 0 : sublen > 0);
    check(std::string_view(zt.data(), zlen).find(std::string_view(sub, sublen)) !=
          std::string_view::npos);
  }
  mem_free(sub);
  return 0;
}
