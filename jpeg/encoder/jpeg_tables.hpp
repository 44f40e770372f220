// Constant tables of the baseline encoder, as ITU-T T.81 gives them: the
// zig-zag order (Figure A.6), the example quantisation tables (Annex K.1,
// K.2) and the example Huffman table specifications (Annex K.3, Table K.3 to
// K.6). The Huffman specifications are copied into every file byte for byte;
// the codes derived from them live in jpeg_huff_codes.hpp (generated).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrik {

// One Huffman code (bits right-aligned) or a run of raw bits to write.
struct JpegHuffCode {
  std::uint16_t code;
  std::uint16_t length;
};

}  // namespace tavrik

namespace tavrik::jpeg_tables {

// For each natural (row-major) coefficient index, its position in zig-zag
// order (T.81 Figure A.6).
inline constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  5,  6,  14, 15, 27, 28,  //
    2,  4,  7,  13, 16, 26, 29, 42,  //
    3,  8,  12, 17, 25, 30, 41, 43,  //
    9,  11, 18, 24, 31, 40, 44, 53,  //
    10, 19, 23, 32, 39, 45, 52, 54,  //
    20, 22, 33, 38, 46, 51, 55, 60,  //
    21, 34, 37, 47, 50, 56, 59, 61,  //
    35, 36, 48, 49, 57, 58, 62, 63,
};

// The zig-zag walk itself, to check the table above against.
constexpr std::array<std::uint8_t, 64> zigzag_walk() {
  std::array<std::uint8_t, 64> pos{};
  int r = 0;
  int c = 0;
  for (int k = 0; k < 64; ++k) {
    pos[static_cast<std::size_t>(r * 8 + c)] = static_cast<std::uint8_t>(k);
    if ((r + c) % 2 == 0) {  // moving up and to the right
      if (c == 7) {
        ++r;
      } else if (r == 0) {
        ++c;
      } else {
        --r;
        ++c;
      }
    } else {  // moving down and to the left
      if (r == 7) {
        ++c;
      } else if (c == 0) {
        ++r;
      } else {
        ++r;
        --c;
      }
    }
  }
  return pos;
}
static_assert(zigzag_walk() == kZigzag);

// Natural index of each zig-zag position (the inverse of kZigzag).
constexpr std::array<std::uint8_t, 64> invert_zigzag() {
  std::array<std::uint8_t, 64> nat{};
  for (std::size_t i = 0; i < 64; ++i) nat[kZigzag[i]] = static_cast<std::uint8_t>(i);
  return nat;
}
inline constexpr std::array<std::uint8_t, 64> kNatural = invert_zigzag();

// T.81 Table K.1, luminance quantisation, natural order.
inline constexpr std::array<std::int32_t, 64> kLuminanceQuant = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};

// T.81 Table K.2, chrominance quantisation, natural order.
inline constexpr std::array<std::int32_t, 64> kChrominanceQuant = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,
};

// A Huffman table specification as the DHT segment carries it: the number of
// codes of each length 1..16, then the symbols in order of increasing length.
template <std::size_t N>
struct HuffSpec {
  std::array<std::uint8_t, 16> counts;
  std::array<std::uint8_t, N> symbols;
};

template <std::size_t N>
constexpr bool counts_match(const HuffSpec<N>& spec) {
  std::size_t total = 0;
  for (auto n : spec.counts) total += n;
  return total == N;
}

// T.81 Table K.3: DC luminance.
inline constexpr HuffSpec<12> kDcLuminance = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

// T.81 Table K.4: DC chrominance.
inline constexpr HuffSpec<12> kDcChrominance = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};

// T.81 Table K.5: AC luminance.
inline constexpr HuffSpec<162> kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
        0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1,
        0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18,
        0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
        0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57,
        0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
        0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92,
        0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
        0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
        0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8,
        0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
        0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
    },
};

// T.81 Table K.6: AC chrominance.
inline constexpr HuffSpec<162> kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {
        0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
        0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09,
        0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25,
        0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
        0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
        0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
        0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
        0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
        0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
        0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
        0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
        0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
    },
};

static_assert(counts_match(kDcLuminance) && counts_match(kDcChrominance));
static_assert(counts_match(kAcLuminance) && counts_match(kAcChrominance));

// AAN scale factors: S[0] = 2*sqrt(2), S[k] = 4*cos(k*pi/16). The forward DCT
// leaves its outputs multiplied by S[row] * S[column]; the divisor tables take
// that out together with the quantiser.
inline constexpr std::array<float, 8> kAanScale = {
    2.828427f, 3.9231412f, 3.6955183f, 3.3258781f, 2.828427f, 2.222281f, 1.5307337f, 0.7803613f,
};

// File layout: the header is 607 bytes; the quantisation tables sit at fixed
// offsets inside it, the frame size at 159.
inline constexpr std::size_t kHeaderSize = 607;
inline constexpr std::size_t kLuminanceTableOffset = 25;
inline constexpr std::size_t kChrominanceTableOffset = 90;
inline constexpr std::size_t kFrameHeightOffset = 159;

}  // namespace tavrik::jpeg_tables
