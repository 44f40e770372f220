// Helpers of the JPEG encoder tests: a recording sink, test images, PPM
// files for the libjpeg-turbo programs, JPEG segment walking and PSNR.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "jpeg/encoder/jpeg_encode_internal.hpp"

namespace tavrik::test {

// A sink that keeps every byte and the size of every write.
struct Recorder {
  std::vector<unsigned char> bytes;
  std::vector<std::size_t> writes;
  bool counts_were_one = true;  // the encoder always passes count 1
};

inline std::size_t record_write(const void* data, std::size_t size, std::size_t count,
                                void* sink) {
  auto* r = static_cast<Recorder*>(sink);
  if (count != 1) r->counts_were_one = false;
  const auto* p = static_cast<const unsigned char*>(data);
  r->bytes.insert(r->bytes.end(), p, p + size * count);
  r->writes.push_back(size * count);
  return count;
}

// A sink that stores nothing and reports failure.
inline std::size_t failing_write(const void*, std::size_t, std::size_t, void* sink) {
  ++*static_cast<std::size_t*>(sink);
  return 0;
}

struct Encoded {
  int result = -1;
  int count = -1;
  std::vector<unsigned char> bytes;
};

inline Encoded encode(JpegEncodeForm form, const std::vector<unsigned char>& pixels, int width,
                      int height, int components, int quality) {
  Recorder r;
  Encoded e;
  e.result = jpeg_encode_with(form, &r, record_write, &e.count, pixels.data(), width, height,
                              components, quality);
  e.bytes = std::move(r.bytes);
  return e;
}

inline Encoded encode(const std::vector<unsigned char>& pixels, int width, int height,
                      int components, int quality) {
  Recorder r;
  Encoded e;
  e.result = jpeg_encode(&r, record_write, &e.count, pixels.data(), width, height, components,
                         quality);
  e.bytes = std::move(r.bytes);
  return e;
}

// ---- images ----------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  int components = 3;
  std::vector<unsigned char> pixels;
  unsigned char* at(int x, int y) {
    return pixels.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
               static_cast<std::size_t>(components);
  }
};

inline Image blank(int width, int height, int components) {
  Image img{width, height, components, {}};
  img.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(components),
                    0);
  return img;
}

inline unsigned char clamp_byte(double v) {
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
}

// Uniform noise: every coefficient busy, the hardest input for the coder.
inline Image noise_image(int width, int height, int components, std::uint32_t seed) {
  Image img = blank(width, height, components);
  std::mt19937 rng(seed);
  for (auto& b : img.pixels) b = static_cast<unsigned char>(rng() & 0xFF);
  return img;
}

// Smooth colour fields with edges and a little grain, like a photograph.
inline Image photo_like(int width, int height, int components, std::uint32_t seed) {
  Image img = blank(width, height, components);
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0.0, 4.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x / 37.0;
      const double v = y / 29.0;
      double rgb[3] = {128 + 90 * std::sin(u) * std::cos(v * 0.7),
                       128 + 80 * std::cos(u * 0.5 + v), 100 + 60 * std::sin(u * 0.3 - v * 0.9)};
      if ((x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
          (width / 5) * (width / 5))
        rgb[0] += 70;  // a bright disc with a hard edge
      unsigned char* p = img.at(x, y);
      for (int c = 0; c < components; ++c) p[c] = clamp_byte(rgb[c % 3] + grain(rng));
      if (components == 4) p[3] = 255;
    }
  }
  return img;
}

// Flat colour areas, thin lines and a checkerboard, like interface graphics.
inline Image flat_graphics(int width, int height, int components) {
  static const unsigned char palette[6][3] = {{255, 255, 255}, {0, 0, 0},     {220, 30, 40},
                                              {30, 90, 200},   {250, 200, 0}, {40, 160, 60}};
  Image img = blank(width, height, components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int colour = 0;
      if (x > width / 10 && x < width / 2 && y > height / 8 && y < height / 3) colour = 2;
      if (x > width / 2 && y > height / 2) colour = 3;
      if (x > width / 4 && x < width / 3 && y > height / 2) colour = ((x / 4 + y / 4) % 2) ? 4 : 1;
      if (y % 23 == 0 || x % 41 == 0) colour = 1;
      if (x > 3 * width / 4 && y < height / 4) colour = 5;
      unsigned char* p = img.at(x, y);
      for (int c = 0; c < components; ++c) p[c] = palette[colour][c % 3];
      if (components == 4) p[3] = 255;
    }
  }
  return img;
}

