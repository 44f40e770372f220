// Directory listings: files and directories as full path names, one level
// deep or through a whole tree.
//
// Every path handed out is a string of its own from mem_alloc; the caller owns
// it and releases it with mem_free. Results go into the caller's array of
// string pointers from index `first` on; the routines return how many they
// stored. The array's capacity is not passed: the caller provides room for
// every entry that can be found.
//
// Limits, so that no buffer is ever overrun:
//  - A path holds at most LIST_PATH_MAX - 1 bytes: on POSIX 259, on Windows
//    777, room for 259 UTF-16 characters as UTF-8 (paths are UTF-8 there).
//    An entry whose full path would be longer is skipped: it is neither
//    listed nor entered.
//  - A tree walk collects at most LIST_MAX_DIRS directories; entries beyond
//    that are not collected, and files of directories not collected are not
//    listed.
//  - A negative first index stores nothing; a count stops before first +
//    count would pass INT_MAX.
//
// Filters: list_files takes entries that are neither directories nor hidden.
// list_dirs and the tree walks take directories whose name has no dot as its
// first or second character (so ".", "..", ".git" and "a.b" are left out,
// "ab.c" is taken); hidden directories are taken. A symbolic link to a
// directory is listed but never entered, so no walk can run in circles.
//
// The tree walks change the process's current directory while they run and
// always restore it before they return, also when a directory cannot be
// entered; when the current directory itself cannot be recorded (its path is
// too long), they do nothing and return 0.
//
// Threads: the one-level listings keep their state in the call. The tree
// walks change the process's current directory, which every thread shares:
// while one runs, no other thread may depend on the current directory
// (relative paths included) or start another walk.
#pragma once

namespace tavrik {

#if defined(_WIN32)
inline constexpr int LIST_PATH_MAX = 259 * 3 + 1;
#else
inline constexpr int LIST_PATH_MAX = 260;
#endif
inline constexpr int LIST_MAX_DIRS = 5120;

// The state of a tree walk: destination array, entries stored so far, index of
// the first entry.
struct DirCollector {
  char** list;
  int count;
  int first;
};

// Entries of a find pattern such as "*.*" or "icons/*.png" ('*' and '?' with
// their Windows meanings, letters matched without regard to case). Paths are
// formed from the pattern's directory part and the found name, resolved
// against the current directory.
int list_files(const char* pattern, char** list, int first);
int list_dirs(const char* pattern, char** list, int first);

// Every directory below dir, in depth-first pre-order: each directory comes
// before everything below it, and its whole subtree before its next sibling.
int list_dirs_recursive(const char* dir, char** list, int first);

// The files of dir, then those of each directory below it in the order of
// list_dirs_recursive.
int list_files_recursive(const char* dir, char** list, int first);

// One step of the walk: collects the directories below the current directory
// into the state, entering each; leaves the current directory as it found it
// when it can.
void list_collect_dirs(DirCollector* state);

}  // namespace tavrik
