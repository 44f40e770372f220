// Output files on the real file system: nothing is written through a link
// (at the output name or at a temporary name), temporary files are created
// exclusively with the right permission bits, pipes are opened without
// waiting, names near the length limit are written, and every failure keeps
// its cause; on Windows, outputs and their temporary files named in any
// script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "tavrik/util/file.hpp"
#include "test_support.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "platform/utf16.hpp"
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

const Bytes NEW_BYTES = {0x89, 'P', 'N', 'G', 1, 2, 3};
const Bytes OLD_BYTES = {'o', 'l', 'd'};

bool replace(const std::string& path, const Bytes& data = NEW_BYTES) {
  return file_replace(path.c_str(), data.data(), data.size());
}

// "<head>" + ten of [0-9a-v] + ".part".
bool temp_shape(const std::string& name, const std::string& head) {
  if (name.size() != head.size() + 10 + 5 || name.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < head.size() + 10; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'v'))) return false;
  }
  return name.compare(head.size() + 10, 5, ".part") == 0;
}

TEST(OutputFile, WritesNewAndReplacesOlderFilesLeavingNothingBeside) {
  test::ScratchDir dir;
  const std::string path = dir.file("out.png");
  ASSERT_TRUE(replace(path, OLD_BYTES));
  ASSERT_TRUE(replace(path));
  EXPECT_EQ(test::read_file(path), NEW_BYTES);
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"out.png"});
}

// The temporary file sits beside the target under ".NAME.<10 random>.part",
// and two files being written at once never share a name.
TEST(OutputFile, TemporaryNamesAreHiddenBesideTheTargetAndUnpredictable) {
  test::ScratchDir dir;
  OutputFile a, b;
  ASSERT_TRUE(a.open(dir.file("out.png").c_str()));
  ASSERT_TRUE(b.open(dir.file("out.png").c_str()));
  const std::vector<std::string> temps = test::list_dir(dir.path());
  ASSERT_EQ(temps.size(), 2u);
  for (const std::string& t : temps) EXPECT_TRUE(temp_shape(t, ".out.png.")) << t;
  EXPECT_NE(temps[0], temps[1]);
  ASSERT_TRUE(a.write("a", 1));
  ASSERT_TRUE(a.commit());
  b.discard();
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"out.png"});
  EXPECT_EQ(test::read_file(dir.file("out.png")), (Bytes{'a'}));
}

// A target name of 244 to 255 bytes has no room for the 17 bytes the
// temporary name adds: the short temporary name is used, and the file is
// written under its own name.
TEST(OutputFile, NamesUpToTheLimitAreWritten) {
  for (std::size_t len : {200u, 238u, 239u, 244u, 250u, 255u}) {
    test::ScratchDir dir;
    const std::string name = std::string(len - 4, 'n') + ".png";
    const std::string path = dir.file(name);
    ASSERT_TRUE(replace(path)) << len << ": " << std::strerror(errno);
    ASSERT_TRUE(replace(path)) << len << " (replacing)";
    EXPECT_EQ(test::read_file(path), NEW_BYTES) << len;
    EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{name}) << len;
  }
}

struct FailureCase {
  const char* what;
  std::string path;
  int error;
};

// Failures that every platform can show, each with its cause in error() and
// in errno, and nothing left behind.
TEST(OutputFile, FailuresKeepTheirCause) {
  test::ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.png")));
  const std::vector<FailureCase> cases = {
      {"a folder of that name", dir.file("folder.png"), EISDIR},
      {"a missing folder", dir.file("missing") + static_cast<char>(platform::PATH_SEPARATOR) + "x.png",
       ENOENT},
      {"an empty name", "", ENOENT},
#if !defined(_WIN32)
      {"a name longer than the limit", dir.file(std::string(300, 'n')), ENAMETOOLONG},
#endif
  };
  for (const FailureCase& c : cases) {
    OutputFile out;
    errno = 0;
    EXPECT_FALSE(out.open(c.path.c_str())) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what << ": " << std::strerror(out.error());
    EXPECT_EQ(errno, c.error) << c.what;
    errno = 0;
    EXPECT_FALSE(replace(c.path)) << c.what;
    EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
  }
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"folder.png"});
}

#if !defined(_WIN32)

// Names in the folder other than the expected ones: temporary files left over.
std::vector<std::string> others(const std::string& dir, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const std::string& n : test::list_dir(dir)) {
    bool known = false;
    for (const std::string& e : expected) known = known || e == n;
    if (!known) extra.push_back(n);
  }
  return extra;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A link planted at the output name, naming a private file elsewhere: the
