// AVX2 unit kernel of the JPEG encoder, chosen at run time when the
// processor has AVX2. Each lane performs the very floating-point operations
// of the portable kernel in the very same order (no fused multiply-add, the
// build forbids contraction), so the output bytes are identical; the tests
// compare both on many images.
//
// The unit's pixels are loaded a row per register and transposed once, as
// 32-bit pixels, so that the colour conversion already yields one column of
// the unit per register: one row per lane, as the row DCTs want it. A
// second transposition per block gives one column per lane for the column
// DCTs. The quantised coefficients leave in natural order, with the zig-zag
// order of their nonzero positions computed by byte shuffles.
#include "jpeg/encoder/jpeg_encode_internal.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TAVRIK_JPEG_AVX2 1
#include <immintrin.h>
#endif

namespace tavrik {

#if defined(TAVRIK_JPEG_AVX2)

#define TAVRIK_AVX2_FN __attribute__((target("avx2")))

namespace {

TAVRIK_AVX2_FN inline void transpose8(__m256 (&m)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(m[0], m[1]);
  const __m256 t1 = _mm256_unpackhi_ps(m[0], m[1]);
  const __m256 t2 = _mm256_unpacklo_ps(m[2], m[3]);
  const __m256 t3 = _mm256_unpackhi_ps(m[2], m[3]);
  const __m256 t4 = _mm256_unpacklo_ps(m[4], m[5]);
  const __m256 t5 = _mm256_unpackhi_ps(m[4], m[5]);
  const __m256 t6 = _mm256_unpacklo_ps(m[6], m[7]);
  const __m256 t7 = _mm256_unpackhi_ps(m[6], m[7]);
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  m[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  m[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  m[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  m[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  m[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  m[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  m[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  m[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// jpeg_fdct8 on eight sets of values at once, one per lane.
TAVRIK_AVX2_FN inline void fdct8(__m256 (&d)[8]) {
  const __m256 t0 = _mm256_add_ps(d[0], d[7]);
  const __m256 t7 = _mm256_sub_ps(d[0], d[7]);
  const __m256 t1 = _mm256_add_ps(d[1], d[6]);
  const __m256 t6 = _mm256_sub_ps(d[1], d[6]);
  const __m256 t2 = _mm256_add_ps(d[2], d[5]);
  const __m256 t5 = _mm256_sub_ps(d[2], d[5]);
  const __m256 t3 = _mm256_add_ps(d[3], d[4]);
  const __m256 t4 = _mm256_sub_ps(d[3], d[4]);

  const __m256 e10 = _mm256_add_ps(t0, t3);
  const __m256 e13 = _mm256_sub_ps(t0, t3);
  const __m256 e11 = _mm256_add_ps(t1, t2);
  const __m256 e12 = _mm256_sub_ps(t1, t2);
  d[0] = _mm256_add_ps(e10, e11);
  d[4] = _mm256_sub_ps(e10, e11);
  const __m256 z1 = _mm256_mul_ps(_mm256_add_ps(e12, e13), _mm256_set1_ps(0.707106781f));
  d[2] = _mm256_add_ps(e13, z1);
  d[6] = _mm256_sub_ps(e13, z1);

  const __m256 o10 = _mm256_add_ps(t4, t5);
  const __m256 o11 = _mm256_add_ps(t5, t6);
  const __m256 o12 = _mm256_add_ps(t6, t7);
  const __m256 z5 = _mm256_mul_ps(_mm256_sub_ps(o10, o12), _mm256_set1_ps(0.382683433f));
  const __m256 z2 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.541196100f), o10), z5);
  const __m256 z4 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.306562965f), o12), z5);
  const __m256 z3 = _mm256_mul_ps(o11, _mm256_set1_ps(0.707106781f));
  const __m256 z11 = _mm256_add_ps(t7, z3);
  const __m256 z13 = _mm256_sub_ps(t7, z3);
  d[5] = _mm256_add_ps(z13, z2);
  d[3] = _mm256_sub_ps(z13, z2);
  d[1] = _mm256_add_ps(z11, z4);
  d[7] = _mm256_sub_ps(z11, z4);
}

// Eight pixels of one row as 32-bit lanes: R in bits 0-7, G in 8-15, B in
// 16-23 (grey: the value alone).
template <int Components>
TAVRIK_AVX2_FN inline __m256i load_pixels(const unsigned char* p) {
  if constexpr (Components == 1) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  } else if constexpr (Components == 4) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else {
    // 24 bytes, read exactly: pixels 0-3 from the first 12, pixels 4-7 from
    // the next 12, each widened to R G B 0 in its half.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i upper = _mm_alignr_epi8(hi, lo, 12);
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), upper, 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(v, spread);
  }
}

// Byte shuffles that put 64 flags of natural order into zig-zag order:
// CONTROL[half][source] picks, for output bytes 32 * half .. 32 * half + 31
// (16 per 128-bit lane), the bytes that natural chunk `source` (natural
// indices 16 * source .. 16 * source + 15) holds; 0x80 clears the others.
struct ZigzagShuffles {
  alignas(32) std::uint8_t control[2][4][32];
};
constexpr ZigzagShuffles make_zigzag_shuffles() {
  ZigzagShuffles z{};
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t source = 0; source < 4; ++source) {
      for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t natural = jpeg_tables::kNatural[32 * half + i];
        z.control[half][source][i] =
            natural / 16 == source ? static_cast<std::uint8_t>(natural % 16) : std::uint8_t{0x80};
      }
    }
  }
  return z;
}
constexpr ZigzagShuffles ZIGZAG_SHUFFLE = make_zigzag_shuffles();

