// The GIF writer: exact bytes of the file layout and the LZW stream, code
// widths and dictionary resets, refused calls, running out of memory and
// failed writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gif_reader.hpp"
#include "test_support.hpp"
#include "writers/gif_internal.hpp"
#include "tavrik/writers/gif_palette.hpp"
#include "tavrik/writers/gif_write.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;
using test::GifFileInfo;
using test::ScratchDir;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Header and logical screen descriptor with the two-entry black global table.
Bytes header(int w, int h) {
  return {'G', 'I', 'F', '8', '9', 'a', static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8),
          static_cast<unsigned char>(h & 0xFF), static_cast<unsigned char>(h >> 8), 0xF0, 0, 0, 0, 0, 0, 0, 0, 0};
}
const Bytes kHeader1x1 = header(1, 1);
const Bytes kLoop = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};

GifFileInfo read_back(const std::string& path) {
  GifFileInfo info;
  std::string error;
  EXPECT_TRUE(test::read_gif(test::read_file(path), &info, &error)) << error;
  return info;
}

// The image data of one quantised frame, written on its own.
Bytes image_bytes(const Bytes& quantised, int w, int h, const GifColorTable& t, const ScratchDir& dir) {
  const std::string path = dir.file("image.bin");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(gif_write_image(f, quantised.data(), 0, 0, w, h, 0, &t, nullptr));
  std::fclose(f);
  return test::read_file(path);
}

// ---------------------------------------------------------------------------
// Layout

TEST(GifWrite, WholeFileOfOnePixel) {
  ScratchDir dir;
  const std::string path = dir.file("one.gif");
  GifAnimation anim;
  ASSERT_EQ(gif_open(&anim, path.c_str(), 1, 1, 10, 8, false), 1);
  const Bytes red = {255, 0, 0, 255};
  ASSERT_EQ(gif_add_frame(&anim, red.data(), 1, 1, 0x1234, 8, false), 1);
  ASSERT_EQ(gif_close(&anim), 1);
  EXPECT_EQ(anim.file, nullptr);
  EXPECT_EQ(anim.previous, nullptr);

  // One pixel reaches only the last entry of the palette, so it has index 255.
  Bytes table(768, 0);
  table[765] = 255;
  const Bytes expected = cat({kHeader1x1, kLoop,
                              {0x21, 0xF9, 4, 0x05, 0x34, 0x12, 0, 0},       // graphic control
                              {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87},          // image descriptor
                              table,
                              // clear 256, 255, clear 256, end 257 in 9 bits each
                              {8, 5, 0x00, 0xFF, 0x01, 0x0C, 0x08, 0},
                              {0x3B}});
  EXPECT_EQ(test::read_file(path), expected);
}

TEST(GifWrite, ImageDataOfASinglePixelWithIndexOne) {
  ScratchDir dir;
  GifColorTable t{};
  t.depth = 8;
  const Bytes bytes = image_bytes({9, 9, 9, 1}, 1, 1, t, dir);
  ASSERT_EQ(bytes.size(), 18u + 768u + 8u);
  EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), (Bytes{0x08, 0x05, 0x00, 0x03, 0x00, 0x0C, 0x08, 0x00}));
}

TEST(GifWrite, LoopingExtensionOnlyWithAnOpeningDelay) {
  ScratchDir dir;
  for (int delay : {0, 1, 500}) {
    const std::string path = dir.file("loop" + std::to_string(delay) + ".gif");
    GifAnimation anim;
    ASSERT_EQ(gif_open(&anim, path.c_str(), 1, 1, delay, 8, false), 1);
    const Bytes px = {1, 2, 3, 4};
    ASSERT_EQ(gif_add_frame(&anim, px.data(), 1, 1, 7, 8, false), 1);
    ASSERT_EQ(gif_close(&anim), 1);
    const Bytes file = test::read_file(path);
    ASSERT_GE(file.size(), 38u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 19), kHeader1x1);
    const bool has_loop = Bytes(file.begin() + 19, file.begin() + 38) == kLoop;
    EXPECT_EQ(has_loop, delay != 0) << "opening delay " << delay;
    const GifFileInfo info = read_back(path);
    EXPECT_EQ(info.looping, delay != 0);
    ASSERT_EQ(info.frames.size(), 1u);
    EXPECT_EQ(info.frames[0].delay, 7) << "frames keep their own delay";
  }
}

