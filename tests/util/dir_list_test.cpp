// Directory listings on trees built in a scratch directory: the filters, the
// first-index rule, walk order, restoring the current directory, links, and
// the path and directory limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "test_support.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/dir_list.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;

std::string cwd() {
  char buf[8192];
  return platform::get_current_dir(buf, sizeof buf) != 0 ? std::string(buf) : std::string();
}

// The caller's array: slots start as a sentinel so untouched ones show.
struct Listing {
  explicit Listing(std::size_t size = 64) : slots(size, sentinel()) {}
  ~Listing() {
    for (char* p : slots)
      if (p != sentinel()) mem_free(p);
  }
  static char* sentinel() {
    static char mark;
    return &mark;
  }
  // Paths at [from, from + count), relative to base when they lie under it.
  std::vector<std::string> got(int from, int count, const std::string& base = {}) const {
    std::vector<std::string> v;
    for (int i = from; i < from + count; ++i) {
      std::string s = slots[static_cast<std::size_t>(i)] == sentinel()
                          ? "<unset>"
                          : std::string(slots[static_cast<std::size_t>(i)]);
      if (!base.empty() && s.compare(0, base.size() + 1, base + "/") == 0) s = s.substr(base.size() + 1);
      v.push_back(s);
    }
    return v;
  }
  char** data() { return slots.data(); }
  std::vector<char*> slots;
};

void touch(const std::string& path) { test::write_file(path, {'x'}); }

// A scratch tree, entered; root is its full path as the OS reports it.
class DirListTest : public ::testing::Test {
 protected:
  void SetUp() override { root = cwd(); }
  void mkdirs(std::initializer_list<const char*> dirs) {
    for (const char* d : dirs) fs::create_directories(root + "/" + d);
  }
  test::ScratchDir scratch{true};
  std::string root;
};

TEST_F(DirListTest, FilesSkipHiddenAndDirectoriesDirsSkipFiles) {
  for (const char* f : {"a.png", "b.txt", ".h.dat"}) touch(root + "/" + f);
  mkdirs({"sub"});
  Listing l;
  ASSERT_EQ(list_files("*.*", l.data(), 0), 2);
  EXPECT_EQ(l.got(0, 2), (std::vector<std::string>{root + "/a.png", root + "/b.txt"}));
  Listing d;
  ASSERT_EQ(list_dirs("*", d.data(), 0), 1);
  EXPECT_EQ(d.got(0, 1), (std::vector<std::string>{root + "/sub"}));
}

TEST_F(DirListTest, FirstIndexIsWhereStoringStarts) {
  for (const char* f : {"a.png", "b.png", "c.txt"}) touch(root + "/" + f);
  Listing l;
  ASSERT_EQ(list_files("*.png", l.data(), 5), 2);
  EXPECT_EQ(l.got(0, 8, root), (std::vector<std::string>{"<unset>", "<unset>", "<unset>", "<unset>",
                                                         "<unset>", "a.png", "b.png", "<unset>"}));
  mkdirs({"x/y", "z"});
  Listing r;
  ASSERT_EQ(list_dirs_recursive(root.c_str(), r.data(), 3), 3);
  EXPECT_EQ(r.got(2, 5, root), (std::vector<std::string>{"<unset>", "x", "x/y", "z", "<unset>"}));
  Listing f;
  ASSERT_EQ(list_files_recursive(root.c_str(), f.data(), 1), 3);
  EXPECT_EQ(f.got(0, 5, root),
            (std::vector<std::string>{"<unset>", "a.png", "b.png", "c.txt", "<unset>"}));
  EXPECT_EQ(list_files("*.*", l.data(), -1), 0) << "a negative index stores nothing";
}

TEST_F(DirListTest, PatternWithADirectoryPartGivesPathsInThatDirectory) {
  mkdirs({"icons"});
  touch(root + "/icons/app.ico");
  Listing l;
  ASSERT_EQ(list_files("icons/*.ico", l.data(), 0), 1);
  EXPECT_EQ(l.got(0, 1), (std::vector<std::string>{root + "/icons/app.ico"}));
}

// ".git" and "a.b" have a dot as first or second character: neither listed
// nor entered. "ab.c" is both.
TEST_F(DirListTest, DotRuleForDirectories) {
  mkdirs({".git/objects", "a.b/inside", "ab.c/deep", "plain"});
  for (const char* f : {".git/HEAD", "a.b/inside/f", "ab.c/deep/f", "plain/f"}) touch(root + "/" + f);

  Listing d;
  ASSERT_EQ(list_dirs("*", d.data(), 0), 2);
  EXPECT_EQ(d.got(0, 2, root), (std::vector<std::string>{"ab.c", "plain"}));

  Listing r;
  ASSERT_EQ(list_dirs_recursive(root.c_str(), r.data(), 0), 3);
  EXPECT_EQ(r.got(0, 3, root), (std::vector<std::string>{"ab.c", "ab.c/deep", "plain"}));

  Listing f;
  ASSERT_EQ(list_files_recursive(root.c_str(), f.data(), 0), 2);
  EXPECT_EQ(f.got(0, 2, root), (std::vector<std::string>{"ab.c/deep/f", "plain/f"}));
}

