// Animated GIF writer: file layout, frame sequencing and the LZW coder.
//
// The writer owns, per open file, the output file (written under a temporary
// name and put in place by gif_close, so no reader sees a GIF without its
// end), the last quantised frame (what
// the canvas shows, compared against by the next frame) and a set of working
// buffers kept from frame to frame: the palette builder's scratch copy, the
// dithering ring and the LZW code table. Keeping them saves faulting in
// megabytes of fresh pages for every frame; they go with gif_close.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "writers/gif_format.hpp"
#include "writers/gif_internal.hpp"
#include "tavrik/writers/gif_palette.hpp"
#include "writers/gif_palette_internal.hpp"
#include "tavrik/writers/gif_write.hpp"
#include "util/alloc_probe.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik {

namespace {

int g_allocations_left = -1;  // see gif_fail_allocation_after

void* heap_allocate(std::size_t size) {
  alloc_probe_note(size);
  if (g_allocations_left == 0) return nullptr;
  if (g_allocations_left > 0) --g_allocations_left;
  return std::malloc(std::max<std::size_t>(size, 1));
}

void* heap_allocate_zeroed(std::size_t count, std::size_t size) {
  alloc_probe_note(count > SIZE_MAX / (size == 0 ? 1 : size) ? SIZE_MAX : count * size);
  if (g_allocations_left == 0) return nullptr;
  if (g_allocations_left > 0) --g_allocations_left;
  return std::calloc(std::max<std::size_t>(count, 1), size);
}

unsigned char low_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }
unsigned char high_byte(int v) { return static_cast<unsigned char>((v >> 8) & 0xFF); }

constexpr int MAX_DIMENSION = 65535;  // the file's 16-bit size fields

bool valid_depth(int depth) { return depth >= 1 && depth <= 8; }

}  // namespace

// ---------------------------------------------------------------------------
// LZW code table and bit packing

GifCodeTable::~GifCodeTable() {
  std::free(next_);
  std::free(defined_);
}

bool GifCodeTable::allocate() {
  if (ready()) return true;
  auto* next = static_cast<std::uint16_t*>(
      heap_allocate_zeroed(static_cast<std::size_t>(CODES) * ROW, sizeof(std::uint16_t)));
  auto* defined = static_cast<std::uint32_t*>(heap_allocate(CODES * sizeof(std::uint32_t)));
  if (next == nullptr || defined == nullptr) {
    std::free(next);
    std::free(defined);
    return false;
  }
  next_ = next;
  defined_ = defined;
  defined_count_ = 0;
  return true;
}

void GifCodeTable::reset() {
  for (int i = 0; i < defined_count_; ++i) next_[defined_[i]] = 0;
  defined_count_ = 0;
}

void gif_flush_block(std::FILE* file, GifBitPacker* packer) {
  std::fputc(static_cast<int>(packer->block_length), file);
  std::fwrite(packer->block, 1, packer->block_length, file);
  packer->bit_index = 0;
  packer->partial = 0;
  packer->block_length = 0;
}

void gif_put_bit(GifBitPacker* packer, int bit) {
  packer->partial = static_cast<std::uint8_t>(packer->partial | ((bit & 1) << packer->bit_index));
  if (++packer->bit_index > 7) {
    if (packer->block_length < sizeof packer->block) {
      packer->block[packer->block_length++] = packer->partial;
    }
    packer->bit_index = 0;
    packer->partial = 0;
  }
}

void gif_put_code(std::FILE* file, GifBitPacker* packer, int code, int length) {
  // As many bits at a time as fit in the partial byte; the result is that of
  // putting them one by one and flushing whenever a block reaches 255 bytes.
  auto bits = static_cast<unsigned>(code);
  while (length > 0) {
    const int room = 8 - packer->bit_index;
    const int take = std::min(room, length);
    const unsigned mask = (1u << take) - 1u;
    packer->partial = static_cast<std::uint8_t>(packer->partial | ((bits & mask) << packer->bit_index));
    packer->bit_index = static_cast<std::uint8_t>(packer->bit_index + take);
    bits >>= take;
    length -= take;
    if (packer->bit_index == 8) {
      packer->block[packer->block_length++] = packer->partial;
      packer->bit_index = 0;
      packer->partial = 0;
      if (packer->block_length == gif_format::MAX_SUB_BLOCK) gif_flush_block(file, packer);
    }
  }
}

// ---------------------------------------------------------------------------
// One image

