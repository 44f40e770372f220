// DEFLATE alone, on the bitmaps the tool writes: every PNG named on the
// command line (or found in the folders named) is decoded once with the
// loader, and its rows with filter byte 0, exactly what the PNG writer
// compresses, are compressed by
//   - the writer's zlib path (streaming deflate at level 6, window sized to
//     the image), the compressor of the builds without libdeflate;
//   - the writer's own path of this build (png_detail::deflate_rows, with
//     its copy into one buffer when that is libdeflate);
//   - libdeflate at every level 1..12, one compressor per level reused, and
//     level 6 once more on rows filtered as libpng chooses (each row the
//     filter with the smallest sum of magnitudes), to show what filters do.
// Each line gives the total compressed size and the median time of `rounds`
// passes over the whole set (compressors alternate within a round, so all
// see the same load); the level the writer uses must give a total no larger
// than zlib level 6's.
//
//   bench_png_deflate [--rounds N] FILE_OR_DIR...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "image/png_deflate.hpp"
#include "tavrik/image/image.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

struct Picture {
  std::uint32_t width, height;
  Bytes rgba;      // what the writer is given
  Bytes filtered;  // rows led by filter byte 0
  Bytes adaptive;  // rows filtered by the smallest sum of magnitudes
};

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// libpng's heuristic: each row takes the filter whose output, read as signed
// bytes, has the smallest sum of magnitudes (None on a tie).
Bytes adaptive_rows(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * 4;
  Bytes out, zero(n, 0), cand[5];
  for (auto& c : cand) c.resize(n);
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char* row = &rgba[n * y];
    const unsigned char* up = y > 0 ? &rgba[n * (y - 1)] : zero.data();
    unsigned long best_sum = ~0ul;
    int best = 0;
    for (int f = 0; f < 5; ++f) {
      unsigned long sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
        const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
        const auto v = static_cast<unsigned char>(row[i] - pred);
        cand[f][i] = v;
        sum += v < 128 ? v : 256u - v;
      }
      if (sum < best_sum) best_sum = sum, best = f;
    }
    out.push_back(static_cast<unsigned char>(best));
    out.insert(out.end(), cand[best].begin(), cand[best].end());
  }
  return out;
}

bool load(const std::string& path, std::vector<Picture>* out) {
  tavrik::ImageData img{};
  if (tavrik::image_load_raw(&img, path.c_str()) != 0) return false;
  Picture p{img.width, img.height, {}, {}, {}};
  const std::size_t row = std::size_t{img.width} * 4;
  p.rgba.assign(img.pixels, img.pixels + row * img.height);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    p.filtered.push_back(0);
    p.filtered.insert(p.filtered.end(), img.pixels + row * y, img.pixels + row * (y + 1));
  }
  tavrik::image_release(&img);
  p.adaptive = adaptive_rows(p.rgba, p.width, p.height);
  out->push_back(std::move(p));
  return true;
}

struct Result {
  std::string name;
  std::uint64_t bytes = 0;
  std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  if (paths.empty() || rounds < 1) {
    std::fprintf(stderr, "usage: bench_png_deflate [--rounds N] FILE_OR_DIR...\n");
    return 2;
  }
  tavrik::image_codecs_init();
  std::vector<Picture> pics;
  std::uint64_t raw_total = 0;
  for (const auto& p : paths) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.path().extension() == ".png") files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(p);
    }
    for (const auto& f : files)
      if (!load(f, &pics)) std::fprintf(stderr, "skipped (not decoded): %s\n", f.c_str());
  }
  for (const auto& p : pics) raw_total += p.filtered.size();
  if (pics.empty()) {
    std::fprintf(stderr, "no PNG decoded\n");
    return 1;
  }

  using Pass = std::function<std::uint64_t()>;
  std::vector<std::pair<Result, Pass>> runs;
  runs.push_back({{"zlib level 6 (zlib writer)", 0, {}}, [&] {
                    std::uint64_t total = 0;
                    for (const auto& p : pics) {
                      tavrik::png_detail::BlockChain out(p.filtered.size() / 2);
                      if (tavrik::png_detail::deflate_rows_zlib(p.rgba.data(), p.width * 4u,
                                                                p.height, out) != 0)
                        std::abort();
                      total += out.total();
                    }
                    return total;
                  }});
  runs.push_back({{std::string("this build's writer (") + tavrik::image_png_compressor() + ")",
                   0, {}},
                  [&] {
                    std::uint64_t total = 0;
                    for (const auto& p : pics) {
                      tavrik::png_detail::BlockChain out(p.filtered.size() / 2);
                      if (tavrik::png_detail::deflate_rows(p.rgba.data(), p.width * 4u, p.height,
                                                           out) != 0)
                        std::abort();
                      total += out.total();
                    }
                    return total;
                  }});
  std::vector<libdeflate_compressor*> compressors;
  Bytes outbuf;
  // Level 6 once more on rows filtered the way libpng chooses, for every
  // level plain: the filters do not pay on icons (DECISIONS.md).
  for (const auto& [level, adaptive] : std::vector<std::pair<int, int>>{
           {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 0},
           {10, 0}, {11, 0}, {12, 0}}) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    compressors.push_back(c);
    const std::string name =
        "libdeflate level " + std::to_string(level) + (adaptive ? ", libpng's filters" : "");
    runs.push_back({{name, 0, {}}, [&outbuf, &pics, c, adaptive = adaptive] {
                      std::uint64_t total = 0;
                      for (const auto& p : pics) {
                        const Bytes& in = adaptive ? p.adaptive : p.filtered;
                        const std::size_t bound =
                            libdeflate_zlib_compress_bound(c, in.size());
                        if (outbuf.size() < bound) outbuf.resize(bound);
                        const std::size_t n = libdeflate_zlib_compress(
                            c, in.data(), in.size(), outbuf.data(), bound);
                        if (n == 0) std::abort();
                        total += n;
                      }
                      return total;
                    }});
  }
  for (int r = 0; r <= rounds; ++r) {
    for (auto& [res, pass] : runs) {
      const auto t0 = std::chrono::steady_clock::now();
      res.bytes = pass();
      const auto t1 = std::chrono::steady_clock::now();
      if (r > 0) res.times.push_back(std::chrono::duration<double>(t1 - t0).count());  // 0: warm-up
    }
  }
  for (auto* c : compressors) libdeflate_free_compressor(c);

  std::printf("DEFLATE of %zu bitmaps (%llu bytes of filtered rows), median of %d passes\n",
              pics.size(), static_cast<unsigned long long>(raw_total), rounds);
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double zlib_time = median(runs[0].first.times);
  const std::uint64_t zlib_bytes = runs[0].first.bytes;
  std::printf("  %-44s %12s %9s %10s %10s\n", "compressor", "bytes", "ms", "size/zlib", "time/zlib");
  for (const auto& [res, pass] : runs) {
    const double t = median(res.times);
    std::printf("  %-44s %12llu %9.1f %10.4f %10.2f\n", res.name.c_str(),
                static_cast<unsigned long long>(res.bytes), t * 1e3,
                static_cast<double>(res.bytes) / static_cast<double>(zlib_bytes), t / zlib_time);
  }
  return 0;
}
