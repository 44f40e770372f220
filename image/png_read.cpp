// PNG reading: signature and IHDR (png_open_read), then every chunk up to
// IEND with the IDAT data inflated and unfiltered into the caller's buffer
// (png_get_data). The loader's reading (open_read_any, read_rgba) runs the
// same chunk loop and row window over every image the format allows and
// converts each row to 8-bit RGBA as it comes out.
//
// Everything comes through the fread-shaped callback, so nothing is ever read
// past what the source hands over and no chunk length is trusted: chunk data
// is streamed through one fixed input block whatever its claimed length, and
// the zlib output goes into a small window of whole rows that is unfiltered
// straight into the caller's rows. The kit's own memory is that block plus
// the window (a few rows), whatever the image size. Every chunk's CRC is
// checked; the zlib stream must fill the image exactly and end with its
// checksum.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/png_internal.hpp"
#include "util/bytes.hpp"

namespace tavrik {

namespace {

using png_detail::allocate;
using png_detail::release;

constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFFu;  // PNG's limit on lengths and sizes
constexpr std::size_t INPUT_BLOCK = 64 * 1024;
constexpr std::size_t WINDOW_TARGET = 64 * 1024;  // zlib output per batch of rows

// Source of a handle opened on a C stream rather than a callback.
std::size_t read_c_stream(void* dst, std::size_t size, std::size_t count, void* user) {
  auto* f = static_cast<std::FILE*>(user);
  if (dst == nullptr) {
    const std::size_t n = size * count;
    return std::fseek(f, static_cast<long>(n), SEEK_CUR) == 0 ? n : 0;
  }
  return std::fread(dst, size, count, f);
}

int read_exact(PngHandle* png, void* dst, std::size_t n) {
  if (n == 0) return PNG_OK;
  if (png->read_fn(dst, 1, n, png->user) == n) return PNG_OK;
  if (png->read_fn == read_c_stream && std::ferror(static_cast<std::FILE*>(png->user)))
    return PNG_IO_ERROR;
  return PNG_EOF_ERROR;
}

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool type_is(const unsigned char* t, const char* name) { return std::memcmp(t, name, 4) == 0; }

struct ReleaseBlock {
  void operator()(unsigned char* p) const { release(p); }
};
using Block = std::unique_ptr<unsigned char, ReleaseBlock>;

inline unsigned char byte(unsigned v) { return static_cast<unsigned char>(v); }

// Paeth's predictor in the form that needs no p: |p-a| = |b-c|, |p-b| = |a-c|,
// |p-c| = |a+b-2c|.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int ia = static_cast<int>(a), ib = static_cast<int>(b), ic = static_cast<int>(c);
  const int pa = ib > ic ? ib - ic : ic - ib;
  const int pb = ia > ic ? ia - ic : ic - ia;
  const int pc2 = ia + ib - 2 * ic;
  const int pc = pc2 < 0 ? -pc2 : pc2;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

namespace png_detail {

void unpaeth_portable(unsigned bpp, const unsigned char* in, const unsigned char* prev,
                      unsigned char* out, std::size_t n) {
  for (std::size_t i = 0; i < bpp && i < n; ++i) out[i] = byte(in[i] + prev[i]);
  for (std::size_t i = bpp; i < n; ++i)
    out[i] = byte(in[i] + paeth(out[i - bpp], prev[i], prev[i - bpp]));
}

#if defined(__SSE2__)
namespace {

// One pixel at a time, its channels side by side in 16-bit lanes: each
// pixel depends on the one before it, so the gain is doing all channels'
// predictor arithmetic at once. pa <= pb && pa <= pc is pa == min(pa, pb,
// pc), and when that fails pb <= pc is pb == that minimum: the scalar rule
// with its ties.
template <unsigned BPP>
void unpaeth_sse2_pixels(const unsigned char* in, const unsigned char* prev, unsigned char* out,
                         std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const auto pick = [](__m128i mask, __m128i x, __m128i y) {
    return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
  };
  __m128i a = zero, c = zero;  // left and upper-left, zero before the first pixel
  for (std::size_t i = 0; i + BPP <= n; i += BPP) {
    std::uint32_t above = 0, filtered = 0;
    std::memcpy(&above, prev + i, BPP);
    std::memcpy(&filtered, in + i, BPP);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(above)), zero);
    const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(filtered)), zero);
    const __m128i b_c = _mm_sub_epi16(b, c);
    const __m128i a_c = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(b_c);
    const __m128i pb = abs16(a_c);
    const __m128i pc = abs16(_mm_add_epi16(b_c, a_c));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i pred =
        pick(_mm_cmpeq_epi16(pa, least), a, pick(_mm_cmpeq_epi16(pb, least), b, c));
    const __m128i sum = _mm_and_si128(_mm_add_epi16(x, pred), low_byte);
    const auto packed =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
    std::memcpy(out + i, &packed, BPP);
    a = sum;
    c = b;
  }
}

}  // namespace