void gif_write_color_table(const GifColorTable* table, std::FILE* file) {
  unsigned char entries[256 * 3] = {};  // entry 0 stays black
  const int count = 1 << table->depth;
  for (int i = 1; i < count; ++i) {
    entries[3 * i] = table->red[i];
    entries[3 * i + 1] = table->green[i];
    entries[3 * i + 2] = table->blue[i];
  }
  std::fwrite(entries, 3, static_cast<std::size_t>(count), file);
}

bool gif_write_image(std::FILE* file, const unsigned char* frame, int left, int top, int width,
                     int height, int delay, const GifColorTable* table, GifCodeTable* codes) {
  if (!valid_depth(table->depth)) return false;
  GifCodeTable own;
  if (codes == nullptr) {
    if (!own.allocate()) return false;
    codes = &own;
  } else if (!codes->allocate()) {
    return false;
  }
  const int depth = table->depth;

  using namespace gif_format;
  const unsigned char head[18] = {
      // graphic control extension
      EXTENSION_INTRODUCER, GRAPHIC_CONTROL_LABEL, 4, GRAPHIC_CONTROL_FLAGS, low_byte(delay),
      high_byte(delay), TRANSPARENT_INDEX, BLOCK_TERMINATOR,
      // image descriptor
      IMAGE_SEPARATOR, low_byte(left), high_byte(left), low_byte(top), high_byte(top),
      low_byte(width), high_byte(width), low_byte(height), high_byte(height),
      static_cast<unsigned char>(LOCAL_TABLE_FLAG + depth - 1)};
  std::fwrite(head, 1, sizeof head, file);
  gif_write_color_table(table, file);

  const int code_size = std::max(depth, MIN_LZW_CODE_SIZE);
  std::fputc(code_size, file);
  const int clear = 1 << code_size;
  const int end = clear + 1;
  int size = code_size + 1;
  int last = clear + 1;  // the last code in use
  GifBitPacker packer;
  gif_put_code(file, &packer, clear, size);

  const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) *
                        static_cast<std::size_t>(std::max(height, 0));
  int current = -1;  // no pending string
  for (std::size_t i = 0; i < n; ++i) {
    const int v = frame[4 * i + 3];
    if (current < 0) {
      current = v;
      continue;
    }
    const int next = codes->find(current, v);
    if (next != 0) {
      current = next;
      continue;
    }
    gif_put_code(file, &packer, current, size);
    codes->define(current, v, ++last);
    if (last >= (1 << size)) ++size;
    if (last == MAX_CODE) {
      // The dictionary is full: start over, so codes never pass 12 bits.
      gif_put_code(file, &packer, clear, size);
      codes->reset();
      size = code_size + 1;
      last = clear + 1;
    }
    current = v;
  }
  if (current >= 0) {
    gif_put_code(file, &packer, current, size);
    // A decoder adds a dictionary entry for this last code too, and so reads
    // what follows one bit wider when that entry reaches 2^size.
    if (last + 1 >= (1 << size) && size < 12) ++size;
    gif_put_code(file, &packer, clear, size);
  }
  // After a clear code the code width is back at its start.
  gif_put_code(file, &packer, end, code_size + 1);
  while (packer.bit_index != 0) gif_put_bit(&packer, 0);
  if (packer.block_length != 0) gif_flush_block(file, &packer);
  std::fputc(BLOCK_TERMINATOR, file);
  codes->reset();
  return true;
}

void gif_fail_allocation_after(int count) { g_allocations_left = count < 0 ? -1 : count; }

// ---------------------------------------------------------------------------
// The animation

struct GifWork {
  OutputFile out;  // the file, under its temporary name until gif_close
  GifCodeTable codes;
  GifPixel* scratch = nullptr;  // palette building, one pixel per frame pixel
  std::int32_t* dither = nullptr;

  ~GifWork() {
    std::free(scratch);
    std::free(dither);
  }
};

namespace {

void release(GifAnimation* anim) {
  std::free(anim->previous);
  delete anim->work;
  anim->previous = nullptr;
  anim->work = nullptr;
  anim->file = nullptr;
  anim->first_frame = false;
}

// Everything a frame needs is in place before any of it is written, so that
// running out of memory never leaves half a frame in the file.
bool prepare_work(GifAnimation* anim, std::size_t pixels, bool dither) {
  if (anim->work == nullptr) {
    anim->work = new (std::nothrow) GifWork;
    if (anim->work == nullptr) return false;
  }
  GifWork& w = *anim->work;
  if (!w.codes.allocate()) return false;
  if (w.scratch == nullptr) {
    w.scratch = static_cast<GifPixel*>(heap_allocate(pixels * sizeof(GifPixel)));
    if (w.scratch == nullptr) return false;
  }
  if (dither && w.dither == nullptr) {
    const std::size_t values = gif_dither_work_values(static_cast<std::size_t>(anim->width));
    w.dither = static_cast<std::int32_t*>(heap_allocate(values * sizeof(std::int32_t)));
    if (w.dither == nullptr) return false;
  }
  return true;
}

}  // namespace

