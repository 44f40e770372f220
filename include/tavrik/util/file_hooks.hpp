// Whole-file reading and readability tests through two replaceable hooks.
//
// A host program may install its own functions for "give me this file's
// bytes" and "can this file be read"; with an empty slot the library uses the
// C runtime. The hooked forms look the hook up at every call and pass
// arguments and results through unchanged.
//
// Threads: the two slots are process-wide plain pointers, read at every
// hooked call without a lock. Install or clear hooks before other threads
// use the library's file reading, never while they do. Reading itself keeps
// its state in the call, so file_read_all, file_is_readable and the hooked
// forms may run on several threads at once (and a hook is called on whichever
// thread asks).
#pragma once

namespace tavrik {

// Returns a block holding the whole file (releasable with mem_free, not
// zero-terminated) and stores its length through the pointer, or returns null
// when the file cannot be read.
using FileReadHook = unsigned char* (*)(const char* path, int* length);
// True when the file can be read.
using FileAccessHook = bool (*)(const char* path);

// Install a hook; null empties the slot and restores the default behaviour.
void set_read_hook(FileReadHook hook);
void set_access_hook(FileAccessHook hook);

// Reads the whole file into a block from mem_alloc (the caller releases it
// with mem_free) and stores its length. Null, length untouched, when the file
// cannot be opened, its size cannot be told or does not fit an int, memory
// runs out, or fewer bytes than its size can be read.
unsigned char* file_read_all(const char* path, int* length);
// The file exists and read permission is granted.
bool file_is_readable(const char* path);

// The read hook's result when one is installed, else file_read_all's.
unsigned char* file_read_hooked(const char* path, int* length);
// The access hook's result when one is installed, else file_is_readable's.
bool file_readable_hooked(const char* path);

}  // namespace tavrik
