// The resampler: separable filtering of premultiplied RGBA, rows first, then
// columns. Each axis gets a table of weights per output position (a first
// source index, a count and up to `taps` weights summing to 1), computed once
// per call. Source rows are premultiplied into floats one at a time, filtered
// across into a ring of `taps` filtered rows, and every output row is the
// weighted sum of the ring rows it needs, so the working memory is a few rows
// whatever the picture's size. Colours are divided back by alpha at the end.
//
// Floats, not fixed point: premultiplied colours reach 255 x 255 and the
// weights of a large reduction are small, so 32-bit floats keep the error far
// below a rounding step, and four channels fill one SSE register. The vector
// loops do the same multiplications and additions in the same order as the
// portable ones, so both give the same bytes.
#include "tavrik/image/image_resize.hpp"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/resize_internal.hpp"
#include "tavrik/util/alloc.hpp"

namespace tavrik {

namespace {

bool g_force_portable = false;

template <class T>
std::unique_ptr<T[]> make_array(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Weights of one axis: output i reads `count[i]` source positions from
// `first[i]`, with weights w[i * taps ...].
struct AxisWeights {
  std::uint32_t taps = 0;
  std::unique_ptr<std::uint32_t[]> first;
  std::unique_ptr<std::uint32_t[]> count;
  std::unique_ptr<float[]> w;
};

bool alloc_axis(AxisWeights* a, std::uint32_t out, std::uint32_t taps) {
  const std::uint64_t n = std::uint64_t{out} * taps;
  if (n > SIZE_MAX / sizeof(float)) return false;
  a->taps = taps;
  a->first = make_array<std::uint32_t>(out);
  a->count = make_array<std::uint32_t>(out);
  a->w = make_array<float>(static_cast<std::size_t>(n));
  return a->first && a->count && a->w;
}

bool identity_axis(AxisWeights* a, std::uint32_t n) {
  if (!alloc_axis(a, n, 1)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    a->first[i] = i;
    a->count[i] = 1;
    a->w[i] = 1.0f;
  }
  return true;
}

// Exact coverage in whole numbers: source pixel j spans [j * out, (j + 1) *
// out) and output pixel i spans [i * in, (i + 1) * in) on a common scale, so
// every overlap is an integer and each weight is overlap / in exactly.
bool area_axis(AxisWeights* a, std::uint32_t in, std::uint32_t out) {
  const std::uint32_t taps = in / out + 2;
  if (!alloc_axis(a, out, taps)) return false;
  for (std::uint32_t i = 0; i < out; ++i) {
    const std::uint64_t lo = std::uint64_t{i} * in;
    const std::uint64_t hi = lo + in;
    const std::uint64_t j0 = lo / out;
    const std::uint64_t j1 = (hi + out - 1) / out;  // one past the last covered
    a->first[i] = static_cast<std::uint32_t>(j0);
    a->count[i] = static_cast<std::uint32_t>(j1 - j0);
    float* w = &a->w[std::size_t{i} * taps];
    for (std::uint64_t j = j0; j < j1; ++j) {
      const std::uint64_t s = j * out > lo ? j * out : lo;
      const std::uint64_t e = (j + 1) * out < hi ? (j + 1) * out : hi;
      w[j - j0] = static_cast<float>(static_cast<double>(e - s) / static_cast<double>(in));
    }
  }
  return true;
}

double lanczos3(double x) {
  constexpr double pi = 3.14159265358979323846;
  if (x == 0.0) return 1.0;
  if (x <= -3.0 || x >= 3.0) return 0.0;
  const double px = pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Pixel centres sit at j + 0.5 on both axes; the kernel is stretched by the
// ratio when reducing so it always spans three source lobes per output pixel.
// At the picture's borders the window is cut and the weights that remain are
// scaled to sum to 1.
bool lanczos_axis(AxisWeights* a, std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / out;
  const double fscale = scale > 1.0 ? scale : 1.0;
  const double support = 3.0 * fscale;
  const double taps_d = std::ceil(support) * 2.0 + 2.0;
  const std::uint32_t taps =
      taps_d > static_cast<double>(in) ? in : static_cast<std::uint32_t>(taps_d);
  if (!alloc_axis(a, out, taps)) return false;
  for (std::uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    double lo = std::floor(centre - support + 0.5);
    double hi = std::floor(centre + support + 0.5);
    if (lo < 0.0) lo = 0.0;
    if (hi > in) hi = in;
    auto j0 = static_cast<std::uint32_t>(lo);
    auto n = static_cast<std::uint32_t>(hi) - j0;
    if (n > taps) n = taps;
    if (n == 0) {  // cannot happen with centres inside the picture; be safe
      j0 = static_cast<std::uint32_t>(centre) < in ? static_cast<std::uint32_t>(centre) : in - 1;
      n = 1;
    }
    float* w = &a->w[std::size_t{i} * taps];
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const double v = lanczos3((j0 + k + 0.5 - centre) / fscale);
      w[k] = static_cast<float>(v);
      sum += v;
    }
    if (sum == 0.0) sum = 1.0;
    for (std::uint32_t k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / sum);
    a->first[i] = j0;
    a->count[i] = n;
  }
  return true;
}

bool make_axis(AxisWeights* a, std::uint32_t in, std::uint32_t out, std::int32_t filter) {
  if (in == out) return identity_axis(a, in);
  return filter == RESIZE_AREA ? area_axis(a, in, out) : lanczos_axis(a, in, out);
}

// One source row to premultiplied floats: R*A, G*A, B*A, A.
void premultiply_row(const unsigned char* src, std::uint32_t n, float* dst) {
  for (std::uint32_t x = 0; x < n; ++x) {
    const unsigned a = src[4 * x + 3];
    dst[4 * x + 0] = static_cast<float>(src[4 * x + 0] * a);
    dst[4 * x + 1] = static_cast<float>(src[4 * x + 1] * a);
    dst[4 * x + 2] = static_cast<float>(src[4 * x + 2] * a);
    dst[4 * x + 3] = static_cast<float>(a);
  }
}

void filter_row_portable(const float* src, const AxisWeights& ax, std::uint32_t out, float* dst) {
  for (std::uint32_t i = 0; i < out; ++i) {
    const float* w = &ax.w[std::size_t{i} * ax.taps];
    const float* s = src + std::size_t{ax.first[i]} * 4;
    // Even and odd taps in two sums, added at the end: two chains of
    // additions in flight instead of one (the vector loop does the same).
    float e[4] = {0.0f, 0.0f, 0.0f, 0.0f}, o[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint32_t n = ax.count[i];
    std::uint32_t k = 0;
    for (; k + 2 <= n; k += 2) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        e[c] = e[c] + w[k] * s[4 * k + c];
        o[c] = o[c] + w[k + 1] * s[4 * k + 4 + c];
      }
    }
    if (k < n)
      for (std::uint32_t c = 0; c < 4; ++c) e[c] = e[c] + w[k] * s[4 * k + c];
    for (std::uint32_t c = 0; c < 4; ++c) dst[4 * i + c] = e[c] + o[c];
  }
}

// acc = sum of w[k] * rows[k], over n floats.
void sum_rows_portable(const float* const* rows, const float* w, std::uint32_t count,
                       std::size_t n, float* acc) {
  for (std::size_t x = 0; x < n; ++x) acc[x] = 0.0f;
  for (std::uint32_t k = 0; k < count; ++k) {
    const float* r = rows[k];
    const float wk = w[k];
    for (std::size_t x = 0; x < n; ++x) acc[x] = acc[x] + wk * r[x];
  }
}

#if defined(__SSE2__)
// Four pixels at a time: the products (at most 255 x 255) are formed in
// 16-bit lanes and converted exactly, so this equals the portable form.
void premultiply_row_sse2(const unsigned char* src, std::uint32_t n, float* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i alpha_one = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
  std::uint32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i halves[2] = {_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero)};
    for (int h = 0; h < 2; ++h) {
      const __m128i v = halves[h];
      __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                      _MM_SHUFFLE(3, 3, 3, 3));
      a = _mm_or_si128(_mm_and_si128(a, colour_lanes), alpha_one);  // a, a, a, 1
      const __m128i prod = _mm_mullo_epi16(v, a);
      float* d = dst + 4 * (x + 2 * static_cast<std::uint32_t>(h));
      _mm_storeu_ps(d, _mm_cvtepi32_ps(_mm_unpacklo_epi16(prod, zero)));
      _mm_storeu_ps(d + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(prod, zero)));
    }
  }
  premultiply_row(src + 4 * x, n - x, dst + 4 * x);
}

