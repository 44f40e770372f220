// AVX2 kernels of the JPEG decoder's fast form: the inverse DCT, the doubling
// filters and the colour conversion, each giving exactly the bytes of its
// scalar counterpart (jpgdec_idct.cpp, jpgdec_finish.cpp).
//
// Only these functions are compiled for AVX2 (per-function target
// attributes), and they are called only after the CPU has been asked, so the
// rest of the library runs on any x86-64. Exactness:
// - the inverse DCT works in 32-bit lanes; mullo/add/sub wrap modulo 2^32 and
//   srai shifts arithmetically, which is precisely the scalar arithmetic;
// - the filters' sums lie in [-3060, 35700]; adding 64 + 4096 puts them in
//   [1100, 39860], so 16-bit lanes computing modulo 2^16 hold them exactly,
//   and (v + 4160) >> 7 is ((v + 64) >> 7) + 32;
// - the colour conversion splits each 8-bit factor so that every term fits in
//   16 bits: (256y + 359cr + 128) >> 8 == y + cr + ((103cr + 128) >> 8), and
//   likewise 183 = 256 - 73 and 454 = 512 - 58.
#include "jpeg/decoder/jpgdec_internal.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define TAVRIK_JPGDEC_X86 1
#include <immintrin.h>
#endif

namespace tavrik {

#if defined(TAVRIK_JPGDEC_X86)

namespace {

#define AVX2 __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

AVX2_INLINE __m256i mul(__m256i a, int k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }
AVX2_INLINE __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
AVX2_INLINE __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
AVX2_INLINE __m256i addk(__m256i a, int k) { return _mm256_add_epi32(a, _mm256_set1_epi32(k)); }

// Transposes the 8x8 block of 32-bit values held in r0..r7 (one row each).
AVX2_INLINE void transpose8(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3, __m256i& r4,
                            __m256i& r5, __m256i& r6, __m256i& r7) {
  const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
  const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
  const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
  const __m256i t4 = _mm256_unpacklo_epi32(r4, r5);
  const __m256i t5 = _mm256_unpackhi_epi32(r4, r5);
  const __m256i t6 = _mm256_unpacklo_epi32(r6, r7);
  const __m256i t7 = _mm256_unpackhi_epi32(r6, r7);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r0 = _mm256_permute2x128_si256(u0, u4, 0x20);
  r1 = _mm256_permute2x128_si256(u1, u5, 0x20);
  r2 = _mm256_permute2x128_si256(u2, u6, 0x20);
  r3 = _mm256_permute2x128_si256(u3, u7, 0x20);
  r4 = _mm256_permute2x128_si256(u0, u4, 0x31);
  r5 = _mm256_permute2x128_si256(u1, u5, 0x31);
  r6 = _mm256_permute2x128_si256(u2, u6, 0x31);
  r7 = _mm256_permute2x128_si256(u3, u7, 0x31);
}

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565, R2 = 181;

// Lanes where b1..b7 are all zero take the shortcut value.
AVX2_INLINE __m256i zero_ac_mask(__m256i b1, __m256i b2, __m256i b3, __m256i b4, __m256i b5,
                                 __m256i b6, __m256i b7) {
  const __m256i any = _mm256_or_si256(
      _mm256_or_si256(_mm256_or_si256(b1, b2), _mm256_or_si256(b3, b4)),
      _mm256_or_si256(_mm256_or_si256(b5, b6), b7));
  return _mm256_cmpeq_epi32(any, _mm256_setzero_si256());
}

// The butterfly shared by both passes, from x0 = b0 * scale + bias and
// x1 = b4 * scale; the odd part is pre-shifted right by odd_shift with
// odd_bias added before (the column pass keeps 3 more bits). Leaves the eight
// sums before the final shift in b0..b7.
template <int kOddBias, int kOddShift>
AVX2_INLINE void butterfly(__m256i x0, __m256i x1, __m256i& b0, __m256i& b1, __m256i& b2,
                           __m256i& b3, __m256i& b4, __m256i& b5, __m256i& b6, __m256i& b7) {
  __m256i x2 = b6, x3 = b2, x4 = b1, x5 = b7, x6 = b5, x7 = b3;
  __m256i x8 = addk(mul(add(x4, x5), W7), kOddBias);
  x4 = _mm256_srai_epi32(add(x8, mul(x4, W1 - W7)), kOddShift);
  x5 = _mm256_srai_epi32(sub(x8, mul(x5, W1 + W7)), kOddShift);
  x8 = addk(mul(add(x6, x7), W3), kOddBias);
  x6 = _mm256_srai_epi32(sub(x8, mul(x6, W3 - W5)), kOddShift);
  x7 = _mm256_srai_epi32(sub(x8, mul(x7, W3 + W5)), kOddShift);
  x8 = add(x0, x1);
  x0 = sub(x0, x1);
  x1 = addk(mul(add(x3, x2), W6), kOddBias);
  x2 = _mm256_srai_epi32(sub(x1, mul(x2, W2 + W6)), kOddShift);
  x3 = _mm256_srai_epi32(add(x1, mul(x3, W2 - W6)), kOddShift);
  x1 = add(x4, x6);
  x4 = sub(x4, x6);
  x6 = add(x5, x7);
  x5 = sub(x5, x7);
  x7 = add(x8, x3);
  x8 = sub(x8, x3);
  x3 = add(x0, x2);
  x0 = sub(x0, x2);
  x2 = _mm256_srai_epi32(addk(mul(add(x4, x5), R2), 128), 8);
  x4 = _mm256_srai_epi32(addk(mul(sub(x4, x5), R2), 128), 8);
  b0 = add(x7, x1);
  b1 = add(x3, x2);
  b2 = add(x0, x4);
  b3 = add(x8, x6);
  b4 = sub(x8, x6);
  b5 = sub(x0, x4);
  b6 = sub(x3, x2);
  b7 = sub(x7, x1);
}

// Clips four rows of eight 32-bit samples to bytes and stores them.
AVX2_INLINE void store4(__m256i r0, __m256i r1, __m256i r2, __m256i r3, unsigned char* dst,
                        std::ptrdiff_t stride) {
  // packs saturates to 16 bits, packus to 0..255: together the clip.
  const __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), _mm256_packs_epi32(r2, r3));
  const __m256i rows = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const __m128i lo = _mm256_castsi256_si128(rows);
  const __m128i hi = _mm256_extracti128_si256(rows, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm_unpackhi_epi64(lo, lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * stride), hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * stride), _mm_unpackhi_epi64(hi, hi));
}

