// The integer 8x8 inverse DCT: a row pass, then a column pass that writes
// clipped samples into the component's plane.
//
// The arithmetic is fixed to the last bit: 32-bit integers, arithmetic right
// shifts, the constants 2048*sqrt(2)*cos(k*pi/16) and 256/sqrt(2) rounded.
// Intermediates are computed modulo 2^32 (unsigned) and reinterpreted as
// signed before each shift, so the coefficients of a hostile stream wrap in a
// defined way instead of overflowing; the vector kernels wrap the same way.
#include "jpeg/decoder/jpgdec_internal.hpp"

namespace tavrik {

namespace {

using u32 = std::uint32_t;

constexpr u32 W1 = 2841;  // 2048 * sqrt(2) * cos(1 * pi / 16)
constexpr u32 W2 = 2676;  // k = 2
constexpr u32 W3 = 2408;  // k = 3
constexpr u32 W5 = 1609;  // k = 5
constexpr u32 W6 = 1108;  // k = 6
constexpr u32 W7 = 565;   // k = 7
constexpr u32 R2 = 181;   // 256 / sqrt(2)

inline u32 U(int v) { return static_cast<u32>(v); }
inline int sra(u32 v, int s) { return static_cast<std::int32_t>(v) >> s; }

}  // namespace

void jpgdec_idct_row(int* b) {
  if ((b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7]) == 0) {
    const int v = static_cast<int>(U(b[0]) << 3);
    for (int i = 0; i < 8; ++i) b[i] = v;
    return;
  }
  u32 x0 = (U(b[0]) << 11) + 128;
  u32 x1 = U(b[4]) << 11;
  u32 x2 = U(b[6]);
  u32 x3 = U(b[2]);
  u32 x4 = U(b[1]);
  u32 x5 = U(b[7]);
  u32 x6 = U(b[5]);
  u32 x7 = U(b[3]);
  u32 x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = U(sra(R2 * (x4 + x5) + 128, 8));
  x4 = U(sra(R2 * (x4 - x5) + 128, 8));
  b[0] = sra(x7 + x1, 8);
  b[1] = sra(x3 + x2, 8);
  b[2] = sra(x0 + x4, 8);
  b[3] = sra(x8 + x6, 8);
  b[4] = sra(x8 - x6, 8);
  b[5] = sra(x0 - x4, 8);
  b[6] = sra(x3 - x2, 8);
  b[7] = sra(x7 - x1, 8);
}

void jpgdec_idct_column(const int* b, unsigned char* destination, int stride) {
  const std::ptrdiff_t step = stride;
  if ((b[8] | b[16] | b[24] | b[32] | b[40] | b[48] | b[56]) == 0) {
    const unsigned char v = jpgdec_clip(sra(U(b[0]) + 32, 6) + 128);
    for (int i = 0; i < 8; ++i) destination[i * step] = v;
    return;
  }
  u32 x0 = (U(b[0]) << 8) + 8192;
  u32 x1 = U(b[32]) << 8;
  u32 x2 = U(b[48]);
  u32 x3 = U(b[16]);
  u32 x4 = U(b[8]);
  u32 x5 = U(b[56]);
  u32 x6 = U(b[40]);
  u32 x7 = U(b[24]);
  u32 x8 = W7 * (x4 + x5) + 4;
  x4 = U(sra(x8 + (W1 - W7) * x4, 3));
  x5 = U(sra(x8 - (W1 + W7) * x5, 3));
  x8 = W3 * (x6 + x7) + 4;
  x6 = U(sra(x8 - (W3 - W5) * x6, 3));
  x7 = U(sra(x8 - (W3 + W5) * x7, 3));
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2) + 4;
  x2 = U(sra(x1 - (W2 + W6) * x2, 3));
  x3 = U(sra(x1 + (W2 - W6) * x3, 3));
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = U(sra(R2 * (x4 + x5) + 128, 8));
  x4 = U(sra(R2 * (x4 - x5) + 128, 8));
  const u32 t[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
  for (int i = 0; i < 8; ++i) destination[i * step] = jpgdec_clip(sra(t[i], 14) + 128);
}

void jpgdec_idct_block(const std::int32_t* coefficients, unsigned char* dst, std::ptrdiff_t stride) {
  int block[64];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) block[r * 8 + c] = coefficients[c * 8 + r];
  }
  for (int r = 0; r < 8; ++r) jpgdec_idct_row(block + 8 * r);
  for (int c = 0; c < 8; ++c) jpgdec_idct_column(block + c, dst + c, static_cast<int>(stride));
}

}  // namespace tavrik
