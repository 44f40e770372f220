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
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h: the declaration of RtlGenRandom (SystemFunction036 of
// advapi32) needs its types.
#include <ntsecapi.h>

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

namespace {

// The errno value a C runtime gives for a Win32 error, for the causes a
// writer or a walk meets; anything else is an input/output error.
int errno_from(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// The reparse tag of a name that carries FILE_ATTRIBUTE_REPARSE_POINT.
DWORD reparse_tag(const std::wstring& path) {
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(path.c_str(), &w);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (w.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? w.dwReserved0 : 0;
}

// The cause widen() left in errno when it refused a path.
int widen_error() { return errno != 0 ? errno : EILSEQ; }

}  // namespace

int output_info(const char* path, OutputInfo* out) {
  out->kind = OutputKind::ABSENT;
  out->mode = 0;
  std::wstring w;
  if (!widen(path, &w)) return widen_error();
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      out->kind = OutputKind::DIRECTORY;
      return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        reparse_tag(w) == IO_REPARSE_TAG_SYMLINK) {
      out->kind = OutputKind::LINK;
      return 0;
    }
  }
  // Devices (NUL, CON, COM1) and pipes open like files: ask what the handle
  // is. Opening with no access rights reads no data and takes no lock.
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (attributes != INVALID_FILE_ATTRIBUTES) out->kind = OutputKind::REGULAR;
    return 0;
  }
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  out->kind = type == FILE_TYPE_DISK ? OutputKind::REGULAR : OutputKind::OTHER;
  return 0;
}

std::FILE* create_new_file(const char* path, int /*mode*/, int* error) {
  std::wstring w;
  if (!widen(path, &w)) {
    *error = widen_error();
    return nullptr;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at the name is the name taken, never
  // a way to create the file it names.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = errno_from(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    *error = errno != 0 ? errno : EMFILE;
    CloseHandle(h);
    DeleteFileW(w.c_str());
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    *error = errno != 0 ? errno : ENOMEM;
    _close(fd);
    DeleteFileW(w.c_str());
  }
  return f;
}

std::FILE* open_input(const char* path, bool regular_only, bool* regular, std::int64_t* length,
                      int* error) {
  *regular = false;
  *length = -1;
  *error = 0;
  std::wstring w;
  if (!widen(path, &w)) {
    *error = widen_error();
    return nullptr;
  }
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = EISDIR;
    return nullptr;
  }
  // A pipe with no free instance fails at once on Windows; nothing waits.
  errno = 0;
  std::FILE* f = _wfopen(w.c_str(), L"rb");
  if (f == nullptr) {
    *error = errno != 0 ? errno : EIO;
    return nullptr;
  }
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  *regular = h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
  if (regular_only && !*regular) {
    std::fclose(f);
    return nullptr;
  }
  LARGE_INTEGER size;
  if (*regular && GetFileSizeEx(h, &size)) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    *length = size.QuadPart;
  }
  return f;
}

int put_new_file(const char*, const void*, std::size_t) { return ENOTSUP; }

std::FILE* open_special_for_write(const char* path, bool* changed, int* error) {
  // A pipe with no free instance fails at once on Windows; nothing waits.
  *changed = false;
  *error = 0;
  std::FILE* f = open_file(path, "wb");
  if (f == nullptr) *error = errno != 0 ? errno : EIO;
  return f;
}

std::FILE* open_append(const char* path, int* error) {
  std::FILE* f = open_file(path, "ab");
  if (f == nullptr) *error = errno != 0 ? errno : EIO;
  return f;
}

bool name_fits(const char* name) {
  // Counted in UTF-16 units without converting: one for a character of the
  // Basic Multilingual Plane, two beyond it. A name that is not UTF-8 is for
  // the create to refuse (EILSEQ).
  const std::string_view text(name);
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    if (!utf8_decode_one(text, i, &cp)) return true;
    units += cp < 0x10000 ? 1 : 2;
    if (units > 255) return false;
  }
  return true;
}

bool random_bytes(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ULONG chunk = n > 0x10000 ? 0x10000 : static_cast<ULONG>(n);
    if (!RtlGenRandom(p, chunk)) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

int check_writable(const char* path) {
  std::wstring w;
  if (!widen(path, &w)) return widen_error();
  return _waccess(w.c_str(), 2) == 0 ? 0 : (errno != 0 ? errno : EACCES);
}

int replace_file(const char* from, const char* to) {
  std::wstring wfrom, wto;
  if (!widen(from, &wfrom) || !widen(to, &wto)) return widen_error();
  return MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING) != 0
             ? 0
             : errno_from(GetLastError());
}

