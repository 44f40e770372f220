// POSIX backend of the directory search: FindFirstFileW, FindNextFileW and
// FindClose as the directory routines expect them.
//
// A pattern is split at its last '/': the part before it names the directory
// searched (the current one when there is none), the last component is
// matched against every name in it the way the Windows find functions match:
// ASCII letters without regard to case, and the wildcards with their DOS
// meanings (so "*.*" takes every name, dotted or not, and "?" at the end of a
// name or before a dot may match nothing). Names come in a fixed order, "."
// and ".." first and the rest by their upper-cased bytes, the order an NTFS
// directory reports them in, so a listing does not depend on how the file
// system happens to store its entries.
//
// Attributes: a directory has ATTR_DIRECTORY; a name starting with a dot
// (other than "." and "..") is ATTR_HIDDEN, the Unix convention for hidden
// files; a symbolic link is ATTR_REPARSE_POINT, plus ATTR_DIRECTORY when it
// leads to a directory.
#include "platform/platform.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace tavrik::platform {

namespace {

// One element of a pattern after the wildcards have been given their DOS
// meanings.
enum class Token : unsigned char {
  Literal,   // this byte, ASCII letters compared without case
  Star,      // any run of bytes
  DosStar,   // '*' before a '.': any run that stops short of the name's last dot
  DosQm,     // '?': one byte, or nothing at a dot or at the end of the name
  DosDot,    // '.' before '?' or '*': a dot, or nothing at the end of the name
};

struct PatternItem {
  Token token;
  unsigned char byte;
};

unsigned char fold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

std::vector<PatternItem> compile_pattern(std::string_view p) {
  std::vector<PatternItem> items;
  items.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char next = i + 1 < p.size() ? p[i + 1] : '\0';
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '?') {
      items.push_back({Token::DosQm, 0});
    } else if (c == '*') {
      items.push_back({next == '.' ? Token::DosStar : Token::Star, 0});
    } else if (c == '.' && (next == '?' || next == '*')) {
      items.push_back({Token::DosDot, 0});
    } else {
      items.push_back({Token::Literal, fold(c)});
    }
  }
  return items;
}

// Runs the pattern over the name as a set of reachable name positions, so any
// number of stars costs pattern length x name length and never backtracks.
bool matches(const std::vector<PatternItem>& pattern, std::string_view name) {
  const std::size_t n = name.size();
  std::size_t last_dot = n;  // where a DosStar must stop: the last dot, if any
  for (std::size_t i = n; i > 0; --i) {
    if (name[i - 1] == '.') {
      last_dot = i - 1;
      break;
    }
  }
  // reach[i]: the items so far can consume exactly the first i bytes.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const PatternItem& item : pattern) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i <= n; ++i) {
      if (!reach[i]) continue;
      const bool at_end = i == n;
      const unsigned char c = at_end ? 0 : static_cast<unsigned char>(name[i]);
      switch (item.token) {
        case Token::Literal:
          if (!at_end && fold(c) == item.byte) next[i + 1] = 1;
          break;
        case Token::Star:
          // Everything from the first reachable position on; later ones add nothing.
          std::fill(next.begin() + static_cast<std::ptrdiff_t>(i), next.end(), 1);
          i = n;
          break;
        case Token::DosStar:
          next[i] = 1;
          for (std::size_t j = i; j <= last_dot && j <= n; ++j) next[j] = 1;
          break;
        case Token::DosQm:
          next[(at_end || c == '.') ? i : i + 1] = 1;
          break;
        case Token::DosDot:
          if (at_end) next[i] = 1;
          else if (c == '.') next[i + 1] = 1;
          break;
      }
    }
    for (char r : next) any = any || r;
    if (!any) return false;
    reach.swap(next);
  }
  return reach[n] != 0;
}

struct Entry {
  std::string name;
  std::uint32_t attributes;
};

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

bool find_order(const Entry& a, const Entry& b) {
  const bool da = is_dot_entry(a.name), db = is_dot_entry(b.name);
  if (da != db) return da;
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(static_cast<unsigned char>(a.name[i]));
    const unsigned char y = fold(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;  // names that differ only in case: a fixed order still
}

// Attributes of one directory entry; false when it vanished meanwhile.
bool entry_attributes(int dir_fd, const char* name, std::uint32_t* attributes) {
  struct stat st {};
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  std::uint32_t a = 0;
  if (S_ISLNK(st.st_mode)) {
    a |= ATTR_REPARSE_POINT;
    struct stat target {};
    if (fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) a |= ATTR_DIRECTORY;
  } else if (S_ISDIR(st.st_mode)) {
    a |= ATTR_DIRECTORY;
  }
  if (name[0] == '.' && !is_dot_entry(name)) a |= ATTR_HIDDEN;
  *attributes = a;
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

void fill(const Entry& e, FindData* out) {
  std::memcpy(out->name, e.name.c_str(), e.name.size() + 1);
  out->attributes = e.attributes;
}

}  // namespace

struct FindState {
  std::vector<Entry> entries;
  std::size_t next = 0;
};

FindHandle find_first(const char* pattern, FindData* out) {
  if (pattern == nullptr || out == nullptr) return nullptr;
  try {
    const std::string_view p(pattern);
    const std::size_t cut = p.find_last_of('/');
    std::string dir;
    std::string_view last = p;
    if (cut != std::string_view::npos) {
      dir.assign(p.substr(0, cut + 1));
      last = p.substr(cut + 1);
    } else {
      dir = ".";
    }
    // "dir/" names no entry: the Windows call fails on it too.
    if (last.empty()) return nullptr;
    const std::vector<PatternItem> compiled = compile_pattern(last);

    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) return nullptr;
    auto state = std::make_unique<FindState>();
    while (const dirent* de = readdir(d.get())) {
      const std::string_view name(de->d_name);
      // A name the record cannot carry whole is left out rather than cut.
      if (name.empty() || name.size() >= PATH_CAP) continue;
      if (!matches(compiled, name)) continue;
      Entry e{std::string(name), 0};
      if (!entry_attributes(dirfd(d.get()), de->d_name, &e.attributes)) continue;
      state->entries.push_back(std::move(e));
    }
    if (state->entries.empty()) return nullptr;
    std::sort(state->entries.begin(), state->entries.end(), find_order);
    fill(state->entries[0], out);
    state->next = 1;
    return state.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool find_next(FindHandle h, FindData* out) {
  if (h == nullptr || out == nullptr || h->next >= h->entries.size()) return false;
  fill(h->entries[h->next++], out);
  return true;
}

void find_close(FindHandle h) { delete h; }

}  // namespace tavrik::platform