void filter_row_sse2(const float* src, const AxisWeights& ax, std::uint32_t out, float* dst) {
  for (std::uint32_t i = 0; i < out; ++i) {
    const float* w = &ax.w[std::size_t{i} * ax.taps];
    const float* s = src + std::size_t{ax.first[i]} * 4;
    __m128 e = _mm_setzero_ps(), o = _mm_setzero_ps();
    const std::uint32_t n = ax.count[i];
    std::uint32_t k = 0;
    for (; k + 2 <= n; k += 2) {
      e = _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(s + 4 * k)));
      o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(w[k + 1]), _mm_loadu_ps(s + 4 * k + 4)));
    }
    if (k < n) e = _mm_add_ps(e, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(s + 4 * k)));
    _mm_storeu_ps(dst + 4 * i, _mm_add_ps(e, o));
  }
}

void sum_rows_sse2(const float* const* rows, const float* w, std::uint32_t count, std::size_t n,
                   float* acc) {
  // n is a multiple of 4 (whole pixels).
  for (std::size_t x = 0; x < n; x += 4) _mm_storeu_ps(acc + x, _mm_setzero_ps());
  for (std::uint32_t k = 0; k < count; ++k) {
    const float* r = rows[k];
    const __m128 wk = _mm_set1_ps(w[k]);
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
      _mm_storeu_ps(acc + x, _mm_add_ps(_mm_loadu_ps(acc + x), _mm_mul_ps(wk, _mm_loadu_ps(r + x))));
      _mm_storeu_ps(acc + x + 4,
                    _mm_add_ps(_mm_loadu_ps(acc + x + 4), _mm_mul_ps(wk, _mm_loadu_ps(r + x + 4))));
      _mm_storeu_ps(acc + x + 8,
                    _mm_add_ps(_mm_loadu_ps(acc + x + 8), _mm_mul_ps(wk, _mm_loadu_ps(r + x + 8))));
      _mm_storeu_ps(acc + x + 12, _mm_add_ps(_mm_loadu_ps(acc + x + 12),
                                             _mm_mul_ps(wk, _mm_loadu_ps(r + x + 12))));
    }
    for (; x < n; x += 4)
      _mm_storeu_ps(acc + x, _mm_add_ps(_mm_loadu_ps(acc + x), _mm_mul_ps(wk, _mm_loadu_ps(r + x))));
  }
}
#endif

