// Our side of the GIF writing benchmark (driven by bench/gif_write.py, which
// times Pillow and ImageMagick on the same frames in the same run).
//
//   bench_gif_write FRAMES.rgba WIDTH HEIGHT COUNT OUT_DIR [REPEATS [plain|dithered]]
//
// FRAMES.rgba holds COUNT frames of WIDTH x HEIGHT RGBA pixels back to back.
// Each repeat writes the whole animation at depth 8 to a new file in OUT_DIR
// with gif_open / gif_add_frame / gif_close, once with plain mapping and once
// with error diffusion (or only the mode named). The frames are read from memory that stays the same
// for every repeat; the writer allocates its frame buffer and working buffers
// afresh for every file (gif_open) and reuses them from frame to frame.
// Prints, per mode, the median and fastest wall time of one animation and
// the frames per second of the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavrik/writers/gif_write.hpp"

namespace {

double write_once(const std::vector<unsigned char>& frames, int w, int h, int count,
                  const std::string& path, bool dither) {
  const auto start = std::chrono::steady_clock::now();
  tavrik::GifAnimation anim;
  if (tavrik::gif_open(&anim, path.c_str(), w, h, 4, 8, dither) != 1) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  const std::size_t frame_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  for (int i = 0; i < count; ++i) {
    if (tavrik::gif_add_frame(&anim, frames.data() + frame_bytes * static_cast<std::size_t>(i), w, h, 4,
                              8, dither) != 1) {
      std::fprintf(stderr, "frame %d failed\n", i);
      std::exit(1);
    }
  }
  if (tavrik::gif_close(&anim) != 1) {
    std::fprintf(stderr, "closing %s failed\n", path.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s FRAMES.rgba WIDTH HEIGHT COUNT OUT_DIR [REPEATS [plain|dithered]]\n",
                 argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[2]);
  const int h = std::atoi(argv[3]);
  const int count = std::atoi(argv[4]);
  const std::string out_dir = argv[5];
  const int repeats = argc > 6 ? std::max(1, std::atoi(argv[6])) : 5;
  const std::string only = argc > 7 ? argv[7] : "";

  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr || w <= 0 || h <= 0 || count <= 0) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> frames(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 *
                                    static_cast<std::size_t>(count));
  const std::size_t got = std::fread(frames.data(), 1, frames.size(), in);
  std::fclose(in);
  if (got != frames.size()) {
    std::fprintf(stderr, "%s holds %zu bytes, %zu expected\n", argv[1], got, frames.size());
    return 1;
  }

  for (const bool dither : {false, true}) {
    const char* mode = dither ? "dithered" : "plain";
    if (!only.empty() && only != mode) continue;
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
      const std::string path = out_dir + "/tavrik_" + mode + ".gif";
      times.push_back(write_once(frames, w, h, count, path, dither));
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("tavrik %s median_s %.6f best_s %.6f fps %.2f\n", mode, median,
                times.front(), count / median);
  }
  return 0;
}
