// Directory listings as full path names, through the platform seam only.
//
// The one-level routines search a pattern and resolve each found name against
// the pattern's directory; the tree walks move the current directory into each
// directory they enter and come back by the full path of the one they left,
// which stays right even when a directory was reached through a name that
// "..", taken literally, would not lead back from.
#include "tavrik/util/dir_list.hpp"

#include <climits>
#include <cstring>
#include <memory>

#include "platform/platform.hpp"
#include "tavrik/util/alloc.hpp"

namespace tavrik {

namespace {

namespace pf = platform;

constexpr std::size_t PATH_BUF = static_cast<std::size_t>(LIST_PATH_MAX);
static_assert(PATH_BUF == pf::PATH_CAP, "paths are held in the seam's buffers");

struct FindCloser {
  void operator()(pf::FindState* h) const { pf::find_close(h); }
};
using FindPtr = std::unique_ptr<pf::FindState, FindCloser>;

bool takes_file(const pf::FindData& fd) {
  return (fd.attributes & (pf::ATTR_DIRECTORY | pf::ATTR_HIDDEN)) == 0;
}

// Drops ".", ".." and every name with a dot as its first or second character.
bool takes_dir(const pf::FindData& fd) {
  return (fd.attributes & pf::ATTR_DIRECTORY) != 0 && fd.name[0] != '.' &&
         (fd.name[0] == '\0' || fd.name[1] != '.');
}

bool is_link(const pf::FindData& fd) { return (fd.attributes & pf::ATTR_REPARSE_POINT) != 0; }

// Full path of prefix + name into out; false when either does not fit.
bool form_path(const char* prefix, std::size_t prefix_len, const char* name,
               char (&out)[PATH_BUF]) {
  const std::size_t name_len = std::strlen(name);
  char joined[PATH_BUF];
  if (prefix_len >= PATH_BUF || name_len >= PATH_BUF - prefix_len) return false;
  std::memcpy(joined, prefix, prefix_len);
  std::memcpy(joined + prefix_len, name, name_len + 1);
  const std::size_t n = pf::full_path(joined, out, PATH_BUF);
  return n != 0 && n < PATH_BUF;
}

// A copy of path from mem_alloc, or null.
char* copy_path(const char (&path)[PATH_BUF]) {
  const std::size_t n = std::strlen(path);
  auto* p = static_cast<char*>(mem_alloc(static_cast<int>(n + 1)));
  if (p != nullptr) std::memcpy(p, path, n + 1);
  return p;
}

// Whether index first + count is still an int.
bool has_room(int first, int count) { return count < INT_MAX - first; }

bool current_dir(char (&out)[PATH_BUF]) {
  const std::size_t n = pf::get_current_dir(out, PATH_BUF);
  return n != 0 && n < PATH_BUF;
}

template <typename Filter>
int list_matching(const char* pattern, char** list, int first, Filter takes) {
  if (pattern == nullptr || list == nullptr || first < 0) return 0;
  std::size_t prefix_len = 0;
  for (std::size_t i = 0; pattern[i] != '\0'; ++i) {
    if (pf::ends_dir_part(pattern[i])) prefix_len = i + 1;
  }
  pf::FindData fd{};
  FindPtr h(pf::find_first(pattern, &fd));
  if (!h) return 0;
  int count = 0;
  do {
    if (!takes(fd)) continue;
    if (!has_room(first, count)) break;
    char path[PATH_BUF];
    if (!form_path(pattern, prefix_len, fd.name, path)) continue;
    char* copy = copy_path(path);
    if (copy == nullptr) continue;
    list[first + count] = copy;
    ++count;
  } while (pf::find_next(h.get(), &fd));
  return count;
}

// The walk below the current directory, whose full path is here. Returns
// false when it has to stop: the collection is full, or the walk could not
// get back into a directory it had left. When links is given, links[i] tells
// whether collected entry i is a link.
bool collect(DirCollector* st, const char (&here)[PATH_BUF], bool* links) {
  pf::FindData fd{};
  FindPtr h(pf::find_first("*.*", &fd));
  if (!h) return true;
  do {
    if (!takes_dir(fd)) continue;
    if (st->count >= LIST_MAX_DIRS || !has_room(st->first, st->count)) return false;
    char path[PATH_BUF];
    if (!form_path("", 0, fd.name, path)) continue;
    char* copy = copy_path(path);
    if (copy == nullptr) continue;
    if (links != nullptr) links[st->count] = is_link(fd);
    st->list[st->first + st->count] = copy;
    ++st->count;
    // A link is listed but not followed: it may lead back up the tree.
    if (is_link(fd) || !pf::set_current_dir(path)) continue;
    const bool go_on = collect(st, path, links);
    if (!pf::set_current_dir(here) || !go_on) return false;
  } while (pf::find_next(h.get(), &fd));
  return true;
}

// Makes saved current again when it goes out of scope.
class CurrentDirKeeper {
 public:
  explicit CurrentDirKeeper(const char (&saved)[PATH_BUF]) : saved_(saved) {}
  ~CurrentDirKeeper() { pf::set_current_dir(saved_); }
  CurrentDirKeeper(const CurrentDirKeeper&) = delete;
  CurrentDirKeeper& operator=(const CurrentDirKeeper&) = delete;

 private:
  const char* saved_;
};

// Walks below the current directory and comes back to it.
void walk_here(DirCollector* state, bool* links) {
  char here[PATH_BUF];
  if (!current_dir(here)) return;
  collect(state, here, links);
  pf::set_current_dir(here);
}

}  // namespace

int list_files(const char* pattern, char** list, int first) {
  return list_matching(pattern, list, first, takes_file);
}

int list_dirs(const char* pattern, char** list, int first) {
  return list_matching(pattern, list, first, takes_dir);
}

void list_collect_dirs(DirCollector* state) {
  if (state == nullptr || state->list == nullptr || state->first < 0 || state->count < 0) return;
  walk_here(state, nullptr);
}

int list_dirs_recursive(const char* dir, char** list, int first) {
  if (dir == nullptr || list == nullptr || first < 0) return 0;
  char saved[PATH_BUF];
  if (!current_dir(saved)) return 0;
  if (!pf::set_current_dir(dir)) return 0;
  CurrentDirKeeper keep(saved);
  DirCollector st{list, 0, first};
  list_collect_dirs(&st);
  return st.count;
}

int list_files_recursive(const char* dir, char** list, int first) {
  if (dir == nullptr || list == nullptr || first < 0) return 0;
  char saved[PATH_BUF];
  if (!current_dir(saved)) return 0;
  if (!pf::set_current_dir(dir)) return 0;
  CurrentDirKeeper keep(saved);

  int total = list_files("*.*", list, first);
  // The walk starts from where we already are, so a relative dir names the
  // same tree as a full one.
  char* dirs[LIST_MAX_DIRS];
  bool links[LIST_MAX_DIRS];
  DirCollector st{dirs, 0, 0};
  walk_here(&st, links);
  for (int i = 0; i < st.count; ++i) {
    // The files behind a link belong to wherever the link leads, not to this tree.
    if (!links[i] && pf::set_current_dir(dirs[i])) total += list_files("*.*", list, first + total);
    mem_free(dirs[i]);
  }
  return total;
}

}  // namespace tavrik