bool unpaeth_sse2(unsigned bpp, const unsigned char* in, const unsigned char* prev,
                  unsigned char* out, std::size_t n) {
  if (n % bpp != 0) return false;
  if (bpp == 3) {
    unpaeth_sse2_pixels<3>(in, prev, out, n);
    return true;
  }
  if (bpp == 4) {
    unpaeth_sse2_pixels<4>(in, prev, out, n);
    return true;
  }
  return false;
}
#else
bool unpaeth_sse2(unsigned, const unsigned char*, const unsigned char*, unsigned char*,
                  std::size_t) {
  return false;
}
#endif

}  // namespace png_detail

namespace {

// Undoes one row's filter: in holds the filtered bytes, prev the previous
// reconstructed row (zeros above the first), out receives the row. BPP is
// the distance to the left neighbour in bytes (1 to 8).
template <unsigned BPP>
bool unfilter(unsigned filter, const unsigned char* in, const unsigned char* prev,
              unsigned char* out, std::size_t n) {
  switch (filter) {
    case 0:
      std::memcpy(out, in, n);
      return true;
    case 1:
      for (std::size_t i = 0; i < BPP && i < n; ++i) out[i] = in[i];
      for (std::size_t i = BPP; i < n; ++i) out[i] = byte(in[i] + out[i - BPP]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = byte(in[i] + prev[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < BPP && i < n; ++i) out[i] = byte(in[i] + (prev[i] >> 1));
      for (std::size_t i = BPP; i < n; ++i)
        out[i] = byte(in[i] + ((unsigned{out[i - BPP]} + prev[i]) >> 1));
      return true;
    case 4:
      if constexpr (BPP == 3 || BPP == 4) {
        if (png_detail::unpaeth_sse2(BPP, in, prev, out, n)) return true;
      }
      png_detail::unpaeth_portable(BPP, in, prev, out, n);
      return true;
    default:
      return false;
  }
}

bool unfilter_row(unsigned bpp, unsigned filter, const unsigned char* in,
                  const unsigned char* prev, unsigned char* out, std::size_t n) {
  switch (bpp) {
    case 1: return unfilter<1>(filter, in, prev, out, n);
    case 2: return unfilter<2>(filter, in, prev, out, n);
    case 3: return unfilter<3>(filter, in, prev, out, n);
    case 4: return unfilter<4>(filter, in, prev, out, n);
    case 6: return unfilter<6>(filter, in, prev, out, n);
    case 8: return unfilter<8>(filter, in, prev, out, n);
    default: return false;
  }
}

// Adam7: first column and row of each pass and the spacing of its pixels.
struct PassGrid {
  std::uint8_t x0, y0, dx, dy;
};
constexpr PassGrid ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr PassGrid WHOLE = {0, 0, 1, 1};

struct Pass {
  PassGrid grid;
  std::uint32_t width, height;  // pixels of the pass, both nonzero
  std::size_t row_bytes;        // without the filter byte
};

// The rows the zlib stream holds: one pass, or the non-empty Adam7 passes.
struct Layout {
  Pass passes[7];
  int count = 0;
  std::size_t max_row_bytes = 0;
  std::uint64_t filtered = 0;  // every row with its filter byte
  unsigned bpp = 1;            // filter distance: bytes per pixel, at least 1
};

bool depth_allowed(int color_type, int depth) {
  switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// False when the header describes no image the format allows, or rows too
// long for one allocation.
bool layout_of(const PngHandle& png, Layout* out) {
  if (!depth_allowed(png.color_type, png.depth) || png.interlace_method > 1 || png.width == 0 ||
      png.height == 0 || png.width > MAX_CHUNK_LENGTH || png.height > MAX_CHUNK_LENGTH)
    return false;
  const unsigned bits = png_detail::samples_of(png.color_type) * png.depth;
  out->bpp = bits < 8 ? 1 : bits / 8;
  out->count = 0;
  out->max_row_bytes = 0;
  out->filtered = 0;
  const int n = png.interlace_method == 1 ? 7 : 1;
  for (int i = 0; i < n; ++i) {
    const PassGrid g = n == 7 ? ADAM7[i] : WHOLE;
    if (png.width <= g.x0 || png.height <= g.y0) continue;
    const std::uint32_t w = (png.width - g.x0 + g.dx - 1u) / g.dx;
    const std::uint32_t h = (png.height - g.y0 + g.dy - 1u) / g.dy;
    const std::uint64_t row_bytes = (std::uint64_t{w} * bits + 7) / 8;
    if (row_bytes + 1 > MAX_CHUNK_LENGTH) return false;
    out->passes[out->count++] = Pass{g, w, h, static_cast<std::size_t>(row_bytes)};
    if (row_bytes > out->max_row_bytes) out->max_row_bytes = static_cast<std::size_t>(row_bytes);
    out->filtered += std::uint64_t{h} * (row_bytes + 1);
  }
  return true;
}

// Turns one unfiltered row into 8-bit RGBA pixels. Indexed images (palette,
// and grey of 8 bits or fewer) go through a table of 256 RGBA entries that
// carries the tRNS alpha; the other kinds compare their samples with the
// tRNS key.
struct Converter {
  using Fn = void (*)(const Converter&, const unsigned char* row, unsigned char* dst,
                      std::uint32_t width);
  Fn fn = nullptr;
  bool keyed = false;            // a tRNS key for grey or RGB samples
  std::uint16_t key[3] = {0, 0, 0};
  unsigned char table[256 * 4] = {};
};

inline void put(unsigned char* d, unsigned r, unsigned g, unsigned b, unsigned a) {
  d[0] = byte(r);
  d[1] = byte(g);
  d[2] = byte(b);
  d[3] = byte(a);
}

void convert_indexed8(const Converter& c, const unsigned char* row, unsigned char* d,
                      std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, d += 4) std::memcpy(d, &c.table[row[i] * 4u], 4);
}

template <unsigned D>
void convert_indexed_low(const Converter& c, const unsigned char* row, unsigned char* d,
                         std::uint32_t w) {
  constexpr unsigned PER_BYTE = 8 / D;
  constexpr unsigned MASK = (1u << D) - 1;
  std::uint32_t i = 0;
  for (; w - i >= PER_BYTE; i += PER_BYTE) {
    const unsigned b = *row++;
    for (unsigned k = 0; k < PER_BYTE; ++k, d += 4)
      std::memcpy(d, &c.table[((b >> (8 - D * (k + 1))) & MASK) * 4u], 4);
  }
  for (unsigned k = 0; i < w; ++i, ++k, d += 4)
    std::memcpy(d, &c.table[((*row >> (8 - D * (k + 1))) & MASK) * 4u], 4);
}

void convert_grey16(const Converter& c, const unsigned char* row, unsigned char* d,
                    std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 2, d += 4) {
    const bool clear = c.keyed && bytes::read_be16(row) == c.key[0];
    put(d, row[0], row[0], row[0], clear ? 0 : 255);
  }
}

void convert_rgb8(const Converter&, const unsigned char* row, unsigned char* d, std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 3, d += 4) put(d, row[0], row[1], row[2], 255);
}

void convert_rgb8_keyed(const Converter& c, const unsigned char* row, unsigned char* d,
                        std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 3, d += 4) {
    const bool clear = row[0] == c.key[0] && row[1] == c.key[1] && row[2] == c.key[2];
    put(d, row[0], row[1], row[2], clear ? 0 : 255);
  }
}