AVX2 void idct_avx2(const std::int32_t* coefficients, unsigned char* dst, std::ptrdiff_t stride) {
  auto load = [coefficients](int k) __attribute__((target("avx2"), always_inline)) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(coefficients + 8 * k));
  };
  // Stored column by column, so bk is coefficient k of rows 0..7: the row
  // pass works on one row per lane.
  __m256i b0 = load(0), b1 = load(1), b2 = load(2), b3 = load(3);
  __m256i b4 = load(4), b5 = load(5), b6 = load(6), b7 = load(7);
  {
    const __m256i shortcut = _mm256_slli_epi32(b0, 3);
    const __m256i mask = zero_ac_mask(b1, b2, b3, b4, b5, b6, b7);
    butterfly<0, 0>(addk(_mm256_slli_epi32(b0, 11), 128), _mm256_slli_epi32(b4, 11), b0, b1, b2, b3,
                    b4, b5, b6, b7);
    b0 = _mm256_blendv_epi8(_mm256_srai_epi32(b0, 8), shortcut, mask);
    b1 = _mm256_blendv_epi8(_mm256_srai_epi32(b1, 8), shortcut, mask);
    b2 = _mm256_blendv_epi8(_mm256_srai_epi32(b2, 8), shortcut, mask);
    b3 = _mm256_blendv_epi8(_mm256_srai_epi32(b3, 8), shortcut, mask);
    b4 = _mm256_blendv_epi8(_mm256_srai_epi32(b4, 8), shortcut, mask);
    b5 = _mm256_blendv_epi8(_mm256_srai_epi32(b5, 8), shortcut, mask);
    b6 = _mm256_blendv_epi8(_mm256_srai_epi32(b6, 8), shortcut, mask);
    b7 = _mm256_blendv_epi8(_mm256_srai_epi32(b7, 8), shortcut, mask);
  }
  // Now bk is column k of the intermediate rows; transposed, bk is row k and
  // the column pass works on one column per lane.
  transpose8(b0, b1, b2, b3, b4, b5, b6, b7);
  {
    const __m256i shortcut = addk(_mm256_srai_epi32(addk(b0, 32), 6), 128);
    const __m256i mask = zero_ac_mask(b1, b2, b3, b4, b5, b6, b7);
    butterfly<4, 3>(addk(_mm256_slli_epi32(b0, 8), 8192), _mm256_slli_epi32(b4, 8), b0, b1, b2, b3,
                    b4, b5, b6, b7);
    auto out = [&](__m256i v) __attribute__((target("avx2"), always_inline)) {
      return _mm256_blendv_epi8(addk(_mm256_srai_epi32(v, 14), 128), shortcut, mask);
    };
    store4(out(b0), out(b1), out(b2), out(b3), dst, stride);
    store4(out(b4), out(b5), out(b6), out(b7), dst + 4 * stride, stride);
  }
}

