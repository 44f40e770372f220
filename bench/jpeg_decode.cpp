// JPEG decoding speed: Tavrik's jpgdec_decode against libjpeg-turbo's
// turbojpeg API (accurate integer IDCT, fancy upsampling, RGB output), on the
// same bytes in the same run.
//
// Input: a 4000 x 3000 photo-like picture (smooth shading, soft blobs, edges,
// fine grain; generated here, deterministic) encoded by libjpeg-turbo at
// quality 90: baseline 4:2:0, baseline 4:4:4 and progressive 4:2:0.
//
// Memory: "reused" runs decode into memory already touched by an earlier
// decode (jpgdec_decode keeps the previous image's buffers for the next
// frame; turbojpeg decodes into one buffer allocated before the loop).
// "fresh" runs start from new memory every time (jpgdec_done before each
// decode; a new malloc'ed output buffer per turbojpeg call). libjpeg-turbo
// picks its SIMD code once per process, so its figures without SIMD come from
// a child process started with JSIMD_FORCENONE=1 on the same bytes.
//
// Figures are the fastest of several runs (the machine is shared and noisy)
// in megapixels per second; the ratio is our time over the peer's. Each
// comparison also prints one line for scripts:
//   RATIO <job> <ours_ms> <peer_ms> <ours/peer>
// with job jpeg_decode_<kind>_<memory>[_nosimd], kind baseline420,
// baseline444 or progressive420, memory fresh or reused (the same for both
// sides), _nosimd when the peer runs without SIMD.
//
// `--ours-only KIND [fresh|reused]` decodes one of the pictures with our
// decoder and nothing else (the peer only encodes it), for a profiler such as
// callgrind: fresh decodes once from new memory, reused decodes twice and the
// second decode reuses the first one's buffers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "tavrik/jpeg/decoder/jpgdec.hpp"
#include "jpeg/decoder/jpgdec_internal.hpp"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRuns = 9;

// CPU time of this thread: on a shared machine it is far steadier than the
// wall clock, and it still counts the page faults of fresh memory.
double thread_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <typename F>
double time_once(F&& f) {
  const double t0 = thread_ms();
  f();
  return thread_ms() - t0;
}

std::uint32_t hash32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Smoothly interpolated lattice noise in [0, 1).
double value_noise(double x, double y, std::uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x));
  const int yi = static_cast<int>(std::floor(y));
  const double fx = x - xi;
  const double fy = y - yi;
  auto lattice = [seed](int a, int b) {
    return (hash32(static_cast<std::uint32_t>(a) * 73856093u ^ static_cast<std::uint32_t>(b) * 19349663u ^
                   seed) & 0xFFFF) / 65536.0;
  };
  const double sx = fx * fx * (3 - 2 * fx);
  const double sy = fy * fy * (3 - 2 * fy);
  const double top = lattice(xi, yi) + (lattice(xi + 1, yi) - lattice(xi, yi)) * sx;
  const double bottom = lattice(xi, yi + 1) + (lattice(xi + 1, yi + 1) - lattice(xi, yi + 1)) * sx;
  return top + (bottom - top) * sy;
}

std::vector<unsigned char> photo_like() {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Large soft structures, mid-size texture, and grain.
      const double broad = value_noise(x / 700.0, y / 700.0, 1);
      const double mid = value_noise(x / 90.0, y / 90.0, 2);
      const double fine = value_noise(x / 9.0, y / 9.0, 3);
      const double edge = value_noise(x / 250.0, y / 250.0, 4) > 0.55 ? 1.0 : 0.0;
      const double grain = (hash32(static_cast<std::uint32_t>(y * kWidth + x)) & 0xFF) / 255.0 - 0.5;
      const double shade = 30 + 140 * broad + 40 * mid + 30 * fine + 25 * edge;
      const double tint[3] = {1.0 + 0.25 * (mid - 0.5), 0.95, 0.85 + 0.3 * broad};
      for (int c = 0; c < 3; ++c) {
        const double v = shade * tint[c] + 16 * grain + (c == 2 ? 20 * edge : 0);
        rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return rgb;
}

std::vector<unsigned char> encode(const std::vector<unsigned char>& rgb, int subsamp, int flags) {
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(h, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, subsamp, 90, flags) != 0) {
    std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(h));
    std::exit(1);
  }
  std::vector<unsigned char> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