// The column DCTs of a block held as one column per register (one row per
// lane, which is what the row transforms work on), quantisation, and the
// coefficients stored in natural order. Returns the zig-zag mask of the
// nonzero coefficients.
TAVRIK_AVX2_FN inline std::uint64_t transform_block(__m256 (&m)[8], const float* divisors,
                                                    std::int16_t* coefficients) {
  fdct8(m);       // the row transforms
  transpose8(m);  // m[r] = row r, one column per lane
  fdct8(m);       // the column transforms

  // Round half away from zero: trunc(v + copysign(0.5, v)) equals
  // ceil(v - 0.5) for v < 0 and floor(v + 0.5) otherwise, bit for bit.
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  __m256i words[4];
  for (int r = 0; r < 8; r += 2) {
    const __m256 v0 = _mm256_mul_ps(m[r], _mm256_loadu_ps(divisors + 8 * r));
    const __m256 v1 = _mm256_mul_ps(m[r + 1], _mm256_loadu_ps(divisors + 8 * r + 8));
    const __m256i q0 = _mm256_cvttps_epi32(
        _mm256_add_ps(v0, _mm256_or_ps(_mm256_and_ps(v0, sign), half)));
    const __m256i q1 = _mm256_cvttps_epi32(
        _mm256_add_ps(v1, _mm256_or_ps(_mm256_and_ps(v1, sign), half)));
    words[r / 2] = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
    _mm256_store_si256(reinterpret_cast<__m256i*>(coefficients + 8 * r), words[r / 2]);
  }
  // Zero flags as bytes in natural order (0xFF for a zero coefficient),
  // natural 0-31 in `low`, 32-63 in `high`.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_permute4x64_epi64(
      _mm256_packs_epi16(_mm256_cmpeq_epi16(words[0], zero), _mm256_cmpeq_epi16(words[1], zero)),
      0xD8);
  const __m256i high = _mm256_permute4x64_epi64(
      _mm256_packs_epi16(_mm256_cmpeq_epi16(words[2], zero), _mm256_cmpeq_epi16(words[3], zero)),
      0xD8);
  // Each 16-byte chunk of natural order in both lanes, then shuffled into
  // zig-zag order.
  const __m256i chunks[4] = {_mm256_permute2x128_si256(low, low, 0x00),
                             _mm256_permute2x128_si256(low, low, 0x11),
                             _mm256_permute2x128_si256(high, high, 0x00),
                             _mm256_permute2x128_si256(high, high, 0x11)};
  std::uint64_t zero_mask = 0;
  for (std::size_t h = 0; h < 2; ++h) {
    __m256i z = zero;
    for (std::size_t source = 0; source < 4; ++source) {
      const __m256i control = _mm256_load_si256(
          reinterpret_cast<const __m256i*>(ZIGZAG_SHUFFLE.control[h][source]));
      z = _mm256_or_si256(z, _mm256_shuffle_epi8(chunks[source], control));
    }
    zero_mask |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(z))} << (32 * h);
  }
  return ~zero_mask;
}