// ---- Doubling filters ---------------------------------------------------------

AVX2_INLINE __m256i widen(const unsigned char* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

AVX2_INLINE __m256i mul16(__m256i a, int k) {
  return _mm256_mullo_epi16(a, _mm256_set1_epi16(static_cast<short>(k)));
}

// ((sum + 64) >> 7) clipped to 0..255 in 16-bit lanes, from the biased sum.
AVX2_INLINE __m256i finish16(__m256i sum) {
  const __m256i v = _mm256_add_epi16(sum, _mm256_set1_epi16(64 + 4096));
  return _mm256_subs_epu16(_mm256_srli_epi16(v, 7), _mm256_set1_epi16(32));
}

AVX2 void upsample_row_avx2(const unsigned char* a, int w, unsigned char* o) {
  const auto& S = JPGDEC_TAPS_START;
  for (int i = 0; i < 3; ++i) o[i] = jpgdec_filter_out(S[i][0] * a[0] + S[i][1] * a[1] + S[i][2] * a[2]);
  int x = 0;
  for (; x + 19 <= w; x += 16) {
    const __m256i a0 = widen(a + x), a1 = widen(a + x + 1), a2 = widen(a + x + 2), a3 = widen(a + x + 3);
    const __m256i odd = finish16(_mm256_add_epi16(
        _mm256_add_epi16(mul16(a0, JPGDEC_TAPS_ODD[0]), mul16(a1, JPGDEC_TAPS_ODD[1])),
        _mm256_add_epi16(mul16(a2, JPGDEC_TAPS_ODD[2]), mul16(a3, JPGDEC_TAPS_ODD[3]))));
    const __m256i even = finish16(_mm256_add_epi16(
        _mm256_add_epi16(mul16(a0, JPGDEC_TAPS_EVEN[0]), mul16(a1, JPGDEC_TAPS_EVEN[1])),
        _mm256_add_epi16(mul16(a2, JPGDEC_TAPS_EVEN[2]), mul16(a3, JPGDEC_TAPS_EVEN[3]))));
    const __m256i max = _mm256_set1_epi16(255);
    // Word i holds the pair o[2(x+i)+3], o[2(x+i)+4].
    const __m256i pairs =
        _mm256_or_si256(_mm256_min_epu16(odd, max), _mm256_slli_epi16(_mm256_min_epu16(even, max), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * x + 3), pairs);
  }
  for (; x + 3 < w; ++x) {
    int s = 0;
    for (int i = 0; i < 4; ++i) s += JPGDEC_TAPS_ODD[i] * a[x + i];
    o[2 * x + 3] = jpgdec_filter_out(s);
    s = 0;
    for (int i = 0; i < 4; ++i) s += JPGDEC_TAPS_EVEN[i] * a[x + i];
    o[2 * x + 4] = jpgdec_filter_out(s);
  }
  for (int i = 0; i < 3; ++i) {
    o[2 * w - 1 - i] = jpgdec_filter_out(S[i][0] * a[w - 1] + S[i][1] * a[w - 2] + S[i][2] * a[w - 3]);
  }
}

AVX2 void filter_rows_avx2(const unsigned char* const* rows, const std::int16_t* taps, int w,
                           unsigned char* out) {
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m256i s = _mm256_add_epi16(
        _mm256_add_epi16(mul16(widen(rows[0] + x), taps[0]), mul16(widen(rows[1] + x), taps[1])),
        _mm256_add_epi16(mul16(widen(rows[2] + x), taps[2]), mul16(widen(rows[3] + x), taps[3])));
    const __m256i v = finish16(s);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
  }
  for (; x < w; ++x) {
    out[x] = jpgdec_filter_out(taps[0] * rows[0][x] + taps[1] * rows[1][x] + taps[2] * rows[2][x] +
                               taps[3] * rows[3][x]);
  }
}

