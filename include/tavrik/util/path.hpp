// Path-name helpers and whole-file writes.
//
// Paths are zero-terminated byte strings: UTF-8 on Windows (the library hands
// the system UTF-16, so any name works whatever the ANSI code page), the bytes
// the system uses on POSIX. Every test is on single ASCII bytes, which never
// occur inside a UTF-8 multi-byte character. The folder part of a path ends at
// its last backslash or '/', and on Windows also at a drive's colon
// ("C:x.ico"). The string operations write to
// a caller buffer whose size is not passed: their result is never longer than
// the input path, so the path's length plus one byte always suffices.
//
// Threads: the string operations and the whole-file writes keep their state in
// the call and may run on several threads at once (on distinct files).
// app_dir fills a process-wide buffer on its first call, without a lock: call
// it once before other threads do. chdir_app_dir changes the process's current
// directory, which every thread shares.
#pragma once

namespace tavrik {

// Text after the last separator: '\\', '/', and on Windows ':' (positions
// n-2 down to 0 are examined, so a separator in the last position does not
// count); the whole path without one.
int path_file_name(char* out, const char* path);
// The path without its last extension (the whole path when there is no dot).
int path_strip_ext(char* out, const char* path);
// The last extension without its dot (the whole path when there is no dot).
int path_ext(char* out, const char* path);
// The part of path below base: 0 when written, -1 (out untouched) when path
// does not lie under base. "./x" and ".\x" give "x" whatever the base.
int path_relative(const char* base, const char* path, char* out);

// Directory of the running executable without a trailing separator; computed
// once and kept for the life of the process. Callers must not free it.
const char* app_dir();
// Makes app_dir() the current directory: nonzero on success, 0 on failure.
int chdir_app_dir();

// Create or replace (file_write) or extend (file_append) a file with count
// bytes; a count of 0 means data is a zero-terminated string. 1 on success,
// 0 for a null argument, a file that cannot be opened, or any byte or the
// close failing. file_write puts the file in place whole (see util/file.hpp):
// a failed write leaves an older file of the name as it was.
int file_write(const char* path, const void* data, int count);
int file_append(const char* path, const void* data, int count);

}  // namespace tavrik
