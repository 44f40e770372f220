// The encoder's 8-point forward DCT, of the Arai-Agui-Nakajima kind, in
// single precision. Included only by the encoder's own sources, which are
// all compiled without floating-point contraction: the inline copies the
// linker may pick between are then all the same code.
#pragma once

#include <cstddef>

namespace tavrik {

// One 8-point forward DCT in place over v[0], v[stride], ..., v[7 * stride];
// outputs scaled by the AAN factors that the divisor tables remove. Every
// intermediate is a float; the order of the operations is part of the
// output's definition.
inline void jpeg_fdct8(float* v, std::ptrdiff_t stride) {
  float& d0 = v[0];
  float& d1 = v[stride];
  float& d2 = v[2 * stride];
  float& d3 = v[3 * stride];
  float& d4 = v[4 * stride];
  float& d5 = v[5 * stride];
  float& d6 = v[6 * stride];
  float& d7 = v[7 * stride];

  const float t0 = d0 + d7;
  const float t7 = d0 - d7;
  const float t1 = d1 + d6;
  const float t6 = d1 - d6;
  const float t2 = d2 + d5;
  const float t5 = d2 - d5;
  const float t3 = d3 + d4;
  const float t4 = d3 - d4;

  // Even part.
  const float e10 = t0 + t3;
  const float e13 = t0 - t3;
  const float e11 = t1 + t2;
  const float e12 = t1 - t2;
  d0 = e10 + e11;
  d4 = e10 - e11;
  const float z1 = (e12 + e13) * 0.707106781f;
  d2 = e13 + z1;
  d6 = e13 - z1;

  // Odd part.
  const float o10 = t4 + t5;
  const float o11 = t5 + t6;
  const float o12 = t6 + t7;
  const float z5 = (o10 - o12) * 0.382683433f;
  const float z2 = 0.541196100f * o10 + z5;
  const float z4 = 1.306562965f * o12 + z5;
  const float z3 = o11 * 0.707106781f;
  const float z11 = t7 + z3;
  const float z13 = t7 - z3;
  d5 = z13 + z2;
  d3 = z13 - z2;
  d1 = z11 + z4;
  d7 = z11 - z4;
}

}  // namespace tavrik