// Premultiplied floats back to RGBA bytes. The colour is divided by the
// filtered alpha before that alpha is rounded, so the colour of a pixel is
// the true weighted mean of the colours under it.
void finish_row(const float* acc, std::uint32_t n, unsigned char* dst) {
  for (std::uint32_t x = 0; x < n; ++x) {
    const float a = acc[4 * x + 3];
    unsigned char* d = dst + 4 * x;
    if (!(a >= 0.5f)) {
      d[0] = d[1] = d[2] = d[3] = 0;
      continue;
    }
    d[3] = a >= 254.5f ? 255 : static_cast<unsigned char>(a + 0.5f);
    for (int c = 0; c < 3; ++c) {
      float v = acc[4 * x + static_cast<std::uint32_t>(c)] / a;
      if (!(v > 0.0f)) v = 0.0f;
      d[c] = v >= 254.5f ? 255 : static_cast<unsigned char>(v + 0.5f);
    }
  }
}

bool resize_pixels(const unsigned char* src, std::uint32_t sw, std::uint32_t sh,
                   unsigned char* dst, std::uint32_t dw, std::uint32_t dh, std::int32_t filter) {
  AxisWeights ax, ay;
  if (!make_axis(&ax, sw, dw, filter) || !make_axis(&ay, sh, dh, filter)) return false;
  const std::size_t in_floats = std::size_t{sw} * 4;
  const std::size_t out_floats = std::size_t{dw} * 4;
  // The ring holds ay.taps filtered rows; a row r lives in slot r % taps.
  // Window starts never go back, and a window is at most taps rows long, so a
  // row is overwritten only once no later window needs it.
  const std::uint32_t ring_rows = ay.taps;
  if (out_floats > SIZE_MAX / sizeof(float) / ring_rows) return false;
  auto line = make_array<float>(in_floats);
  auto ring = make_array<float>(out_floats * ring_rows);
  auto acc = make_array<float>(out_floats);
  auto rows = make_array<const float*>(ring_rows);
  if (!line || !ring || !acc || !rows) return false;

  auto premultiply = premultiply_row;
  auto filter_row = filter_row_portable;
  auto sum_rows = sum_rows_portable;
#if defined(__SSE2__)
  if (!g_force_portable) {
    premultiply = premultiply_row_sse2;
    filter_row = filter_row_sse2;
    sum_rows = sum_rows_sse2;
  }
#endif

  std::uint32_t next = 0;  // the next source row to filter across
  for (std::uint32_t y = 0; y < dh; ++y) {
    const std::uint32_t first = ay.first[y];
    const std::uint32_t count = ay.count[y];
    for (; next < first + count; ++next) {
      premultiply(src + std::size_t{next} * sw * 4, sw, line.get());
      filter_row(line.get(), ax, dw, &ring[std::size_t{next % ring_rows} * out_floats]);
    }
    for (std::uint32_t k = 0; k < count; ++k)
      rows[k] = &ring[std::size_t{(first + k) % ring_rows} * out_floats];
    sum_rows(rows.get(), &ay.w[std::size_t{y} * ay.taps], count, out_floats, acc.get());
    finish_row(acc.get(), dw, dst + std::size_t{y} * dw * 4);
  }
  return true;
}