TEST(GifWrite, DepthSetsTableSizeAndCodeSize) {
  ScratchDir dir;
  std::mt19937 rng(2);
  for (int depth = 1; depth <= 8; ++depth) {
    const std::string path = dir.file("d" + std::to_string(depth) + ".gif");
    GifAnimation anim;
    ASSERT_EQ(gif_open(&anim, path.c_str(), 9, 4, 5, depth, false), 1);
    Bytes px(9 * 4 * 4);
    for (auto& b : px) b = static_cast<unsigned char>(rng());
    ASSERT_EQ(gif_add_frame(&anim, px.data(), 9, 4, 5, depth, false), 1);
    const Bytes quantised(anim.previous, anim.previous + px.size());
    ASSERT_EQ(gif_close(&anim), 1);

    const GifFileInfo info = read_back(path);
    ASSERT_EQ(info.frames.size(), 1u);
    const auto& f = info.frames[0];
    EXPECT_EQ(f.table_entries, 1 << depth);
    // Two-colour tables still code with a minimum code size of 2.
    EXPECT_EQ(f.min_code_size, depth == 1 ? 2 : depth);
    EXPECT_EQ(f.codes.front().width, f.min_code_size + 1);
    for (std::size_t i = 0; i < 36; ++i) ASSERT_EQ(f.indices[i], quantised[4 * i + 3]);
    EXPECT_EQ(f.color_table[0] | f.color_table[1] | f.color_table[2], 0) << "entry 0 is black";
  }
}

TEST(GifWrite, FramesWithoutPixels) {
  ScratchDir dir;
  const struct {
    int w, h, depth;
    Bytes data;  // minimum code size, sub-blocks, terminator
  } cases[] = {
      {0, 3, 8, {8, 3, 0x00, 0x03, 0x02, 0}},  // clear 256, end 257 in 9 bits
      {4, 0, 1, {2, 1, 0x2C, 0}},              // clear 4, end 5 in 3 bits
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("empty.gif");
    GifAnimation anim;
    ASSERT_EQ(gif_open(&anim, path.c_str(), c.w, c.h, 0, 8, false), 1);
    ASSERT_EQ(gif_add_frame(&anim, nullptr, c.w, c.h, 3, c.depth, false), 1);
    ASSERT_EQ(gif_close(&anim), 1);
    const Bytes file = test::read_file(path);
    const std::size_t table = 3u << c.depth;
    ASSERT_EQ(file.size(), 19 + 18 + table + c.data.size() + 1);
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(19 + 18 + table), file.end() - 1), c.data);
  }
}

// ---------------------------------------------------------------------------
// The LZW stream

TEST(GifWrite, SubBlocksAreFullExceptTheLast) {
  ScratchDir dir;
  std::mt19937 rng(4);
  for (int w : {1, 37, 120}) {
    GifColorTable t{};
    t.depth = 8;
    Bytes q(static_cast<std::size_t>(w) * 100 * 4);
    for (std::size_t i = 0; i < q.size(); i += 4) q[i + 3] = static_cast<unsigned char>(1 + rng() % 255);
    const std::string path = dir.file("blocks.gif");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const Bytes head = header(w, 100);
    std::fwrite(head.data(), 1, head.size(), f);
    ASSERT_TRUE(gif_write_image(f, q.data(), 0, 0, w, 100, 0, &t, nullptr));
    std::fputc(0x3B, f);
    std::fclose(f);

    const GifFileInfo info = read_back(path);
    ASSERT_EQ(info.frames.size(), 1u);
    const auto& blocks = info.frames[0].sub_blocks;
    ASSERT_FALSE(blocks.empty());
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) ASSERT_EQ(blocks[i], 255) << "block " << i;
    EXPECT_GE(blocks.back(), 1);
    EXPECT_LE(blocks.back(), 255);
    ASSERT_EQ(info.frames[0].indices.size(), q.size() / 4);
    for (std::size_t i = 0; i < q.size() / 4; ++i) ASSERT_EQ(info.frames[0].indices[i], q[4 * i + 3]);
  }
}

