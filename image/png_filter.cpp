// The PNG writer's row filters: which images are filtered, and each row's
// filter.
//
// An image of at most 256 pixel values (drawn from a palette: 1-, 4- and
// 8-bit icons) keeps filter None on every row: its pixels repeat exactly,
// which LZ77 matches best unfiltered, and a filter turns those repeats into
// differences that repeat less. An image of more values (true-colour
// pictures, gradients, antialiased edges) gets on each row the filter whose
// output, read as signed bytes, has the smallest sum of magnitudes (None on a
// tie, then Sub, Up, Average, Paeth): the rule of the PNG specification's
// advice and of libpng. docs/DECISIONS.md has the measurements behind it.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/png_deflate.hpp"

namespace tavrik::png_detail {

namespace {

inline unsigned char byte(unsigned v) { return static_cast<unsigned char>(v); }

// The Paeth predictor without branches on the data, so the loop vectorises.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int pa = b > c ? static_cast<int>(b - c) : static_cast<int>(c - b);
  const int pb = a > c ? static_cast<int>(a - c) : static_cast<int>(c - a);
  const int sum = static_cast<int>(a + b) - 2 * static_cast<int>(c);
  const int pc = sum < 0 ? -sum : sum;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

inline unsigned magnitude(unsigned v) {
  v &= 0xFFu;
  return v < 128 ? v : 256 - v;
}

// Byte i of filter f: x the byte, a its left neighbour, b the byte above, c
// the one above a (a and c are 0 for the first pixel).
inline unsigned char filtered(unsigned f, unsigned x, unsigned a, unsigned b, unsigned c) {
  switch (f) {
    case 0: return byte(x);
    case 1: return byte(x - a);
    case 2: return byte(x - b);
    case 3: return byte(x - ((a + b) >> 1));
    default: return byte(x - paeth(a, b, c));
  }
}

}  // namespace

void filter_scores_portable(const unsigned char* row, const unsigned char* up, std::size_t from,
                            std::size_t to, unsigned bpp, std::uint64_t sums[5]) {
  for (std::size_t i = from; i < to; ++i) {
    const unsigned x = row[i], b = up[i];
    const unsigned a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? up[i - bpp] : 0;
    for (unsigned f = 0; f < 5; ++f) sums[f] += magnitude(filtered(f, x, a, b, c));
  }
}

void filter_apply_portable(unsigned f, const unsigned char* row, const unsigned char* up,
                           std::size_t from, std::size_t to, unsigned bpp, unsigned char* out) {
  for (std::size_t i = from; i < to; ++i) {
    const unsigned a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? up[i - bpp] : 0;
    out[i] = filtered(f, row[i], a, up[i], c);
  }
}

#if defined(__SSE2__)
namespace {

// Sixteen bytes of filter F at once; the same arithmetic as `filtered`.
template <unsigned F>
inline __m128i filtered16(__m128i x, __m128i a, __m128i b, __m128i c) {
  if constexpr (F == 0) {
    return x;
  } else if constexpr (F == 1) {
    return _mm_sub_epi8(x, a);
  } else if constexpr (F == 2) {
    return _mm_sub_epi8(x, b);
  } else if constexpr (F == 3) {
    // _mm_avg_epu8 rounds up; the format's average rounds down.
    const __m128i up = _mm_avg_epu8(a, b);
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return _mm_sub_epi8(x, _mm_sub_epi8(up, odd));
  } else {
    // In 16-bit lanes, eight bytes at a time. pa <= pb && pa <= pc is pa ==
    // min(pa, pb, pc), and when that fails pb <= pc is pb == that minimum:
    // the scalar rule with its ties.
    const __m128i zero = _mm_setzero_si128();
    const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const auto pick = [](__m128i mask, __m128i p, __m128i q) {
      return _mm_or_si128(_mm_and_si128(mask, p), _mm_andnot_si128(mask, q));
    };
    const auto half = [&](__m128i a16, __m128i b16, __m128i c16) {
      const __m128i b_c = _mm_sub_epi16(b16, c16);
      const __m128i a_c = _mm_sub_epi16(a16, c16);
      const __m128i pa = abs16(b_c);
      const __m128i pb = abs16(a_c);
      const __m128i pc = abs16(_mm_add_epi16(b_c, a_c));
      const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
      return pick(_mm_cmpeq_epi16(pa, least), a16, pick(_mm_cmpeq_epi16(pb, least), b16, c16));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                            _mm_unpacklo_epi8(c, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                            _mm_unpackhi_epi8(c, zero));
    return _mm_sub_epi8(x, _mm_packus_epi16(lo, hi));
  }
}

// The magnitudes of 16 bytes read as signed, summed into two 64-bit lanes.
inline __m128i magnitudes16(__m128i v) {
  const __m128i m = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
  return _mm_sad_epu8(m, _mm_setzero_si128());
}

inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <unsigned F>
void apply_sse2(const unsigned char* row, const unsigned char* up, std::size_t n, unsigned bpp,
                unsigned char* out) {
  std::size_t i = bpp < n ? bpp : n;
  filter_apply_portable(F, row, up, 0, i, bpp, out);
  const auto block = [&](std::size_t at) {
    const __m128i v = filtered16<F>(load(row + at), load(row + at - bpp), load(up + at),
                                    load(up + at - bpp));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
  };
  for (; i + 16 <= n; i += 16) block(i);
  if (i == n) return;
  // The last bytes as the block ending at the row's end, when that block
  // leaves the first pixel out: it writes some bytes again, with the same
  // values.
  if (n >= bpp + 16) {
    block(n - 16);
  } else {
    filter_apply_portable(F, row, up, i, n, bpp, out);
  }
}

}  // namespace

bool filter_scores_sse2(const unsigned char* row, const unsigned char* up, std::size_t n,
                        unsigned bpp, std::uint64_t sums[5]) {
  // The first pixel has no left neighbour; from the second on, every load
  // reaches back bpp bytes within the row.
  std::size_t i = bpp < n ? bpp : n;
  filter_scores_portable(row, up, 0, i, bpp, sums);
  __m128i acc[5];
  for (__m128i& v : acc) v = _mm_setzero_si128();
  // keep: the bytes of the block that count (all ones but for the tail).
  const auto block = [&](std::size_t at, __m128i keep) {
    const __m128i x = load(row + at), a = load(row + at - bpp), b = load(up + at),
                  c = load(up + at - bpp);
    const auto add = [&](__m128i& sum, __m128i v) {
      sum = _mm_add_epi64(sum, magnitudes16(_mm_and_si128(v, keep)));
    };
    add(acc[0], filtered16<0>(x, a, b, c));
    add(acc[1], filtered16<1>(x, a, b, c));
    add(acc[2], filtered16<2>(x, a, b, c));
    add(acc[3], filtered16<3>(x, a, b, c));
    add(acc[4], filtered16<4>(x, a, b, c));
  };
  const __m128i all = _mm_set1_epi8(-1);
  for (; i + 16 <= n; i += 16) block(i, all);
  if (i < n) {
    if (n >= bpp + 16) {
      // The block ending at the row's end, counting only its last n - i
      // bytes (a masked byte is 0, of magnitude 0).
      alignas(16) static const unsigned char RAMP[32] = {
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      block(n - 16, load(RAMP + (n - i)));
    } else {
      filter_scores_portable(row, up, i, n, bpp, sums);
    }
  }
  for (unsigned f = 0; f < 5; ++f) {
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc[f]);
    sums[f] += lanes[0] + lanes[1];
  }
  return true;
}

bool filter_apply_sse2(unsigned f, const unsigned char* row, const unsigned char* up,
                       std::size_t n, unsigned bpp, unsigned char* out) {
  switch (f) {
    case 0: std::memcpy(out, row, n); break;
    case 1: apply_sse2<1>(row, up, n, bpp, out); break;
    case 2: apply_sse2<2>(row, up, n, bpp, out); break;
    case 3: apply_sse2<3>(row, up, n, bpp, out); break;
    default: apply_sse2<4>(row, up, n, bpp, out); break;
  }
  return true;
}
#else
bool filter_scores_sse2(const unsigned char*, const unsigned char*, std::size_t, unsigned,
                        std::uint64_t*) {
  return false;
}
bool filter_apply_sse2(unsigned, const unsigned char*, const unsigned char*, std::size_t,
                       unsigned, unsigned char*) {
  return false;
}
#endif

namespace {

// Pixels of PIXEL_BYTES bytes as one integer key.
template <unsigned PIXEL_BYTES>
inline std::uint64_t key_at(const unsigned char* p) {
  std::uint64_t key = 0;
  std::memcpy(&key, p, PIXEL_BYTES);
  return key;
}

template <unsigned PIXEL_BYTES>
bool many_values_of(const unsigned char* pixels, std::uint64_t count) {
  // Open addressing in four times the slots the limit needs keeps probes
  // short; a run of one value (flat areas, transparent margins) is looked up
  // once. Key 0 marks an empty slot, so the value 0 is noted apart.
  constexpr unsigned LIMIT = 256;
  constexpr unsigned SLOTS = 1024;
  std::uint64_t table[SLOTS] = {};
  bool zero_seen = false;
  unsigned distinct = 0;
  std::uint64_t last = count > 0 ? ~key_at<PIXEL_BYTES>(pixels) : 0;  // differs from the first
  for (std::uint64_t i = 0; i < count; ++i, pixels += PIXEL_BYTES) {
    const std::uint64_t key = key_at<PIXEL_BYTES>(pixels);
    if (key == last) continue;
    last = key;
    if (key == 0) {
      if (!zero_seen) {
        zero_seen = true;
        if (++distinct > LIMIT) return true;
      }
      continue;
    }
    unsigned slot = static_cast<unsigned>((key * 0x9E3779B97F4A7C15u) >> 54);
    while (table[slot] != 0 && table[slot] != key) slot = (slot + 1) % SLOTS;
    if (table[slot] == 0) {
      table[slot] = key;
      if (++distinct > LIMIT) return true;
    }
  }
  return false;
}

}  // namespace

bool many_values(const unsigned char* pixels, unsigned pixel_bytes, std::uint64_t count) {
  if (count <= 256) return false;  // cannot hold more values than pixels
  switch (pixel_bytes) {
    case 1: return many_values_of<1>(pixels, count);
    case 2: return many_values_of<2>(pixels, count);
    case 3: return many_values_of<3>(pixels, count);
    case 4: return many_values_of<4>(pixels, count);
    case 6: return many_values_of<6>(pixels, count);
    default: return many_values_of<8>(pixels, count);
  }
}

RowFilter::RowFilter(const unsigned char* pixels, std::size_t row_bytes, std::uint32_t height,
                     unsigned bpp)
    : pixels_(pixels), row_bytes_(row_bytes), bpp_(bpp) {
  adaptive_ = many_values(pixels, bpp, std::uint64_t{row_bytes / bpp} * height);
  if (adaptive_) {
    // The row above the first.
    zeros_ = static_cast<unsigned char*>(allocate(row_bytes));
    if (zeros_ != nullptr) std::memset(zeros_, 0, row_bytes);
  }
}

RowFilter::~RowFilter() { release(zeros_); }

void RowFilter::row(std::uint32_t y, unsigned char* out) const {
  const std::size_t n = row_bytes_;
  const unsigned char* row = pixels_ + n * y;
  if (!adaptive_) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    return;
  }
  const unsigned char* up = y > 0 ? row - n : zeros_;
  std::uint64_t sums[5] = {};
  if (!filter_scores_sse2(row, up, n, bpp_, sums))
    filter_scores_portable(row, up, 0, n, bpp_, sums);
  unsigned best = 0;
  for (unsigned f = 1; f < 5; ++f)
    if (sums[f] < sums[best]) best = f;
  out[0] = static_cast<unsigned char>(best);
  if (!filter_apply_sse2(best, row, up, n, bpp_, out + 1))
    filter_apply_portable(best, row, up, 0, n, bpp_, out + 1);
}

}  // namespace tavrik::png_detail
