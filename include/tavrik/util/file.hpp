// Files: the one owner of every stdio stream the library opens.
//
// `File` owns a stream, writes all of a buffer or says it could not, and its
// close reports whether every byte reached the file. `OutputFile` writes a
// file whole or not at all: a new or ordinary file is written under a
// temporary name in the same folder and renamed into place once complete, so
// no reader ever sees part of it and an older file of the same name stays
// until the new one is whole. A name that denotes something else (a device, a
// pipe) is written in place, and its failures are reported all the same.
//
// The temporary file is created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW;
// CREATE_NEW on Windows) under an unpredictable name, ".NAME.XXXXXXXXXX.part"
// beside the target, with ten characters from the system's random source and
// a fresh name on a clash; when that name would be too long for the folder it
// is ".tavrik-XXXXXXXXXX.part". Nothing is ever written through a link: a
// symbolic link at the output name is itself replaced by the new file, and
// what it names stays untouched. The new file's permission bits are 0666 less
// the umask, or those of the regular file it replaces.
//
// Failures keep their cause: `File::error()` and `OutputFile::error()` give the
// errno value of the first failure (open, write, close, rename), such as
// ENOSPC, EFBIG, EACCES, EROFS, ENAMETOOLONG, EISDIR or ENXIO (a pipe that no
// process reads), and a failing OutputFile call or `file_replace` also leaves
// it in errno for callers that print strerror(errno).
//
// Positions are 64-bit on every platform. Paths are UTF-8 on Windows (opened
// through the wide calls, _wfopen and CreateFileW, temporary names included;
// a path that is not UTF-8 fails with EILSEQ), bytes on POSIX.
//
// Threads: distinct objects may be used from different threads at once; one
// object belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrik {

// ftello/fseeko, _ftelli64/_fseeki64 on Windows. file_seek64 returns 0 on
// success; file_tell64 returns -1 on failure.
std::int64_t file_tell64(std::FILE* f);
int file_seek64(std::FILE* f, std::int64_t offset, int origin);
// Length of a seekable stream, which is left at its start; -1 when the
// stream cannot seek (a pipe, a terminal).
std::int64_t file_length64(std::FILE* f);

class File {
 public:
  File() = default;
  // Opens path with an fopen mode; test with operator bool.
  File(const char* path, const char* mode);
  // Takes over a stream opened elsewhere (null: nothing).
  explicit File(std::FILE* stream) : f_(stream) {}
  // A file that was not closed is closed here; a failure can no longer be
  // reported, so every writer closes with close().
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  explicit operator bool() const { return f_ != nullptr; }
  std::FILE* get() const { return f_; }
  // Hands the stream over to a caller that closes it itself.
  std::FILE* release();

  // Writes all n bytes; false when any of them cannot be written, which also
  // makes close() fail.
  bool write(const void* data, std::size_t n);
  bool put(unsigned char byte) { return write(&byte, 1); }
  // Reads exactly n bytes; false on a short read.
  bool read(void* data, std::size_t n);
  // No write has failed so far and the stream shows no error.
  bool good() const;
  // Closes the stream: true when every write and the close itself succeeded
  // (false too when nothing was open).
  bool close();
  // The errno value of the first failed write or close, kept after close();
  // 0 when none failed. A failure seen only through the stream's error flag
  // (bytes written to get() directly) has the errno of the moment it was
  // noticed, or EIO when that is 0.
  int error() const { return error_; }

 private:
  std::FILE* f_ = nullptr;
  int error_ = 0;
};

class OutputFile {
 public:
  OutputFile() = default;
  // Without commit() the temporary file is removed and the target is left as
  // it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file to be written for path; false when it cannot be
  // created. Refused: a directory of that name (EISDIR), a regular file that
  // may not be written (EACCES, as opening it would be). A device or pipe is
  // opened in place without waiting (a pipe without a reader fails at once
  // with ENXIO).
  bool open(const char* path);
  bool is_open() const { return static_cast<bool>(file_); }
  // The stream the content goes to.
  File& file() { return file_; }
  bool write(const void* data, std::size_t n);
  // Closes and puts the file in place: true only when every byte was written,
  // the close succeeded and the file took its name.
  bool commit();
  // Gives up: the temporary file is removed, the target left alone. errno is
  // left as it was.
  void discard();
  // The errno value of the first failure since open(), 0 when none.
  int error() const { return error_; }

 private:
  bool fail(int error);
  bool create_temp(int mode);

  File file_;
  std::string target_;
  std::string temp_;  // empty when the target is written in place
  int error_ = 0;
};

// Writes n bytes as the whole content of path, through an OutputFile. False
// on any failure, with errno set to its cause.
bool file_replace(const char* path, const void* data, std::size_t n);

}  // namespace tavrik
