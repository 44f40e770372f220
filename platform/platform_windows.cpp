// Win32 backend of the platform seam: the tool's home platform.
//
// Paths cross the seam as UTF-8 and go to the wide ("W") Win32 calls and the
// C runtime's _w functions as UTF-16 (platform/utf16.hpp), so a name in any
// script works whatever the system's ANSI code page; names the system
// reports come back as UTF-8. Text for a person goes to a console as UTF-16
// and elsewhere in the ANSI code page. The GBK usage text is written as the
// bytes it is: a console in code page 936 shows it; the pause is the shell's.
#include "platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <io.h>
#include <windows.h>

#include "platform/utf16.hpp"

namespace tavrik::platform {

struct FindState {
  HANDLE handle;
};

namespace {

// path as UTF-16 into *out: false for a null path, text that is not UTF-8
// (errno EILSEQ) or no memory (errno ENOMEM).
bool widen(const char* path, std::wstring* out) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  try {
    if (utf8_to_utf16(std::string_view(path), out)) return true;
    errno = EILSEQ;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  }
  return false;
}

// The UTF-8 form of n units; false when there is no memory for it.
bool narrow(const wchar_t* text, std::size_t n, std::string* out) {
  try {
    *out = utf16_to_utf8(text, n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Stores s into buf following the Get*Directory convention, in bytes.
std::size_t store_path(const std::string& s, char* buf, std::size_t cap) {
  if (s.size() + 1 > cap) return s.size() + 1;
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  return s.size();
}

// Calls fill(buffer, size) the Get*Directory way (it returns the length
// stored, or the size needed when the buffer is too small, 0 on failure)
// until the text fits; the text as UTF-8, or false.
template <typename Fill>
bool wide_query(Fill fill, std::string* out) {
  try {
    std::wstring w(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
      const DWORD n = fill(w.data(), static_cast<DWORD>(w.size()));
      if (n == 0) return false;
      if (n < w.size()) {
        *out = utf16_to_utf8(w.data(), n);
        return true;
      }
      w.resize(n);  // the size needed, terminator included
    }
  } catch (const std::bad_alloc&) {
  }
  return false;
}

void copy_find_data(const WIN32_FIND_DATAW& w, FindData* out) {
  std::string name;
  const std::size_t units = wcsnlen(w.cFileName, MAX_PATH);
  if (!narrow(w.cFileName, units, &name)) name.clear();
  // 259 units make at most 777 bytes: the record always holds the name.
  const std::size_t n = utf8_cut(name, sizeof out->name - 1);
  std::memcpy(out->name, name.data(), n);
  out->name[n] = '\0';
  out->attributes = static_cast<std::uint32_t>(w.dwFileAttributes);
}

}  // namespace

std::size_t executable_path(char* buf, std::size_t cap) {
  if (cap == 0) return 0;
  buf[0] = '\0';
  try {
    // Paths of the long form reach 32767 units.
    std::wstring w(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, w.data(), static_cast<DWORD>(w.size()));
    if (n == 0 || n >= w.size()) return 0;
    const std::string path = utf16_to_utf8(w.data(), n);
    const std::size_t len = utf8_cut(path, cap - 1);
    std::memcpy(buf, path.data(), len);
    buf[len] = '\0';
    return len;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool set_current_dir(const char* path) {
  std::wstring w;
  return widen(path, &w) && SetCurrentDirectoryW(w.c_str()) != 0;
}

std::size_t get_current_dir(char* buf, std::size_t cap) {
  std::string dir;
  if (!wide_query([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); }, &dir))
    return 0;
  return store_path(dir, buf, cap);
}

std::size_t full_path(const char* name, char* buf, std::size_t cap) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::wstring w;
  if (!widen(name, &w)) return 0;
  std::string full;
  if (!wide_query(
          [&w](wchar_t* b, DWORD n) { return GetFullPathNameW(w.c_str(), n, b, nullptr); }, &full))
    return 0;
  return store_path(full, buf, cap);
}

bool is_readable(const char* path) {
  std::wstring w;
  return widen(path, &w) && _waccess(w.c_str(), 4) == 0;
}

std::FILE* open_file(const char* path, const char* mode) {
  std::wstring wpath, wmode;
  if (!widen(path, &wpath) || !widen(mode, &wmode)) return nullptr;
  return _wfopen(wpath.c_str(), wmode.c_str());
}

bool create_directories(const char* path, std::error_code* ec) {
  std::error_code local;
  std::error_code& err = ec != nullptr ? *ec : local;
  err.clear();
  std::wstring w;
  if (!widen(path, &w)) {
    err = std::make_error_code(errno == ENOMEM ? std::errc::not_enough_memory
                                               : std::errc::illegal_byte_sequence);
    return false;
  }
  try {
    const std::filesystem::path p(w);
    std::filesystem::create_directories(p, err);
    std::error_code ignored;
    return std::filesystem::is_directory(p, ignored);
  } catch (const std::bad_alloc&) {
    err = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
}

void console_pause() {
  std::fflush(stdout);
  std::system("pause");
}

void console_write_gbk(const char* text, std::size_t len) {
  std::fwrite(text, 1, len, stdout);
}

void console_write(std::FILE* stream, std::string_view text) {
  if (stream == nullptr || text.empty()) return;
  try {
    std::wstring w;
    utf8_to_utf16(text, &w, true);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
      // The console takes the characters themselves; what the stream holds
      // goes out first.
      std::fflush(stream);
      std::size_t at = 0;
      while (at < w.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(w.size() - at, 16384));
        DWORD written = 0;
        if (WriteConsoleW(handle, w.data() + at, chunk, &written, nullptr) == 0 || written == 0)
          break;
        at += written;
      }
      return;
    }
    // A file or a pipe: the ANSI code page, '?' where it has no character.
    // No ANSI code page holds a character beyond the Basic Multilingual
    // Plane: each becomes one '?' here (the conversion would give one per
    // unit of its pair), as does a lone surrogate.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const wchar_t u = w[i];
      if (u >= 0xD800 && u <= 0xDFFF) {
        if (u < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) ++i;
        w[kept++] = L'?';
      } else {
        w[kept++] = u;
      }
    }
    w.resize(kept);
    const int units = static_cast<int>(std::min<std::size_t>(w.size(), INT_MAX / 4));
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), units, nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), units, bytes.data(), n, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
  } catch (const std::bad_alloc&) {
    std::fwrite(text.data(), 1, text.size(), stream);  // no memory to convert: the bytes
  }
}

