// Console output of GBK text: converted to UTF-8 where the locale asks for
// it, written unchanged otherwise; text_print_utf8 and the tool's usage text
// go the same way. The Windows console always gets the GBK bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "tavrik/text/text_convert.hpp"
#include "text/text_test_support.hpp"

namespace tavrik {
namespace {

using test::hex;
using test::show;

// 啊A中 in GBK and in UTF-8.
const std::string GBK = hex("B0 A1 41 D6 D0");
const std::string UTF8 = hex("E5 95 8A 41 E4 B8 AD");

std::string write_gbk(const std::string& bytes) {
  test::begin_capture();
  platform::console_write_gbk(bytes.data(), bytes.size());
  return test::end_capture();
}

#if defined(_WIN32)

TEST(ConsoleWriteGbk, WindowsWritesTheGbkBytes) {
  text_console_init();
  EXPECT_FALSE(platform::console_wants_utf8());
  EXPECT_EQ(show(write_gbk(GBK)), show(GBK));
  test::begin_capture();
  text_print_utf8(UTF8.data(), static_cast<int>(UTF8.size()));
  EXPECT_EQ(show(test::end_capture().substr(0, GBK.size())), show(GBK));
}

#else

// Sets the locale variables for one test and puts the old values back.
class LocaleEnv {
 public:
  LocaleEnv(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(NAMES[i]);
      if (old != nullptr) saved_[i] = old;
    }
    set(0, lc_all);
    set(1, lc_ctype);
    set(2, lang);
  }
  ~LocaleEnv() {
    for (int i = 0; i < 3; ++i) set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  static void set(int i, const char* value) {
    if (value == nullptr) {
      unsetenv(NAMES[i]);
    } else {
      setenv(NAMES[i], value, 1);
    }
  }
  static constexpr const char* NAMES[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(ConsoleWantsUtf8, FollowsTheLocaleTheEnvironmentSelects) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
    const char* what;
  } cases[] = {
      {"C.UTF-8", nullptr, nullptr, true, "installed UTF-8 locale"},
      {"C", nullptr, nullptr, false, "C locale"},
      {nullptr, nullptr, "C.UTF-8", true, "LANG alone"},
      {nullptr, "C.UTF-8", "C", true, "LC_CTYPE over LANG"},
      {"C", "C.UTF-8", nullptr, false, "LC_ALL over LC_CTYPE"},
      {"xx_YY.UTF-8", nullptr, nullptr, true, "locale not installed: its name decides"},
      {"xx_YY.utf8@euro", nullptr, nullptr, true, "codeset spelled otherwise, with a modifier"},
      {"zh_CN.GBK", nullptr, nullptr, false, "GBK locale not installed"},
      {nullptr, nullptr, nullptr, false, "nothing set"},
  };
  for (const auto& c : cases) {
    LocaleEnv env(c.lc_all, c.lc_ctype, c.lang);
    EXPECT_EQ(platform::console_wants_utf8(), c.utf8) << c.what;
  }
}

TEST(ConsoleWriteGbk, ConvertsOnlyWhereUtf8IsWantedAndAConverterIsInstalled) {
  text_console_init();
  {
    LocaleEnv env("C.UTF-8", nullptr, nullptr);
    EXPECT_EQ(show(write_gbk(GBK)), show(UTF8));
    // A double-byte code split between two writes is lost, not garbled.
    EXPECT_EQ(show(write_gbk(hex("41 B0"))), show(hex("41")));
  }
  {
    LocaleEnv env("C", nullptr, nullptr);
    EXPECT_EQ(show(write_gbk(GBK)), show(GBK));
  }
  platform::console_set_gbk_converter(nullptr);
  {
    LocaleEnv env("C.UTF-8", nullptr, nullptr);
    EXPECT_EQ(show(write_gbk(GBK)), show(GBK));
  }
  text_console_init();
}

TEST(TextPrintUtf8, PrintsReadablyInEitherLocale) {
  const std::string text = UTF8 + hex("E2 82 AC 42");  // € has no GBK code
  {
    LocaleEnv env("C.UTF-8", nullptr, nullptr);
    test::begin_capture();
    text_print_utf8(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(show(test::end_capture()), show(UTF8 + "B\n"));
  }
  {
    LocaleEnv env("C", nullptr, nullptr);
    test::begin_capture();
    text_print_utf8(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(show(test::end_capture()), show(GBK + "B\n"));
  }
}

TEST(TextPrintUtf8, NothingToConvertPrintsAnEmptyLine) {
  LocaleEnv env("C", nullptr, nullptr);
  for (int count : {0, -5}) {
    test::begin_capture();
    text_print_utf8("abc", count);
    EXPECT_EQ(test::end_capture(), "\n") << count;
  }
  test::begin_capture();
  text_print_utf8(nullptr, 3);
  EXPECT_EQ(test::end_capture(), "\n");
  // The text ends at the first zero byte.
  test::begin_capture();
  text_print_utf8("ab\0cd", 5);
  EXPECT_EQ(test::end_capture(), "ab\n");
}

TEST(ToolUsageText, ShownInUtf8OnAUtf8TerminalAndAsGbkOtherwise) {
  if (!test::file_exists(test::tool_path()))
    GTEST_SKIP() << "the tool is not built (target tavrik_tool): " << test::tool_path();
  const std::string tool = test::target_program(test::tool_path());
  // First line of the usage text: 工具名称：Tavrik
  const std::string gbk = hex("B9 A4 BE DF C3 FB B3 C6 A3 BA") + "Tavrik";
  const std::string utf8 = "\xE5\xB7\xA5\xE5\x85\xB7\xE5\x90\x8D\xE7\xA7\xB0\xEF\xBC\x9A" "Tavrik";
  std::string out;
  // With no arguments and no person at the console the usage is shown and the run is a
  // usage error (status 2).
  ASSERT_EQ(test::run("env -u LC_CTYPE -u LANG LC_ALL=C.UTF-8 " + tool + " </dev/null", &out, false), 2);
  EXPECT_NE(out.find(utf8 + "\n"), std::string::npos) << show(out.substr(0, 40));
  EXPECT_EQ(out.find(gbk), std::string::npos);
  ASSERT_EQ(test::run("env -u LC_CTYPE -u LANG LC_ALL=C " + tool + " </dev/null", &out, false), 2);
  EXPECT_NE(out.find(gbk + "\n"), std::string::npos) << show(out.substr(0, 40));
}

#endif  // _WIN32

}  // namespace
}  // namespace tavrik
