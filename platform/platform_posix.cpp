// POSIX backend of the platform seam: Linux and other Unix systems.
//
// Written from what the callers expect of the Windows calls they were designed
// around: byte-string paths, the executable's path from the OS, a pause that
// waits for one key only when a person is at the terminal.
#include "platform/platform.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tavrik::platform {

namespace {

// Stores s into buf following the Get*Directory convention.
std::size_t store_path(const std::string& s, char* buf, std::size_t cap) {
  if (s.size() + 1 > cap) return s.size() + 1;
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  return s.size();
}

std::string current_dir() {
  std::string dir(256, '\0');
  for (;;) {
    if (getcwd(dir.data(), dir.size()) != nullptr) {
      dir.resize(std::strlen(dir.c_str()));
      return dir;
    }
    if (errno != ERANGE || dir.size() > (1u << 20)) return {};
    dir.resize(dir.size() * 2);
  }
}

}  // namespace

std::size_t executable_path(char* buf, std::size_t cap) {
  if (cap == 0) return 0;
  std::string path(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) {
    buf[0] = '\0';
    return 0;
  }
  // GetModuleFileNameW truncates to the buffer and still terminates it.
  std::size_t len = static_cast<std::size_t>(n);
  if (len > cap - 1) len = cap - 1;
  std::memcpy(buf, path.data(), len);
  buf[len] = '\0';
  return len;
}

bool set_current_dir(const char* path) {
  return path != nullptr && chdir(path) == 0;
}

std::size_t get_current_dir(char* buf, std::size_t cap) {
  std::string dir = current_dir();
  if (dir.empty()) return 0;
  return store_path(dir, buf, cap);
}

// Formed as GetFullPathNameW forms it: by text alone, without asking the file
// system. "." components and repeated separators drop out, ".." takes away
// the component before it (never going above the root), and a trailing
// separator of the name is kept.
std::size_t full_path(const char* name, char* buf, std::size_t cap) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::string joined;
  if (name[0] != '/') {
    joined = current_dir();
    if (joined.empty()) return 0;
    joined += '/';
  }
  joined += name;

  std::string path;
  std::size_t i = 0;
  while (i < joined.size()) {
    std::size_t end = joined.find('/', i);
    if (end == std::string::npos) end = joined.size();
    const std::string_view part(joined.data() + i, end - i);
    if (part == "..") {
      const std::size_t cut = path.rfind('/');
      path.resize(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      path += '/';
      path += part;
    }
    i = end + 1;
  }
  const std::string_view tail(name);
  const bool keep_slash = tail.back() == '/';
  if (path.empty() || keep_slash) path += '/';
  return store_path(path, buf, cap);
}

bool is_readable(const char* path) {
  return path != nullptr && access(path, R_OK) == 0;
}

std::FILE* open_file(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(path, mode);
}

