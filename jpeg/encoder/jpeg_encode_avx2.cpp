// AVX2 block kernels of the JPEG encoder, chosen at run time when the
// processor has AVX2. Each lane performs the very floating-point operations
// of the portable kernels in the very same order (no fused multiply-add,
// the build forbids contraction), so the output bytes are identical; the
// tests compare both on many images. Row DCTs run with the block transposed,
// so that one lane holds one row; column DCTs with one lane per column.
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

// Eight pixels of one row as R, G, B lanes.
template <int Components>
TAVRIK_AVX2_FN inline void load_row(const unsigned char* p, __m256& red, __m256& green,
                                    __m256& blue) {
  if constexpr (Components == 1) {
    const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    red = green = blue = _mm256_cvtepi32_ps(v);
  } else {
    __m256i v;
    if constexpr (Components == 4) {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
      // 24 bytes, read exactly: pixels 0-3 from the first 12, pixels 4-7 from
      // the next 12, each widened to R G B 0 in its half.
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i upper = _mm_alignr_epi8(hi, lo, 12);
      v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), upper, 1);
      const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,
                                              -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10,
                                              11, -1);
      v = _mm256_shuffle_epi8(v, spread);
    }
    const __m256i byte = _mm256_set1_epi32(0xFF);
    red = _mm256_cvtepi32_ps(_mm256_and_si256(v, byte));
    green = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
    blue = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
  }
}

template <int Components>
TAVRIK_AVX2_FN void convert_rows(const unsigned char* const* rows, float* y, float* cb,
                                 float* cr) {
  const __m256 ky_r = _mm256_set1_ps(0.299f);
  const __m256 ky_g = _mm256_set1_ps(0.587f);
  const __m256 ky_b = _mm256_set1_ps(0.114f);
  const __m256 k128 = _mm256_set1_ps(128.0f);
  const __m256 kcb_r = _mm256_set1_ps(-0.16874f);
  const __m256 kcb_g = _mm256_set1_ps(0.33126f);
  const __m256 khalf = _mm256_set1_ps(0.5f);
  const __m256 kcr_g = _mm256_set1_ps(0.41869f);
  const __m256 kcr_b = _mm256_set1_ps(0.08131f);
  for (int r = 0; r < 8; ++r) {
    __m256 red;
    __m256 green;
    __m256 blue;
    load_row<Components>(rows[r], red, green, blue);
    // ((a + b) + c) - 128, as the scalar expression evaluates.
    const __m256 yv = _mm256_sub_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ky_r, red), _mm256_mul_ps(ky_g, green)),
                      _mm256_mul_ps(ky_b, blue)),
        k128);
    const __m256 cbv =
        _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(kcb_r, red), _mm256_mul_ps(kcb_g, green)),
                      _mm256_mul_ps(khalf, blue));
    const __m256 crv =
        _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(khalf, red), _mm256_mul_ps(kcr_g, green)),
                      _mm256_mul_ps(kcr_b, blue));
    _mm256_storeu_ps(y + 8 * r, yv);
    _mm256_storeu_ps(cb + 8 * r, cbv);
    _mm256_storeu_ps(cr + 8 * r, crv);
  }
}

TAVRIK_AVX2_FN void convert_avx2(const unsigned char* const* rows, int components, float* y,
                                 float* cb, float* cr) {
  switch (components) {
    case 1:
      convert_rows<1>(rows, y, cb, cr);
      break;
    case 3:
      convert_rows<3>(rows, y, cb, cr);
      break;
    default:
      convert_rows<4>(rows, y, cb, cr);
      break;
  }
}

TAVRIK_AVX2_FN void transform_avx2(float* block, const float* divisors,
                                   std::int16_t* coefficients) {
  __m256 m[8];
  for (int r = 0; r < 8; ++r) m[r] = _mm256_loadu_ps(block + 8 * r);
  transpose8(m);  // m[c] = column c, one row per lane
  fdct8(m);       // the row transforms
  transpose8(m);  // m[r] = row r again, one column per lane
  fdct8(m);       // the column transforms

  // Round half away from zero: trunc(v + copysign(0.5, v)) equals
  // ceil(v - 0.5) for v < 0 and floor(v + 0.5) otherwise, bit for bit.
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  for (int r = 0; r < 8; r += 2) {
    const __m256 v0 = _mm256_mul_ps(m[r], _mm256_loadu_ps(divisors + 8 * r));
    const __m256 v1 = _mm256_mul_ps(m[r + 1], _mm256_loadu_ps(divisors + 8 * r + 8));
    const __m256i q0 = _mm256_cvttps_epi32(
        _mm256_add_ps(v0, _mm256_or_ps(_mm256_and_ps(v0, sign), half)));
    const __m256i q1 = _mm256_cvttps_epi32(
        _mm256_add_ps(v1, _mm256_or_ps(_mm256_and_ps(v1, sign), half)));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 8 * r), packed);
  }
}

TAVRIK_AVX2_FN std::uint64_t zigzag_avx2(const std::int16_t* natural, std::int16_t* zigzagged) {
  for (std::size_t k = 0; k < 64; ++k) zigzagged[k] = natural[jpeg_tables::kNatural[k]];
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t zero_mask = 0;
  for (int half = 0; half < 2; ++half) {
    const std::int16_t* p = zigzagged + 32 * half;
    const __m256i a = _mm256_cmpeq_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), zero);
    const __m256i b = _mm256_cmpeq_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), zero);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
    const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    zero_mask |= std::uint64_t{bits} << (32 * half);
  }
  return ~zero_mask;
}

constexpr JpegKernels kAvx2Kernels = {convert_avx2, transform_avx2, zigzag_avx2};

}  // namespace

const JpegKernels* jpeg_avx2_kernels() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kAvx2Kernels : nullptr;
}

#else

const JpegKernels* jpeg_avx2_kernels() { return nullptr; }

#endif

}  // namespace tavrik
