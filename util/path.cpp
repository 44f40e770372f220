// Path-name helpers, the cached executable directory and whole-file writes.
#include "tavrik/util/path.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

// What ends the folder part of a path: the backslash and '/' everywhere
// (a path written the other platform's way still gives its file name), and on
// Windows a drive's colon too ("C:x.ico" is x.ico in drive C's current
// folder).
bool is_separator(char c) { return c == '\\' || c == '/' || platform::ends_dir_part(c); }

// The backward scan the suffix operations share: positions n-2 down to 0, the
// last character is never examined. Returns the position found or -1.
template <typename Match>
long scan_back(const char* path, Match match) {
  const std::size_t n = std::strlen(path);
  for (std::size_t i = n == 0 ? 0 : n - 1; i >= 1; --i) {
    if (match(path[i - 1])) return static_cast<long>(i - 1);
  }
  return -1;
}

void copy_from(char* out, const char* path, std::size_t from) {
  const std::size_t n = std::strlen(path);
  std::memmove(out, path + from, n - from + 1);
}

// A negative count names no amount of bytes; 0 means the data is a string.
bool byte_count(const void* data, int count, std::size_t* n) {
  if (count < 0) return false;
  *n = count == 0 ? std::strlen(static_cast<const char*>(data)) : static_cast<std::size_t>(count);
  return true;
}

// Big enough for any path the OS hands out: a Windows program's path is at
// most 259 UTF-16 units, 777 bytes of UTF-8, unless it is of the long
// "\\?\" form (then cut at a character boundary).
char g_app_dir[4096];

}  // namespace

int path_file_name(char* out, const char* path) {
  const long k = scan_back(path, is_separator);
  copy_from(out, path, k < 0 ? 0 : static_cast<std::size_t>(k) + 1);
  return 0;
}

int path_strip_ext(char* out, const char* path) {
  const long k = scan_back(path, [](char c) { return c == '.'; });
  if (k < 0) {
    copy_from(out, path, 0);
  } else {
    std::memmove(out, path, static_cast<std::size_t>(k));
    out[k] = '\0';
  }
  return 0;
}

int path_ext(char* out, const char* path) {
  const long k = scan_back(path, [](char c) { return c == '.'; });
  copy_from(out, path, k < 0 ? 0 : static_cast<std::size_t>(k) + 1);
  return 0;
}

int path_relative(const char* base, const char* path, char* out) {
  if (path[0] == '.' && (path[1] == '\\' || path[1] == '/')) {
    copy_from(out, path, 2);
    return 0;
  }
  const std::size_t b = std::strlen(base);
  const std::size_t p = std::strlen(path);
  if (p < b) return -1;
  if (std::memcmp(base, path, b) != 0) return -1;
  // The character right after the base is the separator and is dropped
  // unexamined; the rest is the relative part.
  std::string rest = p > b ? std::string(path + b + 1, p - b - 1) : std::string();
  std::memcpy(out, rest.c_str(), rest.size() + 1);
  return 0;
}

const char* app_dir() {
  if (g_app_dir[0] != '\0') return g_app_dir;
  platform::executable_path(g_app_dir, sizeof g_app_dir);
  const long k = scan_back(g_app_dir, is_separator);
  if (k >= 0) g_app_dir[k] = '\0';
  return g_app_dir;
}

int chdir_app_dir() { return platform::set_current_dir(app_dir()) ? 1 : 0; }

int file_write(const char* path, const void* data, int count) {
  std::size_t n = 0;
  if (path == nullptr || data == nullptr || !byte_count(data, count, &n)) return 0;
  return file_replace(path, data, n) ? 1 : 0;
}

// Appending extends the file where it is: its earlier content is not copied.
int file_append(const char* path, const void* data, int count) {
  std::size_t n = 0;
  if (path == nullptr || data == nullptr || !byte_count(data, count, &n)) return 0;
  int error = 0;
  File f(platform::open_append(path, &error));
  if (!f) {
    errno = error;
    return 0;
  }
  if (file_seek64(f.get(), 0, SEEK_END) != 0) return 0;
  if (!f.write(data, n)) return 0;
  return f.close() ? 1 : 0;
}

}  // namespace tavrik
