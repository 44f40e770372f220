// In-place folding of UTF-8 and GBK text and the two converters: the
// documented cases, malformed input, and the failure results.
#include "tavrik/text/text_convert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "text/text_test_support.hpp"

namespace tavrik {
namespace {

using test::hex;
using test::show;

constexpr unsigned L = TEXT_LOWER, U = TEXT_UPPER, H = TEXT_HALFWIDTH, S = TEXT_SIMPLIFIED;

struct TransformCase {
  const char* in;  // hex bytes
  unsigned flags;
  const char* out;  // hex bytes
  const char* what;
};

// Runs an in-place routine on a buffer with guard bytes after the terminator.
template <typename Fn>
std::string transform(Fn fn, const std::string& in, unsigned flags) {
  std::vector<char> buf(in.begin(), in.end());
  buf.push_back('\0');
  // The first guard byte sits just past the terminator: for the input 41 B0 the buffer is 41 B0 00
  // 5A 5A 5A and guard_at is 3.
  const std::size_t guard_at = buf.size();
  buf.insert(buf.end(), {'\x5A', '\x5A', '\x5A'});
  fn(buf.data(), flags);
  EXPECT_EQ(std::string(buf.begin() + static_cast<long>(guard_at), buf.end()), "ZZZ")
      << "wrote past the terminator";
  // Reads up to the first zero byte, so a fold that shortens the text must also move the
  // terminator. A3 C1 folded to 41 has to leave 41 00; with the old end kept, the result would
  // read 41 C1 and the row would fail.
  return std::string(buf.data());
}

TEST(TextUtf8Transform, Cases) {
  // EF BC A1 is U+FF21, and taking off 0xFEE0 gives 0x41; EF BD 9E is U+FF5E and gives 7E. E0 81
  // 81 carries the bits 1 and 000001, which make 0x41, so it shrinks to one byte. E0 80 80 decodes
  // to zero in the same way, and written as one byte it would end the string before the 41 behind
  // it.
  const TransformCase cases[] = {
      {"EF BC A1 EF BC A2 EF BC A3 E3 80 80 EF BC 91", H, "41 42 43 20 31", "full-width to ASCII"},
      {"EF BC A1 EF BC A2 EF BC A3 E3 80 80 EF BC 91", H | L, "61 62 63 20 31", "then lower case"},
      {"EF BC A1", 0, "EF BC A1", "full-width kept without the flag"},
      {"E3 80 81", H, "E3 80 81", "、 is not full-width ASCII"},
      {"EF BC 84 EF BD 9E", H, "24 7E", "＄ and ～ are in U+FF01..FF5F"},
      {"EF BF A5 EF BF A3", H, "EF BF A5 EF BF A3", "￥ and ￣ are not"},
      {"E4 B8 9F", S, "E4 B8 A2", "丟 to 丢"},
      {"E4 B8 9F", 0, "E4 B8 9F", "no folding without the flag"},
      {"E4 B8 9F E4 B8 A6 E4 BA 82 E4 BE 86 E9 A0 AD E8 A9 B3", S,
       "E4 B8 A2 E5 B9 B6 E4 B9 B1 E6 9D A5 E5 A4 B4 E8 AF A6", "丟並亂來頭詳 to 丢并乱来头详"},
      {"E5 BE 8C", S, "E5 BE 8C", "後 stays: its pair lies in the GB2312 block"},
      {"61 42 63 58", L, "61 62 63 78", "lower"},
      {"61 42 63 58", U, "41 42 43 58", "upper"},
      {"61 42 63 58", L | U, "61 62 63 78", "lower wins"},
      {"61 42", 16 | 32, "61 42", "unknown bits ignored"},
      {"C3 A9", U, "C3 A9", "é is not ASCII"},
      {"F0 9F 98 80 61", U, "F0 9F 98 80 41", "four-byte sequence passes through"},
      {"E0 81 81", 0, "41", "overlong three-byte A becomes ASCII"},
      {"E0 81 81", L, "61", "and goes through the ASCII table"},
      {"E0 82 80", 0, "E0 82 80", "overlong U+0080 keeps three bytes"},
      {"E0 80 80 41", 0, "E0 80 80 41", "overlong NUL must not cut the text"},
      {"E4 B8", U, "E4 B8", "cut short by the terminator"},
      {"E4 61 62", U, "E4 41 42", "lead byte without continuation"},
      {"C3 61", U, "C3 41", "two-byte lead without continuation"},
      {"80 BF 61", U, "80 BF 41", "stray continuation bytes"},
      {"F8 FF FE 61", U, "F8 FF FE 41", "bytes no UTF-8 uses"},
      {"", H | S | L, "", "empty text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(transform(text_utf8_transform, hex(c.in), c.flags)), show(hex(c.out))) << c.what;
}

TEST(TextGbkTransform, Cases) {
  // Here the full-width fold goes by row: a pair led by A3 loses the lead byte and the high bit of
  // the trail byte, so C1 becomes 41 and A4 becomes 24, though the UTF-8 routine keeps ￥. In 81 41
  // 42 the 41 belongs to the pair; a byte-by-byte lower-case fold would corrupt it to 81 61.
  const TransformCase cases[] = {
      {"A3 C1", H, "41", "Ａ to A"},
      {"A3 C1", H | L, "61", "Ａ to a"},
      {"A3 C1", 0, "A3 C1", "kept without the flag"},
      {"A1 A1", H, "20", "ideographic space"},
      {"A3 A4 A3 FE", H, "24 7E", "row A3 covers ￥ and ￣"},
      {"A1 E7 A1 AB", H, "A1 E7 A1 AB", "＄ and ～ lie outside row A3"},
      {"A3 41", H, "A3 41", "A3 with a low trail byte is a plain pair"},
      {"81 47", S, "B6 AA", "丟 to 丢"},
      {"81 47 81 4B 81 79 81 ED EE 5E D4 94", S, "B6 AA B2 A2 C2 D2 C0 B4 CD B7 CF EA",
       "the six sample rows"},
      {"E1 E1", S, "E1 E1", "後 stays: its pair lies in the GB2312 block"},
      {"81 47", 0, "81 47", "no folding without the flag"},
      {"41 B0", 0, "41 B0", "lone lead byte at the end is kept"},
      {"41 B0", L, "61 B0", "with the text before it folded"},
      {"81 41 42", L, "81 41 62", "a low trail byte belongs to its pair"},
      {"48 69 B0 A1 78", U, "48 49 B0 A1 58", "upper around a double-byte code"},
      {"48 69", L | U, "68 69", "lower wins"},
      {"FF 80 61", U, "FF 80 41", "any high byte leads a pair"},
      {"A3 C1 A1 A1 81 47", H | S | U, "41 20 B6 AA", "all folds at once"},
      {"", H | S | L, "", "empty text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(transform(text_gbk_transform, hex(c.in), c.flags)), show(hex(c.out))) << c.what;
}

TEST(TextTransform, NullTextIsLeftAlone) {
  text_utf8_transform(nullptr, H);
  text_gbk_transform(nullptr, H);
}

struct ConvertCase {
  const char* in;
  const char* out;
  const char* what;
};

// Runs a converter into a buffer of exactly the documented worst case plus
// guard bytes; checks the terminator and the stored length.
std::string convert(int (*fn)(const char*, unsigned, char*, int*), const std::string& in,
                    std::size_t cap) {
  std::vector<char> buf(cap + 3, '\x5A');
  // Starts at a value no row expects, so a converter that returns 0 without storing a length fails
  // the EXPECT_GE below.
  int len = -7;
  EXPECT_EQ(fn(in.data(), static_cast<unsigned>(in.size()), buf.data(), &len), 0);
  EXPECT_EQ(std::string(buf.end() - 3, buf.end()), "ZZZ") << "wrote past the documented room";
  EXPECT_GE(len, 0);
  // A failed EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
  // string, so a bad length has to leave here before it serves as an index. A length equal to cap
  // would put the terminator on the first guard byte.
  if (len < 0 || static_cast<std::size_t>(len) >= cap) return "<bad length>";
  EXPECT_EQ(buf[static_cast<std::size_t>(len)], '\0');
  return std::string(buf.data(), static_cast<std::size_t>(len));
}

TEST(TextGbkToUtf8, Cases) {
  // A byte with the high bit set takes the next byte with it: in 81 30 41 the 30 goes with the 81
  // and only 41 survives. Unmapped pairs vanish without a replacement character. A1 A4 is U+00B7,
  // below 0x800, hence two bytes.
  const ConvertCase cases[] = {
      {"41 B0 A1 42", "41 E5 95 8A 42", "啊 between ASCII"},
      {"41 B0", "41", "lone lead byte at the end is dropped"},
      {"AA A1 41", "41", "user-defined code dropped"},
      {"A1 A4", "C2 B7", "two-byte UTF-8 form"},
      {"A8 BC FE 7F FE A0", "EE 9F 87 EE A1 84 EE A1 A5", "private-use codes"},
      {"41 00 42", "41 00 42", "zero byte copied"},
      {"81 30 41", "41", "a low trail byte is taken and the pair is unmapped"},
      {"80 41", "", "0x80 leads a pair too"},
      {"B0 A1 B0 A1 B0 A1 B0 A1 B0 A1", "E5 95 8A E5 95 8A E5 95 8A E5 95 8A E5 95 8A", "worst case"},
      {"41 42 43 44 45 46 47 48 B0 A1 49", "41 42 43 44 45 46 47 48 E5 95 8A 49", "ASCII run"},
  };
  for (const auto& c : cases) {
    const std::string in = hex(c.in);
    // Each pair can grow to three bytes, an odd byte left over adds at most one, and the
    // terminator one more. The five-pair row gets 10 / 2 * 3 + 0 + 1 = 16 bytes and fills them
    // all.
    EXPECT_EQ(show(convert(text_gbk_to_utf8, in, in.size() / 2 * 3 + in.size() % 2 + 1)),
              show(hex(c.out)))
        << c.what;
  }
}

TEST(TextUtf8ToGbk, Cases) {
  // C2 41 decodes as 2 << 6 | 1 = U+0081, which has no code, so both bytes go and 42 remains.
  // Unlike the in-place fold, this direction drops the overlong E0 81 81 rather than turning it
  // into A.
  const ConvertCase cases[] = {
      {"41 E5 95 8A", "41 B0 A1", "啊 after ASCII"},
      {"E2 82 AC", "", "€ has no double-byte code"},
      {"41 E5 95", "41", "cut short at the end: stop"},
      {"41 C2", "41", "two-byte lead at the end"},
      {"F0 9F 98 80", "", "four-byte sequence"},
      {"F0 9F 98 80 41", "41", "four bytes skipped, then on"},
      {"F0 41 42 43 44", "44", "a four-byte lead skips four bytes whatever they are"},
      {"F8 41", "", "lead of a longer form skips four too"},
      {"80 41", "41", "stray continuation byte skipped"},
      {"C0 81 C1 BF 41", "41", "overlong two-byte leads skipped"},
      {"C2 B7", "A1 A4", "two-byte sequence"},
      {"C2 41 42", "42", "continuation bytes are not checked, only their low bits used"},
      {"E0 81 81", "", "overlong three-byte form of A has no double-byte code"},
      {"EE 9F 87 EE A1 84", "A8 BC FE 7F", "private-use code points"},
      {"ED A0 80", "", "surrogate"},
      {"00 41", "00 41", "zero byte copied"},
  };
  for (const auto& c : cases) {
    const std::string in = hex(c.in);
    EXPECT_EQ(show(convert(text_utf8_to_gbk, in, in.size() + 1)), show(hex(c.out))) << c.what;
  }
}

// Long texts take the word-at-a-time paths: characters at every offset of a
// word must come out as they do one by one.
TEST(TextConverters, LongMixedTextConvertsAsItsCharactersDo) {
  // Each piece holds whole characters only, so the joined conversions must equal the conversion of
  // the joined text. Lengths of 1, 2, 7 and 10 bytes shift what follows to changing offsets.
  const std::string pieces[] = {"A", "bc", "defghij", "0123456789", hex("B0 A1"), hex("D6 D0"),
                                hex("A1 A4"), hex("AA A1"), hex("A3 C1"), hex("FE 7F")};
  std::uint32_t seed = 6;
  std::string gbk, want_utf8;
  for (int i = 0; i < 4000; ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on every run. The first step gives
    // 2326136519; shifted right by 16 that is 35494, and modulo 10 picks index 4, B0 A1. The low
    // bits of such a generator repeat quickly, so the high half is used.
    seed = seed * 1103515245u + 12345u;
    const std::string& p = pieces[(seed >> 16) % std::size(pieces)];
    gbk += p;
    // The 2 covers a possible odd byte and the terminator: 5 bytes for a pair, 11 for the seven
    // letters.
    want_utf8 += convert(text_gbk_to_utf8, p, p.size() / 2 * 3 + 2);
  }
  gbk += hex("B0");  // a lone lead byte at the very end
  const std::string utf8 = convert(text_gbk_to_utf8, gbk, gbk.size() / 2 * 3 + gbk.size() % 2 + 1);
  ASSERT_EQ(utf8, want_utf8);
  // Back again: everything but the unmapped AA A1 and the lone lead byte.
  std::string want_gbk = gbk.substr(0, gbk.size() - 1);
  // The byte search cannot match across two characters, because AA occurs in the pieces only as
  // the lead of AA A1.
  for (std::size_t at; (at = want_gbk.find(hex("AA A1"))) != std::string::npos;)
    want_gbk.erase(at, 2);
  // The appended E4 B8 is a cut-short sequence that must add nothing; the 3 makes room for its two
  // bytes and the terminator.
  EXPECT_EQ(convert(text_utf8_to_gbk, utf8 + hex("E4 B8"), utf8.size() + 3), want_gbk);
}

TEST(TextConverters, FailuresLeaveDestinationAndLengthAlone) {
  for (auto fn : {text_gbk_to_utf8, text_utf8_to_gbk}) {
    char dst[8] = "xxxxxxx";
    int len = 123;
    // An empty input counts as a failure here, while the in-place routines accept empty text. The
    // sentinels are checked after all three calls, so a value changed by one of them shows.
    EXPECT_EQ(fn("A", 0, dst, &len), -1);
    EXPECT_EQ(fn(nullptr, 1, dst, &len), -1);
    EXPECT_EQ(fn("A", 1, nullptr, &len), -1);
    EXPECT_STREQ(dst, "xxxxxxx");
    EXPECT_EQ(len, 123);
    // A null length pointer only means the length is not wanted.
    EXPECT_EQ(fn("AB", 2, dst, nullptr), 0);
    EXPECT_STREQ(dst, "AB");
  }
}

}  // namespace
}  // namespace tavrik
