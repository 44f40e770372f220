// Whole-file reads and readability tests, with and without installed hooks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tavrik/util/alloc.hpp"
#include "tavrik/util/file_hooks.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes take(unsigned char* block, int length) {
  Bytes out(block, block + length);
  mem_free(block);
  return out;
}

// Hooks restore the default slots however a test ends.
struct HookReset {
  ~HookReset() {
    set_read_hook(nullptr);
    set_access_hook(nullptr);
  }
};

// Takes every permission from a file; true when that really keeps this
// process from reading it (not so for root, nor on Windows).
bool lock(const std::string& path) {
  chmod(path.c_str(), 0);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return true;
  std::fclose(f);
  return false;
}

TEST(FileReadAll, ReadsExactlyTheFileBytes) {
  test::ScratchDir dir;
  // Sizes around the C runtime's buffer, zero bytes included, and bytes
  // a text-mode read would alter.
  for (std::size_t size : {0u, 1u, 3u, 4095u, 4096u, 70001u}) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    if (size >= 3) { data[0] = '\r'; data[1] = '\n'; data[2] = 0x1A; }
    const std::string path = dir.file("f" + std::to_string(size));
    test::write_file(path, data);
    int length = -5;
    unsigned char* block = file_read_all(path.c_str(), &length);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(length, static_cast<int>(size));
    EXPECT_EQ(take(block, length), data) << size;
  }
}

TEST(FileReadAll, UnreadableInputsGiveNullAndKeepTheLength) {
  test::ScratchDir dir;
  const std::string locked = dir.file("locked");
  test::write_file(locked, {1, 2, 3});
  const bool locked_out = lock(locked);
  struct Case {
    std::string path;
    const char* what;
  } cases[] = {{dir.file("missing"), "missing file"},
               {dir.path(), "a directory"},
               {locked_out ? locked : dir.file("missing2"), "no read permission"}};
  for (const auto& c : cases) {
    int length = 1234;
    EXPECT_EQ(file_read_all(c.path.c_str(), &length), nullptr) << c.what;
    EXPECT_EQ(length, 1234) << c.what;
  }
  int length = 1234;
  EXPECT_EQ(file_read_all(nullptr, &length), nullptr);
  EXPECT_EQ(length, 1234);
}

TEST(FileIsReadable, FollowsExistenceAndPermission) {
  test::ScratchDir dir;
  const std::string file = dir.file("a");
  test::write_file(file, {1});
  EXPECT_TRUE(file_is_readable(file.c_str()));
  EXPECT_FALSE(file_is_readable(dir.file("missing").c_str()));
  EXPECT_FALSE(file_is_readable(nullptr));
  if (lock(file)) {
    EXPECT_FALSE(file_is_readable(file.c_str()));
  }
}

// The last path a hook was asked about, to show arguments pass unchanged.
std::string g_asked;
int g_calls = 0;

unsigned char* fake_read(const char* path, int* length) {
  g_asked = path;
  ++g_calls;
  auto* block = static_cast<unsigned char*>(mem_alloc(2));
  block[0] = 'h';
  block[1] = 'k';
  *length = 2;
  return block;
}
unsigned char* failing_read(const char* path, int*) {
  g_asked = path;
  ++g_calls;
  return nullptr;
}
bool never(const char* path) {
  g_asked = path;
  return false;
}
bool always(const char*) { return true; }

TEST(FileHooks, ReadHookTakesOverAndNullRestoresTheDefault) {
  HookReset reset;
  test::ScratchDir dir;
  const std::string file = dir.file("real");
  test::write_file(file, {'r', 'e', 'a', 'l'});
  int length = 0;

  set_read_hook(fake_read);
  g_calls = 0;
  // Not even a missing file reaches the file system while the hook is in.
  unsigned char* block = file_read_hooked("no/such/file", &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(g_asked, "no/such/file");
  EXPECT_EQ(take(block, length), (Bytes{'h', 'k'}));

  set_read_hook(failing_read);
  length = 77;
  EXPECT_EQ(file_read_hooked(file.c_str(), &length), nullptr);
  EXPECT_EQ(length, 77);
  EXPECT_EQ(g_calls, 2);

  set_read_hook(nullptr);
  block = file_read_hooked(file.c_str(), &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(take(block, length), (Bytes{'r', 'e', 'a', 'l'}));
  EXPECT_EQ(g_calls, 2) << "the emptied slot is not called";
}

TEST(FileHooks, AccessHookTakesOverAndNullRestoresTheDefault) {
  HookReset reset;
  test::ScratchDir dir;
  const std::string file = dir.file("real");
  test::write_file(file, {1});

  set_access_hook(never);
  EXPECT_FALSE(file_readable_hooked(file.c_str()));
  EXPECT_EQ(g_asked, file);
  EXPECT_TRUE(file_is_readable(file.c_str())) << "the plain form ignores the hook";

  set_access_hook(always);
  EXPECT_TRUE(file_readable_hooked(dir.file("missing").c_str()));

  set_access_hook(nullptr);
  EXPECT_TRUE(file_readable_hooked(file.c_str()));
  EXPECT_FALSE(file_readable_hooked(dir.file("missing").c_str()));
}

}  // namespace
}  // namespace tavrik
