// image_resize against Pillow's Image.resize: one 1024 x 1024 RGBA picture
// (smooth colours with noise, a transparent border and a half-transparent
// band, so premultiplication has work to do) reduced to 256, 128, 64, 48,
// 32, 24 and 16 pixels square, once with the area filter against Pillow's
// BOX and once with Lanczos-3 against Pillow's LANCZOS. Pillow reads the same
// bytes and times its seven resizes inside python (Image.resize of an RGBA
// image premultiplies, filters and divides back, as ours does), so no
// process start-up is counted. Both sides make every output in fresh memory.
// Median of many rounds on each side.
//
// usage: bench_image_resize [PYTHON]   (default: $TAVRIK_PYTHON, else /usr/bin/python3)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/image_resize.hpp"

namespace {

constexpr unsigned kSide = 1024;
constexpr unsigned kSizes[] = {256, 128, 64, 48, 32, 24, 16};

std::vector<unsigned char> picture() {
  std::mt19937 rng(5);
  std::vector<unsigned char> px(std::size_t{kSide} * kSide * 4);
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      unsigned char* p = &px[(std::size_t{y} * kSide + x) * 4];
      p[0] = static_cast<unsigned char>((x / 4 + rng() % 16) & 0xFF);
      p[1] = static_cast<unsigned char>((y / 4 + rng() % 16) & 0xFF);
      p[2] = static_cast<unsigned char>(((x + y) / 8) & 0xFF);
      const bool border = x < 40 || y < 40 || x >= kSide - 40 || y >= kSide - 40;
      p[3] = border ? 0 : (y > 500 && y < 600 ? 128 : 255);
    }
  }
  return px;
}

double ours_seconds(std::vector<unsigned char>& px, std::int32_t filter) {
  tavrik::ImageData src{tavrik::IMAGE_PNG, 0, kSide, kSide, px.data()};
  auto once = [&] {
    for (unsigned s : kSizes) {
      tavrik::ImageData out{};
      if (tavrik::image_resize(&src, s, s, filter, &out) != 0) std::abort();
      tavrik::image_release(&out);
    }
  };
  const auto t = tavrik::bench::race(once, [] {}, 30);
  return t.ours;
}

// Pillow's median time for the seven sizes with the given filter, or -1.
double pillow_seconds(const std::string& python, const std::string& raw, const char* filter) {
  std::string script =
      "import statistics,sys,time\n"
      "from PIL import Image\n"
      "L=getattr(Image,'Resampling',Image)\n"
      "im=Image.frombytes('RGBA',(1024,1024),open(sys.argv[1],'rb').read())\n"
      "f=getattr(L,sys.argv[2])\n"
      "def once():\n"
      "  for s in (256,128,64,48,32,24,16): im.resize((s,s),f)\n"
      "once()\n"
      "t=[]\n"
      "for i in range(30):\n"
      "  a=time.perf_counter(); once(); t.append(time.perf_counter()-a)\n"
      "print(statistics.median(t))\n";
  const std::string cmd = "'" + python + "' -c \"" + script + "\" '" + raw + "' " + filter;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  double v = -1;
  if (std::fscanf(p, "%lf", &v) != 1) v = -1;
  pclose(p);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::string python = "/usr/bin/python3";
  if (const char* env = std::getenv("TAVRIK_PYTHON"); env != nullptr && *env != '\0') python = env;
  if (argc > 1) python = argv[1];
  std::vector<unsigned char> px = picture();
  const std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  const std::string raw = dir + "/tavrik-bench-resize.rgba";
  std::FILE* f = std::fopen(raw.c_str(), "wb");
  if (f == nullptr) return 1;
  std::fwrite(px.data(), 1, px.size(), f);
  std::fclose(f);

  std::printf("Resize 1024x1024 RGBA to 256,128,64,48,32,24,16 (all seven, median of 30)\n");
  const struct {
    std::int32_t ours;
    const char* peer;
    const char* name;
  } modes[] = {{tavrik::RESIZE_AREA, "BOX", "area / BOX"},
               {tavrik::RESIZE_LANCZOS3, "LANCZOS", "Lanczos-3 / LANCZOS"}};
  for (const auto& m : modes) {
    const double ours = ours_seconds(px, m.ours);
    const double peer = pillow_seconds(python, raw, m.peer);
    std::printf("  %-20s tavrik %8.3f ms   Pillow %8.3f ms   ratio Pillow/tavrik %.2f\n", m.name,
                ours * 1e3, peer * 1e3, peer > 0 ? peer / ours : 0.0);
  }
  std::remove(raw.c_str());
  return 0;
}
