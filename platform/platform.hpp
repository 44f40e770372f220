// The one seam between Tavrik and the operating system.
//
// Everything the library and the tool need from the OS is asked here, in the
// system's own terms (Windows find semantics); no other folder includes an OS
// header. Two backends implement it: POSIX (platform_posix*.cpp) and Win32
// (platform_windows.cpp); command_line.cpp is shared.
//
// Paths are byte strings the backend hands the system: on POSIX the bytes as
// they are; on Windows UTF-8, converted to UTF-16 for the wide ("W") Win32
// calls and back (platform/utf16.hpp), so every name the file system can hold
// can be named. A path that is not well-formed UTF-8 names no file there: the
// call fails (opening sets errno to EILSEQ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrik::platform {

// Longest path or name the Windows-shaped interfaces carry, terminator
// included: on Windows 259 UTF-16 units of at most 3 bytes of UTF-8 each (a
// pair of units is one 4-byte character), on POSIX 259 bytes.
#if defined(_WIN32)
inline constexpr std::size_t PATH_CAP = 259 * 3 + 1;
#else
inline constexpr std::size_t PATH_CAP = 260;
#endif

// Full path of the running executable, as GetModuleFileNameW gives it: at
// most cap - 1 bytes and a terminator are stored, cut at a character
// boundary; returns the number of bytes stored (0 on failure, buffer then
// holds an empty string when cap > 0).
std::size_t executable_path(char* buf, std::size_t cap);

// SetCurrentDirectoryW: true on success.
bool set_current_dir(const char* path);

// GetCurrentDirectoryW: when the directory (plus terminator) fits in cap bytes
// it is stored and its length returned; otherwise nothing useful is stored and
// the size needed in bytes (terminator included) is returned; 0 on failure.
std::size_t get_current_dir(char* buf, std::size_t cap);

// GetFullPathNameW: the name resolved against the current directory. Same
// return convention as get_current_dir.
std::size_t full_path(const char* name, char* buf, std::size_t cap);

// _waccess(path, 4) == 0: the file exists and may be read.
bool is_readable(const char* path);

// fopen with the path as the seam takes paths (_wfopen on Windows). Null on
// failure, errno telling why.
std::FILE* open_file(const char* path, const char* mode);

// Creates the folder path and the folders above it that are missing. True
// when path is a folder afterwards; otherwise false, with *ec (when given)
// holding the system's reason when it gave one (none, for example, when a
// file of that name is in the way).
bool create_directories(const char* path, std::error_code* ec);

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

// The file may be written to (_waccess(path, 2) == 0, access(path, W_OK) on
// POSIX).
bool is_writable(const char* path);

// Renames from over to, replacing a file of that name in one step (rename on
// POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows). With
// keep_mode, a replaced file's permission bits carry over to the new one.
// True on success.
bool replace_file(const char* from, const char* to, bool keep_mode);

// Deletes a file; true on success.
bool remove_file(const char* path);

// The running process's id, to keep temporary names of two runs apart.
unsigned long process_id();

// The key under which the file system compares a file name (a name as the
// library holds it): two names with the same key name the same file in one
// folder. The name itself on Linux; on Windows every UTF-16 unit upper-cased
// as NTFS compares names (the system's simple upper-case mapping, one unit for
// one unit: É and é, Ж and ж, are one name; ß stays ß; characters outside the
// Basic Multilingual Plane are compared as they are), then back to UTF-8; on
// macOS ASCII letters folded.
std::string file_name_key(const std::string& name);

// Directory search with a Windows find pattern (FindFirstFileW & co.).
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

// Text for a person on standard output or standard error: the listing's
// lines that name files, error lines. The text is UTF-8 (bytes on POSIX,
// where it goes out unchanged). On Windows a console is written through
// WriteConsoleW, so every character its font has shows whatever its code
// page (what the stream holds is flushed first, so lines keep their order);
// a stream that is no console (a file, a pipe) gets the text in the ANSI code
// page, the bytes the tool wrote before it spoke UTF-8, with one '?' for each
// character the code page lacks (no look-alike substitutes). Returns the
// number of bytes formatted, or a negative value on error.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int console_printf(std::FILE* stream, const char* format, ...);
void console_write(std::FILE* stream, std::string_view text);

// The program's arguments. On POSIX the bytes of argv. On Windows the wide
// command line as UTF-8 (so every file name reaches the program whole,
// whatever the ANSI code page), split by the Microsoft C runtime's rules, and
// each word holding '*' or '?' with no quoted part replaced by the names that
// match it (sorted as NTFS lists them; "." and ".." left out); a pattern that
// matches nothing stays as it was. Falls back to the given argc and argv when
// the command line cannot be had (no memory).
class MainArguments {
 public:
  MainArguments(int argc, char** argv) noexcept;
  MainArguments(const MainArguments&) = delete;
  MainArguments& operator=(const MainArguments&) = delete;
  int count() const { return argc_; }
  char** values() const { return argv_; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
  int argc_ = 0;
  char** argv_ = nullptr;
};

// One word of a command line and whether any part of it was in quotes.
struct CommandWord {
  std::string text;
  bool quoted = false;
};
// The words of a Windows command line (the program's name first), by the C
// runtime's rules: blanks separate words outside quotes; 2k backslashes
// before a quote give k backslashes and the quote opens or closes a quoted
// part, 2k + 1 give k backslashes and a literal quote; other backslashes are
// literal; "" inside quotes is a literal quote. The program's name ends at
// the first blank outside quotes, its quotes taken out and its backslashes
// kept. May throw std::bad_alloc.
std::vector<CommandWord> split_command_line(std::string_view line);
// The words with wildcards expanded as MainArguments does (the first word,
// the program's name, never). May throw std::bad_alloc.
std::vector<std::string> expand_command_words(const std::vector<CommandWord>& words);
// The command line the system started the program with, as UTF-8: true on
// Windows (GetCommandLineW); false on POSIX, where argv is the truth.
bool native_command_line(std::string* line);

}  // namespace tavrik::platform

namespace tavrik::platform {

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