bool valid_source(const ImageData* src) {
  return src != nullptr && src->pixels != nullptr && src->width != 0 && src->height != 0;
}

// The byte count of a width x height RGBA image as an int, or -1.
int byte_count(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return -1;
  const std::uint64_t n = std::uint64_t{width} * height * 4;
  return n > INT_MAX ? -1 : static_cast<int>(n);
}

}  // namespace

void resize_force_portable(bool portable) { g_force_portable = portable; }

int image_resize(const ImageData* src, std::uint32_t width, std::uint32_t height,
                 std::int32_t filter, ImageData* out) {
  if (!valid_source(src) || out == nullptr) return -1;
  if (filter != RESIZE_AREA && filter != RESIZE_LANCZOS3) return -1;
  const int bytes = byte_count(width, height);
  if (bytes < 0) return -1;
  auto* px = static_cast<unsigned char*>(mem_alloc(bytes));
  if (px == nullptr) return -1;
  if (width == src->width && height == src->height) {
    std::memcpy(px, src->pixels, static_cast<std::size_t>(bytes));
  } else if (!resize_pixels(src->pixels, src->width, src->height, px, width, height, filter)) {
    mem_free(px);
    return -1;
  }
  *out = ImageData{src->type, src->quality, width, height, px};
  return 0;
}

int image_fit_square(const ImageData* src, std::uint32_t side, std::int32_t filter,
                     ImageData* out) {
  if (!valid_source(src) || out == nullptr) return -1;
  if (filter != RESIZE_AREA && filter != RESIZE_LANCZOS3) return -1;
  const int bytes = byte_count(side, side);
  if (bytes < 0) return -1;
  if (src->width == src->height) return image_resize(src, side, side, filter, out);
  const std::uint32_t longer = src->width > src->height ? src->width : src->height;
  const std::uint32_t shorter = src->width > src->height ? src->height : src->width;
  std::uint64_t fitted = (std::uint64_t{shorter} * side * 2 + longer) / (std::uint64_t{longer} * 2);
  if (fitted == 0) fitted = 1;
  const std::uint32_t fw = src->width > src->height ? side : static_cast<std::uint32_t>(fitted);
  const std::uint32_t fh = src->width > src->height ? static_cast<std::uint32_t>(fitted) : side;
  ImageData inner{};
  if (image_resize(src, fw, fh, filter, &inner) != 0) return -1;
  auto* px = static_cast<unsigned char*>(mem_calloc(bytes, 1));
  if (px == nullptr) {
    image_release(&inner);
    return -1;
  }
  const std::uint32_t left = (side - fw) / 2;
  const std::uint32_t top = (side - fh) / 2;
  for (std::uint32_t y = 0; y < fh; ++y)
    std::memcpy(px + (std::size_t{top + y} * side + left) * 4, inner.pixels + std::size_t{y} * fw * 4,
                std::size_t{fw} * 4);
  image_release(&inner);
  *out = ImageData{src->type, src->quality, side, side, px};
  return 0;
}

}  // namespace tavrik
