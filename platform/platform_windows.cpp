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

}  // namespace tavrik::platform