void convert_rgb16(const Converter& c, const unsigned char* row, unsigned char* d,
                   std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 6, d += 4) {
    const bool clear = c.keyed && bytes::read_be16(row) == c.key[0] &&
                       bytes::read_be16(row + 2) == c.key[1] &&
                       bytes::read_be16(row + 4) == c.key[2];
    put(d, row[0], row[2], row[4], clear ? 0 : 255);
  }
}

void convert_grey_alpha8(const Converter&, const unsigned char* row, unsigned char* d,
                         std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 2, d += 4) put(d, row[0], row[0], row[0], row[1]);
}

void convert_grey_alpha16(const Converter&, const unsigned char* row, unsigned char* d,
                          std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 4, d += 4) put(d, row[0], row[0], row[0], row[2]);
}

void convert_rgba8(const Converter&, const unsigned char* row, unsigned char* d,
                   std::uint32_t w) {
  std::memcpy(d, row, std::size_t{w} * 4);
}

void convert_rgba16(const Converter&, const unsigned char* row, unsigned char* d,
                    std::uint32_t w) {
  for (std::uint32_t i = 0; i < w; ++i, row += 8, d += 4) put(d, row[0], row[2], row[4], row[6]);
}

// What the chunk loop has seen of PLTE and tRNS before the first IDAT.
struct Extras {
  unsigned char palette[256 * 3];
  unsigned palette_entries = 0;
  bool have_palette = false;
  unsigned char trns[256];
  unsigned trns_length = 0;
  bool have_trns = false;
};