template <int Components>
TAVRIK_AVX2_FN void unit_rows(const unsigned char* const* rows, const float* lum_div,
                              const float* chr_div, std::int16_t* coefficients,
                              std::uint64_t* masks) {
  __m256 px[8];
  for (int r = 0; r < 8; ++r) px[r] = _mm256_castsi256_ps(load_pixels<Components>(rows[r]));
  transpose8(px);  // px[c] = column c, one row per lane

  const __m256 ky_r = _mm256_set1_ps(0.299f);
  const __m256 ky_g = _mm256_set1_ps(0.587f);
  const __m256 ky_b = _mm256_set1_ps(0.114f);
  const __m256 k128 = _mm256_set1_ps(128.0f);
  const __m256 kcb_r = _mm256_set1_ps(-0.16874f);
  const __m256 kcb_g = _mm256_set1_ps(0.33126f);
  const __m256 khalf = _mm256_set1_ps(0.5f);
  const __m256 kcr_g = _mm256_set1_ps(0.41869f);
  const __m256 kcr_b = _mm256_set1_ps(0.08131f);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  __m256 y[8];
  __m256 cb[8];
  __m256 cr[8];
  for (int c = 0; c < 8; ++c) {
    const __m256i v = _mm256_castps_si256(px[c]);
    __m256 red;
    __m256 green;
    __m256 blue;
    if constexpr (Components == 1) {
      red = green = blue = _mm256_cvtepi32_ps(v);
    } else {
      red = _mm256_cvtepi32_ps(_mm256_and_si256(v, byte));
      green = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
      blue = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
    }
    // ((a + b) + c) - 128, as the scalar expression evaluates.
    y[c] = _mm256_sub_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ky_r, red), _mm256_mul_ps(ky_g, green)),
                      _mm256_mul_ps(ky_b, blue)),
        k128);
    cb[c] = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(kcb_r, red), _mm256_mul_ps(kcb_g, green)),
                          _mm256_mul_ps(khalf, blue));
    cr[c] = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(khalf, red), _mm256_mul_ps(kcr_g, green)),
                          _mm256_mul_ps(kcr_b, blue));
  }
  masks[0] = transform_block(y, lum_div, coefficients);
  masks[1] = transform_block(cb, chr_div, coefficients + 64);
  masks[2] = transform_block(cr, chr_div, coefficients + 128);
}

TAVRIK_AVX2_FN void unit_avx2(const unsigned char* const* rows, int components,
                              const float* lum_div, const float* chr_div,
                              std::int16_t* coefficients, std::uint64_t* masks) {
  switch (components) {
    case 1:
      unit_rows<1>(rows, lum_div, chr_div, coefficients, masks);
      break;
    case 3:
      unit_rows<3>(rows, lum_div, chr_div, coefficients, masks);
      break;
    default:
      unit_rows<4>(rows, lum_div, chr_div, coefficients, masks);
      break;
  }
}

constexpr JpegKernels kAvx2Kernels = {unit_avx2};

}  // namespace

const JpegKernels* jpeg_avx2_kernels() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kAvx2Kernels : nullptr;
}

#else

const JpegKernels* jpeg_avx2_kernels() { return nullptr; }

#endif

}  // namespace tavrik