TEST(GifWrite, DictionaryRestartsAfterCode4095) {
  ScratchDir dir;
  std::mt19937 rng(6);
  for (int depth : {2, 5, 8}) {
    GifColorTable t{};
    t.depth = depth;
    const int w = 400, h = 300;  // noise: several dictionaries' worth of codes
    Bytes q(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < q.size(); i += 4) q[i + 3] = static_cast<unsigned char>(rng() % (1u << depth));
    const Bytes bytes = image_bytes(q, w, h, t, dir);
    const std::string path = dir.file("lzw.gif");
    test::write_file(path, cat({header(w, h), bytes, {0x3B}}));
    const GifFileInfo info = read_back(path);
    ASSERT_EQ(info.frames.size(), 1u);
    const auto& f = info.frames[0];
    ASSERT_EQ(f.indices.size(), q.size() / 4);
    for (std::size_t i = 0; i < f.indices.size(); ++i) ASSERT_EQ(f.indices[i], q[4 * i + 3]);

    const int clear = 1 << depth;
    const int end = clear + 1;
    // The encoder defines one code per code it writes after the first, so
    // the code that defines 4095 is the (4095 - end)-th after a clear; the
    // clear follows at once with 12 bits and the next code is back at depth
    // + 1 bits.
    const std::size_t per_dictionary = static_cast<std::size_t>(4095 - end);
    std::size_t resets = 0;
    std::size_t last_clear = 0;
    for (std::size_t i = 1; i < f.codes.size(); ++i) {
      ASSERT_LE(f.codes[i].width, 12);
      if (f.codes[i].value != clear) continue;
      if (i + 2 == f.codes.size()) break;  // the clear before the end code
      EXPECT_EQ(i - last_clear, per_dictionary + 1) << "depth " << depth;
      EXPECT_EQ(f.codes[i].width, 12);
      EXPECT_EQ(f.codes[i + 1].width, f.min_code_size + 1);
      last_clear = i;
      ++resets;
    }
    EXPECT_GE(resets, 2u) << "depth " << depth;
    // The stream ends with the last code, a clear and the end code, back
    // at the starting width.
    ASSERT_GE(f.codes.size(), 3u);
    EXPECT_EQ(f.codes[f.codes.size() - 2].value, clear);
    EXPECT_EQ(f.codes.back().value, end);
    EXPECT_EQ(f.codes.back().width, f.min_code_size + 1);
  }
}

TEST(GifWrite, StrictDecodingOfEveryFrameLength) {
  // A decoder adds a dictionary entry for every code after the first, the
  // last code included, and widens its codes when the next entry reaches a
  // power of two; the clear and end codes after the last code must be
  // written at that width. Frame lengths sweep past those points for
  // several code sizes, with runs (long strings) and noise (short ones);
  // all frames go into one file, read back by the strict reader.
  ScratchDir dir;
  std::mt19937 rng(10);
  const std::string path = dir.file("sweep.gif");
  constexpr int kLongest = 700;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const Bytes head = header(kLongest, 1);
  std::fwrite(head.data(), 1, head.size(), f);
  GifCodeTable codes;
  std::vector<Bytes> written;
  for (int depth : {1, 2, 5, 8}) {
    GifColorTable t{};
    t.depth = depth;
    for (int n = 1; n <= kLongest; ++n) {
      for (bool noise : {false, true}) {
        Bytes q(static_cast<std::size_t>(n) * 4, 1);
        if (noise) {
          for (std::size_t i = 0; i < q.size(); i += 4) q[i + 3] = static_cast<unsigned char>(rng() % (1u << depth));
        }
        ASSERT_TRUE(gif_write_image(f, q.data(), 0, 0, n, 1, 0, &t, &codes));
        Bytes indices;
        for (std::size_t i = 0; i < q.size(); i += 4) indices.push_back(q[i + 3]);
        written.push_back(std::move(indices));
      }
    }
  }
  std::fputc(0x3B, f);
  std::fclose(f);
  GifFileInfo info;
  std::string error;
  ASSERT_TRUE(test::read_gif(test::read_file(path), &info, &error)) << error;
  ASSERT_EQ(info.frames.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    ASSERT_EQ(info.frames[i].indices, written[i]) << "frame " << i << " of " << written[i].size() << " pixels";
  }
}