// link itself gives way to the new file, and the file it named keeps its
// bytes and its mode.
TEST(OutputFile, ALinkAtTheOutputNameIsReplacedNotWrittenThrough) {
  test::ScratchDir dir;
  const std::string victim = dir.file("secret");
  test::write_file(victim, OLD_BYTES);
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const std::string out = dir.file("out.png");
  ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
  const std::string dangling = dir.file("gone.png");
  ASSERT_EQ(symlink(dir.file("nothing").c_str(), dangling.c_str()), 0);

  ASSERT_TRUE(replace(out));
  ASSERT_TRUE(replace(dangling));
  for (const std::string& p : {out, dangling}) {
    EXPECT_TRUE(S_ISREG(mode_of(p))) << p << " is a file of its own now";
    EXPECT_EQ(test::read_file(p), NEW_BYTES) << p;
  }
  EXPECT_EQ(test::read_file(victim), OLD_BYTES);
  EXPECT_EQ(mode_of(victim) & 07777, 0600u);
  EXPECT_FALSE(test::file_exists(dir.file("nothing"))) << "a dangling link creates nothing";
}

// Links planted where the temporary file is made: under the names an earlier
// version chose (".NAME.<pid>-<n>.part") and, to show the create itself
// refuses them, straight at the name given to the exclusive create.
TEST(OutputFile, ALinkAtATemporaryNameLeavesTheOtherFileUntouched) {
  test::ScratchDir dir;
  const std::string victim = dir.file("secret");
  test::write_file(victim, OLD_BYTES);
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  char pid_name[64];
  for (int n = 0; n < 8; ++n) {
    std::snprintf(pid_name, sizeof pid_name, ".out.png.%lx-%x.part",
                  static_cast<unsigned long>(getpid()), n);
    ASSERT_EQ(symlink(victim.c_str(), dir.file(pid_name).c_str()), 0);
  }
  ASSERT_TRUE(replace(dir.file("out.png")));
  EXPECT_EQ(test::read_file(dir.file("out.png")), NEW_BYTES);
  EXPECT_EQ(test::read_file(victim), OLD_BYTES);

  for (const char* target : {"secret", "nothing"}) {
    const std::string planted = dir.file(std::string(".planted-") + target);
    ASSERT_EQ(symlink(dir.file(target).c_str(), planted.c_str()), 0);
    int error = 0;
    std::FILE* f = platform::create_new_file(planted.c_str(), -1, &error);
    EXPECT_EQ(f, nullptr) << target;
    if (f != nullptr) std::fclose(f);
    EXPECT_EQ(error, EEXIST) << target;
    EXPECT_TRUE(S_ISLNK(mode_of(planted))) << target;
  }
  EXPECT_EQ(test::read_file(victim), OLD_BYTES);
  EXPECT_EQ(mode_of(victim) & 07777, 0600u);
  EXPECT_FALSE(test::file_exists(dir.file("nothing")));
}

// A new file gets 0666 less the umask, as fopen would give it; a replaced
// file's permission bits carry over, without set-user-ID, set-group-ID and
// sticky bits (the new file belongs to whoever writes it). The bits are set
// before a byte is written, so the file is never more open than that.
TEST(OutputFile, PermissionBits) {
  test::ScratchDir dir;
  struct Case {
    int umask_bits;
    int old_mode;  // -1: no older file
    unsigned want;
  };
  const Case cases[] = {{022, -1, 0644}, {077, -1, 0600}, {0, -1, 0666},
                        {022, 0640, 0640}, {077, 0664, 0664}, {022, 04755, 0755},
                        {022, 0600, 0600}};
  const mode_t saved = umask(022);
  for (const Case& c : cases) {
    const std::string path = dir.file("out.png");
    std::remove(path.c_str());
    if (c.old_mode >= 0) {
      test::write_file(path, OLD_BYTES);
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    umask(static_cast<mode_t>(c.umask_bits));
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    const std::vector<std::string> temp = others(dir.path(), {"out.png"});
    ASSERT_EQ(temp.size(), 1u);
    EXPECT_EQ(mode_of(dir.file(temp[0])) & 07777, c.want) << "temporary, case " << c.want;
    ASSERT_TRUE(out.write("x", 1));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(mode_of(path) & 07777, c.want) << "umask " << c.umask_bits << " old " << c.old_mode;
  }
  umask(saved);
}

// The read end of a pipe, opened without waiting for a writer; a thread takes
// `limit` bytes (all of them when 0) and closes it.
class PipeReader {
 public:
  PipeReader(const std::string& fifo, std::size_t limit) {
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return;
    thread_ = std::thread([this, limit] {
      unsigned char buf[4096];
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) break;
        const std::size_t want = limit == 0 ? sizeof buf : limit - received;
        const ssize_t n = read(fd_, buf, want < sizeof buf ? want : sizeof buf);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;  // the writer has gone
        bytes.insert(bytes.end(), buf, buf + n);
        received += static_cast<std::size_t>(n);
        if (limit != 0 && received >= limit) break;
      }
      close(fd_);
    });
  }
  ~PipeReader() { join(); }
  bool ok() const { return fd_ >= 0; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::size_t received = 0;
  Bytes bytes;

 private:
  int fd_ = -1;
  std::thread thread_;
};

