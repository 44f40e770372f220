#include "app/walk.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "app/messages.hpp"
#include "app/save_queue.hpp"
#include "tavrik/util/dir_walk.hpp"

namespace tavrik::app {

namespace {

struct Walk {
  const std::string* root;
  WalkOutcome* out;
  bool out_of_memory = false;
  bool root_file = false;  // the root came back as a file
};

int visit(const DirWalkEntry* entry, void* context) {
  Walk& w = *static_cast<Walk*>(context);
  if (stop_requested()) return 1;
  if (entry->error == ELOOP) {
    print_error_line("'%s' leads back to a folder above it: not entered", entry->path);
    return 0;
  }
  if (entry->error != 0) {
    print_error_line("cannot read folder '%s': %s", entry->path, std::strerror(entry->error));
    ++w.out->failures;
    return 0;
  }
  // A root that is no folder comes back as it is, once: a file argument.
  if (!w.out->folder && *w.root == entry->path) {
    w.root_file = true;
    return 0;
  }
  w.out->folder = true;
  try {
    w.out->files.emplace_back(entry->path);
  } catch (const std::bad_alloc&) {
    w.out_of_memory = true;
    return 1;
  }
  return 0;
}

}  // namespace

WalkOutcome walk_argument(const std::string& root, bool follow) {
  WalkOutcome out;
  Walk w{&root, &out};
  errno = 0;
  const int result = dir_walk(root.c_str(), follow ? DIR_WALK_FOLLOW_LINKS : 0, visit, &w);
  // A folder holding no file is a folder all the same. A root that could not
  // be opened as a folder is read as a file, which tells why.
  if (result == 0 && !w.root_file) out.folder = true;
  if (w.out_of_memory) {
    print_error_line("cannot walk '%s': %s", root.c_str(), std::strerror(ENOMEM));
    ++out.failures;
  }
  return out;
}

}  // namespace tavrik::app
