// The Windows command line as the tool reads it: split by the Microsoft C
// runtime's quoting rules, then unquoted wildcards expanded through the
// directory search of the platform in use (so file names in any script take
// part on both platforms).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "tavrik/util/file.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;

struct Word {
  std::string text;
  bool quoted;
  bool operator==(const Word& o) const { return text == o.text && quoted == o.quoted; }
};

void PrintTo(const Word& w, std::ostream* os) { *os << (w.quoted ? "Q[" : "[") << w.text << "]"; }

std::vector<Word> split(const std::string& line) {
  std::vector<Word> out;
  for (const pf::CommandWord& w : pf::split_command_line(line)) out.push_back({w.text, w.quoted});
  return out;
}

TEST(CommandLine, SplitsByTheCRuntimeRules) {
  struct Case {
    const char* line;
    std::vector<Word> want;
  };
  const Case cases[] = {
      {"tavrik a.ico b.ico", {{"tavrik", false}, {"a.ico", false}, {"b.ico", false}}},
      {"  tavrik", {{"", false}, {"tavrik", false}}},  // the name ends at the first blank
      {"tavrik \t a.ico\t\tb.ico  ", {{"tavrik", false}, {"a.ico", false}, {"b.ico", false}}},
      // The program's name: quotes taken off, no backslash rules.
      {"\"C:\\Program Files\\t.exe\" x",
       {{"C:\\Program Files\\t.exe", true}, {"x", false}}},
      {"\"C:\\a\\\\\"b c", {{"C:\\a\\\\b", true}, {"c", false}}},
      {"C:\\My\" \"Tools\\t.exe x", {{"C:\\My Tools\\t.exe", true}, {"x", false}}},
      {"p \"my icons\\a b.ico\" c", {{"p", false}, {"my icons\\a b.ico", true}, {"c", false}}},
      {"p my\" \"icons", {{"p", false}, {"my icons", true}}},  // quotes inside a word
      {"p \"\" x", {{"p", false}, {"", true}, {"x", false}}},  // an empty argument
      // Backslashes are literal unless a quote follows them...
      {"p C:\\dir\\ a\\\\b", {{"p", false}, {"C:\\dir\\", false}, {"a\\\\b", false}}},
      // ... 2k of them and a quote: k, and the quote opens or closes ...
      {"p \"C:\\dir\\\\\" x", {{"p", false}, {"C:\\dir\\", true}, {"x", false}}},
      {"p a\\\\\\\\\"b c\"", {{"p", false}, {"a\\\\b c", true}}},
      // ... 2k + 1: k and a literal quote.
      {"p a\\\"b", {{"p", false}, {"a\"b", false}}},
      {"p a\\\\\\\"b", {{"p", false}, {"a\\\"b", false}}},
      {"p \"a\\\"b c\"", {{"p", false}, {"a\"b c", true}}},
      // "" inside quotes is a quote, and the quoted part goes on.
      {"p \"a\"\"b c\" d", {{"p", false}, {"a\"b c", true}, {"d", false}}},
      {"p \"unterminated quote", {{"p", false}, {"unterminated quote", true}}},
      // Words are bytes: UTF-8 passes through whole.
      {"p \xEC\x95\x84\xEC\x9D\xB4\xEC\xBD\x98.ico \"\xD0\xB7 \xF0\x9F\x8E\xA8.ico\"",
       {{"p", false},
        {"\xEC\x95\x84\xEC\x9D\xB4\xEC\xBD\x98.ico", false},
        {"\xD0\xB7 \xF0\x9F\x8E\xA8.ico", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split(c.line), c.want);
  }
}

std::vector<std::string> expand(const std::vector<Word>& words) {
  std::vector<pf::CommandWord> in;
  for (const Word& w : words) in.push_back({w.text, w.quoted});
  return pf::expand_command_words(in);
}

TEST(CommandLine, UnquotedWildcardsExpandToMatchingNames) {
  test::ScratchDir dir(true);
  const std::string korean = "\xEC\x95\x84\xEC\x9D\xB4\xEC\xBD\x98.ico";  // 아이콘
  const std::string cyrillic = "\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xBE\xD0\xBA.ico";  // значок
  const std::string emoji = "\xF0\x9F\x8E\xA8.ico";
  const std::string sep = pf::ends_dir_part('\\') ? "\\" : "/";
  // Made through the library's files, which take UTF-8 on Windows as the
  // expansion gives it back (the C runtime's narrow calls would read the
  // names in the ANSI code page).
  for (const std::string& n : {std::string("b1.ico"), std::string("a2.ico"), std::string("a1.ico"),
                               korean, emoji, cyrillic, std::string("notes.txt")})
    ASSERT_TRUE(file_replace(n.c_str(), "x", 1)) << n;
  fs::create_directory("sub");
  ASSERT_TRUE(file_replace(("sub" + sep + "c.ico").c_str(), "x", 1));
  fs::create_directory("sub.ico");  // folders match as the C runtime's expansion has them

  using V = std::vector<std::string>;
  struct Case {
    std::vector<Word> words;
    V want;
  };
  const Case cases[] = {
      // In the order NTFS lists names: by code point once upper-cased, which
      // here is the order of the bytes on every platform.
      {{{"p", false}, {"*.ico", false}},
       {"p", "a1.ico", "a2.ico", "b1.ico", "sub.ico", cyrillic, korean, emoji}},
      {{{"p", false}, {"a?.ico", false}, {"x", false}}, {"p", "a1.ico", "a2.ico", "x"}},
      {{{"p", false}, {"sub" + sep + "*.ico", false}}, {"p", "sub" + sep + "c.ico"}},
      {{{"p", false}, {"*\xD0\xBA.ico", false}}, {"p", cyrillic}},
      // A quoted pattern stays as it is, as does one that matches nothing.
      {{{"p", false}, {"*.ico", true}}, {"p", "*.ico"}},
      {{{"p", false}, {"zz*.ico", false}, {"missing" + sep + "*", false}},
       {"p", "zz*.ico", "missing" + sep + "*"}},
      // The program's own name is never expanded.
      {{{"*.txt", false}, {"*.txt", false}}, {"*.txt", "notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1].text);
    EXPECT_EQ(expand(c.words), c.want);
  }
}

TEST(CommandLine, MainArgumentsAreArgvOnPosixAndTheWideLineOnWindows) {
  char a0[] = "prog", a1[] = "*.nothing-matches-this";
  char* argv[] = {a0, a1, nullptr};
  const pf::MainArguments args(2, argv);
  std::string line;
  if (!pf::native_command_line(&line)) {
    EXPECT_EQ(args.count(), 2);
    EXPECT_EQ(args.values(), argv) << "POSIX: argv itself";
    return;
  }
  // Windows: this test program's own command line, split and expanded.
  const std::vector<std::string> want = pf::expand_command_words(pf::split_command_line(line));
  ASSERT_EQ(args.count(), static_cast<int>(want.size()));
  for (int i = 0; i < args.count(); ++i) EXPECT_EQ(args.values()[i], want[static_cast<std::size_t>(i)]);
  EXPECT_EQ(args.values()[args.count()], nullptr);
}

}  // namespace
}  // namespace tavrik
