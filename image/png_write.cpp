// PNG writing: signature, IHDR, one IDAT holding the zlib stream of all rows
// (each led by its filter byte) and IEND, to a file or through a callback.
//
// The compressed stream is made in memory before the IDAT chunk goes out,
// because the chunk's length comes before its data and a callback sink
// cannot seek back. Images up to WHOLE_BUFFER_LIMIT of filtered rows are
// filtered into one buffer, compressed in one call straight into the file's
// image and handed to the sink in one piece (one write for a file); larger
// ones are streamed through zlib and handed over block by block.
#include <cstring>
#include <memory>

#include "image/png_deflate.hpp"
#include "util/bytes.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

using namespace png_detail;

class Sink {
 public:
  explicit Sink(PngHandle* png) : png_(png) {}
  // After a failure nothing more is handed to the sink.
  void put(const void* data, std::size_t n) {
    if (n == 0 || failed_) return;
    if (png_->write_fn != nullptr) {
      if (png_->write_fn(data, 1, n, png_->user) != n) failed_ = true;
    } else if (png_->file != nullptr) {
      if (std::fwrite(data, 1, n, png_->file) != n) failed_ = true;
    } else {
      failed_ = true;
    }
  }
  bool failed() const { return failed_; }

 private:
  PngHandle* png_;
  bool failed_ = false;
};

// The signature, the IHDR chunk and the IDAT chunk's length and type.
constexpr std::size_t HEAD = 8 + (12 + IHDR_LENGTH) + 8;
// The IDAT chunk's CRC and the IEND chunk.
constexpr std::size_t TAIL = 4 + 12;

void write_head(unsigned char* p, std::uint32_t width, std::uint32_t height, int depth,
                int color_type, std::uint32_t idat_length) {
  std::memcpy(p, signatures::PNG, 8);
  unsigned char* ihdr = p + 8;
  bytes::write_be32(ihdr, IHDR_LENGTH);
  std::memcpy(ihdr + 4, "IHDR", 4);
  bytes::write_be32(ihdr + 8, width);
  bytes::write_be32(ihdr + 12, height);
  ihdr[16] = static_cast<unsigned char>(depth);
  ihdr[17] = static_cast<unsigned char>(color_type);
  ihdr[18] = 0;  // deflate
  ihdr[19] = 0;  // adaptive filtering, method 0
  ihdr[20] = 0;  // no interlace
  bytes::write_be32(ihdr + 21, crc32_update(0, ihdr + 4, 4 + IHDR_LENGTH));
  unsigned char* idat = ihdr + 12 + IHDR_LENGTH;
  bytes::write_be32(idat, idat_length);
  std::memcpy(idat + 4, "IDAT", 4);
}

// p: the IDAT chunk's CRC (crc, over its type and data so far), then IEND.
void write_tail(unsigned char* p, std::uint32_t crc) {
  static const unsigned char IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  bytes::write_be32(p, crc);
  std::memcpy(p + 4, IEND, sizeof IEND);
}

struct Released {
  void operator()(unsigned char* p) const { release(p); }
};
using Buffer = std::unique_ptr<unsigned char, Released>;

// Each thread keeps its two buffers (filtered rows, the file's image) for
// images up to KEEP_LIMIT bytes of filtered rows, so a run of icons does not
// map, fault in and unmap fresh memory for every image; larger images get
// buffers of their own for the call.
constexpr std::uint64_t KEEP_LIMIT = std::uint64_t{1} << 20;

class Scratch {
 public:
  // A buffer of at least n bytes (null when memory runs out), valid until
  // the next call on this thread or, when not kept, as long as `own`.
  unsigned char* get(std::size_t n, bool keep, Buffer& own) {
    if (!keep) {
      own.reset(static_cast<unsigned char*>(allocate(n)));
      return own.get();
    }
    if (n > size_) {
      buffer_.reset(static_cast<unsigned char*>(allocate(n)));
      size_ = buffer_ ? n : 0;
    }
    return buffer_.get();
  }

 private:
  Buffer buffer_;
  std::size_t size_ = 0;
};

