// The listings over a scripted directory seam, for what a real POSIX tree
// cannot show: directories hidden by attribute rather than by a leading dot,
// junctions, directories that refuse to be entered, a directory the walk
// cannot get back into, and a find order that is not alphabetical.
//
// This program links the listings with the seam below instead of the real
// platform backend.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/dir_list.hpp"

namespace {

struct FakeEntry {
  std::string name;
  std::uint32_t attributes;
};

struct FakeFs {
  std::map<std::string, std::vector<FakeEntry>> dirs;  // full path -> entries, in find order
  std::set<std::string> locked;                        // cannot be made current
  std::string lock_on_enter_dir, lock_on_enter_victim;  // entering the first locks the second
  std::string cwd;
  int open_finds = 0;
};
FakeFs g_fs;

std::string resolve(const char* name) {
  if (name[0] == '/') return name;
  return g_fs.cwd + "/" + name;
}

std::size_t store(const std::string& s, char* buf, std::size_t cap) {
  if (s.size() + 1 > cap) return s.size() + 1;
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return s.size();
}

}  // namespace

namespace tavrik::platform {

struct FindState {
  std::vector<FakeEntry> entries;
  std::size_t next = 0;
};

FindHandle find_first(const char* pattern, FindData* out) {
  // The scripted seam knows only the match-everything patterns.
  if (std::strcmp(pattern, "*") != 0 && std::strcmp(pattern, "*.*") != 0) return nullptr;
  auto it = g_fs.dirs.find(g_fs.cwd);
  if (it == g_fs.dirs.end()) return nullptr;
  auto* h = new FindState;
  h->entries = {{".", ATTR_DIRECTORY}, {"..", ATTR_DIRECTORY}};
  h->entries.insert(h->entries.end(), it->second.begin(), it->second.end());
  ++g_fs.open_finds;
  find_next(h, out);
  return h;
}

bool find_next(FindHandle h, FindData* out) {
  if (h->next >= h->entries.size()) return false;
  const FakeEntry& e = h->entries[h->next++];
  std::strcpy(out->name, e.name.c_str());
  out->attributes = e.attributes;
  return true;
}

void find_close(FindHandle h) {
  --g_fs.open_finds;
  delete h;
}

bool set_current_dir(const char* path) {
  const std::string p = resolve(path);
  if (g_fs.dirs.count(p) == 0 || g_fs.locked.count(p) != 0) return false;
  g_fs.cwd = p;
  if (p == g_fs.lock_on_enter_dir) g_fs.locked.insert(g_fs.lock_on_enter_victim);
  return true;
}

std::size_t get_current_dir(char* buf, std::size_t cap) { return store(g_fs.cwd, buf, cap); }

std::size_t full_path(const char* name, char* buf, std::size_t cap) {
  return store(resolve(name), buf, cap);
}

}  // namespace tavrik::platform

namespace tavrik {
namespace {

using platform::ATTR_DIRECTORY;
using platform::ATTR_HIDDEN;
using platform::ATTR_REPARSE_POINT;
using V = std::vector<std::string>;

class DirListSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fs = FakeFs{};
    g_fs.dirs["/home"] = {};
    g_fs.dirs["/w"] = {{"zeta", ATTR_DIRECTORY},
                       {"Hidden", ATTR_DIRECTORY | ATTR_HIDDEN},
                       {"h.sys", ATTR_HIDDEN},
                       {"file.txt", 0},
                       {"Junction", ATTR_DIRECTORY | ATTR_REPARSE_POINT},
                       {"Locked", ATTR_DIRECTORY},
                       {"alpha", ATTR_DIRECTORY}};
    g_fs.dirs["/w/zeta"] = {{"z.txt", 0}};
    g_fs.dirs["/w/Hidden"] = {{"In", ATTR_DIRECTORY}, {"x.txt", 0}};
    g_fs.dirs["/w/Hidden/In"] = {{"deep.txt", 0}};
    g_fs.dirs["/w/Junction"] = {{"behind", ATTR_DIRECTORY}, {"j.txt", 0}};
    g_fs.dirs["/w/Junction/behind"] = {};
    g_fs.dirs["/w/Locked"] = {{"secret", ATTR_DIRECTORY}, {"s.txt", 0}};
    g_fs.dirs["/w/Locked/secret"] = {};
    g_fs.dirs["/w/alpha"] = {{"a.txt", 0}};
    g_fs.locked = {"/w/Locked"};
    g_fs.cwd = "/home";
  }
  void TearDown() override {
    EXPECT_EQ(g_fs.open_finds, 0) << "every search is closed";
    for (char* p : slots)
      if (p != nullptr) mem_free(p);
  }
  V got(int n) const {
    V v;
    for (int i = 0; i < n; ++i) {
      const char* p = slots[static_cast<std::size_t>(i)];
      v.push_back(p == nullptr ? "<unset>" : p);
    }
    return v;
  }