// Picks the conversion for the image and fills its table or key. tRNS
// chunks of the wrong length for the colour type are not applied; a palette
// image's indices past its palette are opaque black.
void prepare(const PngHandle& png, const Extras& x, Converter* c) {
  const int ct = png.color_type, depth = png.depth;
  if (ct == 3 || (ct == 0 && depth <= 8)) {
    const unsigned max = (1u << depth) - 1;
    for (unsigned v = 0; v < 256; ++v) {
      unsigned char* e = &c->table[v * 4];
      if (ct == 3) {
        if (v < x.palette_entries)
          put(e, x.palette[v * 3], x.palette[v * 3 + 1], x.palette[v * 3 + 2], 255);
        else
          put(e, 0, 0, 0, 255);
        if (x.have_trns && v < x.trns_length) e[3] = x.trns[v];
      } else {
        const unsigned grey = v <= max ? v * 255 / max : 0;
        // The key's bits above the depth are not part of it.
        const bool clear =
            x.have_trns && x.trns_length == 2 && (bytes::read_be16(x.trns) & max) == v;
        put(e, grey, grey, grey, clear ? 0 : 255);
      }
    }
    switch (depth) {
      case 1: c->fn = convert_indexed_low<1>; break;
      case 2: c->fn = convert_indexed_low<2>; break;
      case 4: c->fn = convert_indexed_low<4>; break;
      default: c->fn = convert_indexed8; break;
    }
    return;
  }
  if ((ct == 0 && x.trns_length == 2) || (ct == 2 && x.trns_length == 6)) {
    c->keyed = x.have_trns;
    const unsigned mask = depth == 16 ? 0xFFFF : 0xFF;
    for (unsigned i = 0; i < x.trns_length / 2; ++i)
      c->key[i] = static_cast<std::uint16_t>(bytes::read_be16(x.trns + 2 * i) & mask);
  }
  const bool wide = depth == 16;
  switch (ct) {
    case 0: c->fn = convert_grey16; break;
    case 2: c->fn = wide ? convert_rgb16 : (c->keyed ? convert_rgb8_keyed : convert_rgb8); break;
    case 4: c->fn = wide ? convert_grey_alpha16 : convert_grey_alpha8; break;
    default: c->fn = wide ? convert_rgba16 : convert_rgba8; break;
  }
}

// The inflater and the row window: IDAT bytes go in, finished rows come out
// in the caller's buffer. Without a converter the rows land as stored, each
// unfiltered against the row above it in the caller's buffer; with one,
// each row is unfiltered into a pair of the decoder's own rows and
// converted to RGBA at its pixels' places (every eighth, fourth or second
// pixel for the Adam7 passes).
class RowDecoder {
 public:
  RowDecoder(unsigned char* out, const Layout& layout, std::uint32_t width, const Converter* conv)
      : out_(out), layout_(layout), width_(width), conv_(conv) {
    z_.zalloc = png_detail::zalloc;
    z_.zfree = png_detail::zfree;
    z_.opaque = Z_NULL;
  }
  ~RowDecoder() {
    if (z_ready_) inflateEnd(&z_);
  }
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;

