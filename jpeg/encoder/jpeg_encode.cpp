// jpeg_encode: argument checks, quality and tables, the 607-byte header, and
// the fast form of the encoder. The fast form computes exactly what the
// reference form (jpeg_encode_ref.cpp) computes, with block kernels
// (jpeg_encode_avx2.cpp where the processor allows) and a bit writer that
// fills a buffer on the stack and hands it to the write function in large
// pieces. Owns no state between calls and allocates nothing.
#include <bit>
#include <climits>
#include <cstdio>

#include "jpeg/encoder/jpeg_encode_internal.hpp"
#include "jpeg/encoder/jpeg_fdct.hpp"
#include "jpeg/encoder/jpeg_huff_codes.hpp"

namespace tavrik {

namespace tables = jpeg_tables;

void JpegByteCounter::add(std::size_t n) {
  total += n;
  if (out != nullptr) *out = total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

void JpegOutput::put(const unsigned char* data, std::size_t n) {
  write(data, n, 1, sink);
  counter.add(n);
}

std::size_t jpeg_fwrite(const void* data, std::size_t size, std::size_t count, void* sink) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(sink));
}

int jpeg_clamp_quality(int quality) {
  if (quality == 0) return 90;
  if (quality <= 0) return 1;
  if (quality > 100) return 100;
  return quality;
}

void jpeg_make_quant_tables(int quality, JpegQuantTables& out) {
  const int q = jpeg_clamp_quality(quality);
  const int scale = q < 50 ? 5000 / q : 2 * (100 - q);
  auto scaled = [scale](std::int32_t base) {
    const std::int32_t v = (base * scale + 50) / 100;  // at most 121 * 5000 + 50
    return static_cast<unsigned char>(v < 1 ? 1 : (v > 255 ? 255 : v));
  };
  for (std::size_t i = 0; i < 64; ++i) {
    out.luminance[tables::kZigzag[i]] = scaled(tables::kLuminanceQuant[i]);
    out.chrominance[tables::kZigzag[i]] = scaled(tables::kChrominanceQuant[i]);
  }
  // Single precision throughout, left to right: Q * S[row] * S[column], then
  // its reciprocal. The bytes of every file depend on these values.
  for (std::size_t r = 0; r < 8; ++r) {
    for (std::size_t c = 0; c < 8; ++c) {
      const std::size_t k = 8 * r + c;
      const float lum = static_cast<float>(out.luminance[tables::kZigzag[k]]);
      const float chr = static_cast<float>(out.chrominance[tables::kZigzag[k]]);
      out.luminance_divisors[k] = 1.0f / (lum * tables::kAanScale[r] * tables::kAanScale[c]);
      out.chrominance_divisors[k] = 1.0f / (chr * tables::kAanScale[r] * tables::kAanScale[c]);
    }
  }
}

namespace {

// Appends bytes to a fixed-size array being filled.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(std::array<unsigned char, tables::kHeaderSize>& out) : out_(out) {}
  void bytes(std::initializer_list<unsigned> values) {
    for (unsigned v : values) out_[at_++] = static_cast<unsigned char>(v);
  }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& values) {
    for (auto v : values) out_[at_++] = v;
  }
  void be16(unsigned v) { bytes({(v >> 8) & 0xFF, v & 0xFF}); }
  template <std::size_t N>
  void huffman(unsigned class_and_id, const tables::HuffSpec<N>& spec) {
    bytes({class_and_id});
    bytes(spec.counts);
    bytes(spec.symbols);
  }
  std::size_t size() const { return at_; }

 private:
  std::array<unsigned char, tables::kHeaderSize>& out_;
  std::size_t at_ = 0;
};

}  // namespace

