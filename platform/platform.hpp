// The one seam between Tavrik and the operating system.
//
// Everything the library and the tool need from the OS is asked here, in the
// system's own terms (Windows find semantics, ANSI byte-string paths); no
// other folder includes an OS header. Two backends implement it: POSIX
// (platform_posix*.cpp) and Win32 (platform_windows*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrik::platform {

// Longest path the Windows-shaped interfaces carry, terminator included.
inline constexpr std::size_t PATH_CAP = 260;

// Full path of the running executable, as GetModuleFileNameA gives it: at
// most cap - 1 bytes and a terminator are stored; returns the number of bytes
// stored (0 on failure, buffer then holds an empty string when cap > 0).
std::size_t executable_path(char* buf, std::size_t cap);

// SetCurrentDirectoryA: true on success.
bool set_current_dir(const char* path);

// GetCurrentDirectoryA: when the directory (plus terminator) fits in cap it is
// stored and its length returned; otherwise nothing useful is stored and the
// size needed (terminator included) is returned; 0 on failure.
std::size_t get_current_dir(char* buf, std::size_t cap);

// GetFullPathNameA: the name resolved against the current directory. Same
// return convention as get_current_dir.
std::size_t full_path(const char* name, char* buf, std::size_t cap);

// _access(path, 4) == 0: the file exists and may be read.
bool is_readable(const char* path);

// The console pause of a program started by a double click: on Windows
// system("pause"); on POSIX a prompt and one key when standard input is a
// terminal, nothing otherwise.
void console_pause();

// Writes text held as GBK bytes to standard output. Where the console wants
// UTF-8 and a converter is installed, the text is converted first (so it
// reads right in an ordinary Linux terminal); otherwise the bytes go out
// unchanged, as a console in code page 936 shows them.
void console_write_gbk(const char* text, std::size_t len);

// Converts len bytes of GBK text into UTF-8 at out, which has room for
// len / 2 * 3 + len % 2 + 1 bytes; returns the number of bytes of UTF-8. The
// platform knows no code tables: the text module installs one of these.
using GbkToUtf8Converter = std::size_t (*)(const char* gbk, std::size_t len, char* out);

#if defined(_WIN32)
// The Windows console shows GBK bytes itself: nothing to convert.
inline bool console_wants_utf8() { return false; }
inline void console_set_gbk_converter(GbkToUtf8Converter) {}
#else
// Whether the console shows text as UTF-8: the character set of the locale
// the environment selects for LC_CTYPE (LC_ALL, LC_CTYPE, LANG) is UTF-8.
// Asked afresh on every call; the process's own locale is left alone.
bool console_wants_utf8();
// Installs the converter console_write_gbk uses (null removes it).
void console_set_gbk_converter(GbkToUtf8Converter fn);
#endif

// Output files. What a name denotes when a file is about to be written to it.
enum class OutputKind {
  ABSENT,   // nothing of that name yet
  REGULAR,  // an ordinary file
  OTHER,    // a device, a pipe or anything else that is not a file on disk
};
OutputKind output_kind(const char* path);

// Where the bytes written to path end up: the file a symbolic link names
// (links followed), the path itself otherwise. Empty when the link cannot be
// resolved.
std::string output_target(const char* path);

// The file may be written to (_access(path, 2) == 0, access(path, W_OK) on
// POSIX).
bool is_writable(const char* path);

// Renames from over to, replacing a file of that name in one step (rename on
// POSIX, MoveFileExA with MOVEFILE_REPLACE_EXISTING on Windows). With
// keep_mode, a replaced file's permission bits carry over to the new one.
// True on success.
bool replace_file(const char* from, const char* to, bool keep_mode);

// Deletes a file; true on success.
bool remove_file(const char* path);

// The running process's id, to keep temporary names of two runs apart.
unsigned long process_id();

// The key under which the file system compares a file name (a name as the
// library holds it: bytes on POSIX): two names with the same key name the same
// file in one folder. The name itself on Linux; its letters folded to one case
// where the file system ignores case (Windows, macOS).
std::string file_name_key(const std::string& name);

// Directory search with a Windows find pattern (FindFirstFileA & co.).
inline constexpr std::uint32_t ATTR_HIDDEN = 0x02;
inline constexpr std::uint32_t ATTR_DIRECTORY = 0x10;
// The entry is a symbolic link (or, on Windows, another reparse point such as
// a junction); set together with ATTR_DIRECTORY for a link to a directory.
inline constexpr std::uint32_t ATTR_REPARSE_POINT = 0x400;

struct FindData {
  char name[PATH_CAP];
  std::uint32_t attributes;
};

struct FindState;  // backend-owned
using FindHandle = FindState*;

// Null when nothing matches or the directory cannot be read.
FindHandle find_first(const char* pattern, FindData* out);
bool find_next(FindHandle h, FindData* out);
void find_close(FindHandle h);

}  // namespace tavrik::platform

namespace tavrik::platform {

// Whether '/' separates path components as the backslash does. On Windows
// only the backslash does; on POSIX both do, so a path given the POSIX way
// still yields its file name.
#if defined(_WIN32)
inline constexpr bool SLASH_SEPARATES = false;
#else
inline constexpr bool SLASH_SEPARATES = true;
#endif

// Whether c ends the directory part of a name handed to the OS calls above (a
// find pattern, a name for full_path): '/' on POSIX, where a backslash is an
// ordinary byte of a file name; the backslash, '/' and a drive's colon on
// Windows.
inline constexpr bool ends_dir_part(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

}  // namespace tavrik::platform

namespace tavrik::platform {

// Whether a person is at the console: standard input and standard output are
// both terminals (POSIX isatty) or both consoles (Windows GetConsoleMode).
// False as soon as either is a file, a pipe or a device other than these.
bool console_interactive();

}  // namespace tavrik::platform
