// The output file's own choices over a scripted seam, for what a real file
// system will not show on demand: two temporary names that clash, a random
// source that repeats or fails, a file system whose names are shorter than
// NAME_MAX, a name that changes kind between the look and the open, a rename
// that fails. The seam records what the file layer asked of it.
//
// This program links the file layer with the seam below instead of the real
// platform backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "tavrik/util/file.hpp"

namespace {

using tavrik::platform::OutputInfo;
using tavrik::platform::OutputKind;

struct FakeFs {
  std::map<std::string, OutputInfo> names;  // what output_info finds; absent otherwise
  int info_error = 0;
  int writable_error = 0;
  std::set<std::string> taken;        // create_new_file: EEXIST
  std::size_t create_name_limit = 255;  // create_new_file: ENAMETOOLONG past this
  std::size_t fits_limit = 255;         // name_fits
  std::vector<std::uint64_t> randoms;   // handed out in turn, then the last again
  bool random_fails = false;
  int changes = 0;                      // open_special_for_write: "changed" this often
  int rename_error = 0;
  // What was asked.
  std::vector<std::string> creates;
  std::vector<int> create_modes;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> removed;
  int specials = 0;
  int writable_checks = 0;
  std::size_t next_random = 0;
};
FakeFs g_fs;

std::string leaf(const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (tavrik::platform::ends_dir_part(path[i])) cut = i + 1;
  return path.substr(cut);
}

std::FILE* sink() {
#if defined(_WIN32)
  return std::fopen("NUL", "wb");
#else
  return std::fopen("/dev/null", "wb");
#endif
}

}  // namespace

namespace tavrik::platform {

// File's own opens (none of the choices under test) go to the C library.
std::FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

int output_info(const char* path, OutputInfo* out) {
  *out = {OutputKind::ABSENT, 0};
  if (g_fs.info_error != 0) return g_fs.info_error;
  auto it = g_fs.names.find(path);
  if (it != g_fs.names.end()) *out = it->second;
  return 0;
}

std::FILE* create_new_file(const char* path, int mode, int* error) {
  g_fs.creates.push_back(path);
  g_fs.create_modes.push_back(mode);
  if (g_fs.taken.count(path) != 0) {
    *error = EEXIST;
    return nullptr;
  }
  if (leaf(path).size() > g_fs.create_name_limit) {
    *error = ENAMETOOLONG;
    return nullptr;
  }
  return sink();
}

std::FILE* open_special_for_write(const char* path, bool* changed, int* error) {
  ++g_fs.specials;
  *changed = false;
  *error = 0;
  if (g_fs.changes > 0) {
    --g_fs.changes;
    *changed = true;
    if (g_fs.changes == 0) g_fs.names[path] = {OutputKind::REGULAR, 0640};
    return nullptr;
  }
  return sink();
}

bool name_fits(const char* name) { return std::strlen(name) <= g_fs.fits_limit; }

bool random_bytes(void* buf, std::size_t n) {
  if (g_fs.random_fails || g_fs.randoms.empty()) return false;
  std::uint64_t v = g_fs.randoms[std::min(g_fs.next_random, g_fs.randoms.size() - 1)];
  ++g_fs.next_random;
  std::memset(buf, 0, n);
  std::memcpy(buf, &v, std::min(n, sizeof v));
  return true;
}

int check_writable(const char*) {
  ++g_fs.writable_checks;
  return g_fs.writable_error;
}

int replace_file(const char* from, const char* to) {
  g_fs.renames.emplace_back(from, to);
  return g_fs.rename_error;
}

bool remove_file(const char* path) {
  g_fs.removed.push_back(path);
  return true;
}

}  // namespace tavrik::platform

namespace tavrik {
namespace {

class FileSeamTest : public ::testing::Test {
 protected:
  void SetUp() override { g_fs = FakeFs{}; }

  const std::string dir = std::string("out") + platform::PATH_SEPARATOR;
  const std::string target = dir + "icon.png";

