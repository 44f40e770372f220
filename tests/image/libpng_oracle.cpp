// libpng as an oracle: reading without transforms and writing with a chosen
// row filter and compression level.
#include "libpng_oracle.hpp"

#include <cstring>

#if defined(TAVRIK_HAVE_LIBPNG)
#include <png.h>
#endif

namespace tavrik::test {

#if defined(TAVRIK_HAVE_LIBPNG)

namespace {

// A read cursor over a borrowed file: data must outlive the libpng read, and pos counts the bytes
// handed out so far. read_cb keeps pos at or below the size, so the remaining count it computes
// cannot wrap.
struct Reader {
  const Bytes* data;
  std::size_t pos;
};

void read_cb(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Compares n with what remains rather than pos + n with the size, which could overflow.
  // png_error does not return: it goes through error_cb to the caller's setjmp, so the copy below
  // is not reached for a short file.
  if (n > r->data->size() - r->pos) png_error(png, "read past end");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

void write_cb(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void flush_cb(png_structp) {}

std::string g_error;
// libpng requires that an error handler not return. The message is saved in g_error first, because
// the jump abandons the frames in between; libpng_decode copies it to its caller afterwards.
void error_cb(png_structp png, png_const_charp msg) {
  g_error = msg;
  png_longjmp(png, 1);
}
// Replaces libpng's default handler, which would print the warning to standard error.
void warning_cb(png_structp, png_const_charp) {}

}  // namespace

bool have_libpng() { return true; }

bool libpng_decode(const Bytes& file, bool rgba, RawPng* info, const Place& place,
                   std::string* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_cb, warning_cb);
  png_infop png_info = png_create_info_struct(png);
  Reader reader{&file, 0};
  // Locals that live across setjmp are kept out of its way in a heap block.
  auto* rows = new std::vector<png_bytep>();
  volatile bool ok = false;
  g_error.clear();
  // A direct call of setjmp gives 0 and runs the block. Any later png_error, from libpng or from
  // the checks here, arrives with 1 and falls through to the shared cleanup. ok turns true only
  // after png_read_end has returned, so every jump leaves it false.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, read_cb);
    png_read_info(png, png_info);
    info->width = png_get_image_width(png, png_info);
    info->height = png_get_image_height(png, png_info);
    info->depth = png_get_bit_depth(png, png_info);
    info->color_type = png_get_color_type(png, png_info);
    info->interlace = png_get_interlace_type(png, png_info);
    if (rgba) {
      // Expansion turns palette indices into RGB, widens low-depth grey and makes tRNS an alpha
      // channel. The filler is added only where no alpha exists by then, so every kind should end
      // as four bytes per pixel, which the stride check confirms.
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow the transform requests and precede png_get_rowbytes, which then reports the
    // transformed size. A 16-bit RGB row 3 pixels wide takes 18 bytes as stored but 12 as RGBA.
    png_read_update_info(png, png_info);
    const std::size_t stride = png_get_rowbytes(png, png_info);
    if (rgba && stride != std::size_t{info->width} * 4) png_error(png, "not 4 bytes per pixel");
    unsigned char* pixels = place(stride * info->height);
    if (pixels == nullptr) png_error(png, "no room for the pixels");
    rows->resize(info->height);
    for (std::uint32_t y = 0; y < info->height; ++y) (*rows)[y] = pixels + y * stride;
    png_read_image(png, rows->data());
    // Reads on to IEND, so damage in chunks after the pixels also makes the decode fail, although
    // the block already holds the rows.
    png_read_end(png, nullptr);
    ok = true;
  }
  if (!ok && error != nullptr) *error = g_error;
  delete rows;
  png_destroy_read_struct(&png, &png_info, nullptr);
  return ok;
}

namespace {

bool read_into_rows(const Bytes& file, bool rgba, RawPng* out, std::string* error) {
  // The pointer handed out stays valid because out->rows is not resized again during the decode.
  return libpng_decode(file, rgba, out, [out](std::size_t bytes) {
    out->rows.assign(bytes, 0);
    return out->rows.data();
  }, error);
}

}  // namespace

bool libpng_read(const Bytes& file, RawPng* out, std::string* error) {
  return read_into_rows(file, false, out, error);
}

bool libpng_read_rgba(const Bytes& file, RawPng* out, std::string* error) {
  return read_into_rows(file, true, out, error);
}

Bytes libpng_write_any(const PngSpec& spec, const Bytes& rows, int level) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_cb, warning_cb);
  png_infop info = png_create_info_struct(png);
  auto* colours = new std::vector<png_color>();
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, write_cb, flush_cb);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.color_type,
                 spec.interlace != 0 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Takes whole triples only: 7 bytes give two colours, and the seventh is left out.
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
      colours->push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!colours->empty()) png_set_PLTE(png, info, colours->data(), static_cast<int>(colours->size()));
    if (!spec.trns.empty()) {
      // Greyscale needs 2 bytes of tRNS and RGB needs 6, since be16 reads without a bounds check.
      // Bytes 0x12, 0x34 become the key 0x1234. A palette's bytes are passed on as alpha values
      // instead.
      png_color_16 key{};
      const auto be16 = [&](std::size_t i) {
        return static_cast<png_uint_16>((spec.trns[i] << 8) | spec.trns[i + 1]);
      };
      if (spec.color_type == 0) key.gray = be16(0);
      if (spec.color_type == 2) {
        key.red = be16(0);
        key.green = be16(2);
        key.blue = be16(4);
      }
      if (spec.color_type == 3)
        png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
      else
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Seven passes for Adam7, one otherwise. Each pass is given all full-width rows, and libpng
    // picks out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    const std::size_t stride = png_get_rowbytes(png, info);
    for (int pass = 0; pass < passes; ++pass)
      for (std::uint32_t y = 0; y < spec.height; ++y)
        png_write_row(png, rows.data() + y * stride);
    png_write_end(png, nullptr);
  } else {
    // write_cb may already have appended part of a file, so it is dropped: an empty result is the
    // sign of failure.
    out.clear();
  }
  delete colours;
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes libpng_write(std::uint32_t width, std::uint32_t height, int color_type, const Bytes& pixels,
                   int filter, int level) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_cb, warning_cb);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, write_cb, flush_cb);
    static const int masks[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                PNG_FILTER_PAETH};
    // filter indexes masks directly, so it must be at most 4; any negative value offers libpng all
    // five filters.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter < 0 ? PNG_ALL_FILTERS : masks[filter]);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = std::size_t{width} * (color_type == 6 ? 4 : 3);
    for (std::uint32_t y = 0; y < height; ++y)
      png_write_row(png, pixels.data() + y * stride);
    png_write_end(png, nullptr);
  } else {
    out.clear();
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

#else

// Without libpng a false or empty result says nothing about the file, so callers ask have_libpng
// first.
bool have_libpng() { return false; }
bool libpng_decode(const Bytes&, bool, RawPng*, const Place&, std::string*) { return false; }
bool libpng_read(const Bytes&, RawPng*, std::string*) { return false; }
bool libpng_read_rgba(const Bytes&, RawPng*, std::string*) { return false; }
Bytes libpng_write_any(const PngSpec&, const Bytes&, int) { return {}; }
Bytes libpng_write(std::uint32_t, std::uint32_t, int, const Bytes&, int, int) { return {}; }

#endif

}  // namespace tavrik::test