TEST(GifWrite, PackerFillsBytesFromTheLowBit) {
  ScratchDir dir;
  const std::string path = dir.file("bits.bin");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  GifBitPacker p;
  // 300 codes of 0x5A5 in 12 bits: 450 bytes, so one full block and one of
  // 195 bytes; the bit-by-bit and the code paths agree on every byte.
  GifBitPacker q;
  Bytes expected;
  for (int i = 0; i < 300; ++i) {
    gif_put_code(f, &p, 0x5A5, 12);
    for (int b = 0; b < 12; ++b) {
      gif_put_bit(&q, (0x5A5 >> b) & 1);
      if (q.block_length == 255) {
        expected.insert(expected.end(), q.block, q.block + 255);
        q.block_length = 0;
      }
    }
  }
  expected.insert(expected.end(), q.block, q.block + q.block_length);
  gif_flush_block(f, &p);
  std::fclose(f);
  const Bytes file = test::read_file(path);
  ASSERT_EQ(file.size(), 2u + 450u);
  EXPECT_EQ(file[0], 255);
  EXPECT_EQ(file[256], 195);
  Bytes data(file.begin() + 1, file.begin() + 256);
  data.insert(data.end(), file.begin() + 257, file.end());
  EXPECT_EQ(data, expected);
  EXPECT_EQ(data[0], 0xA5);
  EXPECT_EQ(data[1], 0x55);  // low nibble: code bits 8-11, high: next code's bits 0-3
}

// ---------------------------------------------------------------------------
// Frames over the previous one

TEST(GifWrite, LaterFramesLetUnchangedPixelsShowThrough) {
  ScratchDir dir;
  const std::string path = dir.file("anim.gif");
  const int w = 12, h = 6;
  Bytes a(w * h * 4), b;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 7);
  b = a;
  for (int i = 0; i < w; ++i) b[4 * static_cast<std::size_t>(i)] ^= 0x80;  // first row changes
  GifAnimation anim;
  ASSERT_EQ(gif_open(&anim, path.c_str(), w, h, 4, 8, false), 1);
  ASSERT_EQ(gif_add_frame(&anim, a.data(), w, h, 4, 8, false), 1);
  ASSERT_EQ(gif_add_frame(&anim, b.data(), w, h, 4, 8, false), 1);
  ASSERT_EQ(gif_close(&anim), 1);
  const GifFileInfo info = read_back(path);
  ASSERT_EQ(info.frames.size(), 2u);
  for (const auto& f : info.frames) {
    EXPECT_EQ(f.disposal, 1);
    EXPECT_TRUE(f.transparent);
    EXPECT_EQ(f.transparent_index, 0);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
  }
  for (int i = 0; i < w * h; ++i) {
    EXPECT_NE(info.frames[0].indices[static_cast<std::size_t>(i)], 0) << "first frame, pixel " << i;
    EXPECT_EQ(info.frames[1].indices[static_cast<std::size_t>(i)] != 0, i < w) << "second frame, pixel " << i;
  }
}

// ---------------------------------------------------------------------------
// Refused calls and failures

TEST(GifWrite, RefusedCallsWriteNothing) {
  ScratchDir dir;
  const std::string path = dir.file("refuse.gif");
  GifAnimation anim;
  ASSERT_EQ(gif_open(&anim, path.c_str(), 4, 4, 1, 8, false), 1);
  EXPECT_EQ(gif_open(&anim, dir.file("again.gif").c_str(), 4, 4, 1, 8, false), 0) << "already open";
  EXPECT_FALSE(test::file_exists(dir.file("again.gif")));
  const Bytes px(8 * 8 * 4, 9);
  const struct {
    int w, h, depth;
    const unsigned char* pixels;
    const char* why;
  } cases[] = {
      {5, 4, 8, px.data(), "wider than the canvas"},
      {4, 3, 8, px.data(), "lower than the canvas"},
      {2, 8, 8, px.data(), "same pixel count, other shape"},
      {4, 4, 0, px.data(), "depth 0"},
      {4, 4, 9, px.data(), "depth 9"},
      {4, 4, 8, nullptr, "no pixels"},
  };
  const long start = std::ftell(anim.file);
  for (const auto& c : cases) {
    EXPECT_EQ(gif_add_frame(&anim, c.pixels, c.w, c.h, 1, c.depth, false), 0) << c.why;
    EXPECT_EQ(std::ftell(anim.file), start) << c.why;
    EXPECT_TRUE(anim.first_frame) << c.why;
  }
  ASSERT_EQ(gif_add_frame(&anim, px.data(), 4, 4, 1, 8, true), 1);
  ASSERT_EQ(gif_close(&anim), 1);
  EXPECT_EQ(read_back(path).frames.size(), 1u);

  // A closed writer.
  EXPECT_EQ(gif_add_frame(&anim, px.data(), 4, 4, 1, 8, false), 0);
  const auto size = test::read_file(path).size();
  EXPECT_EQ(gif_close(&anim), 0);
  EXPECT_EQ(test::read_file(path).size(), size) << "a second close writes nothing";
}

