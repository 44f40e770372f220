#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <algorithm>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace tavrik::test {

ScratchDir::ScratchDir(bool enter) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("tavrik-test-" + std::to_string(rd()) + "-" + std::to_string(attempt));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      break;
    }
  }
  if (enter) {
    saved_cwd_ = fs::current_path().string();
    fs::current_path(path_);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!saved_cwd_.empty()) fs::current_path(saved_cwd_, ec);
  // Directories made unreadable by a test must still be removable.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int run(const std::string& command, std::string* out, bool merge_stderr) {
  const std::string cmd = command + (merge_stderr ? " 2>&1" : "");
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string& name) {
  return run("command -v " + name + " >/dev/null") == 0;
}

std::string pillow_python() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("TAVRIK_PYTHON"); env != nullptr && *env != '\0')
    candidates.emplace_back(env);
  candidates.emplace_back("/usr/bin/python3");
  candidates.emplace_back("python3");
  for (const auto& py : candidates) {
    if (run(quote(py) + " -c 'import PIL' >/dev/null") == 0) return py;
  }
  return {};
}

std::string corpus_dir() { return TAVRIK_CORPUS_DIR; }
std::string source_dir() { return TAVRIK_SOURCE_DIR; }
std::string tool_path() { return TAVRIK_TOOL_PATH; }

void begin_capture() {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
}

std::string end_capture() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

}  // namespace tavrik::test
