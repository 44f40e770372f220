// Reading an argument: its first bytes first, so that what it is decides
// whether the rest is read at all; then the rest, a regular file in one piece
// of its length, anything else (a pipe, a device) up to INPUT_STREAM_LIMIT.
// Reads look at the stop request between pieces, and a read interrupted by a
// stop signal ends the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavrik/util/file.hpp"

namespace tavrik::app {

// The most read from an input that is no regular file.
inline constexpr std::uint64_t INPUT_STREAM_LIMIT = std::uint64_t{256} << 20;  // 256 MiB

enum class InputStatus {
  OK,
  CANNOT_OPEN,  // error() says why; a folder gives EISDIR
  CANNOT_READ,  // error() says why (ENOMEM when memory ran out)
  TOO_LARGE,    // no regular file, and longer than INPUT_STREAM_LIMIT
  STOPPED,      // the run was asked to stop while reading
  NOT_REGULAR,  // asked for a regular file only, and this is none (a pipe, a device)
};

class Input {
 public:
  // Opens the path and reads up to `head_size` bytes from its start. With
  // regular_only nothing but a regular file is opened, and the open never
  // waits (platform::open_input).
  InputStatus open(const char* path, std::size_t head_size, bool regular_only = false);
  // Reads the rest: bytes() is then the whole input.
  InputStatus read_rest();
  void close() { file_.close(); }

  const std::vector<unsigned char>& bytes() const { return bytes_; }
  int error() const { return error_; }
  bool regular() const { return regular_; }

 private:
  InputStatus read_up_to(std::uint64_t total);
  File file_;
  std::vector<unsigned char> bytes_;
  int error_ = 0;
  std::int64_t length_ = -1;  // a regular file's length when it was opened
  bool regular_ = false;
  bool at_end_ = false;
};

// The message for a status other than OK, naming the path as given:
// "cannot open 'P': CAUSE", "cannot read 'P': CAUSE", "'P' is too large
// (more than 256 MiB from a pipe or device)", "reading 'P' was stopped".
std::string input_error_message(InputStatus status, const std::string& path, int error);

}  // namespace tavrik::app
