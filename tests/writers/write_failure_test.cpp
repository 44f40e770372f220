// Every writer of the library against failing destinations: a full device, a
// pipe whose reader has gone, a file that may not grow. Each must say it
// failed, and a failed file must not take the place of an older one.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tavrik/image/image.hpp"
#include "test_support.hpp"
#include "tavrik/util/file.hpp"
#include "tavrik/util/path.hpp"
#include "writers/gif_palette_internal.hpp"
#include "tavrik/writers/gif_write.hpp"
#include "tavrik/writers/tga_write.hpp"
#include "tavrik/writers/wav_write.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

// Noise: nothing compresses it, so every writer's output is larger than a
// pipe's buffer (64 KiB) and the stream's own.
constexpr int SIDE = 512;
const Bytes& noise() {
  static const Bytes bytes = [] {
    Bytes b(std::size_t{SIDE} * SIDE * 4);
    std::mt19937 rng(7);
    for (auto& v : b) v = static_cast<unsigned char>(rng());
    return b;
  }();
  return bytes;
}

struct Writer {
  const char* name;
  bool whole;  // the file appears whole or not at all
  std::function<bool(const std::string&)> write;
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"file_write", true,
       [](const std::string& p) {
         return file_write(p.c_str(), noise().data(), static_cast<int>(noise().size())) == 1;
       }},
      {"file_append", false,
       [](const std::string& p) {
         return file_append(p.c_str(), noise().data(), static_cast<int>(noise().size())) == 1;
       }},
      {"image_save PNG", true,
       [](const std::string& p) {
         Bytes px = noise();
         ImageData image{IMAGE_PNG, 0, SIDE, SIDE, px.data()};
         return image_save(&image, p.c_str()) == 0;
       }},
      {"image_save JPEG", true,
       [](const std::string& p) {
         Bytes px = noise();
         ImageData image{IMAGE_JPEG, 100, SIDE, SIDE, px.data()};
         return image_save(&image, p.c_str()) == 0;
       }},
      {"GIF", true,
       [](const std::string& p) {
         GifAnimation anim;
         if (gif_open(&anim, p.c_str(), SIDE, SIDE, 10, 8, false) != 1) return false;
         const bool frame = gif_add_frame(&anim, noise().data(), SIDE, SIDE, 10, 8, false) == 1;
         const bool closed = gif_close(&anim) == 1;
         return frame && closed;
       }},
      {"TGA", true,
       [](const std::string& p) { return tga_write(p.c_str(), noise().data(), SIDE, SIDE, 4) == 0; }},
      {"WAV", true,
       [](const std::string& p) {
         return wav_write(p.c_str(), 2, 16, 44100, noise().data(),
                          static_cast<int>(noise().size())) == 0;
       }},
  };
  return all;
}

TEST(WriteFailures, EveryWriterSucceedsAndLeavesOnlyItsFile) {
  test::ScratchDir dir;
  for (const Writer& w : writers()) {
    const std::string path = dir.file("out");
    test::write_file(path, Bytes{'o', 'l', 'd'});
    ASSERT_TRUE(w.write(path)) << w.name;
    const Bytes got = test::read_file(path);
    EXPECT_GT(got.size(), 1000u) << w.name;
    // A whole file replaces the older one; an append extends it.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3) == (Bytes{'o', 'l', 'd'}), !w.whole) << w.name;
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"out"}) << w.name;
    std::remove(path.c_str());
  }
}

#if !defined(_WIN32)