// A pipe that no process reads: the open fails at once with its cause
// instead of waiting for a reader. One with a reader gets every byte, and
// one whose reader leaves fails with EPIPE.
TEST(OutputFile, PipesAreOpenedWithoutWaiting) {
  std::signal(SIGPIPE, SIG_IGN);
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  OutputFile out;
  EXPECT_FALSE(out.open(fifo.c_str()));
  EXPECT_EQ(out.error(), ENXIO) << std::strerror(out.error());
  errno = 0;
  EXPECT_FALSE(replace(fifo));
  EXPECT_EQ(errno, ENXIO);

  Bytes big(1 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  {
    PipeReader reader(fifo, 0);
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE(replace(fifo, big)) << std::strerror(errno);
    reader.join();
    EXPECT_EQ(reader.bytes, big);
  }
  {
    PipeReader reader(fifo, 1);
    ASSERT_TRUE(reader.ok());
    errno = 0;
    EXPECT_FALSE(replace(fifo, big));
    EXPECT_EQ(errno, EPIPE) << std::strerror(errno);
  }
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"pipe.png"});
}

// The names of the process's own descriptors are system links that stand
// for a descriptor: the bytes go to that descriptor, and the link stays.
TEST(OutputFile, DescriptorNamesWriteToTheDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const auto take = [&](std::size_t n) {
    Bytes got(n);
    std::size_t have = 0;
    while (have < n) {
      const ssize_t r = read(p[0], got.data() + have, n - have);
      if (r <= 0) break;
      have += static_cast<std::size_t>(r);
    }
    got.resize(have);
    return got;
  };
  for (const std::string& name :
       {"/dev/fd/" + std::to_string(p[1]), "/proc/self/fd/" + std::to_string(p[1])}) {
    if (!test::file_exists(name)) continue;
    ASSERT_TRUE(replace(name)) << name << ": " << std::strerror(errno);
    EXPECT_EQ(take(NEW_BYTES.size()), NEW_BYTES) << name;
  }
  struct stat before {};
  const bool stdout_link = lstat("/dev/stdout", &before) == 0 && S_ISLNK(before.st_mode);
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(p[1], STDOUT_FILENO) < 0) _exit(2);
    _exit(replace("/dev/stdout") ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(p[1]);  // the child's bytes, then the end
  EXPECT_EQ(take(NEW_BYTES.size() + 1), NEW_BYTES);
  if (stdout_link) {
    EXPECT_TRUE(S_ISLNK(mode_of("/dev/stdout")));
  }
  close(p[0]);
}

// A full device and a file that may not grow: the write or the close fails,
// and the cause is the system's.
TEST(OutputFile, WriteFailuresKeepTheirCause) {
  if (test::file_exists("/dev/full")) {
    OutputFile out;
    ASSERT_TRUE(out.open("/dev/full"));
    Bytes block(100000, 1);
    const bool wrote = out.write(block.data(), block.size());
    EXPECT_FALSE(wrote && out.commit());
    EXPECT_EQ(out.error(), ENOSPC) << std::strerror(out.error());
    errno = 0;
    EXPECT_FALSE(replace("/dev/full"));
    EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
  }

  std::signal(SIGXFSZ, SIG_IGN);
  test::ScratchDir dir;
  const std::string path = dir.file("big.png");
  test::write_file(path, OLD_BYTES);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes block(200000, 2);
  errno = 0;
  const bool ok = replace(path, block);
  const int err = errno;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, EFBIG) << std::strerror(err);
  EXPECT_EQ(test::read_file(path), OLD_BYTES);
  EXPECT_EQ(test::list_dir(dir.path()), std::vector<std::string>{"big.png"});
}

