// jpeg_encode against libjpeg-turbo's turbojpeg compressing the same pixels:
// a 4000 x 3000 photo-like RGB image, quality 90, 4:4:4, baseline with the
// standard Huffman tables (turbojpeg's default: no optimisation, accurate
// integer DCT). Both sides write into an output buffer allocated once and
// reused by every run (ours: a memory sink over a buffer of tjBufSize bytes;
// turbojpeg: TJFLAG_NOREALLOC into a tjAlloc'd buffer of the same size), and
// both read the same input pixels. Times are medians of interleaved runs.
//
// The program measures with libjpeg-turbo's SIMD as the library chooses,
// then runs itself again with JSIMD_FORCENONE=1, which makes libjpeg-turbo
// use its plain C code, and measures again. Each comparison also prints one
// line for scripts:
//   RATIO <job> <ours_ms> <peer_ms> <ours/peer>
// (job jpeg_encode_444_q90_rgb and so on, "_nosimd" when the peer runs
// without SIMD).
//
// `--ours-only [FILE]` encodes the RGB picture once with our fastest form and
// nothing else (no peer, no timing), for a profiler such as callgrind; FILE,
// when given, receives the encoding.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <turbojpeg.h>
#include <unistd.h>

#include "bench/bench_util.hpp"
#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "jpeg/encoder/jpeg_encode_internal.hpp"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;

std::vector<unsigned char> photo_like(int components) {
  // Smooth colour fields, hard-edged shapes and sensor-like grain.
  std::vector<unsigned char> px(static_cast<std::size_t>(kWidth) * kHeight *
                                static_cast<std::size_t>(components));
  std::mt19937 rng(7);
  std::normal_distribution<float> grain(0.0f, 3.0f);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float u = static_cast<float>(x) / 211.0f;
      const float v = static_cast<float>(y) / 173.0f;
      float rgb[3] = {128 + 90 * std::sin(u) * std::cos(0.7f * v),
                      128 + 80 * std::cos(0.5f * u + v), 100 + 60 * std::sin(0.3f * u - 0.9f * v)};
      if (((x / 500) + (y / 400)) % 3 == 0) rgb[2] += 60;
      unsigned char* p =
          &px[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) *
              static_cast<std::size_t>(components)];
      for (int c = 0; c < components; ++c) {
        const float s = c < 3 ? rgb[c] + grain(rng) : 255.0f;
        p[c] = static_cast<unsigned char>(s < 0 ? 0 : (s > 255 ? 255 : s));
      }
    }
  }
  return px;
}

struct MemorySink {
  unsigned char* data;
  std::size_t capacity;
  std::size_t size;
};

std::size_t memory_write(const void* src, std::size_t size, std::size_t count, void* sink) {
  auto* m = static_cast<MemorySink*>(sink);
  const std::size_t n = size * count;
  if (n > m->capacity - m->size) std::abort();
  std::memcpy(m->data + m->size, src, n);
  m->size += n;
  return count;
}

void compare(const char* label, const char* job, bool no_simd, tavrik::JpegEncodeForm form,
             int components, int pixel_format, tjhandle tj, unsigned char* out,
             unsigned long capacity) {
  const std::vector<unsigned char> px = photo_like(components);
  MemorySink sink{out, capacity, 0};
  int count = 0;
  unsigned long tj_size = 0;
  auto ours = [&] {
    sink.size = 0;
    if (tavrik::jpeg_encode_with(form, &sink, memory_write, &count, px.data(), kWidth, kHeight,
                                 components, kQuality) != 1)
      std::abort();
  };
  auto peer = [&] {
    unsigned char* buf = out;
    tj_size = capacity;
    if (tjCompress2(tj, px.data(), kWidth, 0, kHeight, pixel_format, &buf, &tj_size, TJSAMP_444,
                    kQuality, TJFLAG_NOREALLOC) != 0) {
      std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(tj));
      std::abort();
    }
  };
  const auto t = tavrik::bench::race(ours, peer, 7);
  const double mp = static_cast<double>(kWidth) * kHeight / 1e6;
  std::printf("%-34s ours %7.1f MP/s (%6.1f ms, %8zu bytes)  libjpeg-turbo %7.1f MP/s "
              "(%6.1f ms, %8lu bytes)  time ratio ours/peer %.2f\n",
              label, mp / t.ours, t.ours * 1e3, sink.size, mp / t.peer, t.peer * 1e3, tj_size,
              t.ours / t.peer);
  std::printf("RATIO %s%s %.1f %.1f %.3f\n", job, no_simd ? "_nosimd" : "", t.ours * 1e3,
              t.peer * 1e3, t.ours / t.peer);
}

tavrik::JpegEncodeForm best_form() {
  return tavrik::jpeg_form_available(tavrik::JpegEncodeForm::avx2) ? tavrik::JpegEncodeForm::avx2
                                                                    : tavrik::JpegEncodeForm::portable;
}

// One encoding of the RGB picture by our fastest form, nothing else.
int ours_only(const char* path) {
  const std::vector<unsigned char> px = photo_like(3);
  std::vector<unsigned char> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  MemorySink sink{out.data(), out.size(), 0};
  if (tavrik::jpeg_encode_with(best_form(), &sink, memory_write, nullptr, px.data(), kWidth,
                               kHeight, 3, kQuality) != 1)
    return 1;
  if (path != nullptr) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, sink.size, f) != sink.size) return 1;
    std::fclose(f);
  }
  std::fprintf(stderr, "%zu bytes\n", sink.size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--ours-only") == 0) return ours_only(argc >= 3 ? argv[2] : nullptr);
  const char* forced = std::getenv("JSIMD_FORCENONE");
  const bool no_simd = forced != nullptr && std::strcmp(forced, "1") == 0;
  std::printf("jpeg_encode vs turbojpeg: %d x %d, quality %d, 4:4:4, output into a reused "
              "buffer on both sides; libjpeg-turbo SIMD %s; our vector kernels %s\n",
              kWidth, kHeight, kQuality, no_simd ? "OFF (JSIMD_FORCENONE=1)" : "as available",
              tavrik::jpeg_form_available(tavrik::JpegEncodeForm::avx2) ? "AVX2" : "none");
  tjhandle tj = tjInitCompress();
  const unsigned long capacity = tjBufSize(kWidth, kHeight, TJSAMP_444);
  unsigned char* out = tjAlloc(static_cast<int>(capacity));
  if (tj == nullptr || out == nullptr) return 1;
  std::memset(out, 0, capacity);  // fault the pages in before timing

  const auto best = best_form();
  compare("RGB (jpeg_encode)", "jpeg_encode_444_q90_rgb", no_simd, best, 3, TJPF_RGB, tj, out,
          capacity);
  compare("RGBA, alpha ignored (jpeg_encode)", "jpeg_encode_444_q90_rgba", no_simd, best, 4,
          TJPF_RGBX, tj, out, capacity);
  compare("RGB, portable kernels", "jpeg_encode_444_q90_rgb_portable", no_simd,
          tavrik::JpegEncodeForm::portable, 3, TJPF_RGB, tj, out, capacity);
  tjFree(out);
  tjDestroy(tj);
  std::fflush(stdout);

  if (!no_simd && (argc < 2 || std::strcmp(argv[1], "--once") != 0)) {
    setenv("JSIMD_FORCENONE", "1", 1);
    execv(argv[0], argv);
    std::perror("execv");
    return 1;
  }
  return 0;
}
