// The tool as a user runs it: usage text, argument loop, real icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/icon_file.hpp"
#include "app/usage_text.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;

TEST(Tool, NoArgumentsPrintsUsageAndReturns) {
  test::ScratchDir dir(true);
  std::string out;
  // Standard input and output are no terminal here, so there is no pause and
  // the run counts as a usage error. In the C locale the console gets the GBK
  // bytes unchanged.
  const int status = test::run(test::tool_command(""), &out, false);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, std::string(app::USAGE_TEXT_GBK) + "\n");
  EXPECT_TRUE(test::list_dir(".").empty()) << "no file is created";
}

TEST(Tool, UsageTextLines) {
  const std::string text = app::USAGE_TEXT_GBK;
  // Line 1: 工具名称：Tavrik with the full-width colon A3 BA.
  EXPECT_EQ(text.substr(0, 16), "\xB9\xA4\xBE\xDF\xC3\xFB\xB3\xC6\xA3\xBA" "Tavrik");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "four lines, no final newline";
  EXPECT_NE(text.find("Tavrik.exe a.ico b.ico c.ico\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), app::CREDIT_LINE);
}

TEST(Tool, EveryArgumentInOrder) {
  test::ScratchDir dir(true);
  test::ScratchDir icons;
  const auto icon = test::build_icon({{0, 0, 0, 32, test::fake_png()}});
  // A path longer than 259 bytes is handled whole.
  fs::path deep = icons.path();
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  const std::string long_path = (deep / "long.ico").string();
  ASSERT_GT(long_path.size(), 259u);
  test::write_file(long_path, icon);
  test::write_file(icons.file("a.ico"), icon);

  std::string out;
  const int status = test::run(test::tool_command(test::quote(icons.file("missing.ico")) + " " +
                                                  test::quote(long_path) + " " +
                                                  test::quote(icons.file("a.ico")) + " 2>" +
                                                  test::quote(icons.file("err.txt"))),
                               &out, false);
  // The missing file makes the exit status 1; the others are still read.
  EXPECT_EQ(status, 1);
  const std::string credit = std::string(app::CREDIT_LINE) + "\n";
  // The missing file lists nothing: no credit line of its own.
  EXPECT_EQ(out, credit + "long.ico(type = 1,count = 1)\n" +
                     "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:64\toffset:22\n" +
                     "    - 256 x 256 (32bpp)\n" + credit + "a.ico(type = 1,count = 1)\n" +
                     "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:64\toffset:22\n" +
                     "    - 256 x 256 (32bpp)\n");
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"a.ico.256x256_32bpp.png",
                                                           "long.ico.256x256_32bpp.png"}));
}

// Every real icon, broken ones included, goes through the reader and decoder
// in this process, so the sanitizers see all of it.
TEST(Tool, RealIconsProcessCleanly) {
  const std::string root = test::corpus_dir() + "/ico";
  if (!fs::exists(root)) GTEST_SKIP() << "third-party icon folder not found: " << root;
  int icons = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".ico" && ext != ".cur") continue;
    const bool malformed = e.path().parent_path().filename() == "malformed";
    test::ScratchDir dir(true);
    test::begin_capture();
    const int result = app::process_icon_file(e.path().string().c_str());
    const std::string out = test::end_capture();
    ++icons;
    if (!malformed) {
      EXPECT_EQ(result, 0) << e.path();
      EXPECT_FALSE(test::list_dir(".").empty()) << e.path();
    } else {
      EXPECT_TRUE(result == 0 || result == -1) << e.path();
    }
  }
  EXPECT_GE(icons, 40);
}

}  // namespace
}  // namespace tavrik
