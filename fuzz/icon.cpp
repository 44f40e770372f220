// Fuzz target: the icon reader and bitmap decoder on arbitrary bytes.
//
// Each input is written to a file in a private scratch folder and read back
// through the ordinary stream path; the images the tool writes land in the
// same folder, which is emptied now and then, and the listing is discarded.
// The scratch folder is the current folder only while an input runs:
// libFuzzer reads the corpus folders named on its command line, relative to
// the folder it was started in, between runs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/icon_file.hpp"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* NULL_DEVICE = "NUL";
#else
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

const fs::path& scratch_dir() {
  // Never destroyed: the exit handler that removes the folder runs after the
  // static objects constructed before its registration are gone, and would
  // otherwise read a destroyed path (seen as a crash at exit on Windows).
  static const fs::path& dir = *[] {
    std::random_device rd;
    auto* d = new fs::path(fs::temp_directory_path() /
                           ("tavrik-fuzz-icon-" + std::to_string(rd())));
    fs::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch_dir(), ec);
    });
    if (std::freopen(NULL_DEVICE, "w", stdout) == nullptr) std::abort();
    return d;
  }();
  return dir;
}

// Makes the scratch folder current for one run, and the starting folder
// current again after it.
class InScratchDir {
 public:
  InScratchDir() : start_(fs::current_path()) { fs::current_path(scratch_dir()); }
  ~InScratchDir() { fs::current_path(start_); }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  fs::path start_;
};

void empty_scratch_dir_sometimes() {
  static unsigned runs = 0;
  if (++runs % 512 != 0) return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(scratch_dir(), ec)) fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InScratchDir in_scratch;
  std::FILE* f = std::fopen("input.bin", "w+b");
  if (f == nullptr) return 0;
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::rewind(f);
  tavrik::app::process_icon_stream(f, "fuzz.ico");
  std::fclose(f);
  empty_scratch_dir_sometimes();
  return 0;
}
