// Win32 backend of the platform seam: the tool's home platform.
//
// Every call goes to the ANSI Win32 API or the C runtime exactly as the
// callers were designed around: paths are bytes in the ANSI code page, the
// console shows GBK bytes itself (code page 936), the pause is the shell's.
#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h: the declaration of RtlGenRandom (SystemFunction036 of
// advapi32) needs its types.
#include <ntsecapi.h>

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
DWORD reparse_tag(const char* path) {
  WIN32_FIND_DATAA w;
  HANDLE h = FindFirstFileA(path, &w);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (w.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? w.dwReserved0 : 0;
}

}  // namespace

int output_info(const char* path, OutputInfo* out) {
  out->kind = OutputKind::ABSENT;
  out->mode = 0;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      out->kind = OutputKind::DIRECTORY;
      return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        reparse_tag(path) == IO_REPARSE_TAG_SYMLINK) {
      out->kind = OutputKind::LINK;
      return 0;
    }
  }
  // Devices (NUL, CON, COM1) and pipes open like files: ask what the handle
  // is. Opening with no access rights reads no data and takes no lock.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at the name is the name taken, never
  // a way to create the file it names.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = errno_from(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    *error = errno != 0 ? errno : EMFILE;
    CloseHandle(h);
    DeleteFileA(path);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    *error = errno != 0 ? errno : ENOMEM;
    _close(fd);
    DeleteFileA(path);
  }
  return f;
}

int put_new_file(const char*, const void*, std::size_t) { return ENOTSUP; }

std::FILE* open_special_for_write(const char* path, bool* changed, int* error) {
  // A pipe with no free instance fails at once on Windows; nothing waits.
  *changed = false;
  *error = 0;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) *error = errno != 0 ? errno : EIO;
  return f;
}

std::FILE* open_append(const char* path, int* error) {
  std::FILE* f = std::fopen(path, "ab");
  if (f == nullptr) *error = errno != 0 ? errno : EIO;
  return f;
}

bool name_fits(const char* name) {
  const int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  // A name that does not convert is for the create to refuse.
  return units == 0 || units - 1 <= 255;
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

int check_writable(const char* path) { return _access(path, 2) == 0 ? 0 : errno; }

int replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : errno_from(GetLastError());
}

bool remove_file(const char* path) { return DeleteFileA(path) != 0; }

std::string file_name_key(const std::string& name) {
  // NTFS and FAT compare names without regard to case.
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// ---------------------------------------------------------------------------
// Folder walking. Folders are opened by their full path in the wide form
// with the "\\?\" prefix, which takes paths of any length (the ANSI calls stop
// at 259 characters); names are converted from and to the ANSI code page,
// as every other path of this backend is. A name the code page cannot hold
// comes out with '?' in place of what it lacks, so opening it fails and says
// so rather than the file vanishing from the walk.

struct FolderState {
  std::wstring path;  // full, with the long-path prefix
  FileIdentity id{0, 0, false};
};

namespace {

bool widen(const char* s, std::size_t n, std::wstring* out) {
  if (n == 0) {
    out->clear();
    return true;
  }
  if (n > 0x7FFFFFFF) return false;
  const int len = static_cast<int>(n);
  const int units = MultiByteToWideChar(CP_ACP, 0, s, len, nullptr, 0);
  if (units <= 0) return false;
  out->assign(static_cast<std::size_t>(units), L'\0');
  return MultiByteToWideChar(CP_ACP, 0, s, len, out->data(), units) == units;
}

bool narrow(const wchar_t* s, std::string* out) {
  const int bytes = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  out->assign(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, s, -1, out->data(), bytes, nullptr, nullptr) != bytes)
    return false;
  out->pop_back();  // the terminator
  return true;
}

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
    if (!widen(path, std::strlen(path), &wide) || wide.empty()) {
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
    if (!widen(name, std::strlen(name), &wide) || wide.empty()) {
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
    std::vector<FolderEntry> found;
    int result = 0;
    do {
      if (is_dot_name(w.cFileName)) continue;
      FolderEntry e;
      if (!narrow(w.cFileName, &e.name) || e.name.empty()) continue;
      e.kind = kind_of(w, base + w.cFileName);
      found.push_back(std::move(e));
    } while (FindNextFileW(h, &w));
    const DWORD last = GetLastError();
    if (last != ERROR_NO_MORE_FILES) result = errno_from(last);
    FindClose(h);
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

}  // namespace tavrik::platform