bool create_directories(const char* path, std::error_code* ec) {
  std::error_code local;
  std::error_code& err = ec != nullptr ? *ec : local;
  err.clear();
  if (path == nullptr) {
    err = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  try {
    // A path made of a narrow string keeps its bytes on POSIX.
    const std::filesystem::path p(path);
    std::filesystem::create_directories(p, err);
    std::error_code ignored;
    return std::filesystem::is_directory(p, ignored);
  } catch (const std::bad_alloc&) {
    err = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
}

void console_pause() {
  if (!isatty(STDIN_FILENO)) return;
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  termios saved{};
  const bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios t = saved;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  char c;
  ssize_t got = read(STDIN_FILENO, &c, 1);
  (void)got;
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

GbkToUtf8Converter g_gbk_converter = nullptr;

// "UTF-8", "utf8", "UTF_8" and the like.
bool names_utf8(const char* codeset) {
  char letters[8];
  std::size_t n = 0;
  for (const char* p = codeset; *p != '\0' && *p != '@'; ++p) {
    if (*p == '-' || *p == '_') continue;
    if (n == sizeof letters) return false;
    letters[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return n == 4 && std::memcmp(letters, "utf8", 4) == 0;
}

}  // namespace

bool console_wants_utf8() {
  // A locale object of our own, so the process's locale stays as it is.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* codeset = nl_langinfo_l(CODESET, loc);
    const bool utf8 = codeset != nullptr && names_utf8(codeset);
    freelocale(loc);
    return utf8;
  }
  // The environment names a locale this system has not installed; the
  // terminal still speaks the character set the name gives.
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(var);
    if (name != nullptr && name[0] != '\0') break;
  }
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  return dot != nullptr && names_utf8(dot + 1);
}

void console_set_gbk_converter(GbkToUtf8Converter fn) { g_gbk_converter = fn; }

void console_write_gbk(const char* text, std::size_t len) {
  if (text == nullptr || len == 0) return;
  if (g_gbk_converter != nullptr && console_wants_utf8()) {
    const std::size_t cap = len / 2 * 3 + len % 2 + 1;
    std::unique_ptr<char[]> out(new (std::nothrow) char[cap]);
    if (out != nullptr) {
      std::fwrite(out.get(), 1, g_gbk_converter(text, len, out.get()), stdout);
      return;
    }
  }
  std::fwrite(text, 1, len, stdout);
}

// Bytes in, bytes out: a terminal shows them in the locale's character set.
void console_write(std::FILE* stream, std::string_view text) {
  if (stream != nullptr && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

int console_printf(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = std::vfprintf(stream, format, args);
  va_end(args);
  return n;
}

bool native_command_line(std::string*) { return false; }

namespace {

// The descriptor a name of the process's own descriptors stands for
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1. These names
// are links the system keeps: writing to one means writing to that
// descriptor, and replacing the link would break it for everyone.
int own_descriptor(const char* path) {
  if (std::strcmp(path, "/dev/stdout") == 0) return STDOUT_FILENO;
  if (std::strcmp(path, "/dev/stderr") == 0) return STDERR_FILENO;
  const char* digits = nullptr;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(path, prefix, n) == 0) digits = path + n;
  }
  if (digits == nullptr || *digits == '\0') return -1;
  int fd = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || fd > 100000000) return -1;
    fd = fd * 10 + (*p - '0');
  }
  return fd;
}

}  // namespace

int output_info(const char* path, OutputInfo* out) {
  struct stat st {};
  out->kind = OutputKind::ABSENT;
  out->mode = 0;
  if (own_descriptor(path) >= 0) {
    out->kind = OutputKind::OTHER;
    return 0;
  }
  if (::lstat(path, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode)) {
    out->kind = OutputKind::REGULAR;
    out->mode = static_cast<unsigned>(st.st_mode & 0777);
  } else if (S_ISLNK(st.st_mode)) {
    out->kind = OutputKind::LINK;
  } else if (S_ISDIR(st.st_mode)) {
    out->kind = OutputKind::DIRECTORY;
  } else {
    out->kind = OutputKind::OTHER;
  }
  return 0;
}

std::FILE* create_new_file(const char* path, int mode, int* error) {
  // O_NOFOLLOW says again what O_EXCL already guarantees: a link at the name,
  // even one naming nothing, is never opened through.
#if defined(__GLIBC__)
  // glibc's fopen creates exclusively with "x" (O_CREAT | O_EXCL, which never
  // opens through a link at the name either) and sets O_CLOEXEC with "e";
  // unlike fdopen it does not ask the kernel for the descriptor's flags, a
  // system call less for every file written.
  std::FILE* f = std::fopen(path, "wbxe");
  if (f == nullptr) {
    *error = errno;
    return nullptr;
  }
  const int fd = ::fileno(f);
#else
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    *error = errno;
    ::close(fd);
    ::unlink(path);
    return nullptr;
  }
#endif
  // On the descriptor, not by name: the name could be swapped meanwhile.
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    *error = errno;
    std::fclose(f);
    ::unlink(path);
    return nullptr;
  }
  return f;
}

std::FILE* open_input(const char* path, bool regular_only, bool* regular, std::int64_t* length,
                      int* error) {
  *regular = false;
  *length = -1;
  *error = 0;
  int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
  if (regular_only) flags |= O_NONBLOCK;
  const int fd = ::open(path, flags);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = EISDIR;
    ::close(fd);
    return nullptr;
  }
  *regular = S_ISREG(st.st_mode);
  if (regular_only && !*regular) {
    ::close(fd);
    return nullptr;
  }
  if (regular_only) {
    // Reads of a regular file never wait; the flag goes all the same, so the
    // stream reads as any other.
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    *error = errno != 0 ? errno : ENOMEM;
    ::close(fd);
    return nullptr;
  }
  if (*regular) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    *length = static_cast<std::int64_t>(st.st_size);
  }
  return f;
}

