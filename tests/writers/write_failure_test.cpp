// Every writer of the library against failing destinations: a full device, a
// pipe whose reader has gone, a file that may not grow. Each must say it
// failed, and a failed file must not take the place of an older one.
#include <gtest/gtest.h>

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

// A named pipe whose reader takes one byte and goes away: the writer blocks on
// the full pipe until then, and every later write fails (EPIPE, SIGPIPE being
// ignored).
TEST(WriteFailures, AClosedPipeFailsEveryWriter) {
  std::signal(SIGPIPE, SIG_IGN);
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Writer& w : writers()) {
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      if (fd < 0) return;
      unsigned char byte;
      (void)!read(fd, &byte, 1);
      close(fd);
    });
    EXPECT_FALSE(w.write(fifo)) << w.name;
    // A writer that never opened the pipe leaves the reader waiting: a
    // writer end that comes and goes lets it finish.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    reader.join();
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << w.name << ": the pipe is written in place";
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
// pipe; a symbolic link is written through and stays a link.
TEST(WriteFailures, PipesAndLinksAreWrittenThrough) {
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::size_t received = 0;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    unsigned char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) received += static_cast<std::size_t>(n);
    close(fd);
  });
  const bool written = file_write(fifo.c_str(), noise().data(), static_cast<int>(noise().size())) == 1;
  if (!written) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, noise().size());
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string target = dir.file("target");
  const std::string link = dir.file("link");
  test::write_file(target, Bytes{'o', 'l', 'd'});
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  ASSERT_EQ(file_write(link.c_str(), "new", 3), 1);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::read_file(target), (Bytes{'n', 'e', 'w'}));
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