// Runs fn as an ordinary user: in a child that gives up root when the test
// runs as root (root may write anywhere), in this process otherwise. The
// child's result is fn's, through its exit status.
int as_ordinary_user(int (*fn)(const std::string&), const std::string& dir) {
  if (geteuid() != 0) return fn(dir);
  const pid_t child = fork();
  if (child == 0) {
    // nobody: no supplementary groups, no capabilities.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(fn(dir));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 101;
  return WEXITSTATUS(status);
}

// EACCES from both refusals: a folder that may not be written to, and a
// regular file that may not be written (it is not renamed over either).
int try_forbidden_writes(const std::string& dir) {
  errno = 0;
  if (replace(dir + "/locked/new.png")) return 1;
  if (errno != EACCES) return 2;
  errno = 0;
  if (replace(dir + "/open/readonly.png")) return 3;
  if (errno != EACCES) return 4;
  return 0;
}

TEST(OutputFile, PermissionRefusalsSayEACCES) {
  test::ScratchDir dir;
  const std::string locked = dir.file("locked");
  const std::string open_dir = dir.file("open");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
  const std::string readonly = open_dir + "/readonly.png";
  test::write_file(readonly, OLD_BYTES);
  ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(as_ordinary_user(try_forbidden_writes, dir.path()), 0);
  EXPECT_EQ(test::read_file(readonly), OLD_BYTES);
  EXPECT_EQ(test::list_dir(open_dir), std::vector<std::string>{"readonly.png"});
  EXPECT_TRUE(test::list_dir(locked).empty());
}

#endif  // !_WIN32

#if defined(_WIN32)

// Names as the system holds them: UTF-16, given and taken here as UTF-8.
std::wstring wide(const std::string& utf8) {
  std::wstring w;
  EXPECT_TRUE(platform::utf8_to_utf16(utf8, &w)) << utf8;
  return w;
}

// What a folder holds, as UTF-8 (test::list_dir goes through the ANSI code
// page, which cannot hold these names).
std::vector<std::string> list_utf8(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((wide(folder) + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring n = d.cFileName;
    if (n != L"." && n != L"..") names.push_back(platform::utf16_to_utf8(n));
  } while (FindNextFileW(h, &d));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

Bytes read_wide(const std::string& utf8) {
  Bytes out;
  std::FILE* f = _wfopen(wide(utf8).c_str(), L"rb");
  if (f == nullptr) return out;
  unsigned char buf[256];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + got);
  std::fclose(f);
  return out;
}

// An output named outside every ANSI code page (Cyrillic and an emoji, a
// surrogate pair), in a folder named so too: the temporary file is created
// beside it under the UTF-8 name's own characters, then renamed over it, and
// an older file of that name is replaced the same way. Each step goes
// through the wide calls; through the ANSI code page the characters would
// become '?' and the create would fail.
TEST(OutputFile, NamesInAnyScriptOnWindows) {
  test::ScratchDir dir;
  // Joined here: test::ScratchDir::file goes through std::filesystem's
  // narrow form, which does not keep UTF-8.
  const std::string folder = dir.path() + "\\\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // папка
  ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
  const std::string name = "\xD0\xB2\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4 \xF0\x9F\x8E\xA8.png";  // выход 🎨.png
  const std::string path = folder + "\\" + name;
  for (const Bytes& content : {OLD_BYTES, NEW_BYTES}) {
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str())) << std::strerror(out.error());
    const std::vector<std::string> during = list_utf8(folder);
    const std::size_t temps = static_cast<std::size_t>(std::count_if(
        during.begin(), during.end(), [&](const std::string& n) { return temp_shape(n, "." + name + "."); }));
    EXPECT_EQ(temps, 1u) << "the temporary file, named after the output";
    ASSERT_TRUE(out.write(content.data(), content.size()));
    ASSERT_TRUE(out.commit()) << std::strerror(out.error());
    EXPECT_EQ(list_utf8(folder), std::vector<std::string>{name});
    EXPECT_EQ(read_wide(path), content);
  }

  // A name that is not UTF-8 ("café" in code page 1252) names no file.
  OutputFile bad;
  errno = 0;
  EXPECT_FALSE(bad.open((folder + "\\caf\xE9.png").c_str()));
  EXPECT_EQ(bad.error(), EILSEQ);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(list_utf8(folder), std::vector<std::string>{name});

  ASSERT_TRUE(DeleteFileW(wide(path).c_str()));
  ASSERT_TRUE(RemoveDirectoryW(wide(folder).c_str()));
}

// Whether a temporary name fits a directory entry is counted in UTF-16
// units of the UTF-8 name, as NTFS counts: a Cyrillic letter is two bytes
// and one unit, an emoji four bytes and two units. (Wine keeps names on the
// host's file system, whose entries hold 255 bytes, so names this long are
// asked of the seam rather than made.)
TEST(OutputFile, TemporaryNameLengthsInUtf16UnitsOnWindows) {
  const auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string zhe = "\xD0\xB6", emoji = "\xF0\x9F\x8E\xA8";
  const struct {
    std::string name;
    bool fits;
  } cases[] = {
      {repeat(zhe, 255), true},                  // 510 bytes, 255 units
      {repeat(zhe, 256), false},
      {repeat(emoji, 127) + "a", true},          // 509 bytes, 255 units
      {repeat(emoji, 128), false},               // 256 units
      {repeat("n", 255), true},
      {repeat("n", 256), false},
      {"caf\xE9" + repeat("n", 300), true},      // not UTF-8: for the create to refuse
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::name_fits(c.name.c_str()), c.fits) << c.name.size() << " bytes";
}

#endif  // _WIN32

}  // namespace
}  // namespace tavrik
