// The POSIX directory search and full-path forming beneath the listings:
// Windows pattern matching, attributes, the fixed find order, and paths
// resolved by text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;

// Holds its own copy of the name, since the search overwrites the same FindData on each step.
struct Found {
  std::string name;
  std::uint32_t attributes;
};

// Runs a whole search and returns its entries in the order they were found. A null handle from
// find_first means nothing matched: the list is then empty and there is no handle to close.
// null_handle, when given, reports that case separately from the list.
std::vector<Found> find_all(const std::string& pattern, bool* null_handle = nullptr) {
  std::vector<Found> out;
  pf::FindData fd{};
  pf::FindHandle h = pf::find_first(pattern.c_str(), &fd);
  if (null_handle != nullptr) *null_handle = h == nullptr;
  if (h == nullptr) return out;
  // find_first has already filled fd with the first match, so the entry is stored before find_next
  // is asked for another.
  do {
    out.push_back({fd.name, fd.attributes});
  } while (pf::find_next(h, &fd));
  pf::find_close(h);
  return out;
}

// Keeps the order, so comparing the result with a list checks the find order as well as the
// matches.
std::vector<std::string> names(const std::vector<Found>& found) {
  std::vector<std::string> v;
  for (const Found& f : found) v.push_back(f.name);
  return v;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"a.png", "B.PNG", "b.txt", "readme", ".hidden", "a.b.c", "x.txtx", "ab", "c"})
      test::write_file(dir_.file(f), {'x'});
    fs::create_directory(dir_.file("sub"));
    test::write_file(dir_.file("sub/inner.txt"), {});
    // The link's target is resolved from the folder that holds the link, so "sub" means the folder
    // made above. "nowhere" is never created, which leaves the second link dangling.
    fs::create_directory_symlink("sub", dir_.file("link"));
    fs::create_symlink("nowhere", dir_.file("dangling"));
  }
  test::ScratchDir dir_{true};
};

TEST_F(FindTest, PatternsMatchAsTheWindowsFindFunctions) {
  using V = std::vector<std::string>;
  // The order ignores case: "B.PNG" falls between "ab" and "b.txt", where plain byte order would
  // put it ahead of "a.b.c". A dot sorts before letters, so "a.png" precedes "ab".
  const V everything = {".",      "..",       ".hidden", "a.b.c",  "a.png",
                        "ab",     "B.PNG",    "b.txt",   "c",      "dangling",
                        "link",   "readme",   "sub",     "x.txtx"};
  struct Case {
    const char* pattern;
    V want;
  };
  const Case cases[] = {
      {"*", everything},
      {"*.*", everything},  // names without a dot too
      {"*.png", {"a.png", "B.PNG"}},
      {"*.PnG", {"a.png", "B.PNG"}},
      {"*.txt", {"b.txt"}},  // not x.txtx
      {"?", {"c"}},
      {"??", {"ab", "c"}},         // '?' at the end of a name may match nothing
      {"a?.png", {"a.png"}},       // ... and so may a '?' before a dot
      {"a?c", {}},                 // but it never matches the dot itself
      {"readme.*", {"readme"}},    // ".*" also takes the name without a dot
      {"*.c", {"a.b.c"}},
      // '*' before a dot stops short of the last dot: extensions of at most
      // one character, and names without one.
      {"*.?", {".", "..", "a.b.c", "ab", "c", "dangling", "link", "readme", "sub"}},
      {"a.*", {"a.b.c", "a.png"}},
      {"SUB", {"sub"}},
      {"sub/*", {".", "..", "inner.txt"}},
      {"sub/*.TXT", {"inner.txt"}},
      {"nothing*", {}},
      {"missing/*", {}},
      {"sub/", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    bool null_handle = false;
    EXPECT_EQ(names(find_all(c.pattern, &null_handle)), c.want);
    // The handle must be null exactly when no name is expected, whether the pattern matches
    // nothing, its folder is missing or it is empty.
    EXPECT_EQ(null_handle, c.want.empty());
  }
}

TEST_F(FindTest, AttributesOfEachKindOfEntry) {
  struct Case {
    const char* name;
    std::uint32_t want;
  };
  const Case cases[] = {
      {".", pf::ATTR_DIRECTORY},
      {"..", pf::ATTR_DIRECTORY},
      {"a.png", 0},
      {".hidden", pf::ATTR_HIDDEN},
      {"sub", pf::ATTR_DIRECTORY},
      {"link", pf::ATTR_DIRECTORY | pf::ATTR_REPARSE_POINT},
      {"dangling", pf::ATTR_REPARSE_POINT},
  };
  // One listing serves all the cases, and attributes are compared whole, so an extra flag fails as
  // surely as a missing one.
  const std::vector<Found> all = find_all("*");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this flag, an entry absent from the listing would pass, because the comparison in
    // the loop would never run.
    bool seen = false;
    for (const Found& f : all) {
      if (f.name != c.name) continue;
      seen = true;
      EXPECT_EQ(f.attributes, c.want);
    }
    EXPECT_TRUE(seen);
  }
}

TEST(FindNext, FailsOnceExhaustedAndOnNullHandle) {
  test::ScratchDir dir(true);
  test::write_file(dir.file("only"), {});
  pf::FindData fd{};
  pf::FindHandle h = pf::find_first("only", &fd);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(fd.name, "only");
  EXPECT_FALSE(pf::find_next(h, &fd));
  // Asking again after the end must fail again, and the handle stays open until find_close.
  EXPECT_FALSE(pf::find_next(h, &fd));
  pf::find_close(h);
  EXPECT_FALSE(pf::find_next(nullptr, &fd));
  pf::find_close(nullptr);
}

TEST(FullPath, ResolvesDotsAndSeparatorsByText) {
  test::ScratchDir dir(true);
  char cwd_buf[4096];
  ASSERT_GT(pf::get_current_dir(cwd_buf, sizeof cwd_buf), 0u);
  const std::string cwd = cwd_buf;
  // Cuts the last component: "/tmp/t" gives "/tmp".
  const std::string parent = cwd.substr(0, cwd.rfind('/'));

  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"x", cwd + "/x"},
      {"./x", cwd + "/x"},
      {"a/../x", cwd + "/x"},
      {"a//b/", cwd + "/a/b/"},
      {"a/.", cwd + "/a"},
      {".", cwd},
      {"..", parent},
      {"not-there/../..", parent},  // by text: no file system check
      {"/", "/"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"//a/./b/../c", "/a/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[pf::PATH_CAP * 4];
    const std::size_t n = pf::full_path(c.name, buf, sizeof buf);
    // On success the result is the length without the terminator, unlike the size returned below
    // for a short buffer.
    EXPECT_EQ(n, c.want.size());
    EXPECT_EQ(std::string(buf), c.want);
  }

  char small[4];
  // The 5 is the slash, the three letters of "abc" and the terminator: with "/tmp/t" as the
  // current directory, 6 + 5 = 11.
  EXPECT_EQ(pf::full_path("abc", small, sizeof small), cwd.size() + 5)
      << "too small a buffer: the size needed, terminator included";
  // An empty name gives 0, which no resolved path can have as its length.
  EXPECT_EQ(pf::full_path("", small, sizeof small), 0u);
}

}  // namespace
}  // namespace tavrik
