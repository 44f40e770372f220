// Fuzz target: the icon reader and bitmap decoder on arbitrary bytes.
//
// The bytes are served as a stream from memory; the images the tool writes go
// into a private scratch folder that is emptied now and then, and the listing
// goes to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/icon_file.hpp"

namespace {

namespace fs = std::filesystem;

void enter_scratch_dir() {
  static bool done = false;
  if (done) return;
  done = true;
  fs::path dir = fs::temp_directory_path() / ("tavrik-fuzz-icon-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  static const fs::path owned = dir;
  std::atexit([] {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(owned, ec);
  });
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

void empty_scratch_dir_sometimes() {
  static unsigned runs = 0;
  if (++runs % 512 != 0) return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::current_path(), ec)) fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter_scratch_dir();
  // fmemopen wants a non-empty buffer it may write to.
  std::string copy(reinterpret_cast<const char*>(data), size);
  copy.push_back('\0');
  std::FILE* f = fmemopen(copy.data(), size == 0 ? 1 : size, "rb");
  if (f == nullptr) return 0;
  tavrik::app::process_icon_stream(f, "fuzz.ico");
  std::fclose(f);
  empty_scratch_dir_sometimes();
  return 0;
}
