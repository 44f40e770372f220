// The file layer: owned streams, checked writes, files put in place whole.
#include "tavrik/util/file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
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
    : f_(path != nullptr && mode != nullptr ? platform::open_file(path, mode) : nullptr) {
  if (f_ == nullptr) error_ = errno != 0 ? errno : EINVAL;
}

File::~File() {
  if (f_ != nullptr) std::fclose(f_);
}

File::File(File&& other) noexcept
    : f_(std::exchange(other.f_, nullptr)), error_(std::exchange(other.error_, 0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (f_ != nullptr) std::fclose(f_);
    f_ = std::exchange(other.f_, nullptr);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

std::FILE* File::release() {
  error_ = 0;
  return std::exchange(f_, nullptr);
}

namespace {

// The cause of a failure just reported by the C library.
int cause() { return errno != 0 ? errno : EIO; }

}  // namespace

bool File::write(const void* data, std::size_t n) {
  if (f_ == nullptr) return false;
  if (n == 0) return error_ == 0;
  errno = 0;
  if (std::fwrite(data, 1, n, f_) != n && error_ == 0) error_ = cause();
  return error_ == 0;
}

bool File::read(void* data, std::size_t n) {
  if (f_ == nullptr) return false;
  return n == 0 || std::fread(data, 1, n, f_) == n;
}

bool File::good() const { return f_ != nullptr && error_ == 0 && std::ferror(f_) == 0; }

bool File::close() {
  if (f_ == nullptr) return false;
  // Buffered bytes go out at the flush inside fclose; a full disk or a
  // closed pipe shows there as often as in fwrite.
  if (error_ == 0 && std::ferror(f_) != 0) error_ = cause();
  errno = 0;
  if (std::fclose(f_) != 0 && error_ == 0) error_ = cause();
  f_ = nullptr;
  return error_ == 0;
}

// ---------------------------------------------------------------------------

namespace {

constexpr std::size_t SUFFIX_LEN = 10;  // 50 bits
std::atomic<std::uint64_t> g_fallback_serial{0};

// Ten characters of a 32-letter alphabet (digits and lower-case letters, so
// a file system that ignores case cannot make two names one) from the
// system's random source. Should the source be unavailable, a mix of the
// clock, a counter and addresses: the exclusive create keeps the file safe
// either way; the randomness only keeps others from taking the names first.
std::string random_suffix() {
  std::uint64_t bits = 0;
  if (!platform::random_bytes(&bits, sizeof bits)) {
    std::uint64_t x = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= g_fallback_serial.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15u;
    x ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&x));
    // splitmix64's finaliser spreads every input bit over the output.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    bits = x ^ (x >> 31);
  }
  static constexpr char ALPHABET[] = "0123456789abcdefghijklmnopqrstuv";
  std::string s(SUFFIX_LEN, '0');
  for (char& c : s) {
    c = ALPHABET[bits & 31u];
    bits >>= 5;
  }
  return s;
}

// Where the name part of a path starts.
std::size_t leaf_start(const std::string& path) {
  std::size_t leaf = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::ends_dir_part(path[i])) leaf = i + 1;
  }
  return leaf;
}

// Tries at the same temporary name length before giving up on clashes.
constexpr int CREATE_TRIES = 64;

// Tries of the whole open when the name keeps changing kind under it.
constexpr int OPEN_TRIES = 4;

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  errno = error_;
  return false;
}

// Beside the target, in the same folder (a rename does not cross file
// systems), hidden on POSIX and never ending in the target's extension, so a
// program looking for finished files passes it by.
bool OutputFile::create_temp(int mode) {
  const std::size_t leaf = leaf_start(target_);
  const std::string folder = target_.substr(0, leaf);
  const std::string name = target_.substr(leaf);
  bool short_name = false;
  for (int attempt = 0; attempt < CREATE_TRIES; ++attempt) {
    const std::string suffix = random_suffix();
    std::string temp_leaf = "." + name + "." + suffix + ".part";
    if (!short_name && !platform::name_fits(temp_leaf.c_str())) short_name = true;
    if (short_name) temp_leaf = ".tavrik-" + suffix + ".part";
    temp_ = folder + temp_leaf;
    int error = 0;
    std::FILE* f = platform::create_new_file(temp_.c_str(), mode, &error);
    if (f != nullptr) {
      file_ = File(f);
      // A later failure seen only through the stream's error flag takes
      // errno as it then stands: start from nothing.
      errno = 0;
      return true;
    }
    temp_.clear();
    if (error == EEXIST) continue;
    // A file system whose names are shorter than NAME_MAX.
    if (error == ENAMETOOLONG && !short_name) {
      short_name = true;
      continue;
    }
    return fail(error);
  }
  return fail(EEXIST);
}

bool OutputFile::open(const char* path) {
  discard();
  error_ = 0;
  if (path == nullptr || *path == '\0') return fail(ENOENT);
  target_ = path;
  for (int attempt = 0; attempt < OPEN_TRIES; ++attempt) {
    platform::OutputInfo info{};
    if (const int e = platform::output_info(path, &info); e != 0) return fail(e);
    switch (info.kind) {
      case platform::OutputKind::DIRECTORY:
        return fail(EISDIR);
      case platform::OutputKind::OTHER: {
        bool changed = false;
        int error = 0;
        std::FILE* f = platform::open_special_for_write(path, &changed, &error);
        if (f != nullptr) {
          file_ = File(f);
          errno = 0;
          return true;
        }
        if (changed) continue;  // look again at what the name now is
        return fail(error);
      }
      case platform::OutputKind::REGULAR:
        // A file that may not be written keeps that protection: renaming
        // over it would replace it all the same.
        if (const int e = platform::check_writable(path); e != 0) return fail(e);
        return create_temp(static_cast<int>(info.mode));
      case platform::OutputKind::LINK:
        // The link itself is replaced; what it names is never written.
      case platform::OutputKind::ABSENT:
        return create_temp(-1);
    }
  }
  return fail(EAGAIN);
}

bool OutputFile::write(const void* data, std::size_t n) {
  if (!file_) return fail(EBADF);
  if (!file_.write(data, n)) return fail(file_.error());
  return true;
}

bool OutputFile::commit() {
  if (!file_) return fail(EBADF);
  const bool written = file_.close();
  if (!written) fail(file_.error());
  if (temp_.empty()) return written ? true : fail(error_);  // written in place
  if (written) {
    if (const int e = platform::replace_file(temp_.c_str(), target_.c_str()); e == 0) {
      temp_.clear();
      return true;
    } else {
      fail(e);
    }
  }
  platform::remove_file(temp_.c_str());
  temp_.clear();
  return fail(error_);
}

void OutputFile::discard() {
  const int saved = errno;
  if (file_) file_.close();
  if (!temp_.empty()) platform::remove_file(temp_.c_str());
  temp_.clear();
  errno = saved;
}

bool file_replace(const char* path, const void* data, std::size_t n) {
  OutputFile out;
  if (!out.open(path)) return false;
  if (!out.write(data, n)) return false;
  return out.commit();
}

}  // namespace tavrik
