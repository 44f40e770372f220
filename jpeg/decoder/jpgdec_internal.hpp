// The JPEG decoder's inner records and operations, shared by its source files
// and its tests; nothing here is part of the installed interface.
//
// The decoder has two forms of its inner loops. The reference form follows
// the decoding rules step by step (16-bit peeks into the 65536-entry lookup,
// one 8x8 inverse DCT per block in plain integer code, each doubling filter a
// pass over a whole new plane). The fast form (the default) reads the
// entropy-coded data through a 64-bit bit buffer and small first-level
// tables, runs the inverse DCT, filters and colour conversion through a
// kernel set that may be vectorised, and streams the doubling filters row by
// row into the colour conversion, decoding colour pictures into bands of
// three MCU rows as the conversion needs them. Both give the same result
// codes and the same pixel bytes; the tests and the fuzz target hold them to
// that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tavrik/jpeg/decoder/jpgdec.hpp"

namespace tavrik {

// A scan was read to its end; never returned by jpgdec_decode.
inline constexpr int JPGDEC_SCAN_DONE = 6;

// One entry of a 65536-entry Huffman lookup table: the code that begins with
// the 16 bits used as index.
struct JpgDecCodeEntry {
  std::uint8_t length;  // code length in bits; 0: no code begins with these bits
  std::uint8_t symbol;
};
static_assert(sizeof(JpgDecCodeEntry) == 2);

struct JpgDecComponent {
  int id;
  int h_samples;
  int v_samples;
  int plane_width;   // samples that carry the image
  int plane_height;
  int stride;        // bytes per stored row of the plane
  int quant_index;   // 0..3
  int ac_table;      // lookup table 2 or 3
  int dc_table;      // lookup table 0 or 1
  int dc_predictor;  // running quantised DC value (wraps on hostile streams)
  unsigned char* samples;
  std::size_t samples_capacity;  // bytes behind samples, so a later frame can reuse them
  // Beyond the single-scan record:
  bool scanned;  // a scan has carried this component
  // Progressive frames: the whole block grid of quantised coefficients, 64
  // per block in zig-zag order, blocks row by row (stride / 8 blocks a row),
  // and the quantisation table as it stood at the component's first scan.
  std::int16_t* coefs;
  std::size_t coefs_capacity;
  // Beside the coefficients (in the same block, after them), one mask per
  // block: bit k (1 <= k <= 63) set when AC coefficient k is nonzero. The
  // fast form keeps it and skips zero coefficients with it; the reference
  // form neither keeps nor reads it.
  std::uint64_t* nonzero;
  bool quant_latched;
  unsigned char latched_quant[64];
};

inline constexpr int JPGDEC_LOOKUP_SIZE = 65536;
inline constexpr int JPGDEC_FAST_BITS = 10;  // index width of the first-level tables
// MCU rows a banded plane holds: MCU row m sits in slot m % 3. The doubling
// filters reach at most four rows of a plane at a time, fewer than an MCU
// row, so three slots always hold every row still needed.
inline constexpr int JPGDEC_BAND_MCU_ROWS = 3;

struct JpgDecContext {
  int status;
  const unsigned char* cursor;
  int remaining;
  int segment_left;
  int width;
  int height;
  int mcu_cols;
  int mcu_rows;
  int mcu_width;
  int mcu_height;
  int component_count;
  JpgDecComponent components[3];
  unsigned char quant[4][64];  // zig-zag order, as in the stream
  JpgDecCodeEntry lookup[4][JPGDEC_LOOKUP_SIZE];  // DC 0, DC 1, AC 0, AC 1
  std::uint32_t bit_buffer;  // newest bits in the low end
  int bit_count;
  int coefficients[64];  // natural order
  int restart_interval;
  unsigned char* rgb_pixels;
  // Beyond the decoding rules' own record:
  std::size_t rgb_capacity;
  bool frame_seen;            // a frame header was read (a second one is refused)
  std::uint8_t lookup_dirty;  // bit t: lookup[t] written since the last clear
  // First-level tables of the fast form, built at the start of the scan.
  std::uint32_t fast[4][1 << JPGDEC_FAST_BITS];
  // Several scans per frame.
  bool progressive;      // the frame is SOF2
  int scans_done;        // scans decoded to their last unit
  bool marker_met;       // the bit reader stopped in front of a marker
  int input_size;        // bytes of the whole input
  int scan_count;        // components in the current scan, 1..3
  int scan_components[3];  // their frame indices, in frame order
  bool banded;           // the planes hold JPGDEC_BAND_MCU_ROWS MCU rows
  int spectral_start;    // progressive scan parameters Ss, Se, Ah, Al
  int spectral_end;
  int approx_high;
  int approx_low;
};

// The one decoder context of the process.
extern JpgDecContext g_jpgdec;

// Zig-zag position -> natural (row-major) index.
inline constexpr std::array<std::uint8_t, 64> JPGDEC_ZIGZAG = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
static_assert(JPGDEC_ZIGZAG[7] == 10 && JPGDEC_ZIGZAG[63] == 63);

// Front half: the stream walk and the segment parsers.
int jpgdec_parse(const unsigned char* data, int size);
void jpgdec_advance(int n);
bool jpgdec_segment_length();  // false (status set) when the length is unusable
void jpgdec_skip_segment();
void jpgdec_read_frame(bool progressive);
void jpgdec_read_huffman();
void jpgdec_read_quant();
void jpgdec_read_restart();
void jpgdec_read_scan();

// Reference entropy decoding.
int jpgdec_peek_bits(int n);
void jpgdec_drop_bits(int n);
int jpgdec_take_bits(int n);
void jpgdec_align_bits();
// At a restart point: the marker RSTn with n = expected, bytes before it
// passed over. False (status may be set) otherwise.
bool jpgdec_restart_reference(int expected);
int jpgdec_decode_value(const JpgDecCodeEntry* table, int* symbol);
void jpgdec_decode_block(JpgDecComponent* component, unsigned char* destination);

// Fast entropy decoding of the scan's MCUs (the scan header has been read).
void jpgdec_decode_scan_fast();
// A progressive scan's coefficients, in either form.
void jpgdec_decode_scan_progressive();
// Banded frames (fast form): the sequential scan is set up, and its MCU rows
// (or the inverse DCT of a progressive frame's MCU rows) are produced on
// demand. jpgdec_band_need returns false once the data failed.
void jpgdec_begin_banded_scan();
bool jpgdec_band_need(int mcu_row);
// Blocks of a scan: the MCU grid of an interleaved scan, or the component's
// own block grid (ceil(plane size / 8)) when the scan carries one component.
struct JpgDecScanGrid {
  int cols;
  int rows;
  bool single;
};
JpgDecScanGrid jpgdec_scan_grid();
// Turns a progressive frame's coefficients into samples in the planes.
void jpgdec_coefficients_to_planes();
// Puts the standard Huffman table (ITU-T T.81 Annex K.3) in lookup[t].
void jpgdec_standard_table(int t);

// Back half.
inline unsigned char jpgdec_clip(int v) {
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
void jpgdec_idct_row(int* b);
void jpgdec_idct_column(const int* b, unsigned char* destination, int stride);
// Both passes over a block stored column by column (the scalar kernel).
void jpgdec_idct_block(const std::int32_t* coefficients, unsigned char* dst, std::ptrdiff_t stride);
void jpgdec_finish();  // reference form: whole-plane doubling
void jpgdec_upsample_h(JpgDecComponent* component);
void jpgdec_upsample_v(JpgDecComponent* component);
void jpgdec_finish_fast();  // streamed doubling and colour conversion
void jpgdec_compact_grey();

// The doubling filters: new samples a quarter and three quarters of the way
// between old ones, 7-bit taps summing to 128. START[i] gives new sample i
// from old samples 0, 1, 2; the last three new samples mirror them from the
// other end; interior pairs use ODD and EVEN on four old samples.
inline constexpr std::int16_t JPGDEC_TAPS_START[3][3] = {{139, -11, 0}, {104, 27, -3}, {28, 109, -9}};
inline constexpr std::int16_t JPGDEC_TAPS_ODD[4] = {-9, 111, 29, -3};
inline constexpr std::int16_t JPGDEC_TAPS_EVEN[4] = {-3, 29, 111, -9};

inline unsigned char jpgdec_filter_out(int v) {
  const int s = (v + 64) >> 7;
  return static_cast<unsigned char>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// Kernels of the fast form. Each vectorised set gives exactly the bytes of the
// scalar set.
struct JpgDecKernels {
  const char* name;
  // 8x8 inverse DCT of coefficients stored column by column (element c*8+r
  // is row r, column c; 32-byte aligned), samples written at dst, rows stride
  // bytes apart.
  void (*idct)(const std::int32_t* coefficients, unsigned char* dst, std::ptrdiff_t stride);
  // Horizontal doubling of one row of w >= 3 samples into 2w samples.
  void (*upsample_row)(const unsigned char* in, int w, unsigned char* out);
  // out[x] = F(sum of taps[i] * rows[i][x]) for x < w: one row of vertical
  // doubling. Taps are those of the doubling filters; rows of a zero tap must
  // still point at w readable bytes.
  void (*filter_rows)(const unsigned char* const* rows, const std::int16_t* taps, int w,
                      unsigned char* out);
  // YCbCr -> interleaved RGB for w pixels.
  void (*ycc_to_rgb)(const unsigned char* y, const unsigned char* cb, const unsigned char* cr,
                     int w, unsigned char* rgb);
};

extern const JpgDecKernels JPGDEC_SCALAR_KERNELS;
// The vectorised set for this CPU, or null when there is none.
const JpgDecKernels* jpgdec_vector_kernels();
// The set the fast form uses now.
const JpgDecKernels& jpgdec_kernels();

// Buffers: planes, output and work rows come through these, which also keep
// the spare buffers of the previous image for reuse. *capacity receives the
// size the block really has; jpgdec_release needs it back.
unsigned char* jpgdec_alloc(std::size_t size, std::size_t* capacity);
// The same, all zero.
unsigned char* jpgdec_alloc_zeroed(std::size_t size, std::size_t* capacity);
void jpgdec_release(unsigned char* block, std::size_t capacity);

// Test hooks.
enum class JpgDecForm { automatic, scalar, reference };
void jpgdec_set_form(JpgDecForm form);  // automatic: vector kernels when the CPU has them
JpgDecForm jpgdec_form();
void jpgdec_fail_allocation(int nth);   // the nth fresh allocation from now fails; 0: none
void jpgdec_set_whole_planes(bool whole);  // the fast form keeps whole planes instead of bands
bool jpgdec_whole_planes();
int jpgdec_live_buffers();              // heap blocks the decoder holds now
void jpgdec_set_memory_cap(std::uint64_t bytes);  // largest frame; default 1 GiB
std::uint64_t jpgdec_memory_cap();
inline constexpr std::uint64_t JPGDEC_DEFAULT_MEMORY_CAP = std::uint64_t{1} << 30;

}  // namespace tavrik