// ---- PPM files (for cjpeg and djpeg) ---------------------------------------

inline bool write_ppm(const std::string& path, const Image& img) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << img.width << " " << img.height << "\n255\n";
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const unsigned char* p = const_cast<Image&>(img).at(x, y);
      const char rgb[3] = {static_cast<char>(p[0]),
                           static_cast<char>(img.components > 1 ? p[1] : p[0]),
                           static_cast<char>(img.components > 1 ? p[2] : p[0])};
      out.write(rgb, 3);
    }
  }
  return static_cast<bool>(out);
}

// Reads a binary PPM (P6) or PGM (P5) into RGB pixels; false on anything else.
inline bool read_pnm_rgb(const std::string& path, Image* img) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0;
  int h = 0;
  int maxval = 0;
  in >> magic >> w >> h >> maxval;
  if (!in || (magic != "P6" && magic != "P5") || maxval != 255 || w <= 0 || h <= 0) return false;
  in.get();
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<unsigned char> raw(n * (magic == "P6" ? 3 : 1));
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  *img = blank(w, h, 3);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) img->pixels[i * 3 + c] = raw[magic == "P6" ? i * 3 + c : i];
  return true;
}

// PSNR over all RGB samples; 99 dB when the images are equal.
inline double psnr(const Image& a, const Image& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - static_cast<double>(b.pixels[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  const double mse = sum / static_cast<double>(a.pixels.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- JPEG segments -----------------------------------------------------------

struct Segment {
  unsigned marker = 0;  // second byte of the marker
  std::size_t offset = 0;  // of the marker
  std::vector<unsigned char> payload;  // without marker and length
};

// Walks the segments from SOI up to and including SOS; false if the data
// does not have that shape. `entropy_start` receives the offset after SOS.
inline bool read_segments(const std::vector<unsigned char>& f, std::vector<Segment>* out,
                          std::size_t* entropy_start) {
  if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (true) {
    if (f.size() - pos < 4 || f[pos] != 0xFF) return false;
    const unsigned marker = f[pos + 1];
    const std::size_t length = (std::size_t{f[pos + 2]} << 8) | f[pos + 3];
    if (length < 2 || length > f.size() - pos - 2) return false;
    Segment s;
    s.marker = marker;
    s.offset = pos;
    s.payload.assign(f.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                     f.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    out->push_back(std::move(s));
    pos += 2 + length;
    if (marker == 0xDA) break;
  }
  *entropy_start = pos;
  return true;
}

// Quantisation tables (zig-zag order) by table number from the DQT segments.
inline std::vector<std::vector<unsigned char>> quant_tables(const std::vector<Segment>& segs) {
  std::vector<std::vector<unsigned char>> tables(4);
  for (const auto& s : segs) {
    if (s.marker != 0xDB) continue;
    for (std::size_t p = 0; p + 65 <= s.payload.size(); p += 65)
      tables[s.payload[p] & 3].assign(s.payload.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                      s.payload.begin() + static_cast<std::ptrdiff_t>(p + 65));
  }
  return tables;
}

// Huffman table specifications (counts then symbols) keyed by class/id byte.
inline std::vector<std::pair<unsigned, std::vector<unsigned char>>> huffman_tables(
    const std::vector<Segment>& segs) {
  std::vector<std::pair<unsigned, std::vector<unsigned char>>> tables;
  for (const auto& s : segs) {
    if (s.marker != 0xC4) continue;
    std::size_t p = 0;
    while (p + 17 <= s.payload.size()) {
      std::size_t n = 0;
      for (std::size_t i = 0; i < 16; ++i) n += s.payload[p + 1 + i];
      if (p + 17 + n > s.payload.size()) break;
      tables.emplace_back(s.payload[p],
                          std::vector<unsigned char>(
                              s.payload.begin() + static_cast<std::ptrdiff_t>(p + 1),
                              s.payload.begin() + static_cast<std::ptrdiff_t>(p + 17 + n)));
      p += 17 + n;
    }
  }
  return tables;
}

inline std::string hex(const std::vector<unsigned char>& bytes, std::size_t from = 0) {
  std::string s;
  char buf[4];
  for (std::size_t i = from; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    s += buf;
  }
  return s;
}

}  // namespace tavrik::test