  std::vector<char*> slots = std::vector<char*>(32, nullptr);
};

TEST_F(DirListSeamTest, OneLevelFiltersKeepTheFindOrder) {
  g_fs.cwd = "/w";
  ASSERT_EQ(list_files("*.*", slots.data(), 0), 1);
  EXPECT_EQ(got(1), V{"/w/file.txt"}) << "hidden files are skipped";
  for (char*& p : slots) mem_free(std::exchange(p, nullptr));
  ASSERT_EQ(list_dirs("*", slots.data(), 0), 5);
  EXPECT_EQ(got(5), (V{"/w/zeta", "/w/Hidden", "/w/Junction", "/w/Locked", "/w/alpha"}))
      << "hidden directories are taken";
}

// Hidden directories are entered; a junction is listed but not entered; a
// directory that refuses to be entered is listed but not searched; the walk
// goes on with the next sibling and ends where it started.
TEST_F(DirListSeamTest, TreeWalkEntersWhatItCanAndComesBack) {
  ASSERT_EQ(list_dirs_recursive("/w", slots.data(), 0), 6);
  EXPECT_EQ(got(6), (V{"/w/zeta", "/w/Hidden", "/w/Hidden/In", "/w/Junction", "/w/Locked",
                       "/w/alpha"}));
  EXPECT_EQ(g_fs.cwd, "/home");
}

TEST_F(DirListSeamTest, RecursiveFilesSkipWhatCannotOrMustNotBeEntered) {
  ASSERT_EQ(list_files_recursive("/w", slots.data(), 0), 5);
  EXPECT_EQ(got(5), (V{"/w/file.txt", "/w/zeta/z.txt", "/w/Hidden/x.txt",
                       "/w/Hidden/In/deep.txt", "/w/alpha/a.txt"}));
  EXPECT_EQ(g_fs.cwd, "/home");
}

TEST_F(DirListSeamTest, DirectoryThatCannotBeEnteredGivesZero) {
  ASSERT_EQ(list_dirs_recursive("/w/Locked", slots.data(), 0), 0);
  ASSERT_EQ(list_files_recursive("/w/Locked", slots.data(), 0), 0);
  EXPECT_EQ(got(1), V{"<unset>"});
  EXPECT_EQ(g_fs.cwd, "/home");
}

// Once the walk cannot get back into a directory it left, it stops rather
// than go on collecting in the wrong place, and still restores the directory
// it was called from.
TEST_F(DirListSeamTest, WalkThatLosesItsWayBackStopsAndRestores) {
  g_fs.lock_on_enter_dir = "/w/Hidden/In";
  g_fs.lock_on_enter_victim = "/w/Hidden";
  ASSERT_EQ(list_dirs_recursive("/w", slots.data(), 0), 3);
  EXPECT_EQ(got(3), (V{"/w/zeta", "/w/Hidden", "/w/Hidden/In"}));
  EXPECT_EQ(g_fs.cwd, "/home");
}

TEST_F(DirListSeamTest, CollectorStoresFromItsFirstIndexAndKeepsCounting) {
  g_fs.cwd = "/w/Hidden";
  DirCollector st{slots.data(), 2, 10};
  list_collect_dirs(&st);
  EXPECT_EQ(st.count, 3);
  EXPECT_EQ(slots[11], nullptr);
  ASSERT_NE(slots[12], nullptr);
  EXPECT_STREQ(slots[12], "/w/Hidden/In");
  EXPECT_EQ(g_fs.cwd, "/w/Hidden");
}

// Directories d100000 to d105122 with a file each: the walk collects the
// first 5,120 and no more, and only their files are listed.
TEST_F(DirListSeamTest, WalkStopsAtTheDirectoryLimit) {
  std::vector<FakeEntry>& top = g_fs.dirs["/many"];
  for (int i = 0; i < LIST_MAX_DIRS + 3; ++i) {
    const std::string name = "d" + std::to_string(100000 + i);
    top.push_back({name, ATTR_DIRECTORY});
    g_fs.dirs["/many/" + name] = {{"f", 0}};
  }
  slots.assign(LIST_MAX_DIRS + 8, nullptr);
  ASSERT_EQ(list_dirs_recursive("/many", slots.data(), 0), LIST_MAX_DIRS);
  EXPECT_STREQ(slots[LIST_MAX_DIRS - 1], "/many/d105119");
  EXPECT_EQ(slots[LIST_MAX_DIRS], nullptr);
  for (char*& p : slots) mem_free(std::exchange(p, nullptr));

  ASSERT_EQ(list_files_recursive("/many", slots.data(), 0), LIST_MAX_DIRS);
  EXPECT_STREQ(slots[LIST_MAX_DIRS - 1], "/many/d105119/f");
  EXPECT_EQ(slots[LIST_MAX_DIRS], nullptr);
  EXPECT_EQ(g_fs.cwd, "/home");
}

}  // namespace
}  // namespace tavrik
