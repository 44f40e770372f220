// Win32 backend of the platform seam: the tool's home platform.
//
// Every call goes to the ANSI Win32 API or the C runtime exactly as the
// callers were designed around: paths are bytes in the ANSI code page, the
// console shows GBK bytes itself (code page 936), the pause is the shell's.
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <io.h>
#include <windows.h>

namespace tavrik::platform {

struct FindState {
  HANDLE handle;
};

namespace {

void copy_find_data(const WIN32_FIND_DATAA& w, FindData* out) {
  std::memcpy(out->name, w.cFileName, sizeof out->name);
  out->name[sizeof out->name - 1] = '\0';
  out->attributes = static_cast<std::uint32_t>(w.dwFileAttributes);
}

DWORD to_dword(std::size_t n) {
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(n);
}

}  // namespace

std::size_t executable_path(char* buf, std::size_t cap) {
  if (cap == 0) return 0;
  const DWORD n = GetModuleFileNameA(nullptr, buf, to_dword(cap));
  // On truncation Windows XP left the buffer unterminated; terminate always.
  const std::size_t len = n < cap ? n : cap - 1;
  buf[len] = '\0';
  return len;
}

bool set_current_dir(const char* path) {
  return path != nullptr && SetCurrentDirectoryA(path) != 0;
}

std::size_t get_current_dir(char* buf, std::size_t cap) {
  return GetCurrentDirectoryA(to_dword(cap), buf);
}

std::size_t full_path(const char* name, char* buf, std::size_t cap) {
  if (name == nullptr || name[0] == '\0') return 0;
  return GetFullPathNameA(name, to_dword(cap), buf, nullptr);
}

bool is_readable(const char* path) { return path != nullptr && _access(path, 4) == 0; }

void console_pause() {
  std::fflush(stdout);
  std::system("pause");
}

void console_write_gbk(const char* text, std::size_t len) {
  std::fwrite(text, 1, len, stdout);
}

FindHandle find_first(const char* pattern, FindData* out) {
  WIN32_FIND_DATAA w;
  HANDLE h = FindFirstFileA(pattern, &w);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  auto* state = new (std::nothrow) FindState{h};
  if (state == nullptr) {
    FindClose(h);
    return nullptr;
  }
  copy_find_data(w, out);
  return state;
}

bool find_next(FindHandle h, FindData* out) {
  if (h == nullptr) return false;
  WIN32_FIND_DATAA w;
  if (!FindNextFileA(h->handle, &w)) return false;
  copy_find_data(w, out);
  return true;
}

void find_close(FindHandle h) {
  if (h == nullptr) return;
  FindClose(h->handle);
  delete h;
}

OutputKind output_kind(const char* path) {
  // Devices (NUL, CON, COM1) and pipes open like files: ask what the handle
  // is. Opening with no access rights reads no data and takes no lock.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return OutputKind::OTHER;
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return attributes == INVALID_FILE_ATTRIBUTES ? OutputKind::ABSENT : OutputKind::REGULAR;
  }
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? OutputKind::REGULAR : OutputKind::OTHER;
}

std::string output_target(const char* path) { return path; }

bool replace_file(const char* from, const char* to, bool /*keep_mode*/) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool is_writable(const char* path) { return _access(path, 2) == 0; }

bool remove_file(const char* path) { return DeleteFileA(path) != 0; }

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

std::string file_name_key(const std::string& name) {
  // NTFS and FAT compare names without regard to case.
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace tavrik::platform

namespace tavrik::platform {

bool console_interactive() {
  // GetConsoleMode succeeds only on a console handle: a redirected file, a
  // pipe or NUL makes it fail (where _isatty would take NUL for a terminal).
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace tavrik::platform