TEST_F(DirListTest, WalksInDepthFirstPreOrderAndRestoresTheCurrentDirectory) {
  mkdirs({"d/x/y", "d/z", "elsewhere"});
  for (const char* f : {"d/top", "d/x/in_x", "d/x/y/in_y", "d/z/in_z"}) touch(root + "/" + f);
  ASSERT_TRUE(platform::set_current_dir((root + "/elsewhere").c_str()));
  const std::string before = cwd();

  Listing r;
  ASSERT_EQ(list_dirs_recursive((root + "/d").c_str(), r.data(), 0), 3);
  EXPECT_EQ(r.got(0, 3, root + "/d"), (std::vector<std::string>{"x", "x/y", "z"}));
  EXPECT_EQ(cwd(), before);

  Listing f;
  ASSERT_EQ(list_files_recursive((root + "/d").c_str(), f.data(), 0), 4);
  EXPECT_EQ(f.got(0, 4, root + "/d"),
            (std::vector<std::string>{"top", "x/in_x", "x/y/in_y", "z/in_z"}));
  EXPECT_EQ(cwd(), before);

  // A relative directory names the same tree.
  Listing rel;
  ASSERT_EQ(list_files_recursive("../d", rel.data(), 0), 4);
  EXPECT_EQ(rel.got(0, 4), f.got(0, 4));
  EXPECT_EQ(cwd(), before);
}

TEST_F(DirListTest, FlatDirectoryRecursiveCountEqualsOneLevelCount) {
  for (const char* f : {"1", "2.x", "3.y"}) touch(root + "/" + f);
  Listing a, b;
  EXPECT_EQ(list_files_recursive(root.c_str(), a.data(), 0), list_files("*.*", b.data(), 0));
  EXPECT_EQ(a.got(0, 3), b.got(0, 3));
}

TEST_F(DirListTest, MissingPatternsAndDirectoriesGiveZero) {
  touch(root + "/a.png");
  const std::string before = cwd();
  Listing l;
  EXPECT_EQ(list_files("*.gif", l.data(), 0), 0);
  EXPECT_EQ(list_dirs("nothing", l.data(), 0), 0);
  EXPECT_EQ(list_files("no-such-dir/*.*", l.data(), 0), 0);
  EXPECT_EQ(list_dirs_recursive((root + "/no-such-dir").c_str(), l.data(), 0), 0);
  EXPECT_EQ(list_files_recursive((root + "/no-such-dir").c_str(), l.data(), 0), 0);
  EXPECT_EQ(list_files_recursive((root + "/a.png").c_str(), l.data(), 0), 0) << "a file, not a directory";
  EXPECT_EQ(l.got(0, 1), (std::vector<std::string>{"<unset>"}));
  EXPECT_EQ(cwd(), before);
}

// Links to directories are listed but not followed: a link back up the tree
// would otherwise be walked for ever.
TEST_F(DirListTest, LinksToDirectoriesAreListedNotEntered) {
  mkdirs({"real"});
  touch(root + "/real/f");
  fs::create_directory_symlink(root, root + "/real/up");
  fs::create_directory_symlink("real", root + "/alias");

  Listing r;
  ASSERT_EQ(list_dirs_recursive(root.c_str(), r.data(), 0), 3);
  EXPECT_EQ(r.got(0, 3, root), (std::vector<std::string>{"alias", "real", "real/up"}));
  Listing f;
  ASSERT_EQ(list_files_recursive(root.c_str(), f.data(), 0), 1);
  EXPECT_EQ(f.got(0, 1, root), (std::vector<std::string>{"real/f"}));
}

// A full path holds at most 259 characters: an entry whose path would be
// longer is neither listed nor entered, and a walk from a current directory
// too long to record does nothing.
TEST_F(DirListTest, PathsLongerThan259AreSkipped) {
  const std::size_t budget = 259 - root.size();  // characters left after root
  ASSERT_GT(budget, 60u) << "scratch directory path too long for this test";
  // One level that still fits with a short name below it, and a name that
  // makes the path one character too long.
  const std::string fits(budget - 4, 'f');  // root/fff: 256 characters
  const std::string over(budget, 'o');       // root/ooo: 260 characters
  mkdirs({fits.c_str(), over.c_str()});
  touch(root + "/" + fits + "/ab");   // 259 characters: listed
  touch(root + "/" + fits + "/abc");  // 260: skipped
  touch(root + "/" + over + "/a");
  mkdirs({(fits + "/d/e").c_str()});  // d is 258 characters and taken, e is 260

  Listing r;
  ASSERT_EQ(list_dirs_recursive(root.c_str(), r.data(), 0), 2);
  EXPECT_EQ(r.got(0, 2, root), (std::vector<std::string>{fits, fits + "/d"}));
  Listing f;
  ASSERT_EQ(list_files_recursive(root.c_str(), f.data(), 0), 1);
  EXPECT_EQ(f.got(0, 1, root), (std::vector<std::string>{fits + "/ab"}));

  // From inside a directory whose own path is over the limit.
  ASSERT_TRUE(platform::set_current_dir(over.c_str()));
  const std::string before = cwd();
  Listing none;
  EXPECT_EQ(list_files("*.*", none.data(), 0), 0);
  EXPECT_EQ(list_dirs_recursive(".", none.data(), 0), 0);
  EXPECT_EQ(list_files_recursive(".", none.data(), 0), 0);
  EXPECT_EQ(cwd(), before);
}

}  // namespace
}  // namespace tavrik