int put_new_file(const char* path, const void* data, std::size_t n) {
#if defined(O_TMPFILE)
  // The folder part of path ("." for a bare name).
  const char* leaf = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/') leaf = p + 1;
  if (*leaf == '\0') return EISDIR;
  const std::string folder =
      leaf == path ? std::string(1, '.') : std::string(path, static_cast<std::size_t>(leaf - path));
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels before 3.11 and file systems without unnamed files refuse
    // with EISDIR or EOPNOTSUPP: the caller's other way serves them.
    return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? ENOTSUP : errno;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t left = n;
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int e = put < 0 ? errno : EIO;
      ::close(fd);  // the unnamed file goes with its descriptor
      return e;
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  // linkat never replaces an existing name, a link included. The descriptor
  // itself is named with AT_EMPTY_PATH where the process may (it takes
  // CAP_DAC_READ_SEARCH; ENOENT otherwise, remembered for the run), else
  // through /proc, which costs a path walk more.
  static std::atomic<bool> empty_path_refused{false};
  int linked = -1;
  if (!empty_path_refused.load(std::memory_order_relaxed)) {
    linked = ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
    if (linked != 0 && errno == ENOENT) {
      // Most likely the flag refused; a folder gone meanwhile fails the
      // same way again below.
      empty_path_refused.store(true, std::memory_order_relaxed);
    } else if (linked != 0) {
      const int e = errno;
      ::close(fd);
      return e;
    }
  }
  if (linked != 0) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) {
      const int e = errno;
      ::close(fd);
      // No /proc mounted: the other way.
      return e == ENOENT && ::access("/proc/self/fd", F_OK) != 0 ? ENOTSUP : e;
    }
  }
  if (::close(fd) != 0) {
    // Bytes the file system failed to keep: the file is not whole.
    const int e = errno;
    ::unlink(path);
    return e;
  }
  return 0;
#else
  (void)path;
  (void)data;
  (void)n;
  return ENOTSUP;
#endif
}

std::FILE* open_special_for_write(const char* path, bool* changed, int* error) {
  *changed = false;
  *error = 0;
  if (const int own = own_descriptor(path); own >= 0) {
    // A copy of the descriptor itself: the bytes go where it goes, at its
    // position, in its append mode.
    const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
      *error = errno;
      if (fd >= 0) ::close(fd);
    }
    return f;
  }
  // O_NONBLOCK: a pipe nobody reads would otherwise hold the open until a
  // reader comes, out of reach of the signals that end the program. No
  // O_CREAT and no O_TRUNC: this is for things that are not files on disk.
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    // The name became a link since it was looked at.
    if (*error == ELOOP) {
      *error = 0;
      *changed = true;
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) {
    // A regular file took the name meanwhile: it is to be replaced whole,
    // not written in place.
    *changed = true;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = errno;
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return f;
}

std::FILE* open_append(const char* path, int* error) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* f = nullptr;
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = ::fdopen(fd, "ab");
  if (f == nullptr) {
    *error = errno;
    ::close(fd);
  }
  return f;
}

bool name_fits(const char* name) { return std::strlen(name) <= NAME_MAX; }

bool random_bytes(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // a kernel without the call, or a sandbox that forbids it
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  if (n == 0) return true;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  ::close(fd);
  return n == 0;
}

int check_writable(const char* path) { return ::access(path, W_OK) == 0 ? 0 : errno; }

int replace_file(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

bool remove_file(const char* path) { return ::unlink(path) == 0; }

std::string file_name_key(const std::string& name) {
#if defined(__APPLE__)
  // HFS+ and APFS compare names without regard to case by default.
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
#else
  return name;
#endif
}

}  // namespace tavrik::platform

namespace tavrik::platform {

bool console_interactive() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

bool error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tavrik::platform
