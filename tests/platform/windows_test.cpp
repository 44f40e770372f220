// The Windows build as it meets Windows: start-up wildcard expansion, the
// executable's folder at a drive's root, real hidden attributes, _access and
// the resources the executable carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/platform.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;

std::string probe_path() {
  std::string p = TAVRIK_APP_DIR_PROBE;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

std::vector<unsigned char> tiny_icon() {
  // One 256 x 256 entry holding 8 bytes of PNG signature.
  return {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 22, 0, 0, 0,
          0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// Wine's C runtime expands wildcards inside quotes too; Microsoft's keeps a
// quoted argument literal.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsStartup, UnquotedWildcardsExpandBeforeMain) {
  test::ScratchDir dir(true);
  for (const char* n : {"a1.ico", "a2.ico", "b1.ico"}) test::write_file(n, tiny_icon());
  std::string out;
  // cmd does not expand patterns itself: what the tool sees comes from its
  // own start-up code.
  // zz*.ico cannot be opened: the status is 1.
  ASSERT_EQ(test::run(test::tool_command("a*.ico \"b*.ico\" zz*.ico"), &out), 1);
  EXPECT_EQ(count(out, "a1.ico(type = 1,count = 1)"), 1) << out;
  EXPECT_EQ(count(out, "a2.ico(type = 1,count = 1)"), 1) << out;
  // The unmatched zz*.ico reaches main unchanged (and fails to open: only
  // the credit line).
  if (under_wine()) {
    EXPECT_EQ(count(out, "Tavrik icon splitter"), 4) << out;
  } else {
    // Four arguments: a1, a2, the literal b*.ico and zz*.ico.
    EXPECT_EQ(count(out, "b1.ico("), 0) << "a quoted pattern stays literal";
    EXPECT_EQ(count(out, "Tavrik icon splitter"), 4) << out;
  }
  EXPECT_TRUE(test::file_exists("a1.ico.256x256_32bpp.png"));
  EXPECT_TRUE(test::file_exists("a2.ico.256x256_32bpp.png"));
}

TEST(WindowsPaths, AppDirInAFolderAndAtADriveRoot) {
  test::ScratchDir dir(true);
  std::random_device rd;
  const std::string tag = std::to_string(rd());
  const std::string folder = "C:\\tavrik-probe-" + tag;
  fs::create_directories(folder);
  const std::string in_folder = folder + "\\probe.exe";
  const std::string at_root = "C:\\tavrik-probe-" + tag + ".exe";
  ASSERT_TRUE(CopyFileA(probe_path().c_str(), in_folder.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(probe_path().c_str(), at_root.c_str(), FALSE));

  std::string out;
  EXPECT_EQ(test::run(test::quote(in_folder), &out), 0);
  EXPECT_EQ(out, folder + "|1|" + folder + "\n");

  // At the root only "C:" remains: making it current selects the drive's
  // current directory, which for a process started on drive C is where it
  // started.
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  EXPECT_EQ(test::run(test::quote(at_root), &out), 0);
  EXPECT_EQ(out, std::string("C:|1|") + cwd + "\n");

  DeleteFileA(in_folder.c_str());
  DeleteFileA(at_root.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(WindowsFiles, AccessAndHiddenAttributes) {
  test::ScratchDir dir(true);
  test::write_file("seen.txt", {1});
  test::write_file("hidden.txt", {2});
  fs::create_directory("hdir");
  ASSERT_TRUE(SetFileAttributesA("hidden.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA("hdir", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));

  EXPECT_TRUE(platform::is_readable("seen.txt"));
  EXPECT_TRUE(platform::is_readable("hidden.txt"));
  EXPECT_FALSE(platform::is_readable("missing.txt"));

  std::vector<std::pair<std::string, std::uint32_t>> found;
  platform::FindData fd;
  platform::FindHandle h = platform::find_first("*", &fd);
  ASSERT_NE(h, nullptr);
  do {
    found.emplace_back(fd.name, fd.attributes);
  } while (platform::find_next(h, &fd));
  platform::find_close(h);
  auto attrs = [&](const std::string& n) -> std::uint32_t {
    for (const auto& [name, a] : found)
      if (name == n) return a;
    ADD_FAILURE() << n << " not found";
    return 0;
  };
  EXPECT_EQ(attrs("seen.txt") & platform::ATTR_HIDDEN, 0u);
  EXPECT_NE(attrs("hidden.txt") & platform::ATTR_HIDDEN, 0u);
  EXPECT_NE(attrs("hdir") & platform::ATTR_HIDDEN, 0u);
  EXPECT_NE(attrs("hdir") & platform::ATTR_DIRECTORY, 0u);
  EXPECT_NE(attrs(".") & platform::ATTR_DIRECTORY, 0u) << "the find calls report . and ..";

  char full[MAX_PATH];
  ASSERT_GT(platform::full_path("seen.txt", full, sizeof full), 0u);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  EXPECT_EQ(std::string(full), std::string(cwd) + "\\seen.txt");
}

TEST(WindowsResources, ProgramIconAndVersionBlock) {
  const std::string tool = test::tool_path();
  HMODULE m = LoadLibraryExA(tool.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr) << tool;
  HRSRC group = FindResourceA(m, "IDI_SKIN", MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr) << "group icon IDI_SKIN";
  // The group lists the four images of examples/tavrik.ico.
  HGLOBAL g = LoadResource(m, group);
  ASSERT_NE(g, nullptr);
  const auto* dir = static_cast<const unsigned char*>(LockResource(g));
  ASSERT_GE(SizeofResource(m, group), 6u);
  EXPECT_EQ(dir[4] | (dir[5] << 8), 4);
  FreeLibrary(m);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(tool.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(tool.c_str(), 0, size, info.data()));
  char* value = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductName",
                             reinterpret_cast<void**>(&value), &len));
  EXPECT_STREQ(value, "Tavrik");
}

}  // namespace
}  // namespace tavrik