// The whole file in one buffer, handed to the sink in one piece.
int put_whole(Sink& sink, std::uint32_t width, std::uint32_t height, int depth, int color_type,
              const unsigned char* pixels, std::size_t row_bytes, unsigned bpp) {
  const std::uint64_t raw_size = (std::uint64_t{row_bytes} + 1) * height;
  const std::uint64_t bound = compress_bound(raw_size);
  const bool keep = raw_size <= KEEP_LIMIT;
  thread_local Scratch rows_scratch, file_scratch;
  Buffer rows_own, file_own;
  unsigned char* rows = rows_scratch.get(static_cast<std::size_t>(raw_size), keep, rows_own);
  unsigned char* file =
      file_scratch.get(static_cast<std::size_t>(HEAD + bound + TAIL), keep, file_own);
  if (rows == nullptr || file == nullptr) return PNG_MEMORY_ERROR;
  RowFilter filter(pixels, row_bytes, height, bpp);
  if (!filter.ok()) return PNG_MEMORY_ERROR;
  for (std::uint32_t y = 0; y < height; ++y) filter.row(y, rows + (row_bytes + 1) * y);
  const std::size_t used = compress_whole(rows, static_cast<std::size_t>(raw_size), file + HEAD,
                                          static_cast<std::size_t>(bound));
  if (used == 0) return PNG_MEMORY_ERROR;
  write_head(file, width, height, depth, color_type, static_cast<std::uint32_t>(used));
  // The IDAT CRC covers the chunk type, just before the data.
  write_tail(file + HEAD + used, crc32_update(0, file + HEAD - 4, 4 + used));
  sink.put(file, HEAD + used + TAIL);
  return PNG_OK;
}

// Beyond WHOLE_BUFFER_LIMIT: the stream from zlib, block by block.
int put_streamed(Sink& sink, std::uint32_t width, std::uint32_t height, int depth, int color_type,
                 const unsigned char* pixels, std::size_t row_bytes, unsigned bpp) {
  const std::uint64_t raw_size = (std::uint64_t{row_bytes} + 1) * height;
  BlockChain idat(raw_size / 2);
  const int rc = deflate_rows_zlib(pixels, row_bytes, height, bpp, idat);
  if (rc != PNG_OK) return rc;
  const std::uint64_t idat_len = idat.total();
  if (idat_len > 0x7FFFFFFFu) return PNG_MEMORY_ERROR;  // a chunk holds at most 2^31-1
  unsigned char head[HEAD];
  write_head(head, width, height, depth, color_type, static_cast<std::uint32_t>(idat_len));
  sink.put(head, HEAD);
  std::uint32_t crc = crc32_update(0, head + HEAD - 4, 4);
  idat.each([&](const unsigned char* d, std::size_t n) {
    crc = crc32_update(crc, d, n);
    sink.put(d, n);
  });
  unsigned char tail[TAIL];
  write_tail(tail, crc);
  sink.put(tail, TAIL);
  return PNG_OK;
}

}  // namespace

int png_create_file(PngHandle* png, const char* path) {
  File f(path, "wb");
  if (!f) return PNG_FILE_ERROR;
  png->file = f.release();
  png->write_fn = nullptr;
  png->read_fn = nullptr;
  png->user = nullptr;
  return PNG_OK;
}

int png_begin_write(PngHandle* png, PngWriteFn write, void* user) {
  if (write == nullptr && user == nullptr) return PNG_WRONG_ARGUMENTS;
  png->file = nullptr;
  png->write_fn = write;
  png->read_fn = nullptr;
  png->user = user;
  return PNG_OK;
}

int png_put_image(PngHandle* png, std::uint32_t width, std::uint32_t height, int depth,
                  int color_type, const unsigned char* pixels) {
  const unsigned channels = png_detail::channels_of(color_type);
  if (channels == 0 || (depth != 8 && depth != 16)) return PNG_NOT_SUPPORTED;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    return PNG_WRONG_ARGUMENTS;
  if (pixels == nullptr) return PNG_WRONG_ARGUMENTS;
  const std::uint64_t row_bytes = std::uint64_t{width} * channels * static_cast<unsigned>(depth / 8);
  if (row_bytes + 1 > 0x7FFFFFFFu) return PNG_MEMORY_ERROR;

  png->width = width;
  png->height = height;
  png->depth = static_cast<std::uint8_t>(depth);
  png->color_type = static_cast<std::uint8_t>(color_type);
  png->interlace_method = 0;

  const unsigned bpp = channels * static_cast<unsigned>(depth / 8);
  Sink sink(png);
  const std::uint64_t raw_size = (row_bytes + 1) * height;
  const int rc = raw_size <= png_detail::WHOLE_BUFFER_LIMIT
                     ? put_whole(sink, width, height, depth, color_type, pixels,
                                 static_cast<std::size_t>(row_bytes), bpp)
                     : put_streamed(sink, width, height, depth, color_type, pixels,
                                    static_cast<std::size_t>(row_bytes), bpp);
  if (rc != PNG_OK) return rc;
  return sink.failed() ? PNG_FILE_ERROR : PNG_OK;
}

int png_close(PngHandle* png) {
  if (png->file == nullptr) return PNG_OK;
  File f(png->file);
  png->file = nullptr;
  return f.close() ? PNG_OK : PNG_FILE_ERROR;
}

}  // namespace tavrik
