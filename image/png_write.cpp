// PNG writing: signature, IHDR, one IDAT holding the zlib stream of all rows
// (each led by filter byte 0) and IEND, to a file or through a callback.
//
// The compressed stream is collected in memory (png_deflate.hpp) before the
// IDAT chunk goes out, because the chunk's length comes before its data and
// a callback sink cannot seek back.
#include <cstring>
#include <memory>

#include "image/png_deflate.hpp"
#include "util/bytes.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

using png_detail::BlockChain;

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

void put_chunk(Sink& sink, const char type[4], const unsigned char* data, std::uint32_t n) {
  unsigned char head[8];
  bytes::write_be32(head, n);
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = png_detail::crc32_update(0, head + 4, 4);
  if (n > 0) crc = png_detail::crc32_update(crc, data, n);
  unsigned char tail[4];
  bytes::write_be32(tail, crc);
  sink.put(head, 8);
  sink.put(data, n);
  sink.put(tail, 4);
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

  const std::uint64_t raw_size = (row_bytes + 1) * height;
  BlockChain idat(raw_size / 2);
  const int rc = png_detail::deflate_rows(pixels, static_cast<std::size_t>(row_bytes), height, idat);
  if (rc != PNG_OK) return rc;
  const std::uint64_t idat_len = idat.total();
  if (idat_len > 0x7FFFFFFFu) return PNG_MEMORY_ERROR;  // a chunk holds at most 2^31-1

  Sink sink(png);
  sink.put(signatures::PNG, sizeof signatures::PNG);

  unsigned char ihdr[png_detail::IHDR_LENGTH];
  bytes::write_be32(ihdr, width);
  bytes::write_be32(ihdr + 4, height);
  ihdr[8] = static_cast<unsigned char>(depth);
  ihdr[9] = static_cast<unsigned char>(color_type);
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering, method 0
  ihdr[12] = 0;  // no interlace
  put_chunk(sink, "IHDR", ihdr, sizeof ihdr);

  unsigned char head[8];
  bytes::write_be32(head, static_cast<std::uint32_t>(idat_len));
  std::memcpy(head + 4, "IDAT", 4);
  std::uint32_t crc = png_detail::crc32_update(0, head + 4, 4);
  sink.put(head, 8);
  idat.each([&](const unsigned char* d, std::size_t n) {
    crc = png_detail::crc32_update(crc, d, n);
    sink.put(d, n);
  });
  unsigned char tail[4];
  bytes::write_be32(tail, crc);
  sink.put(tail, 4);

  put_chunk(sink, "IEND", nullptr, 0);
  return sink.failed() ? PNG_FILE_ERROR : PNG_OK;
}

int png_close(PngHandle* png) {
  if (png->file == nullptr) return PNG_OK;
  File f(png->file);
  png->file = nullptr;
  return f.close() ? PNG_OK : PNG_FILE_ERROR;
}

}  // namespace tavrik
