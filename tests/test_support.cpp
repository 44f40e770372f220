/*
 * Gives the tests scratch directories, file helpers, shell runs with captured output, and a PNG
 * decoder built on zlib. Callers build a command from quote, target_program or tool_command and
 * pass it to run; paths fixed at build time go through host_path first. Captures work in pairs: a
 * begin call redirects the stream, and the matching end call restores it and returns the text. The
 * current directory and the output streams belong to the whole process, so uses that change them
 * must not interleave.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <algorithm>
#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace tavrik::test {

ScratchDir::ScratchDir(bool enter) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("tavrik-test-" + std::to_string(rd()) + "-" + std::to_string(attempt));
    std::error_code ec;
    // Returns false when the name is already taken, so the loop draws another number and the
    // object never adopts, or later deletes, a directory it did not create.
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

std::string ScratchDir::file(const std::string& name) const {
  return (fs::path(path_) / name).string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leaving comes first because Windows does not remove a process's current directory. The
  // error_code overloads keep a failed cleanup from throwing out of the destructor.
  if (!saved_cwd_.empty()) fs::current_path(saved_cwd_, ec);
  // Directories made unreadable by a test must still be removable.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before increment descends into the entry, so the directory can be opened.
    // Links are left out because permissions follows them and would change a target outside the
    // scratch tree.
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
  std::string cmd = command + (merge_stderr ? " 2>&1" : "");
#if defined(_WIN32)
  // cmd /c drops the outermost quotes of a line that holds several.
  cmd = "\"" + cmd + "\"";
#endif
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // pclose waits for the command; the loop above has drained the pipe by then, so a long output
  // cannot block it.
  const int status = pclose(p);
  if (out != nullptr) *out = text;
#if defined(_WIN32)
  return status;
#else
  // The wait status is not the exit code itself: exit 3 gives 3 here, while an end by signal gives
  // -1, the same value as a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool have_program(const std::string& name) {
#if defined(_WIN32)
  (void)name;
  return false;  // the oracle programs live on the build host
#else
  return run("command -v " + name + " >/dev/null") == 0;
#endif
}

std::string pillow_python() {
#if defined(_WIN32)
  return {};  // the oracles live on the build host
#endif
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("TAVRIK_PYTHON"); env != nullptr && *env != '\0')
    candidates.emplace_back(env);
  candidates.emplace_back("/usr/bin/python3");
  candidates.emplace_back("python3");
  for (const auto& py : candidates) {
    // The import itself is the test, so an interpreter that is missing or lacks the module falls
    // through to the next candidate, even one named by TAVRIK_PYTHON.
    if (run(quote(py) + " -c 'import PIL' >/dev/null") == 0) return py;
  }
  return {};
}

// Paths fixed at build time are the build host's. A Windows test program
// runs under wine here, which shows the host's root as drive Z:.
static std::string host_path(const char* p) {
  std::string s = p;
#if defined(_WIN32)
  // Only absolute host paths are rewritten: /srv/data becomes Z:\srv\data.
  if (!s.empty() && s[0] == '/') {
    s = "Z:" + s;
    std::replace(s.begin(), s.end(), '/', '\\');
  }
#endif
  return s;
}

std::string corpus_dir() { return host_path(TAVRIK_CORPUS_DIR); }
bool corpus_present() {
  std::error_code ec;
  return fs::is_directory(corpus_dir(), ec);
}
std::string source_dir() { return host_path(TAVRIK_SOURCE_DIR); }
std::string tool_path() { return host_path(TAVRIK_TOOL_PATH); }

std::string target_program(const std::string& path) {
  const std::string emulator = TAVRIK_TARGET_EMULATOR;
  return emulator.empty() ? quote(path) : emulator + " " + quote(path);
}

std::string tool_command(const std::string& args) {
#if defined(_WIN32)
  return quote(tool_path()) + " " + args + " <NUL";
#else
  // The C locale: the console takes GBK bytes unchanged.
  return "LC_ALL=C " + target_program(tool_path()) + " " + args + " </dev/null";
#endif
}

void begin_capture() {
  // Text still buffered from before would otherwise be flushed into the capture. GoogleTest
  // permits one capturer per stream, so end_capture must come before the next begin.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
}

std::string end_capture() {
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

void begin_capture_both() {
  std::fflush(stdout);
  std::fflush(stderr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

Captured end_capture_both() {
  std::fflush(stdout);
  std::fflush(stderr);
  Captured c;
  c.err = testing::internal::GetCapturedStderr();
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

std::string quote(const std::string& s) {
#if defined(_WIN32)
  return "\"" + s + "\"";
#endif
  std::string q = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote added
    // and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

}  // namespace tavrik::test

#include <zlib.h>

namespace tavrik::test {

namespace {
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

bool decode_png_rgba(const std::vector<unsigned char>& png, std::uint32_t* width,
                     std::uint32_t* height, std::vector<unsigned char>* rgba) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 8 || std::memcmp(png.data(), sig, 8) != 0) return false;
  std::size_t pos = 8;
  std::uint32_t w = 0, h = 0;
  int channels = 0;
  std::vector<unsigned char> idat;
  bool end = false;
  while (!end) {
    if (png.size() - pos < 12) return false;
    const std::uint32_t len = be32(&png[pos]);
    // The 12 bytes are the length, type and CRC fields of four bytes each. This bound keeps pos at
    // or below png.size(), so the unsigned subtractions cannot wrap.
    if (len > png.size() - pos - 12) return false;
    const std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    const unsigned char* data = &png[pos + 8];
    if (crc32(crc32(0, &png[pos + 4], 4), data, len) != be32(data + len)) return false;
    if (type == "IHDR") {
      if (len != 13) return false;
      w = be32(data);
      h = be32(data + 4);
      if (data[8] != 8 || data[12] != 0) return false;
      channels = data[9] == 6 ? 4 : data[9] == 2 ? 3 : 0;
      if (channels == 0) return false;
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + len);
    } else if (type == "IEND") {
      end = true;
    }
    pos += 12 + len;
  }
  // Each row has one filter byte ahead of its pixels: a 2-pixel RGB row has stride 6 and takes 7
  // bytes of raw.
  const std::size_t stride = std::size_t{w} * static_cast<std::size_t>(channels);
  std::vector<unsigned char> raw((stride + 1) * h);
  uLongf raw_len = static_cast<uLongf>(raw.size());
  // uncompress fails when the data would overfill raw, and the length test rejects data that is
  // too short.
  if (uncompress(raw.data(), &raw_len, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
      raw_len != raw.size())
    return false;
  std::vector<unsigned char> prev(stride, 0), cur(stride);
  rgba->assign(std::size_t{w} * h * 4, 0);
  const std::size_t bpp = static_cast<std::size_t>(channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char* line = &raw[y * (stride + 1)];
    const int f = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // The same channel in the pixel to the left, above, and above left; positions outside the
      // image count as 0, which is why prev starts zeroed.
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (f) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          // With a = 50, b = 60 and c = 40, p is 70 and the distances are 20, 10 and 30, so b is
          // chosen. Ties go to a, then b.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: return false;
      }
      cur[i] = static_cast<unsigned char>(line[1 + i] + pred);
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      unsigned char* o = &(*rgba)[(std::size_t{y} * w + x) * 4];
      for (int k = 0; k < channels; ++k) o[k] = cur[x * bpp + static_cast<std::size_t>(k)];
      if (channels == 3) o[3] = 255;
    }
    // The finished row becomes the reference for the next one. The old row can be reused
    // uncleared, since each byte of cur is written before it is read.
    prev.swap(cur);
  }
  *width = w;
  *height = h;
  return true;
}

}  // namespace tavrik::test