bool remove_file(const char* path) {
  std::wstring w;
  return widen(path, &w) && DeleteFileW(w.c_str()) != 0;
}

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

// ---------------------------------------------------------------------------
// Folder walking. Folders are opened by their full path in the wide form
// with the "\\?\" prefix, which takes paths of any length (without it the
// calls stop at 259 characters); paths and names are UTF-8 both ways, as every
// other path of this backend is, so every name the system reports (a lone
// surrogate included, see utf16.hpp) comes back as bytes that open it again.

struct FolderState {
  std::wstring path;  // full, with the long-path prefix
  FileIdentity id{0, 0, false};
};

namespace {

// A full path in the form that lifts the length limit.
std::wstring long_form(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

FileIdentity identity_of(const std::wstring& path) {
  FileIdentity id{0, 0, false};
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
  }
  CloseHandle(h);
  return id;
}

// Opens the folder at path (full, long form). Null with *error set.
Folder open_folder_path(std::wstring path, bool follow, int* error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = errno_from(GetLastError());
    return nullptr;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = ENOTDIR;
    return nullptr;
  }
  if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *error = ELOOP;
    return nullptr;
  }
  auto* f = new (std::nothrow) FolderState;
  if (f == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  f->path = std::move(path);
  f->id = identity_of(f->path);
  return f;
}

bool is_dot_name(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

EntryKind kind_of(const WIN32_FIND_DATAW& w, const std::wstring& path) {
  const DWORD a = w.dwFileAttributes;
  const bool reparse = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return reparse ? EntryKind::LINK_TO_FOLDER : EntryKind::FOLDER;
  if ((a & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::OTHER;
  if (!reparse || w.dwReserved0 != IO_REPARSE_TAG_SYMLINK) return EntryKind::FILE;
  // A link to a file: what it names must be a file on disk.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return EntryKind::OTHER;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? EntryKind::LINK_TO_FILE : EntryKind::OTHER;
}

}  // namespace

Folder folder_open(const char* path, int* error) {
  try {
    std::wstring wide;
    if (!widen(path, &wide)) {
      *error = widen_error();
      return nullptr;
    }
    if (wide.empty()) {
      *error = ENOENT;
      return nullptr;
    }
    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) {
      *error = errno_from(GetLastError());
      return nullptr;
    }
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) {
      *error = errno_from(GetLastError());
      return nullptr;
    }
    full.resize(got);
    // A drive's root keeps its separator; any other folder drops a trailing one.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return open_folder_path(long_form(full), true, error);
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return nullptr;
  }
}

Folder folder_open_in(Folder parent, const char* name, const char* /*path*/, bool follow,
                      int* error) {
  try {
    std::wstring wide;
    if (!widen(name, &wide)) {
      *error = widen_error();
      return nullptr;
    }
    if (wide.empty()) {
      *error = ENOENT;
      return nullptr;
    }
    std::wstring path = parent->path;
    if (path.back() != L'\\') path += L'\\';
    path += wide;
    return open_folder_path(std::move(path), follow, error);
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return nullptr;
  }
}

int folder_read(Folder folder, std::vector<FolderEntry>* entries) {
  try {
    std::wstring base = folder->path;
    if (base.back() != L'\\') base += L'\\';
    WIN32_FIND_DATAW w;
    HANDLE h = FindFirstFileW((base + L"*").c_str(), &w);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES) {
        entries->clear();
        return 0;
      }
      return errno_from(e);
    }
    // Closed however the reading ends, no memory for a name included.
    struct Search {
      HANDLE handle;
      ~Search() { FindClose(handle); }
    } search{h};
    std::vector<FolderEntry> found;
    int result = 0;
    do {
      if (is_dot_name(w.cFileName)) continue;
      FolderEntry e;
      e.name = utf16_to_utf8(w.cFileName, wcsnlen(w.cFileName, MAX_PATH));
      if (e.name.empty()) continue;
      e.kind = kind_of(w, base + w.cFileName);
      found.push_back(std::move(e));
    } while (FindNextFileW(h, &w));
    const DWORD last = GetLastError();
    if (last != ERROR_NO_MORE_FILES) result = errno_from(last);
    if (result == 0) *entries = std::move(found);
    return result;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

FileIdentity folder_identity(Folder folder) { return folder->id; }

void folder_release(Folder) {}

void folder_close(Folder folder) { delete folder; }

}  // namespace tavrik::platform

namespace tavrik::platform {

bool console_interactive() {
  // GetConsoleMode succeeds only on a console handle: a redirected file, a
  // pipe or NUL makes it fail (where _isatty would take NUL for a terminal).
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace tavrik::platform