// The peer's decoder on one picture: reused output buffer and fresh ones.
class Peer {
 public:
  explicit Peer(const std::vector<unsigned char>& jpeg)
      : jpeg_(jpeg), handle_(tjInitDecompress()), out_(static_cast<std::size_t>(kWidth) * kHeight * 3) {
    decode_into(out_.data());
  }
  ~Peer() { tjDestroy(handle_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  double reused() {
    return time_once([&] { decode_into(out_.data()); });
  }
  double fresh() {
    return time_once([&] {
      auto* dst = static_cast<unsigned char*>(std::malloc(out_.size()));
      decode_into(dst);
      std::free(dst);
    });
  }

 private:
  void decode_into(unsigned char* dst) {
    if (tjDecompress2(handle_, jpeg_.data(), jpeg_.size(), dst, kWidth, 0, kHeight, TJPF_RGB, 0) != 0) {
      std::fprintf(stderr, "tjDecompress2: %s\n", tjGetErrorStr2(handle_));
      std::exit(1);
    }
  }
  const std::vector<unsigned char>& jpeg_;
  tjhandle handle_;
  std::vector<unsigned char> out_;
};

struct PeerTimes {
  double reused_ms;
  double fresh_ms;
};

PeerTimes time_peer(const std::vector<unsigned char>& jpeg) {
  Peer peer(jpeg);
  PeerTimes t{1e30, 1e30};
  for (int i = 0; i < kRuns; ++i) {
    t.reused_ms = std::min(t.reused_ms, peer.reused());
    t.fresh_ms = std::min(t.fresh_ms, peer.fresh());
  }
  return t;
}

void write_file(const std::string& path, const std::vector<unsigned char>& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::exit(1);
  std::fclose(f);
}

std::vector<unsigned char> read_file(const char* path) {
  std::vector<unsigned char> data;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) std::exit(1);
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// Times libjpeg-turbo in a child process with its SIMD switched off.
PeerTimes time_peer_without_simd(const char* self, const std::vector<unsigned char>& jpeg) {
  char path[] = "/tmp/tavrik-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::exit(1);
  close(fd);
  write_file(path, jpeg);
  int pipefd[2];
  if (pipe(pipefd) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    setenv("JSIMD_FORCENONE", "1", 1);
    execl(self, self, "--peer", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  char text[128] = {};
  const ssize_t got = read(pipefd[0], text, sizeof text - 1);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  unlink(path);
  PeerTimes t{-1, -1};
  if (got <= 0 || std::sscanf(text, "%lf %lf", &t.reused_ms, &t.fresh_ms) != 2) {
    std::fprintf(stderr, "peer without SIMD: no result\n");
  }
  return t;
}

double mps(double ms) { return kWidth * static_cast<double>(kHeight) / 1e6 / (ms / 1000.0); }

void report(const char* what, const std::string& job, double ours_ms, double peer_ms) {
  std::printf("  %-44s ours %7.1f ms %6.1f MP/s | peer %7.1f ms %6.1f MP/s | ratio %.2f\n", what,
              ours_ms, mps(ours_ms), peer_ms, mps(peer_ms), ours_ms / peer_ms);
  std::printf("RATIO %s %.1f %.1f %.3f\n", job.c_str(), ours_ms, peer_ms, ours_ms / peer_ms);
}

struct Kind {
  int subsamp;
  int flags;
  const char* name;
  const char* job;
};

constexpr Kind kKinds[] = {{TJSAMP_420, 0, "baseline 4:2:0", "baseline420"},
                           {TJSAMP_444, 0, "baseline 4:4:4", "baseline444"},
                           {TJSAMP_420, TJFLAG_PROGRESSIVE, "progressive 4:2:0", "progressive420"}};

int ours_only(const char* kind_name, const char* memory) {
  using namespace tavrik;
  for (const Kind& kind : kKinds) {
    if (std::strcmp(kind.job, kind_name) != 0) continue;
    const std::vector<unsigned char> jpeg = encode(photo_like(), kind.subsamp, kind.flags);
    const int rounds = std::strcmp(memory, "reused") == 0 ? 2 : 1;
    for (int i = 0; i < rounds; ++i) {
      if (jpgdec_decode(jpeg.data(), static_cast<int>(jpeg.size())) != JPGDEC_OK) return 1;
    }
    jpgdec_done();
    return 0;
  }
  std::fprintf(stderr, "kinds: baseline420 baseline444 progressive420\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrik;
  if (argc >= 3 && std::strcmp(argv[1], "--ours-only") == 0) {
    return ours_only(argv[2], argc >= 4 ? argv[3] : "fresh");
  }
  if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) {
    const PeerTimes t = time_peer(read_file(argv[2]));
    std::printf("%f %f\n", t.reused_ms, t.fresh_ms);
    return 0;
  }
  const std::vector<unsigned char> rgb = photo_like();
  const char* vector = jpgdec_vector_kernels() != nullptr ? jpgdec_vector_kernels()->name : "none";
  std::printf("jpeg_decode: %d x %d photo-like picture, quality 90, fastest of %d runs, "
              "CPU time of the decoding thread\n",
              kWidth, kHeight, kRuns);
  std::printf("ours: jpgdec_decode (vector kernels: %s); peer: libjpeg-turbo turbojpeg, "
              "tjDecompress2 to RGB, accurate integer IDCT, fancy upsampling\n",
              vector);
  for (const Kind& kind : kKinds) {
    const std::vector<unsigned char> jpeg = encode(rgb, kind.subsamp, kind.flags);
    std::printf("%s: %zu bytes (%.2f bits per pixel)\n", kind.name, jpeg.size(),
                8.0 * static_cast<double>(jpeg.size()) / (kWidth * static_cast<double>(kHeight)));
    auto decode = [&] {
      if (jpgdec_decode(jpeg.data(), static_cast<int>(jpeg.size())) != JPGDEC_OK) {
        std::fprintf(stderr, "jpgdec_decode failed\n");
        std::exit(1);
      }
    };
    // Ours and the peer's SIMD build take turns, so both see the same load.
    double ours_reused = 1e30, ours_fresh = 1e30, ours_scalar = 1e30;
    PeerTimes peer{1e30, 1e30};
    {
      Peer p(jpeg);
      for (int i = 0; i < kRuns; ++i) {
        jpgdec_set_form(JpgDecForm::automatic);
        jpgdec_done();
        ours_fresh = std::min(ours_fresh, time_once(decode));
        ours_reused = std::min(ours_reused, time_once(decode));
        jpgdec_set_form(JpgDecForm::scalar);
        ours_scalar = std::min(ours_scalar, time_once(decode));
        peer.reused_ms = std::min(peer.reused_ms, p.reused());
        peer.fresh_ms = std::min(peer.fresh_ms, p.fresh());
      }
    }
    jpgdec_set_form(JpgDecForm::automatic);
    jpgdec_done();
    const PeerTimes plain = time_peer_without_simd(argv[0], jpeg);
    const std::string job = std::string("jpeg_decode_") + kind.job;
    report("reused memory, both with SIMD", job + "_reused", ours_reused, peer.reused_ms);
    report("fresh memory, both with SIMD", job + "_fresh", ours_fresh, peer.fresh_ms);
    report("reused memory, ours vs peer without SIMD", job + "_reused_nosimd", ours_reused,
           plain.reused_ms);
    report("reused memory, both scalar", job + "_reused_scalar_nosimd", ours_scalar,
           plain.reused_ms);
    report("fresh memory, ours vs peer without SIMD", job + "_fresh_nosimd", ours_fresh,
           plain.fresh_ms);
  }
  return 0;
}
