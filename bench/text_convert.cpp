// GBK -> UTF-8 and UTF-8 -> GBK throughput: text_gbk_to_utf8 and
// text_utf8_to_gbk against glibc iconv(3) (CP936 and GBK) on the same bytes
// in the same run.
//
// Input: 64 MiB of GBK text made by a fixed pseudo-random generator (seed 6):
// runs of 1..24 GB2312 characters (lead B0..F7, trail A1..FE, minus the five
// unassigned codes of row D7) and GBK punctuation alternate with runs of
// 1..12 ASCII words, spaces, digits and line feeds, about half of the bytes
// each way. The UTF-8 input is iconv's conversion of that text; both sides
// must produce byte-identical output, which is checked before timing.
//
// Memory: every side writes into one output buffer allocated and touched
// before timing and reused by every run (no page faults in the timed part).
// Each figure is the median of interleaved runs, as wall-clock and as thread
// CPU time.
#include <iconv.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tavrik/text/charset.hpp"
#include "tavrik/text/text_convert.hpp"

namespace {

constexpr std::size_t INPUT_BYTES = 64u << 20;
constexpr int ROUNDS = 7;

struct Rng {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

std::vector<char> make_gbk_text() {
  static const char* const words[] = {"icon", "tavrik", "png", "the", "of", "image", "file",
                                      "size", "2024", "x", "256", "data", "width", "colour"};
  static const char punct[][2] = {{'\xA3', '\xAC'}, {'\xA1', '\xA3'}, {'\xA3', '\xBA'},
                                  {'\xA1', '\xB0'}, {'\xA1', '\xB1'}};
  Rng rng{6};
  std::vector<char> out;
  out.reserve(INPUT_BYTES + 64);
  while (out.size() < INPUT_BYTES) {
    for (std::uint32_t n = 1 + rng.below(24); n > 0; --n) {
      if (rng.below(8) == 0) {
        const auto& p = punct[rng.below(5)];
        out.insert(out.end(), p, p + 2);
        continue;
      }
      unsigned lead, trail;
      do {
        lead = 0xB0 + rng.below(0xF8 - 0xB0);
        trail = 0xA1 + rng.below(0xFF - 0xA1);
      } while (lead == 0xD7 && trail > 0xF9);
      out.push_back(static_cast<char>(lead));
      out.push_back(static_cast<char>(trail));
    }
    for (std::uint32_t n = 1 + rng.below(12); n > 0; --n) {
      const char* w = words[rng.below(sizeof words / sizeof words[0])];
      out.insert(out.end(), w, w + std::strlen(w));
      out.push_back(rng.below(10) == 0 ? '\n' : ' ');
    }
  }
  out.resize(INPUT_BYTES);
  // Do not end inside a double-byte code.
  std::size_t i = 0;
  while (i < out.size()) i += static_cast<unsigned char>(out[i]) >= 0x80 ? 2 : 1;
  if (i > out.size()) out.back() = ' ';
  return out;
}

// One iconv conversion of the whole input; returns the bytes written.
std::size_t iconv_all(iconv_t cd, const std::vector<char>& in, std::vector<char>& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    std::perror("iconv");
    std::exit(1);
  }
  return out.size() - dst_left;
}

// Wall-clock and thread CPU time of one call. The machines are shared: CPU
// time leaves out the time the thread waited for a core.
struct Timing {
  double wall;
  double cpu;
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Timing measure(const std::function<void()>& f) {
  const double c0 = thread_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {wall, thread_cpu_seconds() - c0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Side {
  const char* name;
  std::function<void()> run;
  std::vector<double> wall{}, cpu{};
};

void race(const char* title, std::size_t input_bytes, std::vector<Side> sides) {
  for (auto& s : sides) s.run();  // warm-up
  for (int r = 0; r < ROUNDS; ++r) {
    for (auto& s : sides) {
      const Timing t = measure(s.run);
      s.wall.push_back(t.wall);
      s.cpu.push_back(t.cpu);
    }
  }
  const double our_wall = median(sides[0].wall);
  const double our_cpu = median(sides[0].cpu);
  std::printf("%s (%zu input bytes, medians of %d interleaved runs, reused output buffers)\n",
              title, input_bytes, ROUNDS);
  std::printf("  %-24s %14s %14s %12s %12s\n", "", "wall MB/s", "CPU MB/s", "wall ratio",
              "CPU ratio");
  for (const auto& s : sides) {
    const double wall = median(s.wall);
    const double cpu = median(s.cpu);
    std::printf("  %-24s %14.1f %14.1f %11.2fx %11.2fx\n", s.name,
                static_cast<double>(input_bytes) / wall / 1e6,
                static_cast<double>(input_bytes) / cpu / 1e6, wall / our_wall, cpu / our_cpu);
  }
  std::printf("  (ratio: that side's time / ours)\n");
}

}  // namespace

int main() {
  using namespace tavrik;
  const std::vector<char> gbk = make_gbk_text();

  iconv_t to_utf8_cp936 = iconv_open("UTF-8", "CP936");
  iconv_t to_utf8_gbk = iconv_open("UTF-8", "GBK");
  iconv_t to_gbk_cp936 = iconv_open("CP936", "UTF-8");
  iconv_t to_gbk_gbk = iconv_open("GBK", "UTF-8");
  for (iconv_t cd : {to_utf8_cp936, to_utf8_gbk, to_gbk_cp936, to_gbk_gbk}) {
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      std::perror("iconv_open");
      return 1;
    }
  }

  // The UTF-8 input is the peer's own conversion of the GBK text.
  std::vector<char> utf8(gbk.size() / 2 * 3 + 16);
  utf8.resize(iconv_all(to_utf8_gbk, gbk, utf8));

  std::vector<char> our_utf8(gbk.size() / 2 * 3 + gbk.size() % 2 + 1, 1);
  std::vector<char> peer_utf8(our_utf8.size(), 1);
  std::vector<char> our_gbk(utf8.size() + 1, 1);
  std::vector<char> peer_gbk(utf8.size() + 1, 1);

  charset_init();
  int our_len = 0;
  text_gbk_to_utf8(gbk.data(), static_cast<unsigned>(gbk.size()), our_utf8.data(), &our_len);
  if (static_cast<std::size_t>(our_len) != utf8.size() ||
      std::memcmp(our_utf8.data(), utf8.data(), utf8.size()) != 0) {
    std::fprintf(stderr, "GBK -> UTF-8 output differs from iconv's\n");
    return 1;
  }
  text_utf8_to_gbk(utf8.data(), static_cast<unsigned>(utf8.size()), our_gbk.data(), &our_len);
  if (static_cast<std::size_t>(our_len) != gbk.size() ||
      std::memcmp(our_gbk.data(), gbk.data(), gbk.size()) != 0) {
    std::fprintf(stderr, "UTF-8 -> GBK output differs from the original text\n");
    return 1;
  }
  std::printf("input: %zu bytes GBK, %zu bytes UTF-8; outputs identical to iconv's\n\n",
              gbk.size(), utf8.size());

  race("GBK -> UTF-8", gbk.size(),
       {{"tavrik text_gbk_to_utf8",
         [&] {
           int n;
           text_gbk_to_utf8(gbk.data(), static_cast<unsigned>(gbk.size()), our_utf8.data(), &n);
         }},
        {"iconv CP936 -> UTF-8", [&] { iconv_all(to_utf8_cp936, gbk, peer_utf8); }},
        {"iconv GBK -> UTF-8", [&] { iconv_all(to_utf8_gbk, gbk, peer_utf8); }}});
  race("UTF-8 -> GBK", utf8.size(),
       {{"tavrik text_utf8_to_gbk",
         [&] {
           int n;
           text_utf8_to_gbk(utf8.data(), static_cast<unsigned>(utf8.size()), our_gbk.data(), &n);
         }},
        {"iconv UTF-8 -> CP936", [&] { iconv_all(to_gbk_cp936, utf8, peer_gbk); }},
        {"iconv UTF-8 -> GBK", [&] { iconv_all(to_gbk_gbk, utf8, peer_gbk); }}});

  for (iconv_t cd : {to_utf8_cp936, to_utf8_gbk, to_gbk_cp936, to_gbk_gbk}) iconv_close(cd);
  return 0;
}
