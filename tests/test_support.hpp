// Helpers shared by the test suites: scratch directories, files, running
// oracle programs, capturing standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::test {

// A fresh directory under the system's temp folder, removed (with its
// contents) on destruction. With enter = true it is also made the current
// directory for its lifetime.
class ScratchDir {
 public:
  explicit ScratchDir(bool enter = false);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // name inside the directory, joined with the platform's separator.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
  std::string saved_cwd_;
};

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& data);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& dir);  // sorted names

// Runs a shell command; returns its exit status and stores its standard
// output (and standard error when merge_stderr) in out.
int run(const std::string& command, std::string* out = nullptr, bool merge_stderr = true);
// True when the program is on PATH.
bool have_program(const std::string& name);
// The python3 that can import Pillow (TAVRIK_PYTHON, else python3), or "" when
// no interpreter can.
std::string pillow_python();

std::string corpus_dir();   // the third-party test files
bool corpus_present();      // whether corpus_dir() is there
std::string source_dir();   // the project's source tree
std::string tool_path();    // the built tavrik executable
// A shell command word that starts a program built for the target: the
// quoted path, behind the emulator when the build has one.
std::string target_program(const std::string& path);
// A shell command running the tool with the given (quoted) arguments, standard
// input empty and the console taking GBK bytes unchanged.
std::string tool_command(const std::string& args);

// Skips the running test, with the folder looked for, when the third-party
// files are not there (a clone without the shared corpus beside it).
#define TAVRIK_REQUIRE_CORPUS()                                                     \
  do {                                                                             \
    if (!::tavrik::test::corpus_present())                                         \
      GTEST_SKIP() << "third-party corpus not found at " << ::tavrik::test::corpus_dir(); \
  } while (0)

// Captures what the code under test writes to standard output.
void begin_capture();
std::string end_capture();
// Captures standard output and standard error at once.
struct Captured {
  std::string out;
  std::string err;
};
void begin_capture_both();
Captured end_capture_both();

// Shell-quotes a path.
std::string quote(const std::string& s);

}  // namespace tavrik::test

namespace tavrik::test {

// A small PNG reader for checking what the library writes, independent of
// the library's own reader: 8-bit RGB/RGBA, no interlace, all five filters.
// Returns false on anything else. Pixels come out as RGBA.
bool decode_png_rgba(const std::vector<unsigned char>& png, std::uint32_t* width,
                     std::uint32_t* height, std::vector<unsigned char>* rgba);

}  // namespace tavrik::test
