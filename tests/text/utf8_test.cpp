// UTF-8 character and line-feed counts and substrings by character index.
#include "tavrik/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_test_support.hpp"
#include "tavrik/util/alloc.hpp"

namespace tavrik {
namespace {

using test::hex;
using test::show;

TEST(Utf8Counts, Cases) {
  // The lead byte alone sets the step. E4 steps three bytes, so in E4 0A 0A 0A it swallows two
  // line feeds and the last one counts: two characters, one line feed. A line feed is itself a
  // character, which is why 61 0A 62 0A gives 4.
  struct Case {
    const char* bytes;
    unsigned chars, newlines;
    const char* what;
  } cases[] = {
      {"61 E4 B8 AD 62", 3, 0, "a中b"},
      {"E4", 1, 0, "sequence cut short counts once"},
      {"80 80", 2, 0, "stray continuation bytes"},
      {"", 0, 0, "empty"},
      {"61 0A 62 0A", 4, 2, "two line feeds"},
      {"6C 31 0A 6C 32 0A 6C 33", 8, 2, "three lines without a final line feed"},
      {"E4 0A 0A 0A", 2, 1, "line feeds inside a sequence are not looked at"},
      {"F8 80 80 80 80 0A", 2, 1, "five-byte form stepped over whole"},
      {"FC 80 80 80 80 80 41", 2, 0, "six-byte form"},
      {"FE FF 0A", 3, 1, "FE and FF step one byte"},
      {"F0 9F 98 80 0A", 2, 1, "four-byte sequence"},
  };
  for (const auto& c : cases) {
    const std::string b = hex(c.bytes);
    const auto n = static_cast<unsigned>(b.size());
    EXPECT_EQ(utf8_char_count(b.data(), n), c.chars) << c.what;
    EXPECT_EQ(utf8_newline_count(b.data(), n), c.newlines) << c.what;
  }
}

TEST(Utf8Counts, ReadOnlyTheGivenBytes) {
  // A sequence that would run past the end: the bytes beyond are not there.
  std::vector<char> one{'\xE4'};
  // E4 asks for three bytes but the vector holds one, so the length has to stop the step.
  EXPECT_EQ(utf8_char_count(one.data(), 1), 1u);
  EXPECT_EQ(utf8_newline_count(one.data(), 1), 0u);
  EXPECT_EQ(utf8_char_count(nullptr, 0), 0u);
  EXPECT_EQ(utf8_newline_count(nullptr, 0), 0u);
}

TEST(Utf8Substr, Cases) {
  // Positions count characters, and end is exclusive. A start with no character at it gives null,
  // but a start inside the text with an end not after it gives an empty string.
  struct Case {
    const char* text;
    unsigned start, end;
    const char* want;  // hex, or nullptr for a null result
    const char* what;
  } cases[] = {
      {"61 E4 B8 AD 62", 1, 2, "E4 B8 AD", "中"},
      {"61 E4 B8 AD 62", 1, 99, "E4 B8 AD 62", "end past the text"},
      {"61 E4 B8 AD 62", 0, 3, "61 E4 B8 AD 62", "whole text"},
      {"61 E4 B8 AD 62", 3, 5, nullptr, "start at the end"},
      {"61 E4 B8 AD 62", 2, 1, "", "end before start"},
      {"61 E4 B8 AD 62", 2, 2, "", "empty range"},
      {"", 0, 1, nullptr, "empty text"},
      {"61 E4", 1, 2, "E4", "lone lead byte as the last character"},
      {"61 62 E4 B8", 2, 3, "E4 B8", "sequence cut short by the terminator"},
      {"F0 9F 98 80 61", 1, 2, "61", "four-byte character counts once"},
  };
  for (const auto& c : cases) {
    const std::string text = hex(c.text);
    char* got = utf8_substr(text.c_str(), c.start, c.end);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr) << c.what;
    } else {
      // Must stop here on null, since show() below builds a string from the pointer.
      ASSERT_NE(got, nullptr) << c.what;
      EXPECT_EQ(show(got), show(hex(c.want))) << c.what;
    }
    mem_free(got);
  }
  EXPECT_EQ(utf8_substr(nullptr, 0, 1), nullptr);
}

TEST(Utf8Substr, ResultComesFromTrackedAllocation) {
  const int before = mem_range_count();
  // A full table records nothing more, so the entry checked below would not exist.
  ASSERT_LT(before, MEM_RANGE_CAPACITY) << "range table already full";
  char* got = utf8_substr("abc", 0, 2);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(mem_range_count(), before + 1);
  // Entries are added at the end, so the old count is the index of the new one.
  const MemRange& entry = mem_ranges()[before];
  EXPECT_EQ(entry.start, reinterpret_cast<const unsigned char*>(got));
  // Two characters and the terminator.
  EXPECT_EQ(entry.end - entry.start, 3);
  mem_free(got);
}

}  // namespace
}  // namespace tavrik
