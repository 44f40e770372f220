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

// Output files. What a name itself denotes when a file is about to be written
// to it; a symbolic link is not followed. The names of the process's own
// descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) are
// OTHER, and open_special_for_write writes to a copy of that descriptor.
enum class OutputKind {
  ABSENT,     // nothing of that name yet
  REGULAR,    // an ordinary file
  LINK,       // a symbolic link, whatever it names (or a dangling one)
  DIRECTORY,  // a directory (on Windows also a junction or a link to one)
  OTHER,      // a device, a pipe or anything else that is not a file on disk
};
struct OutputInfo {
  OutputKind kind;
  unsigned mode;  // permission bits of a REGULAR file (rwx for owner, group,
                  // others); 0 elsewhere and on Windows
};
// 0, or the errno value saying why the name cannot be looked at (a folder
// on the way that cannot be searched, a name too long).
int output_info(const char* path, OutputInfo* out);

// Creates path as a new file and opens it for writing, exclusively: fails
// with EEXIST when anything of that name exists, a link (even one naming
// nothing) included (O_CREAT | O_EXCL | O_NOFOLLOW; CREATE_NEW on Windows).
// Its permission bits are 0666 less the umask, or exactly mode when mode is
// 0 or more (set on the open descriptor; ignored on Windows). Null with
// *error set to the cause on failure.
std::FILE* create_new_file(const char* path, int mode, int* error);

// Puts n bytes in place as a new file at path, where nothing of that name
// exists, without any name in between: an unnamed file in the target's
// folder (Linux's O_TMPFILE), written whole and then linked under path,
// which fails rather than replace anything that took the name meanwhile. The
// file gets 0666 less the umask. 0 on success, with the file in place;
// otherwise the errno value of the failure and nothing left behind: EEXIST
// when something has the name, ENOTSUP where the system or the file system
// has no unnamed files (every platform but Linux). Callers then take the
// named temporary file's way, which handles every kind of existing name.
int put_new_file(const char* path, const void* data, std::size_t n);

// Opens an existing file that is not a regular one (a device, a pipe) for
// writing in place, without waiting: a pipe that no process reads fails at
// once (ENXIO). The stream then blocks as any other. When the name turns out
// to be a regular file or a link (it changed since output_info looked),
// returns null with *changed set and *error 0.
std::FILE* open_special_for_write(const char* path, bool* changed, int* error);

// Opens path for appending, created when absent (fopen's "ab"), without
// waiting on a pipe that no process reads (ENXIO at once). Null with *error
// set on failure.
std::FILE* open_append(const char* path, int* error);

// Opens path for reading as an input. A folder is refused with EISDIR (some
// systems open one and then read nothing, or give causes that mislead).
// *regular tells a regular file (whose length can be asked) from a pipe or
// device. With regular_only nothing waits: the open does not block on a pipe
// that no process writes, and anything that is not a regular file is refused
// with null, *error 0 and *regular false (a name that was a file when a folder
// was listed may be a pipe by the time it is opened). Otherwise a pipe is
// opened as fopen opens it, waiting for its writer (a stop signal interrupts
// the wait with EINTR). Null with *error set on failure. A regular file's
// stream is unbuffered (the caller reads in large pieces, and a buffer would
// only add a copy and a system call), and *length is its length at the open;
// -1 for anything else.
std::FILE* open_input(const char* path, bool regular_only, bool* regular, std::int64_t* length,
                      int* error);

// Whether a name is short enough for a directory entry: at most NAME_MAX
// (255) bytes on POSIX, 255 UTF-16 units on Windows (the UTF-8 name
// converted). A file system with a
// smaller limit refuses longer names with ENAMETOOLONG.
bool name_fits(const char* name);

// Fills n bytes from the operating system's random source (getrandom or
// /dev/urandom; RtlGenRandom on Windows). False when it cannot be read.
bool random_bytes(void* buf, std::size_t n);

// 0 when the file may be written to (_waccess(path, 2), access(path, W_OK)
// on POSIX), the errno value saying why not otherwise.
int check_writable(const char* path);

// Renames from over to in one step, replacing whatever name to holds (a link
// itself, not what it names): rename on POSIX, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING on Windows. 0, or the errno value of the failure.
int replace_file(const char* from, const char* to);

// Deletes a file; true on success.
bool remove_file(const char* path);

// The key under which the file system compares a file name (a name as the
// library holds it): two names with the same key name the same file in one
// folder. The name itself on Linux; on Windows every UTF-16 unit upper-cased
// as NTFS compares names (the system's simple upper-case mapping, one unit for
// one unit: É and é, Ж and ж, are one name; ß stays ß; characters outside the
// Basic Multilingual Plane are compared as they are), then back to UTF-8; on
// macOS ASCII letters folded.
std::string file_name_key(const std::string& name);

// Folder walking: what a folder holds, read through a handle on the folder
// itself so that no path grows beyond what the system takes in one call and
// the current directory is never changed. Paths and names are the seam's
// (UTF-8 on Windows, both ways).
enum class EntryKind : unsigned char {
  FILE,            // a regular file
  FOLDER,          // a directory
  LINK_TO_FILE,    // a symbolic link naming a regular file
  LINK_TO_FOLDER,  // a symbolic link naming a directory (Windows: a junction too)
  OTHER,           // a pipe, socket or device, a dangling link, a link to one of those
};
struct FolderEntry {
  std::string name;
  EntryKind kind;
};
// What tells two folders apart whatever names lead to them: device and inode
// on POSIX, volume serial and file index on Windows. known is false when the
// system would not say.
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t index;
  bool known;
};

struct FolderState;  // backend-owned
using Folder = FolderState*;

// Opens a folder by its path, a link followed. Null with *error set on
// failure (ENOTDIR when the path names something that is not a folder).
Folder folder_open(const char* path, int* error);
// Opens the folder name inside parent; path is parent's path joined with
// name (the Windows backend opens by its full path). Without follow, a link
// at name is refused (ELOOP or ENOTDIR). The parent outlives the child.
Folder folder_open_in(Folder parent, const char* name, const char* path, bool follow, int* error);
// Every entry but "." and "..", in the order the system gives them. 0, or
// the errno value of a failure (nothing is then stored).
int folder_read(Folder folder, std::vector<FolderEntry>* entries);
FileIdentity folder_identity(Folder folder);
// Gives the system handle back while the folder stays in the walk: it is
// opened again by its name inside its parent (and checked to be the same
// folder) when a folder inside it is opened. Keeps deep walks to a bounded
// number of open handles. Nothing to give back on Windows.
void folder_release(Folder folder);
void folder_close(Folder folder);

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

// The separator put between a folder's path and a name inside it.
#if defined(_WIN32)
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif

}  // namespace tavrik::platform

namespace tavrik::platform {

// Whether a person is at the console: standard input and standard output are
// both terminals (POSIX isatty) or both consoles (Windows GetConsoleMode).
// False as soon as either is a file, a pipe or a device other than these.
bool console_interactive();

// Whether standard error is a terminal (a console on Windows), where a person
// reads it: the tool's progress line and closing summary go there only then.
bool error_is_terminal();

}  // namespace tavrik::platform
