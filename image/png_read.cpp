// PNG reading: signature and IHDR (png_open_read), then every chunk up to
// IEND with the IDAT data inflated and unfiltered into the caller's buffer
// (png_get_data).
//
// Everything comes through the fread-shaped callback, so nothing is ever read
// past what the source hands over and no chunk length is trusted: chunk data
// is streamed through one fixed input block whatever its claimed length, and
// the zlib output goes into a small window of whole rows that is unfiltered
// straight into the caller's rows. The kit's own memory is that block plus
// the window (a few rows), whatever the image size. Every chunk's CRC is
// checked; the zlib stream must fill the image exactly and end with its
// checksum.
#include <cstdio>
#include <cstring>
#include <memory>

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

inline unsigned char byte(unsigned v) { return static_cast<unsigned char>(v); }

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
      for (std::size_t i = 0; i < BPP && i < n; ++i) out[i] = byte(in[i] + prev[i]);
      for (std::size_t i = BPP; i < n; ++i)
        out[i] = byte(in[i] + paeth(out[i - BPP], prev[i], prev[i - BPP]));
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

// The inflater and the row window: IDAT bytes go in, finished rows come out
// in the caller's buffer.
class RowDecoder {
 public:
  RowDecoder(unsigned char* out, std::uint32_t height, std::size_t row_bytes, unsigned bpp)
      : out_(out), height_(height), row_bytes_(row_bytes), bpp_(bpp) {
    z_.zalloc = png_detail::zalloc;
    z_.zfree = png_detail::zfree;
    z_.opaque = Z_NULL;
  }
  ~RowDecoder() {
    if (z_ready_) inflateEnd(&z_);
  }
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;

  // Sets up zlib and the window: the zero row that stands above the first
  // row, then as many whole filtered rows (filter byte + data) as fit the
  // target, at least one.
  int start() {
    stride_ = row_bytes_ + 1;
    std::size_t rows = WINDOW_TARGET / stride_;
    if (rows == 0) rows = 1;
    if (rows > height_) rows = height_;
    window_rows_ = rows;
    // stride_ is at most 2^31 (checked by the caller), so this cannot wrap.
    const std::uint64_t bytes = std::uint64_t{row_bytes_} + std::uint64_t{rows} * stride_;
    if (bytes > SIZE_MAX) return PNG_MEMORY_ERROR;
    block_.reset(static_cast<unsigned char*>(allocate(static_cast<std::size_t>(bytes))));
    if (!block_) return PNG_MEMORY_ERROR;
    std::memset(block_.get(), 0, row_bytes_);
    window_ = block_.get() + row_bytes_;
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
  int finish() const {
    return (row_ == height_ && ended_) ? PNG_OK : PNG_ZLIB_ERROR;
  }

 private:
  void begin_batch() {
    const std::size_t rows =
        height_ - row_ < window_rows_ ? height_ - row_ : window_rows_;
    batch_rows_ = rows;
    z_.next_out = window_;
    z_.avail_out = static_cast<uInt>(rows * stride_);
  }

  // Runs zlib over the current input until it is used up or the stream ends.
  int drain() {
    for (;;) {
      if (row_ == height_) {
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
        if (row_ < height_) begin_batch();
      }
      if (rc == Z_STREAM_END) {
        // The stream ended: it must have filled the image exactly.
        if (row_ != height_) return PNG_ZLIB_ERROR;
        ended_ = true;
        return PNG_OK;
      }
      // zlib stops with room left only when it needs more input.
      if (z_.avail_in == 0 && z_.avail_out != 0) return PNG_OK;
      if (rc == Z_BUF_ERROR && z_.avail_out != 0) return PNG_ZLIB_ERROR;  // no progress
    }
  }

  int unfilter_batch() {
    const unsigned char* in = window_;
    for (std::size_t r = 0; r < batch_rows_; ++r, ++row_, in += stride_) {
      unsigned char* dst = out_ + std::size_t{row_} * row_bytes_;
      const unsigned char* prev = row_ == 0 ? block_.get() : dst - row_bytes_;
      if (!unfilter_row(bpp_, in[0], in + 1, prev, dst, row_bytes_)) return PNG_UNKNOWN_FILTER;
    }
    return PNG_OK;
  }

  unsigned char* out_;
  std::uint32_t height_;
  std::size_t row_bytes_;
  unsigned bpp_;
  std::size_t stride_ = 0;
  std::size_t window_rows_ = 0;
  std::size_t batch_rows_ = 0;
  std::uint32_t row_ = 0;  // rows finished
  Block block_;
  unsigned char* window_ = nullptr;
  z_stream z_{};
  bool z_ready_ = false;
  bool ended_ = false;
};

}  // namespace

