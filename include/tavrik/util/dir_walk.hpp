// Walking a folder tree: every file below a folder, in a fixed order, handed
// to the caller one at a time.
//
// What is taken: regular files, and links to regular files (the file is
// taken under the link's path). Hidden files and folders (names starting
// with a dot, the hidden attribute) are taken like any other: the walk goes
// where it is pointed. Pipes, sockets, devices and dangling links are never
// opened and never reported. A link to a folder is entered only with
// DIR_WALK_FOLLOW_LINKS; the root itself is always entered, link or not.
//
// Order: within a folder, its files first, then each of its folders with
// everything below it, each group by the bytes of the names (a shorter name
// before a longer one it begins), so the order is the same on every file
// system and every run.
//
// Loops: a folder that is the same folder (device and inode; volume serial
// and file index on Windows) as one on the way down to it is not entered and
// is reported with ELOOP. Without DIR_WALK_FOLLOW_LINKS no link leads
// anywhere, so only a file system mounted inside itself can do that.
//
// Paths: each is the root as given, a separator (unless the root ends in
// one, or on Windows in a drive's colon) and the names below it joined by the
// platform's separator; it names the file relative to the current directory
// the walk started in. Paths of any length: each folder is opened relative to
// the one above it, never through the whole path, and the walk never changes
// the current directory (so other threads may keep using relative paths
// while it runs). Deep trees hold a bounded number of folders open. On
// Windows paths are UTF-8, the root given and the paths handed to visit
// alike (the system is asked in UTF-16), so folders and files named in any
// script are walked and open by the paths given.
//
// Errors: a folder below the root that cannot be opened or read is reported
// to visit with its errno value (EACCES for one that may not be read, ELOOP
// for a loop, EMFILE when the process is out of descriptors), and the walk
// goes on with the next one.
//
// Threads: dir_walk keeps its state in the call; several walks may run at
// once on different threads. visit runs on the calling thread.
#pragma once

namespace tavrik {

// Enter links to folders (and the folders they lead to) too.
inline constexpr unsigned DIR_WALK_FOLLOW_LINKS = 1;

struct DirWalkEntry {
  const char* path;  // the file's path: the root joined with the names below it
  int error;         // 0 for a file; an errno value when a folder could not be
                     // opened or read (path then names the folder)
};

// Called for each file and each folder that could not be read; the entry
// and its path are valid during the call only. A nonzero return stops the
// walk.
using DirWalkVisit = int (*)(const DirWalkEntry* entry, void* context);

// Walks the tree under root depth-first in the order above, calling visit.
// A root that is not a folder (a file named on a command line) is handed to
// visit as it is, once, whatever it is. Returns 0 when the walk ended; -1
// when visit stopped it, or when the root cannot be opened or read, visit
// not having been called, with errno set to the cause (ENOENT, EACCES,
// ENOMEM...). A null root or visit gives -1 with EINVAL.
int dir_walk(const char* root, unsigned flags, DirWalkVisit visit, void* context);

}  // namespace tavrik
