#include "app/input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/save_queue.hpp"
#include "platform/platform.hpp"
#include "util/alloc_probe.hpp"

namespace tavrik::app {

namespace {

constexpr std::size_t PIECE = 65536;

}  // namespace

InputStatus Input::open(const char* path, std::size_t head_size, bool regular_only) {
  bytes_.clear();
  at_end_ = false;
  error_ = 0;
  int error = 0;
  errno = 0;
  std::FILE* f = platform::open_input(path, regular_only, &regular_, &length_, &error);
  if (f == nullptr) {
    error_ = error;
    if (error == 0) return InputStatus::NOT_REGULAR;
    if (error == EINTR && stop_requested()) return InputStatus::STOPPED;
    return InputStatus::CANNOT_OPEN;
  }
  file_ = File(f);
  return read_up_to(head_size);
}

InputStatus Input::read_up_to(std::uint64_t total) {
  // Read into a piece of its own and kept as it comes: what is held is what
  // the input holds (in the length reserved for a regular file).
  unsigned char piece[PIECE];
  try {
    while (!at_end_ && bytes_.size() < total) {
      if (stop_requested()) return InputStatus::STOPPED;
      const std::uint64_t want64 = total - bytes_.size();
      const std::size_t want = want64 < PIECE ? static_cast<std::size_t>(want64) : PIECE;
      errno = 0;
      const std::size_t n = std::fread(piece, 1, want, file_.get());
      // What the input makes the tool hold, for the checks of claims.
      alloc_probe_note(bytes_.size() + n);
      bytes_.insert(bytes_.end(), piece, piece + n);
      if (n == want) continue;
      if (std::ferror(file_.get()) == 0) {
        at_end_ = true;
        break;
      }
      // Interrupted by a signal: go on, unless it asked the run to stop.
      if (errno == EINTR && !stop_requested()) {
        std::clearerr(file_.get());
        continue;
      }
      error_ = errno != 0 ? errno : EIO;
      return stop_requested() ? InputStatus::STOPPED : InputStatus::CANNOT_READ;
    }
  } catch (const std::bad_alloc&) {
    error_ = ENOMEM;
    return InputStatus::CANNOT_READ;
  }
  return InputStatus::OK;
}

InputStatus Input::read_rest() {
  if (regular_) {
    // Room for the length the file had when it was opened; a file that
    // grows meanwhile is read on.
    if (length_ > 0 && static_cast<std::uint64_t>(length_) > bytes_.size()) {
      const auto length = static_cast<std::uint64_t>(length_);
      if (length > SIZE_MAX / 2) {
        error_ = ENOMEM;
        return InputStatus::CANNOT_READ;
      }
      try {
        alloc_probe_note(static_cast<std::size_t>(length));
        bytes_.reserve(static_cast<std::size_t>(length));
      } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
        return InputStatus::CANNOT_READ;
      }
    }
    return read_up_to(SIZE_MAX / 2);
  }
  const InputStatus s = read_up_to(INPUT_STREAM_LIMIT + 1);
  if (s == InputStatus::OK && bytes_.size() > INPUT_STREAM_LIMIT) return InputStatus::TOO_LARGE;
  return s;
}

std::string input_error_message(InputStatus status, const std::string& path, int error) {
  const std::string cause = error > 0 ? std::strerror(error) : "unknown error";
  switch (status) {
    case InputStatus::CANNOT_OPEN: return "cannot open '" + path + "': " + cause;
    case InputStatus::CANNOT_READ: return "cannot read '" + path + "': " + cause;
    case InputStatus::TOO_LARGE:
      return "'" + path + "' is too large (more than 256 MiB from a pipe or device)";
    case InputStatus::STOPPED: return "reading '" + path + "' was stopped";
    default: return {};
  }
}

}  // namespace tavrik::app