int console_printf(std::FILE* stream, const char* format, ...) {
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    console_write(stream, std::string_view(small, static_cast<std::size_t>(n)));
    return n;
  }
  std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
  if (big == nullptr) {
    const int r = std::vfprintf(stream, format, again);
    va_end(again);
    return r;
  }
  std::vsnprintf(big.get(), static_cast<std::size_t>(n) + 1, format, again);
  va_end(again);
  console_write(stream, std::string_view(big.get(), static_cast<std::size_t>(n)));
  return n;
}

FindHandle find_first(const char* pattern, FindData* out) {
  std::wstring w;
  if (out == nullptr || !widen(pattern, &w)) return nullptr;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(w.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  auto* state = new (std::nothrow) FindState{h};
  if (state == nullptr) {
    FindClose(h);
    return nullptr;
  }
  copy_find_data(data, out);
  return state;
}

bool find_next(FindHandle h, FindData* out) {
  if (h == nullptr || out == nullptr) return false;
  WIN32_FIND_DATAW data;
  if (!FindNextFileW(h->handle, &data)) return false;
  copy_find_data(data, out);
  return true;
}

void find_close(FindHandle h) {
  if (h == nullptr) return;
  FindClose(h->handle);
  delete h;
}

OutputKind output_kind(const char* path) {
  std::wstring w;
  if (!widen(path, &w)) return OutputKind::ABSENT;
  // Devices (NUL, CON, COM1) and pipes open like files: ask what the handle
  // is. Opening with no access rights reads no data and takes no lock.
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return OutputKind::OTHER;
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return attributes == INVALID_FILE_ATTRIBUTES ? OutputKind::ABSENT : OutputKind::REGULAR;
  }
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? OutputKind::REGULAR : OutputKind::OTHER;
}

std::string output_target(const char* path) { return path; }

bool replace_file(const char* from, const char* to, bool /*keep_mode*/) {
  std::wstring wfrom, wto;
  return widen(from, &wfrom) && widen(to, &wto) &&
         MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool is_writable(const char* path) {
  std::wstring w;
  return widen(path, &w) && _waccess(w.c_str(), 2) == 0;
}

bool remove_file(const char* path) {
  std::wstring w;
  return widen(path, &w) && DeleteFileW(w.c_str()) != 0;
}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

std::string file_name_key(const std::string& name) {
  std::wstring w;
  try {
    if (!utf8_to_utf16(name, &w)) {
      // Not UTF-8, so no file of this name can exist: its ASCII letters
      // folded keep the key stable all the same.
      std::string key = name;
      for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return key;
    }
    // NTFS compares names unit by unit through its upper-case table: runs of
    // units outside the surrogate range are mapped, surrogates stay.
    std::size_t i = 0;
    while (i < w.size()) {
      std::size_t end = i;
      while (end < w.size() && (w[end] < 0xD800 || w[end] > 0xDFFF)) ++end;
      if (end > i && end - i <= INT_MAX) {
        const int n = static_cast<int>(end - i);
        std::wstring upper(static_cast<std::size_t>(n), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data() + i, n, upper.data(), n,
                          nullptr, nullptr, 0) == n)
          w.replace(i, static_cast<std::size_t>(n), upper);
      }
      i = end;
      while (i < w.size() && w[i] >= 0xD800 && w[i] <= 0xDFFF) ++i;
    }
    return utf16_to_utf8(w);
  } catch (const std::bad_alloc&) {
    return name;
  }
}

bool native_command_line(std::string* line) {
  const wchar_t* w = GetCommandLineW();
  if (w == nullptr) return false;
  return narrow(w, std::wcslen(w), line);
}

}  // namespace tavrik::platform
