// The file layer: owned streams, checked writes, files put in place whole.
#include "tavrik/util/file.hpp"

#include <atomic>
#include <utility>

#include "platform/platform.hpp"

namespace tavrik {

std::int64_t file_tell64(std::FILE* f) {
#if defined(_WIN32)
  return _ftelli64(f);
#else
  return static_cast<std::int64_t>(ftello(f));
#endif
}

int file_seek64(std::FILE* f, std::int64_t offset, int origin) {
#if defined(_WIN32)
  return _fseeki64(f, offset, origin);
#else
  // off_t is 64-bit: the build asks for large-file positions on every
  // platform (_FILE_OFFSET_BITS=64).
  static_assert(sizeof(off_t) == 8, "64-bit file positions");
  return fseeko(f, static_cast<off_t>(offset), origin);
#endif
}

std::int64_t file_length64(std::FILE* f) {
  if (file_seek64(f, 0, SEEK_END) != 0) return -1;
  const std::int64_t length = file_tell64(f);
  if (file_seek64(f, 0, SEEK_SET) != 0) return -1;
  return length;
}

// ---------------------------------------------------------------------------

// Opened through the platform seam: on Windows the path is UTF-8 and goes to
// _wfopen, so any name the file system can hold opens.
File::File(const char* path, const char* mode)
    : f_(path != nullptr && mode != nullptr ? platform::open_file(path, mode) : nullptr) {}

File::~File() {
  if (f_ != nullptr) std::fclose(f_);
}

File::File(File&& other) noexcept
    : f_(std::exchange(other.f_, nullptr)), failed_(std::exchange(other.failed_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (f_ != nullptr) std::fclose(f_);
    f_ = std::exchange(other.f_, nullptr);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

std::FILE* File::release() {
  failed_ = false;
  return std::exchange(f_, nullptr);
}

bool File::write(const void* data, std::size_t n) {
  if (f_ == nullptr) return false;
  if (n == 0) return true;
  if (std::fwrite(data, 1, n, f_) != n) failed_ = true;
  return !failed_;
}

bool File::read(void* data, std::size_t n) {
  if (f_ == nullptr) return false;
  return n == 0 || std::fread(data, 1, n, f_) == n;
}

bool File::good() const { return f_ != nullptr && !failed_ && std::ferror(f_) == 0; }

bool File::close() {
  if (f_ == nullptr) return false;
  // Buffered bytes go out at the flush inside fclose; a full disk or a
  // closed pipe shows there as often as in fwrite.
  const bool ok = good();
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  failed_ = false;
  return ok && closed;
}

// ---------------------------------------------------------------------------

namespace {

std::atomic<unsigned long> g_temp_serial{0};

// Beside the target, in the same folder (a rename does not cross file
// systems), hidden on POSIX and never ending in the target's extension, so a
// program looking for finished files passes it by.
std::string temp_name_for(const std::string& target) {
  std::size_t leaf = 0;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '/' || target[i] == '\\' || target[i] == ':') leaf = i + 1;
  }
  static const unsigned long pid = platform::process_id();
  const unsigned long serial = g_temp_serial.fetch_add(1, std::memory_order_relaxed);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%lx-%lx.part", pid, serial);
  return target.substr(0, leaf) + "." + target.substr(leaf) + suffix;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const char* path) {
  discard();
  if (path == nullptr || *path == '\0') return false;
  const platform::OutputKind kind = platform::output_kind(path);
  if (kind == platform::OutputKind::OTHER) {
    file_ = File(path, "wb");
    target_ = path;
    temp_.clear();
    return static_cast<bool>(file_);
  }
  replacing_ = kind == platform::OutputKind::REGULAR;
  target_ = path;
  if (replacing_) {
    // Nothing to resolve or protect when the name is free (a link that names
    // nothing is replaced like an absent file): most outputs are new files,
    // and these checks would cost them several system calls each.
    target_ = platform::output_target(path);
    if (target_.empty()) target_ = path;
    // A file that may not be written keeps that protection: renaming over it
    // would replace it all the same.
    if (!platform::is_writable(target_.c_str())) return false;
  }
  temp_ = temp_name_for(target_);
  file_ = File(temp_.c_str(), "wb");
  if (!file_) {
    temp_.clear();
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  if (!file_) return false;
  const bool written = file_.close();
  if (temp_.empty()) return written;  // written in place
  if (!written || !platform::replace_file(temp_.c_str(), target_.c_str(), replacing_)) {
    platform::remove_file(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  if (file_) file_.close();
  if (!temp_.empty()) platform::remove_file(temp_.c_str());
  temp_.clear();
}

bool file_replace(const char* path, const void* data, std::size_t n) {
  OutputFile out;
  if (!out.open(path)) return false;
  if (!out.write(data, n)) return false;
  return out.commit();
}

}  // namespace tavrik
