// Path-name helpers, the executable directory and whole-file writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "test_support.hpp"
#include "tavrik/util/path.hpp"

namespace tavrik {
namespace {

using Op = int (*)(char*, const char*);

struct SuffixCase {
  const char* name;
  Op op;
  const char* path;
  const char* expected;
};

std::string apply(Op op, const char* path) {
  std::string out(std::strlen(path) + 1, '\x7F');
  op(out.data(), path);
  return std::string(out.c_str());
}

TEST(PathSuffix, ScanRules) {
  const SuffixCase cases[] = {
      {"file name", path_file_name, "C:\\icons\\app.ico", "app.ico"},
      {"file name", path_file_name, "app.ico", "app.ico"},
      {"file name", path_file_name, "\\app.ico", "app.ico"},
      // A separator in the last position is never examined.
      {"file name", path_file_name, "a\\b\\", "b\\"},
      {"file name", path_file_name, "dir\\", "dir\\"},
      {"file name", path_file_name, "", ""},
      {"strip ext", path_strip_ext, "a.b.png", "a.b"},
      {"strip ext", path_strip_ext, ".ico", ""},
      {"strip ext", path_strip_ext, "name.", "name."},
      {"strip ext", path_strip_ext, "old.dir\\file", "old"},
      {"strip ext", path_strip_ext, "", ""},
      {"ext", path_ext, "a.b.png", "png"},
      {"ext", path_ext, ".png", "png"},
      {"ext", path_ext, "README", "README"},
      {"ext", path_ext, "name.", "name."},
      {"ext", path_ext, "old.dir\\file", "dir\\file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(c.op, c.path), c.expected) << c.name << " of \"" << c.path << "\"";
  }
}

TEST(PathSuffix, FileNameNeverKeepsAFolderPart) {
  // The file name is what output names are made of: whatever way the path
  // was written, no part of a folder may stay in it, or outputs would land
  // in that folder instead of the output folder. '/' and '\\' separate on
  // every platform; a drive's colon only on Windows, where "C:x.ico" is x.ico
  // in drive C's current folder (on POSIX a colon is a file-name byte).
  const bool windows = platform::ends_dir_part(':');
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"../src/x.ico", "x.ico"},
      {"..\\src\\x.ico", "x.ico"},
      {"sub/x.ico", "x.ico"},
      {"C:/icons/app.ico", "app.ico"},
      {"/home/u/icons/app.ico", "app.ico"},
      {"a/b\\c.ico", "c.ico"},
      {"a\\b/c.ico", "c.ico"},
      {"\\\\server\\share\\x.ico", "x.ico"},
      {"C:x.ico", windows ? "x.ico" : "C:x.ico"},
      {"C:..\\x.ico", "x.ico"},
      {"Z:sub/\xEC\x95\x84.ico", "\xEC\x95\x84.ico"},  // UTF-8 bytes are never separators
  };
  for (const Case& c : cases) EXPECT_EQ(apply(path_file_name, c.path), c.want) << c.path;
}

TEST(PathRelative, Cases) {
  struct Case {
    const char* base;
    const char* path;
    int result;
    const char* expected;  // destination afterwards
  } const cases[] = {
      {"C:\\data", "C:\\data\\img\\x.png", 0, "img\\x.png"},
      {"C:\\whatever", ".\\img\\x.png", 0, "img\\x.png"},
      {"C:\\whatever", "./img/x.png", 0, "img/x.png"},
      {"C:\\data", "C:\\data", 0, ""},
      // The character after the base is dropped unexamined.
      {"C:\\data", "C:\\database\\x", 0, "ase\\x"},
      {"C:\\data\\", "C:\\data\\img", 0, "mg"},
      {"C:\\Data", "C:\\data\\x", -1, "untouched"},
      {"C:\\data\\long", "C:\\data", -1, "untouched"},
  };
  for (const auto& c : cases) {
    char out[64] = "untouched";
    EXPECT_EQ(path_relative(c.base, c.path, out), c.result) << c.path;
    EXPECT_STREQ(out, c.expected) << c.path;
  }
}

TEST(PathRelative, LongPathsAreNotCut) {
  const std::string base = "/base";
  const std::string tail(600, 'x');
  const std::string path = base + "/" + tail;
  std::string out(path.size() + 1, '\0');
  ASSERT_EQ(path_relative(base.c_str(), path.c_str(), out.data()), 0);
  EXPECT_EQ(std::string(out.c_str()), tail);
}

TEST(AppDir, IsTheExecutablesFolderAndCached) {
  const char* dir = app_dir();
  ASSERT_NE(dir, nullptr);
  // This test program lives in the build tree's tests folder.
  char exe[4096];
  ASSERT_GT(platform::executable_path(exe, sizeof exe), 0u);
  const std::string exe_path(exe);
  EXPECT_EQ(exe_path.substr(0, exe_path.find_last_of("/\\")), std::string(dir));
  EXPECT_EQ(app_dir(), dir) << "second call returns the same buffer";

  test::ScratchDir scratch(true);
  EXPECT_NE(chdir_app_dir(), 0);
  char cwd[4096];
  ASSERT_GT(platform::get_current_dir(cwd, sizeof cwd), 0u);
  EXPECT_STREQ(cwd, dir);
}

TEST(FileWrite, WritesReplacesAppends) {
  test::ScratchDir dir;
  const std::string f = dir.file("out.bin");

  EXPECT_EQ(file_write(f.c_str(), "abc", 0), 1) << "count 0 means string length";
  EXPECT_EQ(test::read_file(f), (std::vector<unsigned char>{'a', 'b', 'c'}));

  EXPECT_EQ(file_write(f.c_str(), "", 0), 1);
  EXPECT_TRUE(test::read_file(f).empty()) << "an existing file is replaced";

  const unsigned char bin[4] = {0, 1, 0, 2};
  EXPECT_EQ(file_write(f.c_str(), bin, 4), 1);
  EXPECT_EQ(test::read_file(f), (std::vector<unsigned char>{0, 1, 0, 2}));

  const std::string g = dir.file("append.txt");
  EXPECT_EQ(file_append(g.c_str(), "ab", 0), 1);
  EXPECT_EQ(file_append(g.c_str(), "ab", 2), 1);
  EXPECT_EQ(test::read_file(g), (std::vector<unsigned char>{'a', 'b', 'a', 'b'}));
}

TEST(FileWrite, FailuresTouchNothing) {
  test::ScratchDir dir;
  const std::string f = dir.file("x");
  EXPECT_EQ(file_write(nullptr, "abc", 3), 0);
  EXPECT_EQ(file_write(f.c_str(), nullptr, 3), 0);
  EXPECT_EQ(file_append(f.c_str(), nullptr, 3), 0);
  EXPECT_EQ(file_write(f.c_str(), "abc", -1), 0);
  EXPECT_FALSE(test::file_exists(f));
  EXPECT_EQ(file_write(dir.file("missing/dir/x").c_str(), "abc", 3), 0);
  EXPECT_EQ(file_append(dir.file("missing/dir/x").c_str(), "abc", 3), 0);
}

}  // namespace
}  // namespace tavrik