  // Sets up zlib and the decoder's one block: a zero row that stands above
  // the first row of each pass (and, when converting, the row being
  // unfiltered and one RGBA row for the interlaced passes), then a window
  // of as many whole filtered rows as fit the target, at least one.
  int start() {
    const std::size_t row = layout_.max_row_bytes;
    const std::size_t stride = row + 1;
    std::size_t rows = WINDOW_TARGET / stride;
    if (rows == 0) rows = 1;
    std::uint64_t window = std::uint64_t{rows} * stride;
    if (window > layout_.filtered) window = layout_.filtered;
    window_bytes_ = static_cast<std::size_t>(window);
    const bool interlaced = layout_.count > 1 || layout_.passes[0].grid.dx != 1;
    // Each part is below 2^31 (rows were checked by the caller), so the sum
    // cannot wrap.
    const std::uint64_t extra =
        conv_ == nullptr ? 0 : row + (interlaced ? std::uint64_t{width_} * 4 : 0);
    const std::uint64_t bytes = std::uint64_t{row} + extra + window;
    if (bytes > SIZE_MAX) return PNG_MEMORY_ERROR;
    block_.reset(static_cast<unsigned char*>(allocate(static_cast<std::size_t>(bytes))));
    if (!block_) return PNG_MEMORY_ERROR;
    prev_ = block_.get();
    std::memset(prev_, 0, row);
    cur_ = prev_ + row;
    rgba_ = conv_ == nullptr ? nullptr : cur_ + row;
    window_ = block_.get() + row + extra;
    const int rc = inflateInit(&z_);
    if (rc != Z_OK) return rc == Z_MEM_ERROR ? PNG_MEMORY_ERROR : PNG_ZLIB_ERROR;
    z_ready_ = true;
    begin_batch();
    return PNG_OK;
  }

  // Feeds IDAT bytes. Bytes after the end of the zlib stream are ignored.
  int feed(const unsigned char* data, std::size_t n) {
    z_.next_in = const_cast<Bytef*>(data);
    while (n > 0 && !ended_) {
      // zlib counts its input in uInt; hand over at most that much at once.
      const std::size_t part = n > 0x40000000u ? 0x40000000u : n;
      z_.avail_in = static_cast<uInt>(part);
      n -= part;
      const int rc = drain();
      if (rc != PNG_OK) return rc;
    }
    return PNG_OK;
  }

  // After the last IDAT: every row must be there and the stream finished.
  int finish() const { return (all_rows() && ended_) ? PNG_OK : PNG_ZLIB_ERROR; }

 private:
  bool all_rows() const { return pass_ == layout_.count; }

  void begin_batch() {
    const Pass& p = layout_.passes[pass_];
    stride_ = p.row_bytes + 1;
    std::size_t rows = window_bytes_ / stride_;
    if (rows > p.height - row_) rows = p.height - row_;
    batch_rows_ = rows;
    z_.next_out = window_;
    z_.avail_out = static_cast<uInt>(rows * stride_);
  }

  // Runs zlib over the current input until it is used up or the stream ends.
  int drain() {
    for (;;) {
      if (all_rows()) {
        // Every row is in: only the end of the stream (its checksum) may
        // follow. One spare byte of room shows output the image has no place
        // for.
        unsigned char spare;
        z_.next_out = &spare;
        z_.avail_out = 1;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END && z_.avail_out == 1) {
          ended_ = true;
          return PNG_OK;
        }
        if (z_.avail_out == 0) return PNG_ZLIB_ERROR;  // more data than the image holds
        if (rc == Z_MEM_ERROR) return PNG_MEMORY_ERROR;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return PNG_ZLIB_ERROR;
        if (z_.avail_in == 0) return PNG_OK;
        if (rc == Z_BUF_ERROR) return PNG_ZLIB_ERROR;  // input left but no progress
        continue;
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_MEM_ERROR) return PNG_MEMORY_ERROR;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return PNG_ZLIB_ERROR;
      if (z_.avail_out == 0) {
        const int urc = unfilter_batch();
        if (urc != PNG_OK) return urc;
        if (!all_rows()) begin_batch();
      }
      if (rc == Z_STREAM_END) {
        // The stream ended: it must have filled the image exactly.
        if (!all_rows()) return PNG_ZLIB_ERROR;
        ended_ = true;
        return PNG_OK;
      }
      // zlib stops with room left only when it needs more input.
      if (z_.avail_in == 0 && z_.avail_out != 0) return PNG_OK;
      if (rc == Z_BUF_ERROR && z_.avail_out != 0) return PNG_ZLIB_ERROR;  // no progress
    }
  }

  int unfilter_batch() {
    const Pass& p = layout_.passes[pass_];
    const std::size_t n = p.row_bytes;
    const unsigned char* in = window_;
    for (std::size_t r = 0; r < batch_rows_; ++r, ++row_, in += stride_) {
      if (conv_ == nullptr) {
        unsigned char* dst = out_ + std::size_t{row_} * n;
        const unsigned char* prev = row_ == 0 ? prev_ : dst - n;
        if (!unfilter_row(layout_.bpp, in[0], in + 1, prev, dst, n)) return PNG_UNKNOWN_FILTER;
        continue;
      }
      if (!unfilter_row(layout_.bpp, in[0], in + 1, prev_, cur_, n)) return PNG_UNKNOWN_FILTER;
      std::swap(prev_, cur_);
      emit(p, prev_);
    }
    if (row_ == p.height) {
      ++pass_;
      row_ = 0;
      if (!all_rows()) std::memset(prev_, 0, layout_.passes[pass_].row_bytes);
    }
    return PNG_OK;
  }

  // Converts the pass's row row_ and puts its pixels in place.
  void emit(const Pass& p, const unsigned char* row) {
    const std::size_t y = p.grid.y0 + std::size_t{row_} * p.grid.dy;
    unsigned char* line = out_ + y * width_ * 4;
    if (p.grid.dx == 1) {
      conv_->fn(*conv_, row, line, p.width);
      return;
    }
    conv_->fn(*conv_, row, rgba_, p.width);
    unsigned char* d = line + std::size_t{p.grid.x0} * 4;
    const std::size_t step = std::size_t{p.grid.dx} * 4;
    for (std::uint32_t i = 0; i < p.width; ++i, d += step) std::memcpy(d, rgba_ + i * 4u, 4);
  }

  unsigned char* out_;
  const Layout& layout_;
  std::size_t width_;
  const Converter* conv_;
  std::size_t window_bytes_ = 0;
  std::size_t stride_ = 0;
  std::size_t batch_rows_ = 0;
  int pass_ = 0;
  std::uint32_t row_ = 0;  // rows of the pass finished
  Block block_;
  unsigned char* prev_ = nullptr;
  unsigned char* cur_ = nullptr;
  unsigned char* rgba_ = nullptr;
  unsigned char* window_ = nullptr;
  z_stream z_{};
  bool z_ready_ = false;
  bool ended_ = false;
};

