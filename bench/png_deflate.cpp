// DEFLATE alone, on the bitmaps the tool writes: every PNG named on the
// command line (or found in the folders named) is decoded once with the
// loader, and its rows are compressed by
//   - zlib level 6 on the rows unfiltered (filter byte 0 each), window sized
//     to the image: what the writer gave before it filtered, and the
//     reference of the size rule (the writer's total must not be larger);
//   - zlib level 6 on the rows as the writer filters them (png_filter.cpp),
//     which is what the builds without libdeflate write;
//   - this build's writer: the filter choice and the build's compressor,
//     exactly png_put_image's work short of the chunks (filtering timed);
//   - libdeflate at every level 1..12 on the writer's filtered rows, one
//     compressor per level reused; level 6 also on unfiltered rows and on
//     rows all filtered the way libpng chooses (each row the filter with the
//     smallest sum of magnitudes), to show what each part of the rule does.
// Each line gives the total compressed size and the median time of `rounds`
// passes over the whole set (compressors alternate within a round, so all
// see the same load).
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
#include <zlib.h>

#include "image/png_deflate.hpp"
#include "tavrik/image/image.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

struct Picture {
  std::uint32_t width, height;
  Bytes rgba;      // what the writer is given
  Bytes plain;     // rows led by filter byte 0
  Bytes adaptive;  // rows filtered by the smallest sum of magnitudes
  Bytes writer;    // rows as the writer filters them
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
  Picture p{img.width, img.height, {}, {}, {}, {}};
  const std::size_t row = std::size_t{img.width} * 4;
  p.rgba.assign(img.pixels, img.pixels + row * img.height);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    p.plain.push_back(0);
    p.plain.insert(p.plain.end(), img.pixels + row * y, img.pixels + row * (y + 1));
  }
  p.writer.resize(p.plain.size());
  tavrik::png_detail::RowFilter filter(img.pixels, row, img.height, 4);
  for (std::uint32_t y = 0; y < img.height; ++y) filter.row(y, &p.writer[(row + 1) * y]);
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
  for (const auto& p : pics) raw_total += p.plain.size();
  if (pics.empty()) {
    std::fprintf(stderr, "no PNG decoded\n");
    return 1;
  }

  using Pass = std::function<std::uint64_t()>;
  std::vector<std::pair<Result, Pass>> runs;
  Bytes outbuf;
  const auto room = [&outbuf](std::size_t n) {
    const std::size_t bound = static_cast<std::size_t>(tavrik::png_detail::zlib_bound(n));
    if (outbuf.size() < bound) outbuf.resize(bound);
    return bound;
  };
  // zlib level 6 in one call, window and hash table sized as the writer's.
  const auto zlib6 = [&](const Bytes& in) {
    const std::size_t bound = room(in.size());
    int bits = 15, mem = 8;
    tavrik::png_detail::zlib_window_for(in.size(), &bits, &mem);
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, bits, mem, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = outbuf.data();
    z.avail_out = static_cast<uInt>(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    const std::uint64_t n = z.total_out;
    deflateEnd(&z);
    return n;
  };
  runs.push_back({{"zlib level 6, unfiltered (reference)", 0, {}}, [&] {
                    std::uint64_t total = 0;
                    for (const auto& p : pics) total += zlib6(p.plain);
                    return total;
                  }});
  runs.push_back({{"zlib level 6, writer's filters (zlib builds)", 0, {}}, [&] {
                    std::uint64_t total = 0;
                    for (const auto& p : pics) total += zlib6(p.writer);
                    return total;
                  }});
  Bytes rows;
  runs.push_back({{std::string("this build's writer (") + tavrik::image_png_compressor() + ")",
                   0, {}},
                  [&] {
                    std::uint64_t total = 0;
                    for (const auto& p : pics) {
                      const std::size_t row = std::size_t{p.width} * 4;
                      rows.resize(p.plain.size());
                      tavrik::png_detail::RowFilter filter(p.rgba.data(), row, p.height, 4);
                      for (std::uint32_t y = 0; y < p.height; ++y)
                        filter.row(y, &rows[(row + 1) * y]);
                      const std::size_t bound = room(rows.size());
                      const std::size_t n = tavrik::png_detail::compress_whole(
                          rows.data(), rows.size(), outbuf.data(), bound);
                      if (n == 0) std::abort();
                      total += n;
                    }
                    return total;
                  }});
  std::vector<libdeflate_compressor*> compressors;
  enum Rows { WRITER, PLAIN, ADAPTIVE };
  std::vector<std::pair<int, Rows>> levels;
  for (int level = 1; level <= 12; ++level) levels.push_back({level, WRITER});
  levels.push_back({6, PLAIN});
  levels.push_back({6, ADAPTIVE});
  for (const auto& [level, which] : levels) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    compressors.push_back(c);
    const std::string name = "libdeflate level " + std::to_string(level) +
                             (which == WRITER  ? ", writer's filters"
                              : which == PLAIN ? ", unfiltered"
                                               : ", every image filtered");
    runs.push_back({{name, 0, {}}, [&outbuf, &pics, c, which = which] {
                      std::uint64_t total = 0;
                      for (const auto& p : pics) {
                        const Bytes& in = which == WRITER  ? p.writer
                                          : which == PLAIN ? p.plain
                                                           : p.adaptive;
                        const std::size_t bound = libdeflate_zlib_compress_bound(c, in.size());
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
  std::printf("  %-48s %12s %9s %10s %10s\n", "compressor", "bytes", "ms", "size/zlib", "time/zlib");
  for (const auto& [res, pass] : runs) {
    const double t = median(res.times);
    std::printf("  %-48s %12llu %9.1f %10.4f %10.2f\n", res.name.c_str(),
                static_cast<unsigned long long>(res.bytes), t * 1e3,
                static_cast<double>(res.bytes) / static_cast<double>(zlib_bytes), t / zlib_time);
  }
  return 0;
}
