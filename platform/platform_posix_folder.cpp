// POSIX backend of folder walking: folders held open as descriptors, each
// one opened relative to its parent's (openat), so a walk never builds a path
// for the system to resolve (no PATH_MAX, no link swapped into a path it has
// already checked), and never changes the current directory.
//
// A folder whose descriptor was given back (folder_release) keeps its name,
// its parent and its identity; it is opened again from its parent, itself
// opened again if need be, when a folder inside it is to be opened, and the
// result must be the same folder (device and inode) or the open fails.
#include "platform/platform.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrik::platform {

struct FolderState {
  int fd = -1;                   // -1 once released
  FolderState* parent = nullptr;  // null for a folder opened by its path
  std::string name;              // inside parent
  bool follow = false;           // how it was first opened
  FileIdentity id{0, 0, false};
};

namespace {

// O_NONBLOCK: a name that is a pipe is refused for O_DIRECTORY before any
// wait, but a device's open routine is never worth the risk.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// Opens name inside the directory descriptor at, and fills id. -1 with
// errno set on failure.
int open_folder_fd(int at, const char* name, bool follow, FileIdentity* id) {
  const int fd = ::openat(at, name, FOLDER_FLAGS | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  *id = identity_of(st);
  return fd;
}

// Gives folder its descriptor back when it was released: 0 or errno.
int reopen(FolderState* f) {
  if (f->fd >= 0) return 0;
  // A folder opened by its path is never released: the walk keeps its root.
  if (f->parent == nullptr) return EBADF;
  const int e = reopen(f->parent);
  if (e != 0) return e;
  FileIdentity id{};
  const int fd = open_folder_fd(f->parent->fd, f->name.c_str(), f->follow, &id);
  if (fd < 0) return errno;
  if (id.volume != f->id.volume || id.index != f->id.index) {
    // Another folder took the name while the walk was below it: the one it
    // was walking is no longer there.
    ::close(fd);
    return ENOENT;
  }
  f->fd = fd;
  return 0;
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::FILE;
  if (S_ISDIR(mode)) return EntryKind::FOLDER;
  return EntryKind::OTHER;
}

// What a link leads to; a dangling link, or one the walk may not look
// through, is OTHER.
EntryKind link_kind(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, 0) != 0) return EntryKind::OTHER;
  if (S_ISREG(st.st_mode)) return EntryKind::LINK_TO_FILE;
  if (S_ISDIR(st.st_mode)) return EntryKind::LINK_TO_FOLDER;
  return EntryKind::OTHER;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Folder folder_open(const char* path, int* error) {
  auto* f = new (std::nothrow) FolderState;
  if (f == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  f->follow = true;
  f->fd = open_folder_fd(AT_FDCWD, path, true, &f->id);
  if (f->fd < 0) {
    *error = errno;
    delete f;
    return nullptr;
  }
  return f;
}

Folder folder_open_in(Folder parent, const char* name, const char* /*path*/, bool follow,
                      int* error) {
  try {
    const int e = reopen(parent);
    if (e != 0) {
      *error = e;
      return nullptr;
    }
    auto f = std::make_unique<FolderState>();
    f->parent = parent;
    f->name = name;
    f->follow = follow;
    f->fd = open_folder_fd(parent->fd, name, follow, &f->id);
    if (f->fd < 0) {
      *error = errno;
      return nullptr;
    }
    return f.release();
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return nullptr;
  }
}

int folder_read(Folder folder, std::vector<FolderEntry>* entries) {
  const int e = reopen(folder);
  if (e != 0) return e;
  // A descriptor of its own for the listing (closedir closes it; the
  // folder's stays for opening what is inside). A copy, not a fresh open of
  // ".": a folder that may be read but not searched still lists.
  const int fd = ::fcntl(folder->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  // The copy shares the position: start at the beginning whatever came before.
  ::rewinddir(dir.get());
  try {
    std::vector<FolderEntry> found;
    for (;;) {
      errno = 0;
      const dirent* de = ::readdir(dir.get());
      if (de == nullptr) {
        if (errno != 0) return errno;
        break;
      }
      const char* name = de->d_name;
      if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      EntryKind kind = EntryKind::OTHER;
      switch (de->d_type) {
        case DT_REG: kind = EntryKind::FILE; break;
        case DT_DIR: kind = EntryKind::FOLDER; break;
        case DT_LNK: kind = link_kind(folder->fd, name); break;
        case DT_UNKNOWN: {
          // File systems that do not keep the type in the directory.
          struct stat st {};
          if (::fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
          kind = S_ISLNK(st.st_mode) ? link_kind(folder->fd, name) : kind_of(st.st_mode);
          break;
        }
        default: break;  // pipes, sockets, devices
      }
      found.push_back({name, kind});
    }
    *entries = std::move(found);
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

FileIdentity folder_identity(Folder folder) { return folder->id; }

void folder_release(Folder folder) {
  if (folder->parent == nullptr || folder->fd < 0) return;
  ::close(folder->fd);
  folder->fd = -1;
}

void folder_close(Folder folder) {
  if (folder == nullptr) return;
  if (folder->fd >= 0) ::close(folder->fd);
  delete folder;
}

}  // namespace tavrik::platform