int gif_open(GifAnimation* anim, const char* path, int width, int height, int delay, int depth,
             bool dither) {
  (void)depth;  // every frame brings its own
  (void)dither;
  if (anim == nullptr || path == nullptr || anim->file != nullptr) return 0;
  if (width < 0 || width > MAX_DIMENSION || height < 0 || height > MAX_DIMENSION) return 0;

  // The buffer first: when it is not there, no file is created at all. The
  // size is checked before it is multiplied: 32768 x 32768 x 4 wraps a
  // 32-bit size to 0.
  std::size_t pixels = 0;
  if (!gif_pixel_count(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                       &pixels))
    return 0;
  auto* previous = static_cast<unsigned char*>(heap_allocate(pixels * 4));
  if (previous == nullptr) return 0;
  auto* work = new (std::nothrow) GifWork;
  if (work == nullptr || !work->out.open(path)) {
    delete work;
    std::free(previous);
    return 0;
  }
  std::FILE* file = work->out.file().get();
  std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);

  anim->file = file;
  anim->previous = previous;
  anim->first_frame = true;
  anim->width = width;
  anim->height = height;
  anim->work = work;

  using namespace gif_format;
  unsigned char header[19] = {};
  std::memcpy(header, SIGNATURE, 6);
  header[6] = low_byte(width);
  header[7] = high_byte(width);
  header[8] = low_byte(height);
  header[9] = high_byte(height);
  header[10] = SCREEN_FLAGS;
  // Background index, aspect ratio and the two black entries of the global
  // colour table stay 0.
  std::fwrite(header, 1, sizeof header, file);

  if (delay != 0) {
    unsigned char loop[19] = {EXTENSION_INTRODUCER, APPLICATION_LABEL, 11};
    std::memcpy(loop + 3, LOOPING_APPLICATION, 11);
    loop[14] = 3;  // sub-block size
    loop[15] = 1;  // sub-block identifier
    loop[16] = 0;  // loop count 0: repeat forever
    loop[17] = 0;
    loop[18] = BLOCK_TERMINATOR;
    std::fwrite(loop, 1, sizeof loop, file);
  }
  return 1;
}

int gif_add_frame(GifAnimation* anim, const unsigned char* pixels, int width, int height,
                  int delay, int depth, bool dither) {
  if (anim == nullptr || anim->file == nullptr) return 0;
  // previous holds exactly the canvas, and a frame of any other shape could
  // not be compared with it pixel for pixel.
  if (width != anim->width || height != anim->height) return 0;
  if (!valid_depth(depth)) return 0;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (count != 0 && pixels == nullptr) return 0;
  if (!prepare_work(anim, count, dither)) return 0;

  GifWork& w = *anim->work;
  const unsigned char* previous = anim->first_frame ? nullptr : anim->previous;
  anim->first_frame = false;

  // A dithered frame's palette comes from all of its pixels: error diffusion
  // may move any pixel away from the colour it had.
  GifColorTable table;
  gif_make_palette_with(dither ? nullptr : previous, pixels, static_cast<std::size_t>(width),
                        static_cast<std::size_t>(height), depth, dither, &table, w.scratch);
  if (dither) {
    gif_quantize_dithered_with(previous, pixels, anim->previous, static_cast<std::size_t>(width),
                               static_cast<std::size_t>(height), &table, w.dither);
  } else {
    gif_quantize_plain(previous, pixels, anim->previous, static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(height), &table);
  }
  gif_write_image(anim->file, anim->previous, 0, 0, width, height, delay, &table, &w.codes);
  return std::ferror(anim->file) ? 0 : 1;
}

int gif_close(GifAnimation* anim) {
  if (anim == nullptr || anim->file == nullptr) return 0;
  std::fputc(gif_format::TRAILER, anim->file);
  // The file takes its name only now, complete with its trailer.
  const bool ok = anim->work->out.commit();
  release(anim);
  return ok ? 1 : 0;
}

}  // namespace tavrik