  // Opens, writes and commits target; the result of the whole.
  bool write_target(int* error = nullptr) {
    OutputFile out;
    const bool ok = out.open(target.c_str()) && out.write("png", 3) && out.commit();
    if (error != nullptr) *error = out.error();
    return ok;
  }
};

TEST_F(FileSeamTest, AClashTakesAFreshName) {
  // The second draw repeats the first: the same name again, refused again.
  g_fs.randoms = {1111, 1111, 2222};
  OutputFile probe;
  ASSERT_TRUE(probe.open(target.c_str()));
  const std::string first = g_fs.creates[0];
  probe.discard();
  g_fs = FakeFs{};
  g_fs.randoms = {1111, 1111, 2222};
  g_fs.taken = {first};
  ASSERT_TRUE(write_target());
  ASSERT_EQ(g_fs.creates.size(), 3u);
  EXPECT_EQ(g_fs.creates[0], first);
  EXPECT_EQ(g_fs.creates[1], first);
  EXPECT_NE(g_fs.creates[2], first);
  ASSERT_EQ(g_fs.renames.size(), 1u);
  EXPECT_EQ(g_fs.renames[0], std::make_pair(g_fs.creates[2], target));
  // Beside the target, hidden, named after it, 10 characters of suffix.
  for (const std::string& c : g_fs.creates) {
    EXPECT_EQ(c.compare(0, dir.size(), dir), 0) << c;
    EXPECT_EQ(leaf(c).size(), std::string(".icon.png.").size() + 10 + 5) << c;
    EXPECT_EQ(leaf(c).compare(0, 10, ".icon.png."), 0) << c;
  }
}

TEST_F(FileSeamTest, NamesThatAlwaysClashEndTheOpenWithEEXIST) {
  g_fs.randoms = {7};
  OutputFile probe;
  ASSERT_TRUE(probe.open(target.c_str()));
  const std::string only = g_fs.creates[0];
  probe.discard();
  g_fs = FakeFs{};
  g_fs.randoms = {7};
  g_fs.taken = {only};
  int error = 0;
  EXPECT_FALSE(write_target(&error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_GT(g_fs.creates.size(), 1u);
  EXPECT_LE(g_fs.creates.size(), 1000u) << "a bounded number of tries";
  EXPECT_TRUE(g_fs.renames.empty());
}

TEST_F(FileSeamTest, WithoutARandomSourceNamesStillDiffer) {
  g_fs.random_fails = true;
  OutputFile a, b;
  ASSERT_TRUE(a.open(target.c_str()));
  ASSERT_TRUE(b.open(target.c_str()));
  ASSERT_EQ(g_fs.creates.size(), 2u);
  EXPECT_NE(g_fs.creates[0], g_fs.creates[1]);
}

// The short name ".tavrik-XXXXXXXXXX.part" in the same folder: at once when
// the long one is over NAME_MAX, after a refusal on a file system whose
// names are shorter. When even that is refused, the cause is reported.
TEST_F(FileSeamTest, ShortTemporaryNames) {
  struct Case {
    const char* what;
    std::size_t fits, create_limit;
    std::vector<bool> short_asked;  // for each create, whether the short name
    bool ok;
  };
  const Case cases[] = {
      {"the long name fits", 255, 255, {false}, true},
      {"over NAME_MAX", 20, 255, {true}, true},
      {"a file system with shorter names", 255, 24, {false, true}, true},
      {"even the short name is too long", 255, 10, {false, true}, false},
  };
  for (const Case& c : cases) {
    g_fs = FakeFs{};
    g_fs.fits_limit = c.fits;
    g_fs.create_name_limit = c.create_limit;
    int error = 0;
    EXPECT_EQ(write_target(&error), c.ok) << c.what;
    EXPECT_EQ(error, c.ok ? 0 : ENAMETOOLONG) << c.what;
    ASSERT_EQ(g_fs.creates.size(), c.short_asked.size()) << c.what;
    for (std::size_t i = 0; i < c.short_asked.size(); ++i) {
      const std::string& name = g_fs.creates[i];
      EXPECT_EQ(name.compare(0, dir.size(), dir), 0) << c.what << ": " << name;
      EXPECT_EQ(leaf(name).compare(0, 8, ".tavrik-") == 0, c.short_asked[i]) << c.what << ": " << name;
    }
    if (c.ok) {
      ASSERT_EQ(g_fs.renames.size(), 1u);
      EXPECT_EQ(g_fs.renames[0].second, target) << c.what;
    }
  }
}

// What the name is decides how it is opened: a regular file's permission
// bits go to the new file and its writability is checked; a link is replaced
// like an absent name (nothing read through it); a folder is refused; a
// device or pipe is written in place.
TEST_F(FileSeamTest, WhatTheNameIsDecidesTheOpen) {
  struct Case {
    const char* what;
    OutputInfo info;
    int mode;          // asked of the create; -2: no create
    bool checked;      // writability asked
    bool in_place;     // opened in place
    int error;
  };
  const Case cases[] = {
      {"nothing there", {OutputKind::ABSENT, 0}, -1, false, false, 0},
      {"a regular file", {OutputKind::REGULAR, 0640}, 0640, true, false, 0},
      {"a link", {OutputKind::LINK, 0}, -1, false, false, 0},
      {"a folder", {OutputKind::DIRECTORY, 0}, -2, false, false, EISDIR},
      {"a pipe", {OutputKind::OTHER, 0}, -2, false, true, 0},
  };
  for (const Case& c : cases) {
    g_fs = FakeFs{};
    g_fs.names[target] = c.info;
    int error = 0;
    EXPECT_EQ(write_target(&error), c.error == 0) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (c.mode == -2) {
      EXPECT_TRUE(g_fs.creates.empty()) << c.what;
    } else {
      ASSERT_EQ(g_fs.create_modes.size(), 1u) << c.what;
      EXPECT_EQ(g_fs.create_modes[0], c.mode) << c.what;
      ASSERT_EQ(g_fs.renames.size(), 1u) << c.what;
      EXPECT_EQ(g_fs.renames[0].second, target) << c.what;
    }
    EXPECT_EQ(g_fs.writable_checks != 0, c.checked) << c.what;
    EXPECT_EQ(g_fs.specials != 0, c.in_place) << c.what;
    if (c.in_place) {
      EXPECT_TRUE(g_fs.renames.empty()) << c.what;
    }
  }
}

// A pipe that turns into a regular file between the look and the open is
// looked at again and replaced whole; one that keeps changing ends the open.
TEST_F(FileSeamTest, ANameThatChangesKindIsLookedAtAgain) {
  g_fs.names[target] = {OutputKind::OTHER, 0};
  g_fs.changes = 1;
  ASSERT_TRUE(write_target());
  ASSERT_EQ(g_fs.create_modes.size(), 1u);
  EXPECT_EQ(g_fs.create_modes[0], 0640);

  g_fs = FakeFs{};
  g_fs.names[target] = {OutputKind::OTHER, 0};
  g_fs.changes = 1000;
  int error = 0;
  EXPECT_FALSE(write_target(&error));
  EXPECT_EQ(error, EAGAIN);
  EXPECT_LT(g_fs.specials, 1000);
  EXPECT_TRUE(g_fs.creates.empty());
}

// Each stage's failure is the one reported, in error() and errno, and the
// temporary file never outlives a failure.
TEST_F(FileSeamTest, TheFirstFailureIsReported) {
  struct Case {
    const char* what;
    void (*setup)();
    int error;
    bool temp_made;
  };
  const Case cases[] = {
      {"looking at the name", [] { g_fs.info_error = EACCES; }, EACCES, false},
      {"a file that may not be written", [] { g_fs.writable_error = EROFS; }, EROFS, false},
      {"the rename", [] { g_fs.rename_error = EXDEV; }, EXDEV, true},
  };
  for (const Case& c : cases) {
    g_fs = FakeFs{};
    g_fs.names[target] = {OutputKind::REGULAR, 0644};
    c.setup();
    OutputFile out;
    errno = 0;
    const bool ok = out.open(target.c_str()) && out.write("png", 3) && out.commit();
    const int err = errno;
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
    EXPECT_EQ(g_fs.creates.size(), c.temp_made ? 1u : 0u) << c.what;
    if (c.temp_made) {
      EXPECT_EQ(g_fs.removed, std::vector<std::string>{g_fs.creates[0]}) << c.what;
    }
  }
}

// Gave up before commit: the temporary file goes, errno is left as it was.
TEST_F(FileSeamTest, DiscardRemovesTheTemporaryFileAndKeepsErrno) {
  {
    OutputFile out;
    ASSERT_TRUE(out.open(target.c_str()));
    errno = ENOSPC;
    out.discard();
    EXPECT_EQ(errno, ENOSPC);
  }
  ASSERT_EQ(g_fs.creates.size(), 1u);
  EXPECT_EQ(g_fs.removed, std::vector<std::string>{g_fs.creates[0]});
  EXPECT_TRUE(g_fs.renames.empty());
}

}  // namespace
}  // namespace tavrik
