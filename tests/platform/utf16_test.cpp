// UTF-8 <-> UTF-16 as the Windows backend hands paths to the system: every
// name the system can report comes back as the same units, and text that is
// not UTF-8 is refused rather than guessed at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/utf16.hpp"

namespace tavrik {
namespace {

namespace pf = platform;

std::string hex(const std::u16string& s) {
  std::string out;
  char b[8];
  for (const char16_t u : s) {
    std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(u));
    out += b;
  }
  return out;
}

TEST(Utf16, WellFormedTextRoundTrips) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"app.ico", u"app.ico"},
      {"caf\xC3\xA9", u"caf\u00E9"},                                  // two bytes
      {"\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xBE\xD0\xBA", u"\u0437\u043D\u0430\u0447\u043E\u043A"},
      {"\xEC\x95\x84\xEC\x9D\xB4\xEC\xBD\x98.ico", u"\uC544\uC774\uCF58.ico"},  // three bytes
      {"\xF0\x9F\x8E\xA8.ico", u"\U0001F3A8.ico"},                    // four bytes: a pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},         // the last of each length
      {"\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", u"\u0080\u0800\U00010000"},  // the first
      // A lone surrogate, legal in a Windows file name, as its own three bytes.
      {"a\xED\xA0\x80z", std::u16string(u"a") + char16_t{0xD800} + u"z"},
      {"\xED\xBF\xBF", std::u16string(1, char16_t{0xDFFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::u16string wide;
    ASSERT_TRUE(pf::utf8_to_utf16(c.utf8, &wide));
    EXPECT_EQ(hex(wide), hex(c.utf16));
    EXPECT_EQ(pf::utf16_to_utf8(c.utf16), c.utf8);
  }
}

TEST(Utf16, MalformedTextIsRefusedOrReplacedForDisplay) {
  struct Case {
    std::string utf8;
    std::u16string lenient;  // one U+FFFD per byte that starts no sequence
  };
  const Case cases[] = {
      {"a\x80z", u"a\uFFFDz"},                        // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong '/', which must never pass
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},        // overlong, three bytes
      {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
      {"ab\xE3\x81", u"ab\uFFFD\uFFFD"},               // cut short at the end
      {"\xE3\x81z", u"\uFFFD\uFFFDz"},                 // cut short by an ASCII byte
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NUL is a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    std::u16string wide;
    const bool strict_ok = pf::utf8_to_utf16(c.utf8, &wide);
    EXPECT_EQ(strict_ok, c.utf8.find('\0') != std::string::npos);
    EXPECT_TRUE(pf::utf8_to_utf16(c.utf8, &wide, true));
    EXPECT_EQ(hex(wide), hex(c.lenient));
  }
}

TEST(Utf16, UnitsThatAreNoPairStayLone) {
  // A high surrogate followed by no low one, a low one alone, two highs: each
  // unit is kept as it is and converts back to itself.
  const std::u16string odd[] = {
      std::u16string{char16_t{0xD83C}, u'x'},
      std::u16string{char16_t{0xDFA8}, char16_t{0xD83C}},
      std::u16string{char16_t{0xD83C}, char16_t{0xD83C}, char16_t{0xDFA8}},
  };
  for (const std::u16string& units : odd) {
    SCOPED_TRACE(hex(units));
    const std::string utf8 = pf::utf16_to_utf8(units);
    std::u16string back;
    ASSERT_TRUE(pf::utf8_to_utf16(utf8, &back));
    EXPECT_EQ(hex(back), hex(units));
  }
}

TEST(Utf16, CutsFallOnCharacterBoundaries) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x8E\xA8z";  // a é 🎨 z
  struct Case {
    std::size_t max, want;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {6, 3}, {7, 7}, {8, 8}, {100, 8}};
  for (const Case& c : cases) EXPECT_EQ(pf::utf8_cut(s, c.max), c.want) << c.max;
}

}  // namespace
}  // namespace tavrik
