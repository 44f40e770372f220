// The folder walker over real trees: what it takes and in which order,
// hidden names, links to files and folders, loops, pipes, unreadable folders,
// a visit that stops the walk, roots of every kind, and trees deeper than a
// path the system takes in one call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "tavrik/util/dir_walk.hpp"
#include "tavrik/util/file.hpp"
#include "test_support.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "platform/utf16.hpp"
#else
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tavrik {
namespace {

namespace fs = std::filesystem;

constexpr char SEP = platform::PATH_SEPARATOR;

struct Visit {
  std::string path;
  int error;
  bool operator==(const Visit& o) const { return path == o.path && error == o.error; }
};

std::ostream& operator<<(std::ostream& os, const Visit& v) {
  return os << v.path << (v.error != 0 ? " [" + std::string(std::strerror(v.error)) + "]" : "");
}

// Paths written with '/' in the tables, the platform's separator in the walk.
std::string native(std::string path) {
  for (char& c : path)
    if (c == '/') c = SEP;
  return path;
}

struct Recorder {
  explicit Recorder(std::string taken_off = {}) : prefix(std::move(taken_off)) {}
  std::string prefix;        // taken off each path (the root and a separator)
  std::vector<Visit> visits;
  int stop_after = -1;       // visit returns nonzero at this many visits
  bool open_each = false;    // each file's path must open, relative to here
  int unopened = 0;
};

int record(const DirWalkEntry* e, void* context) {
  auto* r = static_cast<Recorder*>(context);
  std::string p = e->path;
  if (p.compare(0, r->prefix.size(), r->prefix) == 0) p = p.substr(r->prefix.size());
  for (char& c : p)
    if (c == SEP) c = '/';
  r->visits.push_back({p, e->error});
  if (r->open_each && e->error == 0) {
    // Through the library's own files, which take the walk's paths as they
    // are (UTF-8 on Windows).
    if (!File(e->path, "rb")) ++r->unopened;
  }
  return r->stop_after >= 0 && static_cast<int>(r->visits.size()) >= r->stop_after ? 1 : 0;
}

std::vector<Visit> files(std::initializer_list<const char*> paths) {
  std::vector<Visit> v;
  for (const char* p : paths) v.push_back({p, 0});
  return v;
}

void touch(const std::string& path) { test::write_file(native(path), {'x'}); }

// A tree every platform can hold: files, hidden files and folders, nested and
// empty folders, names whose byte order differs from their case-blind order.
void make_plain_tree(const std::string& root) {
  for (const char* d : {"sub/deeper", ".hid", "ab", "empty"}) fs::create_directories(native(root + "/" + d));
  for (const char* f : {"b.ico", "a.txt", ".hidden.ico", "Z.ico", "sub/inner.ico", "sub/deeper/x",
                        ".hid/h.ico", "ab/f"})
    touch(root + "/" + f);
}

const std::vector<Visit> PLAIN = files({".hidden.ico", "Z.ico", "a.txt", "b.ico", ".hid/h.ico",
                                        "ab/f", "sub/inner.ico", "sub/deeper/x"});

// Files before folders, each by bytes; hidden names taken; a relative root
// gives paths that open from where the walk started, which it leaves as it
// was.
TEST(DirWalk, FilesThenFoldersInByteOrder) {
  test::ScratchDir dir(true);
  make_plain_tree("tree");
  const fs::path before = fs::current_path();
  Recorder r{"tree" + std::string(1, SEP)};
  r.open_each = true;
  ASSERT_EQ(dir_walk("tree", 0, record, &r), 0);
  EXPECT_EQ(r.visits, PLAIN);
  EXPECT_EQ(r.unopened, 0);
  EXPECT_EQ(fs::current_path(), before);

  // A root ending in a separator gets no second one.
  Recorder slash{"tree" + std::string(1, SEP)};
  ASSERT_EQ(dir_walk(("tree" + std::string(1, SEP)).c_str(), 0, record, &slash), 0);
  EXPECT_EQ(slash.visits, PLAIN);
  for (const Visit& v : slash.visits) EXPECT_EQ(v.path.find("//"), std::string::npos) << v.path;
}

TEST(DirWalk, VisitStopsTheWalk) {
  test::ScratchDir dir;
  make_plain_tree(dir.path());
  for (int stop : {1, 5, 7}) {
    Recorder r{dir.path() + SEP};
    r.stop_after = stop;
    EXPECT_EQ(dir_walk(dir.path().c_str(), 0, record, &r), -1) << stop;
    EXPECT_EQ(r.visits, std::vector<Visit>(PLAIN.begin(), PLAIN.begin() + stop)) << stop;
  }
}

// A file as the root is handed over once as it is; a root that is not there
// is an error of the call, with its cause, and nothing is visited.
TEST(DirWalk, Roots) {
  test::ScratchDir dir;
  touch(dir.file("one.ico"));
  Recorder file;
  EXPECT_EQ(dir_walk(dir.file("one.ico").c_str(), 0, record, &file), 0);
  std::string one = dir.file("one.ico");
  for (char& c : one)
    if (c == SEP) c = '/';
  EXPECT_EQ(file.visits, (std::vector<Visit>{{one, 0}}));

  Recorder missing;
  errno = 0;
  EXPECT_EQ(dir_walk(dir.file("nothing").c_str(), 0, record, &missing), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(missing.visits.empty());

  Recorder empty;
  EXPECT_EQ(dir_walk("", 0, record, &empty), -1);
  EXPECT_EQ(dir_walk(nullptr, 0, record, &empty), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(dir_walk(dir.path().c_str(), 0, nullptr, nullptr), -1);
  EXPECT_TRUE(empty.visits.empty());
}

#if defined(_WIN32)

// Paths of the walk are UTF-8; the system's are UTF-16.
std::wstring wide(const std::string& s) {
  std::wstring w;
  EXPECT_TRUE(platform::utf8_to_utf16(s, &w)) << s;
  return w;
}

void make_file_wide(const std::wstring& path, const std::string& content) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  CloseHandle(h);
}

// What each visited file holds, read back through the library's files by
// the path the walk gave.
struct Contents {
  std::vector<std::pair<std::string, std::string>> read;  // path below the root, bytes
  std::string prefix;
};

int read_back(const DirWalkEntry* e, void* context) {
  auto* c = static_cast<Contents*>(context);
  std::string p = e->path;
  if (p.compare(0, c->prefix.size(), c->prefix) == 0) p = p.substr(c->prefix.size());
  std::string bytes = e->error != 0 ? "(error)" : "(cannot open)";
  if (e->error == 0) {
    File f(e->path, "rb");
    char buf[64];
    if (f) {
      bytes.clear();
      std::size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, got);
    }
  }
  c->read.emplace_back(p, bytes);
  return 0;
}

// Folders and files named outside every ANSI code page (Cyrillic, Korean, an
// emoji, which is a surrogate pair in UTF-16), the root among them: the walk
// opens each folder by its UTF-8 path, lists the names as UTF-8 in byte
// order, files before folders, and every path it gives opens. Through the
// ANSI code page these names would come out with '?' and open nothing.
TEST(DirWalk, NamesInAnyScriptOnWindows) {
  test::ScratchDir dir;
  const std::string root_name = "\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xBE\xD0\xBA \xF0\x9F\x8E\xA8";  // значок 🎨
  const std::string folder = "\xEC\x95\x84\xEC\x9D\xB4\xEC\xBD\x98";                               // 아이콘
  const std::string beetle = "\xD0\xB6\xD1\x83\xD0\xBA.ico";                                        // жук.ico
  const std::string emoji = "\xF0\x9F\x8E\xA8.ico";                                                 // 🎨.ico
  // Joined here: test::ScratchDir::file goes through std::filesystem's
  // narrow form, which does not keep UTF-8.
  const std::string root = dir.path() + SEP + root_name;
  ASSERT_TRUE(CreateDirectoryW(wide(root).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(wide(root + "\\" + folder).c_str(), nullptr));
  make_file_wide(wide(root + "\\" + emoji), "emoji");
  make_file_wide(wide(root + "\\" + beetle), "beetle");
  make_file_wide(wide(root + "\\" + folder + "\\" + emoji), "inner");
  make_file_wide(wide(root + "\\a.ico"), "ascii");

  Contents c;
  c.prefix = root + SEP;
  ASSERT_EQ(dir_walk(root.c_str(), 0, read_back, &c), 0);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a.ico", "ascii"},
      {beetle, "beetle"},
      {emoji, "emoji"},
      {folder + "\\" + emoji, "inner"},
  };
  EXPECT_EQ(c.read, want);

  // The same tree from its parent: the root's own name is met in the walk.
  Contents from_parent;
  from_parent.prefix = dir.path() + SEP;
  ASSERT_EQ(dir_walk(dir.path().c_str(), 0, read_back, &from_parent), 0);
  ASSERT_EQ(from_parent.read.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(from_parent.read[i].first, root_name + "\\" + want[i].first);
    EXPECT_EQ(from_parent.read[i].second, want[i].second);
  }

  // Emptied by the names it was made with before the scratch folder goes.
  for (const std::string& f : {emoji, beetle, std::string("a.ico"), folder + "\\" + emoji})
    DeleteFileW(wide(root + "\\" + f).c_str());
  RemoveDirectoryW(wide(root + "\\" + folder).c_str());
  RemoveDirectoryW(wide(root).c_str());
}

// Folders nested past the 259 characters the ANSI calls take, made through
// the long-path form: the walk reaches the file at the bottom under its
// whole path. A file with the hidden attribute is taken like any other.
TEST(DirWalk, LongPathsAndHiddenFilesOnWindows) {
  test::ScratchDir dir;
  wchar_t full[MAX_PATH];
  ASSERT_GT(GetFullPathNameW(wide(dir.path()).c_str(), MAX_PATH, full, nullptr), 0u);
  const std::wstring root = std::wstring(L"\\\\?\\") + full;
  std::wstring path = root;
  std::string rel;
  std::vector<std::wstring> made;
  for (int level = 0; level < 8; ++level) {
    const std::string name = std::string(40, static_cast<char>('a' + level));
    path += L"\\" + wide(name);
    rel += name + "/";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << level;
    made.push_back(path);
  }
  const std::wstring bottom = path + L"\\f.ico";
  HANDLE h = CreateFileW(bottom.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  touch(dir.file("h.ico"));
  ASSERT_TRUE(SetFileAttributesW((root + L"\\h.ico").c_str(), FILE_ATTRIBUTE_HIDDEN));

  Recorder r{dir.path() + SEP};
  ASSERT_EQ(dir_walk(dir.path().c_str(), 0, record, &r), 0);
  EXPECT_EQ(r.visits, (std::vector<Visit>{{"h.ico", 0}, {rel + "f.ico", 0}}));
  EXPECT_GT(dir.path().size() + rel.size(), 260u);

  // The scratch folder's own removal does not take the long form.
  DeleteFileW(bottom.c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
}

#endif  // _WIN32

#if !defined(_WIN32)

// The plain tree with what only POSIX trees hold here: a link to a file, a
// link to a folder, links leading back up (loops), a dangling link, a pipe,
// and a file nobody may read (the walk lists it; opening is the caller's).
void make_linked_tree(const std::string& root) {
  make_plain_tree(root);
  ASSERT_EQ(symlink("b.ico", (root + "/ln_b.ico").c_str()), 0);
  ASSERT_EQ(symlink("sub", (root + "/ln_sub").c_str()), 0);
  ASSERT_EQ(symlink("../..", (root + "/sub/deeper/up").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "/dead").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo.ico").c_str(), 0600), 0);
  touch(root + "/locked.ico");
  ASSERT_EQ(chmod((root + "/locked.ico").c_str(), 0), 0);
}

TEST(DirWalk, LinksToFilesAreTakenLinksToFoldersOnlyWhenAsked) {
  test::ScratchDir dir;
  make_linked_tree(dir.path());
  Recorder r{dir.path() + "/"};
  ASSERT_EQ(dir_walk(dir.path().c_str(), 0, record, &r), 0);
  EXPECT_EQ(r.visits, files({".hidden.ico", "Z.ico", "a.txt", "b.ico", "ln_b.ico", "locked.ico",
                             ".hid/h.ico", "ab/f", "sub/inner.ico", "sub/deeper/x"}));
}

// With links followed, a link back to a folder on the way down is reported
// as a loop and not entered: the walk ends.
TEST(DirWalk, FollowedLinksCannotTrapTheWalk) {
  test::ScratchDir dir;
  make_linked_tree(dir.path());
  ASSERT_EQ(symlink("..", (dir.path() + "/sub/deeper/back").c_str()), 0);
  Recorder r{dir.path() + "/"};
  ASSERT_EQ(dir_walk(dir.path().c_str(), DIR_WALK_FOLLOW_LINKS, record, &r), 0);
  std::vector<Visit> want = files({".hidden.ico", "Z.ico", "a.txt", "b.ico", "ln_b.ico",
                                   "locked.ico", ".hid/h.ico", "ab/f", "ln_sub/inner.ico",
                                   "ln_sub/deeper/x"});
  want.push_back({"ln_sub/deeper/back", ELOOP});
  want.push_back({"ln_sub/deeper/up", ELOOP});
  for (const Visit& v : files({"sub/inner.ico", "sub/deeper/x"})) want.push_back(v);
  want.push_back({"sub/deeper/back", ELOOP});
  want.push_back({"sub/deeper/up", ELOOP});
  EXPECT_EQ(r.visits, want);

  // The root may itself be a link to a folder: it is entered, flag or not.
  const std::string root_link = dir.path() + "/ln_sub";
  Recorder l{root_link + "/"};
  ASSERT_EQ(dir_walk(root_link.c_str(), 0, record, &l), 0);
  EXPECT_EQ(l.visits, files({"inner.ico", "deeper/x"}));
}

// Runs fn in a child process as an ordinary user when the test runs as root
// (root reads every folder), as itself otherwise; what fn returns comes back
// as text through a pipe.
std::string in_child_as_user(std::string (*fn)(const std::string&), const std::string& arg) {
  int p[2];
  if (pipe(p) != 0) return "<no pipe>";
  const pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(100);
    const std::string out = fn(arg);
    (void)!write(p[1], out.data(), out.size());
    _exit(0);
  }
  close(p[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return out;
}

std::string walk_as_text(const std::string& root) {
  Recorder r{root + "/"};
  const int result = dir_walk(root.c_str(), 0, record, &r);
  std::string out = "result " + std::to_string(result) + "\n";
  for (const Visit& v : r.visits) out += v.path + " " + std::to_string(v.error) + "\n";
  return out;
}

// A folder that may not be read is reported with EACCES and the walk goes on
// with the next; a root that may not be read fails the call.
TEST(DirWalk, UnreadableFoldersAreReportedAndPassed) {
  test::ScratchDir dir;
  const std::string root = dir.path() + "/t";
  for (const char* d : {"a", "locked/inner", "noread", "z"}) fs::create_directories(root + "/" + d);
  for (const char* f : {"a/f", "locked/g", "locked/inner/h", "noread/n", "z/f"}) touch(root + "/" + f);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod((root + "/noread").c_str(), 0333), 0);  // searchable, not readable
  EXPECT_EQ(in_child_as_user(walk_as_text, root),
            "result 0\n"
            "a/f 0\n"
            "locked " + std::to_string(EACCES) + "\n"
            "noread " + std::to_string(EACCES) + "\n"
            "z/f 0\n");

  ASSERT_EQ(chmod(root.c_str(), 0), 0);
  EXPECT_EQ(in_child_as_user(
                [](const std::string& r) {
                  Recorder rec;
                  errno = 0;
                  const int result = dir_walk(r.c_str(), 0, record, &rec);
                  return std::to_string(result) + " " + std::to_string(errno) + " " +
                         std::to_string(rec.visits.size());
                },
                root),
            "-1 " + std::to_string(EACCES) + " 0");
}

int count_open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Removes what is inside the folder at fd, however deep.
void clear_at(int fd) {
  DIR* d = fdopendir(dup(fd));
  if (d == nullptr) return;
  std::vector<std::pair<std::string, bool>> names;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n, e->d_type == DT_DIR);
  }
  closedir(d);
  for (const auto& [name, is_dir] : names) {
    if (is_dir) {
      const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        clear_at(sub);
        close(sub);
      }
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(fd, name.c_str(), 0);
    }
  }
}

// A tree 90 folders deep with 60-byte names: paths of 5,500 bytes, more
// than the system takes in one call. Every file is found under its full
// path, the walk holds a bounded number of folders open, and a folder it had
// let go of is opened again when the walk comes back to it, and only if it
// is still the same folder.
class DeepTree : public ::testing::Test {
 public:
  static constexpr int DEPTH = 90;
  static constexpr int FORK = 5;  // the level with a second folder, "zz"

  void SetUp() override {
    int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    fds_.push_back(fd);
    for (int level = 1; level <= DEPTH; ++level) {
      const std::string name = level_name(level);
      ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      fd = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_GE(fd, 0);
      fds_.push_back(fd);
      const int f = openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(f, 0);
      close(f);
    }
    ASSERT_EQ(mkdirat(fds_[FORK], "zz", 0755), 0);
    const int zz = openat(fds_[FORK], "zz", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(zz, 0);
    const int g = openat(zz, "g", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(g, 0);
    close(g);
    close(zz);
  }

  void TearDown() override {
    clear_at(fds_[0]);
    for (int fd : fds_) close(fd);
  }

  static std::string level_name(int level) {
    return std::string(60, static_cast<char>('a' + level % 26)) + std::to_string(level);
  }
  static std::string path_to(int level) {
    std::string p;
    for (int l = 1; l <= level; ++l) p += level_name(l) + "/";
    return p;
  }


 protected:
  test::ScratchDir dir_;
  std::vector<int> fds_;  // fds_[level]: the folder at that level (0: the root)
};

struct DeepRecorder {
  Recorder r;
  int base_fds = 0;
  int most_fds = 0;
  bool swap = false;  // on reaching the bottom, put another folder where level FORK was
  const std::vector<int>* fds = nullptr;
};

int record_deep(const DirWalkEntry* e, void* context) {
  auto* d = static_cast<DeepRecorder*>(context);
  const int open_now = count_open_descriptors() - d->base_fds;
  if (open_now > d->most_fds) d->most_fds = open_now;
  if (d->swap && d->r.visits.size() + 1 == static_cast<std::size_t>(DeepTree::DEPTH)) {
    const int up = (*d->fds)[DeepTree::FORK - 1];
    const std::string name = DeepTree::level_name(DeepTree::FORK);
    EXPECT_EQ(renameat(up, name.c_str(), up, "moved"), 0);
    EXPECT_EQ(mkdirat(up, name.c_str(), 0755), 0);
    EXPECT_EQ(mkdirat(up, (name + "/zz").c_str(), 0755), 0);
  }
  return record(e, &d->r);
}

TEST_F(DeepTree, PathsOfAnyLengthWithBoundedDescriptors) {
  DeepRecorder d;
  d.r.prefix = dir_.path() + "/";
  d.base_fds = count_open_descriptors();
  ASSERT_EQ(dir_walk(dir_.path().c_str(), 0, record_deep, &d), 0);
  std::vector<Visit> want;
  for (int level = 1; level <= DEPTH; ++level) want.push_back({path_to(level) + "f", 0});
  want.push_back({path_to(FORK) + "zz/g", 0});
  EXPECT_EQ(d.r.visits, want);
  EXPECT_GT(want[DEPTH - 1].path.size(), 4096u);
  // The root, 32 folders below it, and nothing growing with the depth.
  EXPECT_LE(d.most_fds, 34);
  EXPECT_EQ(count_open_descriptors(), d.base_fds);
}

TEST_F(DeepTree, AFolderSwappedWhileLetGoIsNotEntered) {
  DeepRecorder d;
  d.r.prefix = dir_.path() + "/";
  d.base_fds = count_open_descriptors();
  d.swap = true;
  d.fds = &fds_;
  ASSERT_EQ(dir_walk(dir_.path().c_str(), 0, record_deep, &d), 0);
  ASSERT_EQ(d.r.visits.size(), static_cast<std::size_t>(DEPTH + 1));
  // The impostor's "zz" is empty: had the walk gone in, nothing would show;
  // what shows is that the folder it was in is gone.
  EXPECT_EQ(d.r.visits.back(), (Visit{path_to(FORK) + "zz", ENOENT}));
}

#endif  // !_WIN32

}  // namespace
}  // namespace tavrik