// Reads the signature and IHDR into the handle; method receives the
// compression and filter method bytes. Checks the chunk itself and the size
// fields; what the image may be is left to the caller.
int read_header(PngHandle* png, PngReadFn read, void* user, unsigned char method[2]) {
  if (png == nullptr) return PNG_WRONG_ARGUMENTS;
  png->read_open = 0;
  if (read == nullptr && user == nullptr) return PNG_WRONG_ARGUMENTS;
  png->file = nullptr;
  png->write_fn = nullptr;
  png->read_fn = read != nullptr ? read : read_c_stream;
  png->user = user;

  unsigned char sig[8];
  int rc = read_exact(png, sig, sizeof sig);
  if (rc != PNG_OK) return rc;
  if (std::memcmp(sig, signatures::PNG, sizeof sig) != 0) return PNG_HEADER_ERROR;

  unsigned char chunk[8 + png_detail::IHDR_LENGTH + 4];
  rc = read_exact(png, chunk, 8);
  if (rc != PNG_OK) return rc;
  const std::uint32_t length = bytes::read_be32(chunk);
  if (length != png_detail::IHDR_LENGTH) {
    std::fprintf(stderr, "%d\n", static_cast<int>(length));
    return PNG_CRC_ERROR;
  }
  if (!type_is(chunk + 4, "IHDR")) return PNG_HEADER_ERROR;
  rc = read_exact(png, chunk + 8, png_detail::IHDR_LENGTH + 4);
  if (rc != PNG_OK) return rc;
  const unsigned char* f = chunk + 8;
  const uLong crc = crc32(0L, chunk + 4, 4 + png_detail::IHDR_LENGTH);
  if (crc != bytes::read_be32(f + png_detail::IHDR_LENGTH)) return PNG_CRC_ERROR;

  png->width = bytes::read_be32(f);
  png->height = bytes::read_be32(f + 4);
  png->depth = f[8];
  png->color_type = f[9];
  png->interlace_method = f[12];
  method[0] = f[10];
  method[1] = f[11];
  if (png->width == 0 || png->height == 0 || png->width > MAX_CHUNK_LENGTH ||
      png->height > MAX_CHUNK_LENGTH)
    return PNG_HEADER_ERROR;
  return PNG_OK;
}