TEST(GifWrite, OpenRefusesWhatItCannotWrite) {
  ScratchDir dir;
  const struct {
    int w, h;
    std::string path;
  } cases[] = {
      {-1, 4, dir.file("neg.gif")},
      {4, 65536, dir.file("tall.gif")},
      {4, 4, dir.file("no/such/dir.gif")},
  };
  for (const auto& c : cases) {
    GifAnimation anim;
    EXPECT_EQ(gif_open(&anim, c.path.c_str(), c.w, c.h, 1, 8, false), 0) << c.path;
    EXPECT_EQ(anim.file, nullptr);
    EXPECT_EQ(anim.previous, nullptr);
    EXPECT_FALSE(test::file_exists(c.path));
    EXPECT_EQ(gif_close(&anim), 0);
  }
  GifAnimation anim;
  ASSERT_EQ(gif_open(&anim, dir.file("max.gif").c_str(), 65535, 1, 0, 8, false), 1);
  EXPECT_EQ(gif_close(&anim), 1);
}

TEST(GifWrite, RunningOutOfMemory) {
  ScratchDir dir;
  const std::string path = dir.file("oom.gif");
  GifAnimation anim;
  gif_fail_allocation_after(0);
  EXPECT_EQ(gif_open(&anim, path.c_str(), 6, 5, 1, 8, false), 0);
  gif_fail_allocation_after(-1);
  EXPECT_EQ(anim.file, nullptr);
  EXPECT_FALSE(test::file_exists(path)) << "nothing is created without the frame buffer";

  ASSERT_EQ(gif_open(&anim, path.c_str(), 6, 5, 1, 8, false), 1);
  Bytes px(6 * 5 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 13);
  const long start = std::ftell(anim.file);
  // Each of the frame's buffers in turn is the one that is missing.
  int failures = 0;
  for (int allowed = 0; allowed < 20; ++allowed) {
    gif_fail_allocation_after(allowed);
    const int r = gif_add_frame(&anim, px.data(), 6, 5, 2, 8, true);
    gif_fail_allocation_after(-1);
    if (r == 1) break;
    ++failures;
    EXPECT_EQ(std::ftell(anim.file), start);
    EXPECT_TRUE(anim.first_frame);
    // Buffers that were had are kept for the next try; drop them so every
    // try meets an empty writer.
    ASSERT_EQ(gif_close(&anim), 1);
    ASSERT_EQ(gif_open(&anim, path.c_str(), 6, 5, 1, 8, false), 1);
  }
  EXPECT_GE(failures, 3) << "code table, scratch copy and dithering ring";
  ASSERT_EQ(gif_close(&anim), 1);
  const GifFileInfo info = read_back(path);
  ASSERT_EQ(info.frames.size(), 1u);
  for (unsigned char index : info.frames[0].indices) EXPECT_NE(index, 0) << "still the first frame";
}

TEST(GifWrite, FailedWritesAreReported) {
  if (!test::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  GifAnimation anim;
  // Noise frames, large enough to pass the file's buffer.
  ASSERT_EQ(gif_open(&anim, "/dev/full", 128, 128, 1, 8, false), 1);
  std::mt19937 rng(1);
  Bytes px(128 * 128 * 4);
  for (auto& b : px) b = static_cast<unsigned char>(rng());
  int ok = 0;
  for (int i = 0; i < 8; ++i) {
    for (auto& b : px) b = static_cast<unsigned char>(b + 1);
    ok += gif_add_frame(&anim, px.data(), 128, 128, 1, 8, false);
  }
  EXPECT_LT(ok, 8) << "once the buffer reaches the device, frames report the failure";
  EXPECT_EQ(gif_close(&anim), 0);
  EXPECT_EQ(anim.file, nullptr);
}

}  // namespace
}  // namespace tavrik