// ---- Colour conversion ------------------------------------------------------------

// Byte shuffles that interleave 16 R, 16 G and 16 B bytes into 48 RGB bytes:
// SHUFFLE[chunk][channel] gathers that channel's bytes of output bytes
// 16*chunk .. 16*chunk+15.
struct Shuffles {
  alignas(16) unsigned char m[3][3][16];
};
constexpr Shuffles make_shuffles() {
  Shuffles s{};
  for (int chunk = 0; chunk < 3; ++chunk) {
    for (int ch = 0; ch < 3; ++ch) {
      for (int i = 0; i < 16; ++i) {
        const int pos = 16 * chunk + i;
        s.m[chunk][ch][i] = static_cast<unsigned char>(pos % 3 == ch ? pos / 3 : 0x80);
      }
    }
  }
  return s;
}
constexpr Shuffles SHUFFLE = make_shuffles();

AVX2_INLINE __m128i pack_bytes(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

AVX2_INLINE __m128i shuffle(__m128i v, int chunk, int ch) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(SHUFFLE.m[chunk][ch])));
}

AVX2 void ycc_to_rgb_avx2(const unsigned char* y, const unsigned char* cb, const unsigned char* cr,
                          int w, unsigned char* rgb) {
  int x = 0;
  const __m256i k128 = _mm256_set1_epi16(128);
  for (; x + 16 <= w; x += 16) {
    const __m256i l = widen(y + x);
    const __m256i b = _mm256_sub_epi16(widen(cb + x), k128);
    const __m256i r = _mm256_sub_epi16(widen(cr + x), k128);
    const __m256i rv = _mm256_add_epi16(
        _mm256_add_epi16(l, r), _mm256_srai_epi16(_mm256_add_epi16(mul16(r, 103), k128), 8));
    const __m256i gv = _mm256_add_epi16(
        _mm256_sub_epi16(l, r),
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(mul16(b, -88), mul16(r, 73)), k128), 8));
    const __m256i bv = _mm256_add_epi16(
        _mm256_add_epi16(l, _mm256_add_epi16(b, b)),
        _mm256_srai_epi16(_mm256_add_epi16(mul16(b, -58), k128), 8));
    const __m128i R = pack_bytes(rv), G = pack_bytes(gv), B = pack_bytes(bv);
    unsigned char* o = rgb + 3 * x;
    for (int chunk = 0; chunk < 3; ++chunk) {
      const __m128i v = _mm_or_si128(_mm_or_si128(shuffle(R, chunk, 0), shuffle(G, chunk, 1)),
                                     shuffle(B, chunk, 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * chunk), v);
    }
  }
  if (x < w) JPGDEC_SCALAR_KERNELS.ycc_to_rgb(y + x, cb + x, cr + x, w - x, rgb + 3 * x);
}

#undef AVX2
#undef AVX2_INLINE

const JpgDecKernels AVX2_KERNELS = {"avx2", idct_avx2, upsample_row_avx2, filter_rows_avx2,
                                    ycc_to_rgb_avx2};

}  // namespace

const JpgDecKernels* jpgdec_vector_kernels() {
  static const bool has_avx2 = __builtin_cpu_supports("avx2") != 0;
  return has_avx2 ? &AVX2_KERNELS : nullptr;
}

#else

const JpgDecKernels* jpgdec_vector_kernels() { return nullptr; }

#endif

}  // namespace tavrik