// The length the format fixes for an ancillary chunk of the image's kind,
// -1 for chunks of other lengths or of types not checked here.
long fixed_length(const unsigned char* type, int color_type) {
  static constexpr struct {
    char type[5];
    long length;
  } FIXED[] = {{"cHRM", 32}, {"gAMA", 4}, {"sRGB", 1}, {"pHYs", 9}, {"tIME", 7}};
  for (const auto& f : FIXED)
    if (type_is(type, f.type)) return f.length;
  static constexpr long BKGD[7] = {2, -1, 6, 1, 2, -1, 6};
  static constexpr long SBIT[7] = {1, -1, 3, 3, 2, -1, 4};
  if (color_type < 0 || color_type > 6) return -1;
  if (type_is(type, "bKGD")) return BKGD[color_type];
  if (type_is(type, "sBIT")) return SBIT[color_type];
  return -1;
}

// Every chunk after IHDR up to IEND. With a converter, PLTE and tRNS are
// kept for it and it is prepared when the first IDAT arrives; without one,
// PLTE is skipped like any ancillary chunk. The loader's reading (loader
// set) also refuses the ancillary chunks of a fixed size that have another
// one, as a chunk length error.
int read_chunks(PngHandle* png, RowDecoder& rows, Converter* conv, bool loader) {
  Block input(static_cast<unsigned char*>(allocate(INPUT_BLOCK)));
  if (!input) return PNG_MEMORY_ERROR;
  Extras extras;
  bool seen_idat = false;
  const bool palette_image = png->color_type == 3;
  for (;;) {
    unsigned char head[8];
    int rc = read_exact(png, head, sizeof head);
    if (rc != PNG_OK) return rc;
    const std::uint32_t length = bytes::read_be32(head);
    const unsigned char* type = head + 4;
    if (length > MAX_CHUNK_LENGTH) return PNG_CRC_ERROR;
    for (int i = 0; i < 4; ++i)
      if (!is_letter(type[i])) return PNG_CRC_ERROR;
    const bool idat = type_is(type, "IDAT");
    const bool iend = type_is(type, "IEND");
    const bool plte = type_is(type, "PLTE");
    const bool trns = type_is(type, "tRNS");
    if (type_is(type, "IHDR")) return PNG_HEADER_ERROR;  // a second header
    // A critical chunk (upper-case first letter) this kit does not know
    // could change how the image is to be read.
    if (!idat && !iend && !plte && (type[0] & 0x20) == 0) return PNG_NOT_SUPPORTED;
    if (loader) {
      const long fixed = fixed_length(type, png->color_type);
      if (fixed >= 0 && fixed != static_cast<long>(length)) return PNG_CRC_ERROR;
    }
    // A palette image's palette comes once, before the image data.
    if (conv != nullptr && palette_image && plte && (seen_idat || extras.have_palette))
      return PNG_HEADER_ERROR;
    if (conv != nullptr && idat && !seen_idat) {
      if (palette_image && !extras.have_palette) return PNG_HEADER_ERROR;
      prepare(*png, extras, conv);
    }
    seen_idat = seen_idat || idat;

    // The data goes through the input block whatever length the chunk
    // claims; a claim larger than the source ends in a short read. A zlib
    // failure is held back until the chunk's CRC has been seen, so damaged
    // bytes are reported as such.
    uLong crc = crc32(0L, type, 4);
    int zlib_rc = PNG_OK;
    for (std::uint32_t left = length; left > 0;) {
      const std::size_t n = left < INPUT_BLOCK ? left : INPUT_BLOCK;
      rc = read_exact(png, input.get(), n);
      if (rc != PNG_OK) return rc;
      crc = crc32(crc, input.get(), static_cast<uInt>(n));
      if (idat && zlib_rc == PNG_OK) zlib_rc = rows.feed(input.get(), n);
      left -= static_cast<std::uint32_t>(n);
    }
    unsigned char stored[4];
    rc = read_exact(png, stored, sizeof stored);
    if (rc != PNG_OK) return rc;
    if (bytes::read_be32(stored) != crc) return PNG_CRC_ERROR;
    if (zlib_rc != PNG_OK) return zlib_rc;
    if (iend) return rows.finish();
    if (conv == nullptr || seen_idat) continue;
    // Both fit the input block, so a chunk of a valid length is there whole.
    if (plte && palette_image) {
      if (length == 0 || length % 3 != 0 || length > sizeof extras.palette) return PNG_CRC_ERROR;
      std::memcpy(extras.palette, input.get(), length);
      extras.palette_entries = length / 3;
      extras.have_palette = true;
    } else if (trns && !extras.have_trns && length <= sizeof extras.trns &&
               (!palette_image || (extras.have_palette && length <= extras.palette_entries))) {
      std::memcpy(extras.trns, input.get(), length);
      extras.trns_length = length;
      extras.have_trns = true;
    }
  }
}

}  // namespace