int png_open_read(PngHandle* png, PngReadFn read, void* user) {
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
  if (std::memcmp(sig, png_detail::SIGNATURE, sizeof sig) != 0) return PNG_HEADER_ERROR;

  unsigned char chunk[8 + png_detail::IHDR_LENGTH + 4];
  rc = read_exact(png, chunk, 8);
  if (rc != PNG_OK) return rc;
  const std::uint32_t length = bytes::read_be32(chunk);
  if (length != png_detail::IHDR_LENGTH) {
    std::printf("%d\n", static_cast<int>(length));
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
  if (png->width == 0 || png->height == 0 || png->width > MAX_CHUNK_LENGTH ||
      png->height > MAX_CHUNK_LENGTH)
    return PNG_HEADER_ERROR;
  if (png_detail::channels_of(png->color_type) == 0) {
    std::printf("png->color_type:%d\n", png->color_type);
    return PNG_NOT_SUPPORTED;
  }
  if (png->depth != 8 && png->depth != 16) {
    std::printf("png->depth:%d\n", png->depth);
    return PNG_NOT_SUPPORTED;
  }
  if (png->interlace_method != 0) {
    std::printf("png->interlace_method:%d\n", png->interlace_method);
    return PNG_NOT_SUPPORTED;
  }
  if (f[10] != 0 || f[11] != 0) return PNG_NOT_SUPPORTED;  // compression, filter method
  png->read_open = 1;
  return PNG_OK;
}

int png_get_data(PngHandle* png, unsigned char* out) {
  if (png == nullptr || out == nullptr) return PNG_WRONG_ARGUMENTS;
  // A handle that was not opened for reading, or that has been read already
  // or turned into a writer since, has no source to read from.
  if (png->read_open != 1 || png->read_fn == nullptr) return PNG_WRONG_ARGUMENTS;
  png->read_open = 0;

  const unsigned channels = png_detail::channels_of(png->color_type);
  if (channels == 0 || (png->depth != 8 && png->depth != 16) || png->interlace_method != 0 ||
      png->width == 0 || png->height == 0)
    return PNG_WRONG_ARGUMENTS;
  const unsigned bpp = channels * (png->depth / 8u);
  const std::uint64_t row_bytes = std::uint64_t{png->width} * bpp;
  // A row plus its filter byte must fit one allocation, and the whole
  // image must be addressable, or the caller cannot hold it either.
  if (row_bytes + 1 > MAX_CHUNK_LENGTH ||
      row_bytes * png->height > static_cast<std::uint64_t>(SIZE_MAX))
    return PNG_MEMORY_ERROR;

  RowDecoder rows(out, png->height, static_cast<std::size_t>(row_bytes), bpp);
  int rc = rows.start();
  if (rc != PNG_OK) return rc;
  Block input(static_cast<unsigned char*>(allocate(INPUT_BLOCK)));
  if (!input) return PNG_MEMORY_ERROR;

  for (;;) {
    unsigned char head[8];
    rc = read_exact(png, head, sizeof head);
    if (rc != PNG_OK) return rc;
    const std::uint32_t length = bytes::read_be32(head);
    const unsigned char* type = head + 4;
    if (length > MAX_CHUNK_LENGTH) return PNG_CRC_ERROR;
    for (int i = 0; i < 4; ++i)
      if (!is_letter(type[i])) return PNG_CRC_ERROR;
    const bool idat = type_is(type, "IDAT");
    const bool iend = type_is(type, "IEND");
    if (type_is(type, "IHDR")) return PNG_HEADER_ERROR;  // a second header
    // A critical chunk (upper-case first letter) this kit does not know
    // could change how the image is to be read.
    if (!idat && !iend && !type_is(type, "PLTE") && (type[0] & 0x20) == 0)
      return PNG_NOT_SUPPORTED;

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
  }
}

}  // namespace tavrik
