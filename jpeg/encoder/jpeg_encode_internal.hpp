// Internals of the JPEG encoder shared by its two forms and by the tests.
//
// The reference form follows the file format's definition step by step:
// scalar colour conversion, jpeg_fdct8 over rows then columns, rounding with
// floor/ceil, and jpeg_write_bits handing every entropy-coded byte to the
// write function on its own. The fast form computes the same values with
// the same floating-point operations in the same order, block kernels
// (portable, or vectorised where the processor has them) and a bit writer
// that collects bytes in a buffer; the tests hold all forms to the same
// bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tavrik/jpeg/encoder/jpeg_encode.hpp"
#include "jpeg/encoder/jpeg_tables.hpp"

namespace tavrik {

// Counts the bytes handed to the write function. The total is kept in 64
// bits; the caller's int sees it stop at INT_MAX rather than wrap.
struct JpegByteCounter {
  int* out = nullptr;
  std::uint64_t total = 0;
  void add(std::size_t n);
};

// Sends bytes to the sink and counts them (the sink's result is ignored).
struct JpegOutput {
  JpegWriteFn write = nullptr;
  void* sink = nullptr;
  JpegByteCounter counter;
  void put(const unsigned char* data, std::size_t n);
};

// Quantisation tables (zig-zag order, as the file carries them) and the
// divisor tables (natural order) of one quality.
struct JpegQuantTables {
  std::array<unsigned char, 64> luminance{};
  std::array<unsigned char, 64> chrominance{};
  std::array<float, 64> luminance_divisors{};
  std::array<float, 64> chrominance_divisors{};
};

// The effective quality: 0 -> 90, below 1 -> 1, above 100 -> 100.
int jpeg_clamp_quality(int quality);
void jpeg_make_quant_tables(int quality, JpegQuantTables& tables);
// The 607 header bytes for the tables and size. Returned as one array; the
// reference form sends it in the pieces the format description lists.
std::array<unsigned char, jpeg_tables::kHeaderSize> jpeg_make_header(const JpegQuantTables& tables,
                                                                     int width, int height);
// The argument checks of jpeg_encode; true when the call may go ahead.
bool jpeg_arguments_ok(const void* sink, JpegWriteFn write, const unsigned char* pixels,
                       int width, int height, int components);
// The write function used when the caller passes none: fwrite to a FILE*.
std::size_t jpeg_fwrite(const void* data, std::size_t size, std::size_t count, void* sink);

// ---- reference form --------------------------------------------------------

// Bit buffer and count of the reference bit writer; the buffer holds the
// pending bits just below bit 24 and the count stays below 8 between calls.
struct JpegBitWriter {
  std::uint32_t buffer = 0;
  int bits = 0;
  JpegOutput* output = nullptr;
};

// Appends `bits.length` bits (most significant first); every completed byte
// goes to the output as a write of its own, a 0xFF followed by a 0x00.
void jpeg_write_bits(JpegBitWriter& writer, JpegHuffCode bits);
// jpeg_fdct8, the 8-point forward DCT, lives in jpeg_fdct.hpp.
// Category (length) and raw bits of a nonzero coefficient; negative values
// in one's-complement form.
JpegHuffCode jpeg_magnitude(int v);
// DCT, quantisation and entropy coding of one 8x8 block (modified in
// place). Returns the quantised DC value, the component's next predictor.
int jpeg_encode_block(JpegBitWriter& writer, float* block, const float* divisors, int predictor,
                      const JpegHuffCode* dc_codes, const JpegHuffCode* ac_codes);
// The whole file (arguments already checked).
void jpeg_encode_reference(JpegOutput& output, const JpegQuantTables& tables,
                           const unsigned char* pixels, int width, int height, int components);

// ---- fast form -------------------------------------------------------------

// Block kernels of the fast form.
struct JpegKernels {
  // One 8x8 unit of pixels, all of the work before entropy coding: colour
  // conversion, forward DCT (rows, then columns) and quantisation of its Y,
  // Cb and Cr blocks. `rows[r]` points at the first of 8 readable pixels of
  // row r. Writes the quantised coefficients in natural order, Y at
  // coefficients[0..63], Cb at [64..127], Cr at [128..191] (32-byte
  // aligned), and in masks[0..2] the positions of each block's nonzero
  // coefficients in zig-zag order (bit k for zig-zag position k).
  void (*unit)(const unsigned char* const* rows, int components, const float* luminance_divisors,
               const float* chrominance_divisors, std::int16_t* coefficients,
               std::uint64_t* masks);
};

// The steps of the portable unit kernel, which the tests also call alone.
// Colour conversion of one unit into three blocks of 64 values, row by row.
void jpeg_convert_portable(const unsigned char* const* rows, int components, float* y, float* cb,
                           float* cr);
// Forward DCT (rows, then columns) and quantisation of one block, in natural
// order; returns the zig-zag mask of its nonzero coefficients.
std::uint64_t jpeg_transform_portable(float* block, const float* divisors,
                                      std::int16_t* coefficients);

const JpegKernels& jpeg_portable_kernels();
// The whole file through the given kernels (arguments already checked).
void jpeg_encode_fast(JpegOutput& output, const JpegQuantTables& tables,
                      const JpegKernels& kernels, const unsigned char* pixels, int width,
                      int height, int components);
// Vectorised kernels, or null when this build or this processor lacks them.
const JpegKernels* jpeg_avx2_kernels();

enum class JpegEncodeForm { reference, portable, avx2 };
// True when the form can run here.
bool jpeg_form_available(JpegEncodeForm form);
// jpeg_encode through the given form (jpeg_encode uses the fastest one);
// returns 0 as jpeg_encode does for refused arguments, and for a form that
// is not available.
int jpeg_encode_with(JpegEncodeForm form, void* sink, JpegWriteFn write, int* count,
                     const unsigned char* pixels, int width, int height, int components,
                     int quality);

}  // namespace tavrik
