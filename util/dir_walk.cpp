// The folder walker: a depth-first walk over the platform's folder handles.
//
// The walk keeps one frame per folder on the way down: the folder's handle,
// the folders inside it still to enter, and where its path ends in the one
// path buffer the walk builds names in. Only the deepest KEEP_OPEN folders
// below the root hold a system handle; the platform opens a released one
// again, by name from its parent, when it is needed.
#include "tavrik/util/dir_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tavrik {

namespace {

namespace pf = platform;

// Folders below the root that keep their handle. A walk holds at most this
// many plus the root's, whatever the depth, so the descriptors of the
// program's other threads (the files being written meanwhile) are not used
// up by a deep tree.
constexpr std::size_t KEEP_OPEN = 32;

struct FolderCloser {
  void operator()(pf::FolderState* f) const { pf::folder_close(f); }
};
using FolderPtr = std::unique_ptr<pf::FolderState, FolderCloser>;

struct Frame {
  pf::Folder folder;
  std::vector<std::string> folders;  // names of the folders to enter, in order
  std::size_t next = 0;              // the next of them
  std::size_t path_len = 0;          // length of this folder's path
};

bool by_bytes(const pf::FolderEntry& a, const pf::FolderEntry& b) {
  // std::string compares its chars as unsigned bytes.
  return a.name < b.name;
}

class Walker {
 public:
  Walker(const char* root, unsigned flags, DirWalkVisit visit_fn, void* context)
      : root_(root), follow_((flags & DIR_WALK_FOLLOW_LINKS) != 0), visit_(visit_fn),
        context_(context) {}

  ~Walker() {
    while (!stack_.empty()) pop();
  }

  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  int run() {
    int error = 0;
    FolderPtr root(pf::folder_open(root_, &error));
    if (!root) {
      // A file named as the root: the caller gets it as it is.
      if (error == ENOTDIR) return visit(root_, 0) ? -1 : 0;
      errno = error;
      return -1;
    }
    path_ = root_;
    if (!pf::ends_dir_part(path_.back())) path_ += pf::PATH_SEPARATOR;
    std::vector<pf::FolderEntry> entries;
    error = pf::folder_read(root.get(), &entries);
    if (error != 0) {
      errno = error;
      return -1;
    }
    stack_.push_back(Frame{root.get(), {}, 0, path_.size()});
    root.release();
    if (!take(&entries)) return -1;

    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.folders.size()) {
        pop();
        continue;
      }
      // Taken out of the frame: entering pushes a frame, which may move this one.
      const std::string name = std::move(top.folders[top.next++]);
      const pf::Folder parent = top.folder;
      path_.resize(top.path_len);
      path_ += name;
      if (!enter(parent, name)) return -1;
    }
    return 0;
  }

 private:
  // Calls visit; true when it asks to stop.
  bool visit(const char* path, int error) {
    const DirWalkEntry entry{path, error};
    return visit_(&entry, context_) != 0;
  }

  void pop() {
    pf::folder_close(stack_.back().folder);
    stack_.pop_back();
  }

  // Opens the folder name inside parent, whose path is path_, lists it and
  // goes on below it. False when visit stops the walk.
  bool enter(pf::Folder parent, const std::string& name) {
    int error = 0;
    FolderPtr folder(pf::folder_open_in(parent, name.c_str(), path_.c_str(), follow_, &error));
    if (!folder) return !visit(path_.c_str(), error);
    const pf::FileIdentity id = pf::folder_identity(folder.get());
    if (id.known) {
      for (const Frame& f : stack_) {
        const pf::FileIdentity up = pf::folder_identity(f.folder);
        if (up.known && up.volume == id.volume && up.index == id.index) {
          folder.reset();
          return !visit(path_.c_str(), ELOOP);
        }
      }
    }
    std::vector<pf::FolderEntry> entries;
    error = pf::folder_read(folder.get(), &entries);
    if (error != 0) {
      folder.reset();
      return !visit(path_.c_str(), error);
    }
    path_ += pf::PATH_SEPARATOR;
    stack_.push_back(Frame{folder.get(), {}, 0, path_.size()});
    folder.release();  // the frame owns it now
    if (stack_.size() > KEEP_OPEN + 1) pf::folder_release(stack_[stack_.size() - 1 - KEEP_OPEN].folder);
    return take(&entries);
  }

  // The files of the folder on top of the stack go to visit, its folders
  // into its frame. False when visit stops the walk.
  bool take(std::vector<pf::FolderEntry>* entries) {
    std::sort(entries->begin(), entries->end(), by_bytes);
    Frame& top = stack_.back();
    for (pf::FolderEntry& e : *entries) {
      switch (e.kind) {
        case pf::EntryKind::FILE:
        case pf::EntryKind::LINK_TO_FILE:
          path_.resize(top.path_len);
          path_ += e.name;
          if (visit(path_.c_str(), 0)) return false;
          break;
        case pf::EntryKind::LINK_TO_FOLDER:
          if (!follow_) break;
          [[fallthrough]];
        case pf::EntryKind::FOLDER:
          top.folders.push_back(std::move(e.name));
          break;
        case pf::EntryKind::OTHER:
          break;
      }
    }
    path_.resize(top.path_len);
    return true;
  }

  const char* root_;
  bool follow_;
  DirWalkVisit visit_;
  void* context_;
  std::vector<Frame> stack_;
  std::string path_;
};

}  // namespace

int dir_walk(const char* root, unsigned flags, DirWalkVisit visit, void* context) {
  if (root == nullptr || visit == nullptr || root[0] == '\0') {
    errno = root != nullptr && visit != nullptr ? ENOENT : EINVAL;
    return -1;
  }
  try {
    Walker walker(root, flags, visit, context);
    return walker.run();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

}  // namespace tavrik