std::array<unsigned char, tables::kHeaderSize> jpeg_make_header(const JpegQuantTables& qt,
                                                                int width, int height) {
  std::array<unsigned char, tables::kHeaderSize> header{};
  HeaderBuilder h(header);
  h.bytes({0xFF, 0xD8});                                   // SOI
  h.bytes({0xFF, 0xE0, 0x00, 0x10});                       // APP0, length 16
  h.bytes({'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00});   // JFIF 1.01, no units
  h.bytes({0x00, 0x01, 0x00, 0x01, 0x00, 0x00});           // density 1:1, no thumbnail
  h.bytes({0xFF, 0xDB, 0x00, 0x84});                       // DQT, length 132
  h.bytes({0x00});
  for (auto v : qt.luminance) h.bytes({v});
  h.bytes({0x01});
  for (auto v : qt.chrominance) h.bytes({v});
  h.bytes({0xFF, 0xC0, 0x00, 0x11, 0x08});                 // SOF0, length 17, 8 bits
  h.be16(static_cast<unsigned>(height) & 0xFFFF);
  h.be16(static_cast<unsigned>(width) & 0xFFFF);
  h.bytes({0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  h.bytes({0xFF, 0xC4, 0x01, 0xA2});                       // DHT, length 418
  h.huffman(0x00, tables::kDcLuminance);
  h.huffman(0x10, tables::kAcLuminance);
  h.huffman(0x01, tables::kDcChrominance);
  h.huffman(0x11, tables::kAcChrominance);
  h.bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03});                 // SOS, length 12
  h.bytes({0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  return header;
}

bool jpeg_arguments_ok(const void* sink, JpegWriteFn write, const unsigned char* pixels,
                       int width, int height, int components) {
  if (pixels == nullptr) return false;
  // The frame header holds 16-bit sizes; a larger image cannot be described.
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return false;
  if (components != 1 && components != 3 && components != 4) return false;
  // fwrite to no file at all would crash.
  if (write == nullptr && sink == nullptr) return false;
  return true;
}

namespace {

// ---- fast form bit writer --------------------------------------------------

// Collects bits in a 64-bit word and moves them out 32 at a time: the byte
// sequence (0xFF stuffing included) is the same as the reference writer's,
// the bits are merely grouped differently.
class FastBitWriter {
 public:
  explicit FastBitWriter(unsigned char* out) : out_(out) {}

  // `length` is at most 27 (a 16-bit code and 11 raw bits).
  void put(std::uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    pending_ += length;
    if (pending_ >= 32) {
      pending_ -= 32;
      emit32(static_cast<std::uint32_t>(acc_ >> pending_));
    }
  }
  void put(JpegHuffCode c) { put(c.code, c.length); }

  // Code followed by the raw bits of a value, in one step.
  void put_coded(JpegHuffCode c, int value) {
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    const int length = static_cast<int>(std::bit_width(magnitude));
    const unsigned raw = static_cast<unsigned>(value < 0 ? value - 1 : value) &
                         ((1u << length) - 1);
    put((static_cast<std::uint32_t>(c.code) << length) | raw, c.length + length);
  }

  // The end of the data: a partly filled byte is completed with 1-bits.
  void finish() {
    put(0x7F, 7);
    while (pending_ >= 8) {
      pending_ -= 8;
      emit8(static_cast<unsigned char>(acc_ >> pending_));
    }
    pending_ = 0;
  }

  unsigned char* position() const { return out_; }
  void rewind(unsigned char* to) { out_ = to; }

 private:
  void emit8(unsigned char b) {
    *out_++ = b;
    if (b == 0xFF) *out_++ = 0x00;
  }
  void emit32(std::uint32_t w) {
    const std::uint32_t inverted = ~w;
    const bool has_ff = ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
    if (has_ff) {
      emit8(static_cast<unsigned char>(w >> 24));
      emit8(static_cast<unsigned char>(w >> 16));
      emit8(static_cast<unsigned char>(w >> 8));
      emit8(static_cast<unsigned char>(w));
    } else {
      out_[0] = static_cast<unsigned char>(w >> 24);
      out_[1] = static_cast<unsigned char>(w >> 16);
      out_[2] = static_cast<unsigned char>(w >> 8);
      out_[3] = static_cast<unsigned char>(w);
      out_ += 4;
    }
  }

  std::uint64_t acc_ = 0;
  int pending_ = 0;
  unsigned char* out_;
};

// Entropy coding of one block from its coefficients in natural order and
// the zig-zag mask of the nonzero ones.
void encode_block_fast(FastBitWriter& bits, const std::int16_t* natural, std::uint64_t nonzero,
                       int& predictor, const JpegHuffCode* dc, const JpegHuffCode* ac) {
  const int diff = natural[0] - predictor;
  predictor = natural[0];
  if (diff == 0) {
    bits.put(dc[0]);
  } else {
    bits.put_coded(dc[std::bit_width(static_cast<unsigned>(diff < 0 ? -diff : diff))], diff);
  }
  nonzero &= ~std::uint64_t{1};
  if (nonzero == 0) {
    bits.put(ac[0x00]);
    return;
  }
  int last = 0;
  do {
    const int pos = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    int run = pos - last - 1;
    while (run >= 16) {
      bits.put(ac[0xF0]);
      run -= 16;
    }
    const int v = natural[tables::kNatural[static_cast<std::size_t>(pos)]];
    const int length = static_cast<int>(std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)));
    // run < 16 and length <= 15 (coefficients stay far below 2^15): in range.
    bits.put_coded(ac[(run << 4) + length], v);
    last = pos;
  } while (nonzero != 0);
  if (last != 63) bits.put(ac[0x00]);
}

}  // namespace

// ---- portable kernels ------------------------------------------------------

void jpeg_convert_portable(const unsigned char* const* rows, int components, float* y, float* cb,
                           float* cr) {
  const std::size_t step = static_cast<std::size_t>(components);
  for (std::size_t r = 0; r < 8; ++r) {
    const unsigned char* p = rows[r];
    for (std::size_t c = 0; c < 8; ++c, p += step) {
      const float red = p[0];
      const float green = components > 1 ? p[1] : p[0];
      const float blue = components > 1 ? p[2] : p[0];
      const std::size_t k = 8 * r + c;
      y[k] = 0.299f * red + 0.587f * green + 0.114f * blue - 128.0f;
      cb[k] = -0.16874f * red - 0.33126f * green + 0.5f * blue;
      cr[k] = 0.5f * red - 0.41869f * green - 0.08131f * blue;
    }
  }
}

std::uint64_t jpeg_transform_portable(float* block, const float* divisors,
                                      std::int16_t* coefficients) {
  for (int r = 0; r < 8; ++r) jpeg_fdct8(block + 8 * r, 1);
  for (int c = 0; c < 8; ++c) jpeg_fdct8(block + c, 8);
  for (std::size_t i = 0; i < 64; ++i) {
    // Truncating v - 0.5 (v < 0) or v + 0.5 gives exactly ceil(v - 0.5) and
    // floor(v + 0.5), without a library call.
    const float v = block[i] * divisors[i];
    coefficients[i] = static_cast<std::int16_t>(v + (v < 0 ? -0.5f : 0.5f));
  }
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < 64; ++k) {
    mask |= std::uint64_t{coefficients[tables::kNatural[k]] != 0} << k;
  }
  return mask;
}

namespace {

void unit_portable(const unsigned char* const* rows, int components, const float* lum_div,
                   const float* chr_div, std::int16_t* coefficients, std::uint64_t* masks) {
  alignas(32) float blocks[3][64];
  jpeg_convert_portable(rows, components, blocks[0], blocks[1], blocks[2]);
  masks[0] = jpeg_transform_portable(blocks[0], lum_div, coefficients);
  masks[1] = jpeg_transform_portable(blocks[1], chr_div, coefficients + 64);
  masks[2] = jpeg_transform_portable(blocks[2], chr_div, coefficients + 128);
}

constexpr JpegKernels kPortableKernels = {unit_portable};

// Staging buffer for the output, and the room one MCU may need at most:
// three blocks of a 20-bit DC and 63 AC values of at most 26 bits, each
// byte possibly stuffed, is under 1.3 KiB.
constexpr std::size_t kStageSize = 32 * 1024;
constexpr std::size_t kStageMargin = 2 * 1024;
static_assert(tables::kHeaderSize + kStageMargin < kStageSize);

}  // namespace

const JpegKernels& jpeg_portable_kernels() { return kPortableKernels; }

void jpeg_encode_fast(JpegOutput& output, const JpegQuantTables& qt, const JpegKernels& k,
                      const unsigned char* pixels, int width, int height, int components) {
  unsigned char stage[kStageSize];
  const auto header = jpeg_make_header(qt, width, height);
  for (std::size_t i = 0; i < header.size(); ++i) stage[i] = header[i];
  FastBitWriter bits(stage + header.size());

  const std::size_t comps = static_cast<std::size_t>(components);
  const std::size_t stride = static_cast<std::size_t>(width) * comps;
  const float* lum_div = qt.luminance_divisors.data();
  const float* chr_div = qt.chrominance_divisors.data();
  int dc_y = 0;
  int dc_cb = 0;
  int dc_cr = 0;
  alignas(32) std::int16_t coefficients[3 * 64];
  std::uint64_t masks[3];
  // Right edge: the last block column's pixels, the last one repeated.
  unsigned char edge[8][8 * 4];

  for (int y = 0; y < height; y += 8) {
    const unsigned char* rows[8];
    for (int r = 0; r < 8; ++r) {
      const int row = y + r < height ? y + r : height - 1;
      rows[r] = pixels + static_cast<std::size_t>(row) * stride;
    }
    for (int x = 0; x < width; x += 8) {
      const unsigned char* block_rows[8];
      if (x + 8 <= width) {
        for (int r = 0; r < 8; ++r) block_rows[r] = rows[r] + static_cast<std::size_t>(x) * comps;
      } else {
        for (std::size_t r = 0; r < 8; ++r) {
          for (int c = 0; c < 8; ++c) {
            const int col = x + c < width ? x + c : width - 1;
            const unsigned char* p = rows[r] + static_cast<std::size_t>(col) * comps;
            for (std::size_t b = 0; b < comps; ++b)
              edge[r][static_cast<std::size_t>(c) * comps + b] = p[b];
          }
          block_rows[r] = edge[r];
        }
      }
      k.unit(block_rows, components, lum_div, chr_div, coefficients, masks);
      encode_block_fast(bits, coefficients, masks[0], dc_y, jpeg_codes::kDcLuminance.data(),
                        jpeg_codes::kAcLuminance.data());
      encode_block_fast(bits, coefficients + 64, masks[1], dc_cb,
                        jpeg_codes::kDcChrominance.data(), jpeg_codes::kAcChrominance.data());
      encode_block_fast(bits, coefficients + 128, masks[2], dc_cr,
                        jpeg_codes::kDcChrominance.data(), jpeg_codes::kAcChrominance.data());

      const std::size_t used = static_cast<std::size_t>(bits.position() - stage);
      if (used > kStageSize - kStageMargin) {
        output.put(stage, used);
        bits.rewind(stage);
      }
    }
  }
  bits.finish();
  unsigned char* end = bits.position();
  *end++ = 0xFF;
  *end++ = 0xD9;
  output.put(stage, static_cast<std::size_t>(end - stage));
}

bool jpeg_form_available(JpegEncodeForm form) {
  switch (form) {
    case JpegEncodeForm::reference:
    case JpegEncodeForm::portable:
      return true;
    case JpegEncodeForm::avx2:
      return jpeg_avx2_kernels() != nullptr;
  }
  return false;
}

int jpeg_encode_with(JpegEncodeForm form, void* sink, JpegWriteFn write, int* count,
                     const unsigned char* pixels, int width, int height, int components,
                     int quality) {
  if (count != nullptr) *count = 0;
  if (!jpeg_arguments_ok(sink, write, pixels, width, height, components)) return 0;
  if (!jpeg_form_available(form)) return 0;
  JpegOutput output;
  output.write = write != nullptr ? write : jpeg_fwrite;
  output.sink = sink;
  output.counter.out = count;

  JpegQuantTables qt;
  jpeg_make_quant_tables(quality, qt);
  switch (form) {
    case JpegEncodeForm::reference:
      jpeg_encode_reference(output, qt, pixels, width, height, components);
      break;
    case JpegEncodeForm::portable:
      jpeg_encode_fast(output, qt, kPortableKernels, pixels, width, height, components);
      break;
    case JpegEncodeForm::avx2:
      jpeg_encode_fast(output, qt, *jpeg_avx2_kernels(), pixels, width, height, components);
      break;
  }
  return 1;
}

int jpeg_encode(void* sink, JpegWriteFn write, int* count, const unsigned char* pixels,
                int width, int height, int components, int quality) {
  const JpegEncodeForm form =
      jpeg_avx2_kernels() != nullptr ? JpegEncodeForm::avx2 : JpegEncodeForm::portable;
  return jpeg_encode_with(form, sink, write, count, pixels, width, height, components, quality);
}

}  // namespace tavrik