TEST(WriteFailures, AFullDeviceFailsEveryWriter) {
  if (!test::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  for (const Writer& w : writers()) {
    EXPECT_FALSE(w.write("/dev/full")) << w.name;
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << w.name << ": the device is written in place";
  }
}

// The read end of a named pipe, opened before any writer comes (a writer
// opens without waiting, and fails at once when no one reads), and a thread
// that reads from it: `limit` bytes, or everything until the writer goes
// when 0, then closes it.
class PipeReader {
 public:
  PipeReader(const std::string& fifo, std::size_t limit) {
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return;
    thread_ = std::thread([this, limit] {
      unsigned char buf[65536];
      for (;;) {
        // Waits for bytes, or for the writer to have come and gone.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) break;
        std::size_t want = sizeof buf;
        if (limit != 0 && limit - received < want) want = limit - received;
        const ssize_t n = read(fd_, buf, want);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
        if (limit != 0 && received >= limit) break;
      }
      close(fd_);
    });
  }
  ~PipeReader() { join(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  bool ok() const { return fd_ >= 0; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::size_t received = 0;

 private:
  int fd_ = -1;
  std::thread thread_;
};

// A named pipe whose reader takes one byte and goes away: the writer blocks on
// the full pipe until then, and every later write fails (EPIPE, SIGPIPE being
// ignored).
TEST(WriteFailures, AClosedPipeFailsEveryWriter) {
  std::signal(SIGPIPE, SIG_IGN);
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Writer& w : writers()) {
    PipeReader reader(fifo, 1);
    ASSERT_TRUE(reader.ok());
    EXPECT_FALSE(w.write(fifo)) << w.name;
    reader.join();
    // file_append cannot find a pipe's end and gives up before writing.
    if (w.whole) {
      EXPECT_EQ(reader.received, 1u) << w.name << ": the writer reached the pipe";
    }
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << w.name << ": the pipe is written in place";
  }
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"pipe"});
}

// A named pipe that no process reads: every writer fails at once instead of
// waiting for a reader, and the pipe stays.
TEST(WriteFailures, APipeWithoutAReaderFailsAtOnce) {
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Writer& w : writers()) {
    EXPECT_FALSE(w.write(fifo)) << w.name;
  }
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"pipe"});
}

// A file that may not grow past 64 KiB (RLIMIT_FSIZE): the writer fails part
// way, and the older file of the same name is still there, untouched, with
// nothing else left beside it.
TEST(WriteFailures, AFailedWriteKeepsTheOlderFile) {
  std::signal(SIGXFSZ, SIG_IGN);
  test::ScratchDir dir;
  const Bytes old = {'o', 'l', 'd'};
  for (const Writer& w : writers()) {
    if (!w.whole) continue;
    const std::string path = dir.file("out");
    test::write_file(path, old);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = w.write(path);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(ok) << w.name;
    EXPECT_EQ(test::read_file(path), old) << w.name;
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"out"}) << w.name;
  }
}

// A pipe with a reader that takes everything is written in place and stays a
// pipe. A symbolic link is never written through: the new file takes the
// link's place, and the file it named keeps its bytes.
TEST(WriteFailures, PipesAreWrittenInPlaceLinksAreReplaced) {
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PipeReader reader(fifo, 0);
  ASSERT_TRUE(reader.ok());
  const bool written = file_write(fifo.c_str(), noise().data(), static_cast<int>(noise().size())) == 1;
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(reader.received, noise().size());
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string target = dir.file("target");
  const std::string link = dir.file("link");
  test::write_file(target, Bytes{'o', 'l', 'd'});
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  ASSERT_EQ(file_write(link.c_str(), "new", 3), 1);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::read_file(link), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(test::read_file(target), (Bytes{'o', 'l', 'd'}));
}

// A replaced file keeps its permission bits.
TEST(WriteFailures, AReplacedFileKeepsItsMode) {
  test::ScratchDir dir;
  const std::string path = dir.file("out");
  test::write_file(path, Bytes{'o', 'l', 'd'});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(file_write(path.c_str(), "new", 3), 1);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

#endif  // !_WIN32

// 32768 x 32768 x 4 bytes wraps a 32-bit size to 0: the canvas is refused
// before anything is allocated or created.
TEST(WriteFailures, ACanvasBeyondTheAddressSpaceIsRefused) {
  if (sizeof(std::size_t) > 4) GTEST_SKIP() << "the wrap exists on 32-bit builds";
  test::ScratchDir dir;
  const std::string path = dir.file("big.gif");
  GifAnimation anim;
  EXPECT_EQ(gif_open(&anim, path.c_str(), 32768, 32768, 0, 8, false), 0);
  EXPECT_EQ(anim.file, nullptr);
  EXPECT_FALSE(test::file_exists(path));
  std::size_t count = 0;
  EXPECT_FALSE(gif_pixel_count(32768, 32768, &count));
}

}  // namespace
}  // namespace tavrik