int png_open_read(PngHandle* png, PngReadFn read, void* user) {
  unsigned char method[2];
  const int rc = read_header(png, read, user, method);
  if (rc != PNG_OK) return rc;
  if (png_detail::channels_of(png->color_type) == 0) {
    std::fprintf(stderr, "png->color_type:%d\n", png->color_type);
    return PNG_NOT_SUPPORTED;
  }
  if (png->depth != 8 && png->depth != 16) {
    std::fprintf(stderr, "png->depth:%d\n", png->depth);
    return PNG_NOT_SUPPORTED;
  }
  if (png->interlace_method != 0) {
    std::fprintf(stderr, "png->interlace_method:%d\n", png->interlace_method);
    return PNG_NOT_SUPPORTED;
  }
  if (method[0] != 0 || method[1] != 0) return PNG_NOT_SUPPORTED;
  png->read_open = 1;
  return PNG_OK;
}

int png_get_data(PngHandle* png, unsigned char* out) {
  if (png == nullptr || out == nullptr) return PNG_WRONG_ARGUMENTS;
  // A handle that was not opened for reading, or that has been read already
  // or turned into a writer since, has no source to read from.
  if (png->read_open != 1 || png->read_fn == nullptr) return PNG_WRONG_ARGUMENTS;
  png->read_open = 0;

  Layout layout;
  if (png_detail::channels_of(png->color_type) == 0 || (png->depth != 8 && png->depth != 16) ||
      png->interlace_method != 0)
    return PNG_WRONG_ARGUMENTS;
  // A row plus its filter byte must fit one allocation, and the whole
  // image must be addressable, or the caller cannot hold it either.
  if (!layout_of(*png, &layout) ||
      std::uint64_t{layout.max_row_bytes} * png->height > static_cast<std::uint64_t>(SIZE_MAX))
    return PNG_MEMORY_ERROR;

  RowDecoder rows(out, layout, png->width, nullptr);
  const int rc = rows.start();
  if (rc != PNG_OK) return rc;
  return read_chunks(png, rows, nullptr, false);
}

namespace png_detail {

int open_read_any(PngHandle* png, PngReadFn read, void* user) {
  unsigned char method[2];
  const int rc = read_header(png, read, user, method);
  if (rc != PNG_OK) return rc;
  if (samples_of(png->color_type) == 0) {
    std::fprintf(stderr, "png->color_type:%d\n", png->color_type);
    return PNG_NOT_SUPPORTED;
  }
  if (!depth_allowed(png->color_type, png->depth)) {
    std::fprintf(stderr, "png->depth:%d\n", png->depth);
    return PNG_NOT_SUPPORTED;
  }
  if (png->interlace_method > 1) {
    std::fprintf(stderr, "png->interlace_method:%d\n", png->interlace_method);
    return PNG_NOT_SUPPORTED;
  }
  if (method[0] != 0 || method[1] != 0) return PNG_NOT_SUPPORTED;
  png->read_open = 2;
  return PNG_OK;
}

std::uint64_t filtered_size(const PngHandle& png) {
  Layout layout;
  return layout_of(png, &layout) ? layout.filtered : 0;
}

int read_rgba(PngHandle* png, unsigned char* out) {
  if (png == nullptr || out == nullptr) return PNG_WRONG_ARGUMENTS;
  if ((png->read_open != 1 && png->read_open != 2) || png->read_fn == nullptr)
    return PNG_WRONG_ARGUMENTS;
  png->read_open = 0;
  Layout layout;
  if (!layout_of(*png, &layout) ||
      std::uint64_t{png->width} * png->height * 4 > static_cast<std::uint64_t>(SIZE_MAX))
    return PNG_MEMORY_ERROR;
  // 8-bit RGBA rows as stored are already the result: they are unfiltered
  // in place, with no conversion step.
  const bool as_stored = png->color_type == 6 && png->depth == 8 && png->interlace_method == 0;
  Converter conv;
  RowDecoder rows(out, layout, png->width, as_stored ? nullptr : &conv);
  const int rc = rows.start();
  if (rc != PNG_OK) return rc;
  return read_chunks(png, rows, as_stored ? nullptr : &conv, true);
}

}  // namespace png_detail

}  // namespace tavrik
