// Reference form of the JPEG encoder: the encoding exactly as the file
// format's description states it, one step after another, kept as the
// yardstick the fast form (jpeg_encode.cpp) is tested against. Every
// entropy-coded byte goes to the write function on its own.
#include <cmath>

#include "jpeg/encoder/jpeg_encode_internal.hpp"
#include "jpeg/encoder/jpeg_fdct.hpp"
#include "jpeg/encoder/jpeg_huff_codes.hpp"

namespace tavrik {

// Needs bits.code to have no bits set above bits.length, since the OR would otherwise corrupt bits
// already pending. With at most 7 bits pending, a code of 16 bits brings the count to 23, so the
// shift stays positive.
void jpeg_write_bits(JpegBitWriter& writer, JpegHuffCode bits) {
  // Unsigned, so that bits moved out past bit 31 simply fall away; only bits
  // 16..23 are ever written.
  writer.bits += bits.length;
  // The new code lands directly below the pending bits: with 3 pending and a length of 7 the count
  // becomes 10, the shift is 14, and the code fills bits 14..20 under the old ones in 21..23.
  writer.buffer |= static_cast<std::uint32_t>(bits.code) << (24 - writer.bits);
  while (writer.bits >= 8) {
    const unsigned char byte = static_cast<unsigned char>((writer.buffer >> 16) & 0xFF);
    writer.output->put(&byte, 1);
    // A stuffed zero keeps a data byte of 0xFF from being read as the start of a marker.
    if (byte == 0xFF) {
      const unsigned char zero = 0;
      writer.output->put(&zero, 1);
    }
    writer.buffer <<= 8;
    writer.bits -= 8;
  }
}

// Callers must exclude zero, which would come out with length 1 instead of 0.
JpegHuffCode jpeg_magnitude(int v) {
  unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
  std::uint16_t length = 1;
  while (magnitude >>= 1) ++length;
  // Subtracting 1 before masking gives the one's-complement form: -5 has length 3, raw is -6, and
  // its low three bits are 010, the inverse of 101 for 5.
  const int raw = v < 0 ? v - 1 : v;
  const unsigned mask = (1u << length) - 1;
  return JpegHuffCode{static_cast<std::uint16_t>(static_cast<unsigned>(raw) & mask), length};
}

int jpeg_encode_block(JpegBitWriter& writer, float* block, const float* divisors, int predictor,
                      const JpegHuffCode* dc_codes, const JpegHuffCode* ac_codes) {
  for (int r = 0; r < 8; ++r) jpeg_fdct8(block + 8 * r, 1);
  for (int c = 0; c < 8; ++c) jpeg_fdct8(block + c, 8);

  int z[64];
  for (std::size_t i = 0; i < 64; ++i) {
    const float v = block[i] * divisors[i];
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const float rounded = v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f);
    z[jpeg_tables::kZigzag[i]] = static_cast<int>(rounded);
  }

  // Only the difference is coded: predictor 12 and value 7 give -5, so the code for category 3
  // goes out, then the bits 010.
  const int diff = z[0] - predictor;
  if (diff == 0) {
    jpeg_write_bits(writer, dc_codes[0]);
  } else {
    const JpegHuffCode m = jpeg_magnitude(diff);
    jpeg_write_bits(writer, dc_codes[m.length]);
    jpeg_write_bits(writer, m);
  }

  int end = 63;
  while (end > 0 && z[end] == 0) --end;
  if (end == 0) {
    jpeg_write_bits(writer, ac_codes[0x00]);
    return z[0];
  }
  // z[end] is nonzero, so the inner scan stops at a nonzero coefficient no later than end, and
  // jpeg_magnitude never receives zero here.
  for (int i = 1; i <= end; ++i) {
    const int start = i;
    while (i <= end && z[i] == 0) ++i;
    int run = i - start;
    // Each 0xF0 code stands for 16 zeros. A run of 35 sends two, leaving 3; a following value of
    // length 2 then uses index 16 * 3 + 2 = 50.
    if (run >= 16) {
      for (int k = 0; k < run / 16; ++k) jpeg_write_bits(writer, ac_codes[0xF0]);
      run %= 16;
    }
    const JpegHuffCode m = jpeg_magnitude(z[i]);
    jpeg_write_bits(writer, ac_codes[16 * run + m.length]);
    jpeg_write_bits(writer, m);
  }
  // A block whose last coefficient is nonzero is already full, so it takes no end-of-block code.
  if (end != 63) jpeg_write_bits(writer, ac_codes[0x00]);
  return z[0];
}

void jpeg_encode_reference(JpegOutput& output, const JpegQuantTables& tables,
                           const unsigned char* pixels, int width, int height, int components) {
  const auto header = jpeg_make_header(tables, width, height);
  // The header goes out in the pieces its description lists.
  static constexpr std::size_t kPieces[] = {25, 64, 1, 64, 24, 16, 12, 1, 16,
                                            162, 1, 16, 12, 1, 16, 162, 14};
  std::size_t at = 0;
  for (std::size_t n : kPieces) {
    output.put(header.data() + at, n);
    at += n;
  }

  // One writer serves all blocks, because codes run on across block borders without byte
  // alignment.
  JpegBitWriter writer;
  writer.output = &output;
  // Each component predicts from its own previous block, starting at 0.
  int dc_y = 0;
  int dc_cb = 0;
  int dc_cr = 0;
  float yb[64];
  float cbb[64];
  float crb[64];
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t comps = static_cast<std::size_t>(components);
  for (int y = 0; y < height; y += 8) {
    for (int x = 0; x < width; x += 8) {
      for (int r = y; r < y + 8; ++r) {
        for (int c = x; c < x + 8; ++c) {
          // Units reaching past the image repeat its last row and column: at width 10, columns
          // 10..15 of the second unit copy column 9.
          const std::size_t row = static_cast<std::size_t>(r < height ? r : height - 1);
          const std::size_t col = static_cast<std::size_t>(c < width ? c : width - 1);
          const unsigned char* p = pixels + (row * w + col) * comps;
          const float red = p[0];
          const float green = components > 1 ? p[1] : p[0];
          const float blue = components > 1 ? p[2] : p[0];
          const std::size_t k = static_cast<std::size_t>(8 * (r - y) + (c - x));
          yb[k] = 0.299f * red + 0.587f * green + 0.114f * blue - 128.0f;
          cbb[k] = -0.16874f * red - 0.33126f * green + 0.5f * blue;
          crb[k] = 0.5f * red - 0.41869f * green - 0.08131f * blue;
        }
      }
      dc_y = jpeg_encode_block(writer, yb, tables.luminance_divisors.data(), dc_y,
                               jpeg_codes::kDcLuminance.data(), jpeg_codes::kAcLuminance.data());
      dc_cb = jpeg_encode_block(writer, cbb, tables.chrominance_divisors.data(), dc_cb,
                                jpeg_codes::kDcChrominance.data(),
                                jpeg_codes::kAcChrominance.data());
      dc_cr = jpeg_encode_block(writer, crb, tables.chrominance_divisors.data(), dc_cr,
                                jpeg_codes::kDcChrominance.data(),
                                jpeg_codes::kAcChrominance.data());
    }
  }

  // Complete a partly filled byte with 1-bits; with nothing pending the
  // seven bits are dropped.
  jpeg_write_bits(writer, JpegHuffCode{0x7F, 7});
  // Sent around the bit writer, which would put a zero after the 0xFF and spoil the marker.
  const unsigned char eoi[2] = {0xFF, 0xD9};
  output.put(&eoi[0], 1);
  output.put(&eoi[1], 1);
}

}  // namespace tavrik
