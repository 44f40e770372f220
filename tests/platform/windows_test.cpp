// The Windows build as it meets Windows: start-up wildcard expansion, the
// executable's folder at a drive's root, real hidden attributes, _access and
// the resources the executable carries; file names in any script through
// the seam (UTF-8 in, UTF-16 to the system), compared as the file system
// compares them; text for a person in the ANSI code page when redirected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/platform.hpp"
#include "platform/utf16.hpp"
#include "tavrik/util/file.hpp"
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

TEST(WindowsStartup, UnquotedWildcardsExpandBeforeMain) {
  test::ScratchDir dir(true);
  for (const char* n : {"a1.ico", "a2.ico", "b1.ico"}) test::write_file(n, tiny_icon());
  std::string out;
  // cmd does not expand patterns itself: what the tool sees comes from its
  // own start-up code, which reads the wide command line (under Wine too,
  // whose C runtime would expand the quoted pattern as well).
  // zz*.ico and the literal b*.ico cannot be opened: the status is 1.
  ASSERT_EQ(test::run(test::tool_command("a*.ico \"b*.ico\" zz*.ico"), &out), 1);
  EXPECT_EQ(count(out, "a1.ico(type = 1,count = 1)"), 1) << out;
  EXPECT_EQ(count(out, "a2.ico(type = 1,count = 1)"), 1) << out;
  EXPECT_EQ(count(out, "b1.ico("), 0) << "a quoted pattern stays literal";
  // Four arguments: a1, a2, the literal b*.ico and the unmatched zz*.ico.
  EXPECT_EQ(count(out, "Tavrik icon splitter"), 4) << out;
  EXPECT_EQ(count(out, "cannot open 'b*.ico'"), 1) << out;
  EXPECT_EQ(count(out, "cannot open 'zz*.ico'"), 1) << out;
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

// Names outside every ANSI code page at once: Cyrillic, Korean, an emoji
// (a surrogate pair).
const char* const MIXED_NAME =
    "\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xBE\xD0\xBA \xEC\x95\x84\xEC\x9D\xB4\xEC\xBD\x98 "
    "\xF0\x9F\x8E\xA8.txt";
const wchar_t* const MIXED_WIDE = L"\u0437\u043D\u0430\u0447\u043E\u043A \uC544\uC774\uCF58 \U0001F3A8.txt";

// Whether the system holds a file under exactly these UTF-16 units.
bool system_has(const std::wstring& name) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(name.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return std::wstring(d.cFileName) == name;
}

std::string utf8(const std::wstring& w) { return platform::utf16_to_utf8(w); }

// A file's bytes, opened by its UTF-16 name (test_support's helpers take
// narrow names, which the C runtime reads in the ANSI code page).
std::string read_wide(const std::wstring& name) {
  std::FILE* f = _wfopen(name.c_str(), L"rb");
  if (f == nullptr) return "(cannot open)";
  std::string out;
  char buf[256];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  std::fclose(f);
  return out;
}

TEST(WindowsNames, FilesInAnyScriptReachTheSystemByTheirUtf16Names) {
  test::ScratchDir dir(true);
  const std::string name = MIXED_NAME;
  {
    File f(name.c_str(), "wb");  // the library's own files open through the seam
    ASSERT_TRUE(f) << std::strerror(errno);
    ASSERT_TRUE(f.write("abc", 3));
    ASSERT_TRUE(f.close());
  }
  EXPECT_TRUE(system_has(MIXED_WIDE));
  EXPECT_TRUE(platform::is_readable(name.c_str()));
  EXPECT_EQ(platform::check_writable(name.c_str()), 0);
  platform::OutputInfo info{};
  EXPECT_EQ(platform::output_info(name.c_str(), &info), 0);
  EXPECT_EQ(info.kind, platform::OutputKind::REGULAR);

  platform::FindData fd{};
  platform::FindHandle h = platform::find_first("*.txt", &fd);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(fd.name, MIXED_NAME) << "the found name comes back as UTF-8";
  EXPECT_FALSE(platform::find_next(h, &fd));
  platform::find_close(h);

  // Replaced and removed under such names; whole-file writes too.
  const std::string moved = "\xD0\x96 \xF0\x9F\x8E\xA8.bin";  // Ж 🎨.bin
  ASSERT_TRUE(file_replace(moved.c_str(), "old", 3));
  ASSERT_EQ(platform::replace_file(name.c_str(), moved.c_str()), 0);
  EXPECT_FALSE(system_has(MIXED_WIDE));
  EXPECT_EQ(platform::output_info(name.c_str(), &info), 0);
  EXPECT_EQ(info.kind, platform::OutputKind::ABSENT);
  EXPECT_EQ(read_wide(L"\u0416 \U0001F3A8.bin"), "abc");
  EXPECT_TRUE(platform::remove_file(moved.c_str()));
  EXPECT_FALSE(system_has(L"\u0416 \U0001F3A8.bin"));
}

TEST(WindowsNames, FoldersInAnyScript) {
  test::ScratchDir dir(true);
  char base[platform::PATH_CAP];
  ASSERT_GT(platform::get_current_dir(base, sizeof base), 0u);
  const std::string folder = "\xD0\xB2\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4 \xF0\x9F\x8E\xA8";  // выход 🎨
  const std::string inner = "\xEC\x95\x88";                                          // 안
  std::error_code ec;
  ASSERT_TRUE(platform::create_directories((folder + "\\" + inner).c_str(), &ec)) << ec.message();
  EXPECT_TRUE(system_has(L"\u0432\u044B\u0445\u043E\u0434 \U0001F3A8"));

  ASSERT_TRUE(platform::set_current_dir(folder.c_str()));
  char cwd[platform::PATH_CAP];
  const std::size_t n = platform::get_current_dir(cwd, sizeof cwd);
  const std::string want = std::string(base) + "\\" + folder;
  EXPECT_EQ(std::string(cwd), want);
  EXPECT_EQ(n, want.size());
  // Sizes are counted in bytes of UTF-8, not in UTF-16 units.
  char small[8];
  EXPECT_EQ(platform::get_current_dir(small, sizeof small), want.size() + 1);
  char full[platform::PATH_CAP];
  EXPECT_EQ(platform::full_path((inner + "\\..\\x.ico").c_str(), full, sizeof full),
            want.size() + 6);
  EXPECT_EQ(std::string(full), want + "\\x.ico");
  ASSERT_TRUE(platform::set_current_dir(base));
}

TEST(WindowsNames, TextThatIsNotUtf8NamesNoFile) {
  test::ScratchDir dir(true);
  // "café" in code page 1252: before the library spoke UTF-8 this named a
  // file on a Western system; now it is refused, never guessed at.
  errno = 0;
  EXPECT_EQ(platform::open_file("caf\xE9.txt", "wb"), nullptr);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_FALSE(File("caf\xE9.txt", "wb"));
  EXPECT_TRUE(test::list_dir(dir.path()).empty());
}

TEST(WindowsNames, ExecutableFolderInAnyScript) {
  std::random_device rd;
  const std::wstring folder =
      L"C:\\tavrik-probe-" + std::to_wstring(rd()) + L"-\u0437\u043D\u0430\u0447\u043E\u043A \U0001F3A8";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring exe = folder + L"\\probe.exe";
  std::wstring probe;
  ASSERT_TRUE(platform::utf8_to_utf16(probe_path(), &probe));
  ASSERT_TRUE(CopyFileW(probe.c_str(), exe.c_str(), FALSE));

  // The probe prints app_dir, whether chdir_app_dir worked and the current
  // directory after it, as the UTF-8 the seam gives.
  std::FILE* p = _wpopen((L"\"\"" + exe + L"\"\"").c_str(), L"rb");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  EXPECT_EQ(_pclose(p), 0);
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  const std::string want = utf8(folder);
  EXPECT_EQ(out, want + "|1|" + want + "\n");

  DeleteFileW(exe.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(WindowsNames, FileNameKeysMatchTheFileSystemsComparison) {
  // Each pair: whether the file system takes the second name for a file
  // made under the first, and whether the keys agree with it.
  struct Case {
    const wchar_t* made;
    const wchar_t* asked;
    bool same;
  };
  const Case cases[] = {
      {L"APP.ico", L"app.ico", true},
      {L"\u00C9t\u00E9.ico", L"\u00E9T\u00C9.ico", true},       // Été / éTÉ
      {L"\u0416\u0443\u043A.ico", L"\u0436\u0423\u041A.ico", true},  // Жук / жУК
      {L"\u03A3.ico", L"\u03C3.ico", true},                      // Σ / σ
      {L"\u00DF.ico", L"SS.ico", false},                          // ß is no SS
      {L"\u0130.ico", L"i.ico", false},                           // İ is no i
      {L"\U00010400.ico", L"\U00010428.ico", false},             // beyond the BMP: as they are
      {L"\U0001F3A8.ico", L"\U0001F3A8.ico", true},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir(true);
    const std::string made = utf8(c.made), asked = utf8(c.asked);
    SCOPED_TRACE(made + " / " + asked);
    ASSERT_TRUE(file_replace(made.c_str(), "x", 1));
    EXPECT_EQ(platform::is_readable(asked.c_str()), c.same) << "the file system";
    EXPECT_EQ(platform::file_name_key(made) == platform::file_name_key(asked), c.same) << "the keys";
  }
  EXPECT_EQ(platform::file_name_key(utf8(L"\u00E9\u0436.ico")), utf8(L"\u00C9\u0416.ICO"));
}

TEST(WindowsConsole, RedirectedTextGoesOutInTheAnsiCodePage) {
  test::ScratchDir dir(true);
  std::FILE* f = std::fopen("out.txt", "wb");
  ASSERT_NE(f, nullptr);
  // é, Ж, 🎨 and an invalid byte: what each code page has, '?' for the rest,
  // one per character.
  platform::console_printf(f, "%s|%d\n", "caf\xC3\xA9 \xD0\x96 \xF0\x9F\x8E\xA8 \xFF", 7);
  std::fclose(f);
  const std::vector<unsigned char> got = test::read_file("out.txt");
  const std::string text(got.begin(), got.end());
  switch (GetACP()) {
    case 1252: EXPECT_EQ(text, "caf\xE9 ? ? ?|7\n"); break;
    case 936: EXPECT_EQ(text, "caf\xA8\xA6 \xA7\xA8 ? ?|7\n"); break;
    default: GTEST_SKIP() << "ANSI code page " << GetACP() << " has no expectation here";
  }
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
