// TGA and WAV writers: exact header and data layout, refused arguments, and
// files read back by Pillow (TGA), Python's wave module and soxi (WAV).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tavrik/writers/tga_write.hpp"
#include "tavrik/writers/wav_write.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;
using test::ScratchDir;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (std::uint32_t{b[at + 3]} << 24);
}
unsigned le16(const Bytes& b, std::size_t at) { return static_cast<unsigned>(b[at] | (b[at + 1] << 8)); }

// ---------------------------------------------------------------------------
// TGA

Bytes tga_header(int type, int w, int h, int bits) {
  return {0, 0, static_cast<unsigned char>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0,
          static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8),
          static_cast<unsigned char>(h & 0xFF), static_cast<unsigned char>(h >> 8),
          static_cast<unsigned char>(bits), 0};
}

Bytes plus(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TgaWrite, LayoutPerChannelCount) {
  ScratchDir dir;
  const struct {
    int channels, w, h;
    Bytes pixels;  // rows top to bottom
    Bytes file;
  } cases[] = {
      // Top row red, green; bottom row blue, white: bottom row first, each
      // pixel blue, green, red.
      {3, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255},
       plus(tga_header(2, 2, 2, 24), {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0})},
      // Alpha stays the fourth byte; the descriptor stays 0.
      {4, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, plus(tga_header(2, 1, 2, 32), {7, 6, 5, 8, 3, 2, 1, 4})},
      // Grey: greyscale image type, bytes unchanged, bottom row first.
      {1, 3, 2, {1, 2, 3, 4, 5, 6}, plus(tga_header(3, 3, 2, 8), {4, 5, 6, 1, 2, 3})},
      {2, 2, 1, {10, 20, 30, 40}, plus(tga_header(3, 2, 1, 16), {10, 20, 30, 40})},
      // No rows: the header alone.
      {3, 5, 0, {}, tga_header(2, 5, 0, 24)},
      {3, 5, -3, {}, tga_header(2, 5, 0, 24)},
      {4, 0, 7, {}, tga_header(2, 0, 7, 32)},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("t.tga");
    EXPECT_EQ(tga_write(path.c_str(), c.pixels.empty() ? nullptr : c.pixels.data(), c.w, c.h,
                        c.channels),
              0);
    EXPECT_EQ(test::read_file(path), c.file) << c.channels << " channels, " << c.w << "x" << c.h;
  }
}

TEST(TgaWrite, RefusedArgumentsWriteNothing) {
  ScratchDir dir;
  const Bytes px(64, 1);
  const struct {
    int w, h, channels;
    const unsigned char* pixels;
    const char* why;
  } cases[] = {
      {2, 2, 0, px.data(), "0 channels"},
      {2, 2, 5, px.data(), "5 channels"},
      {65536, 1, 1, px.data(), "wider than 16 bits"},
      {1, 65536, 1, px.data(), "taller than 16 bits"},
      {2, 2, 3, nullptr, "no pixels"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("no.tga");
    EXPECT_EQ(tga_write(path.c_str(), c.pixels, c.w, c.h, c.channels), -1) << c.why;
    EXPECT_FALSE(test::file_exists(path)) << c.why;
  }
  EXPECT_EQ(tga_write(dir.file("missing/dir.tga").c_str(), px.data(), 2, 2, 3), -1);
  EXPECT_FALSE(test::file_exists(dir.file("missing")));
}

TEST(TgaWrite, PillowReadsTheSourceBack) {
  const std::string py = test::pillow_python();
  if (py.empty()) GTEST_SKIP() << "Pillow is not installed (scripts/bootstrap.sh installs python3-pil)";
  ScratchDir dir;
  std::mt19937 rng(9);
  const int w = 37, h = 23;
  const struct {
    int channels;
    const char* mode;
  } cases[] = {{1, "L"}, {2, "LA"}, {3, "RGB"}, {4, "RGBA"}};
  for (const auto& c : cases) {
    Bytes px(static_cast<std::size_t>(w * h * c.channels));
    for (auto& b : px) b = static_cast<unsigned char>(rng());
    const std::string path = dir.file("p" + std::to_string(c.channels) + ".tga");
    tga_write(path.c_str(), px.data(), w, h, c.channels);
    std::string out;
    ASSERT_EQ(test::run(test::quote(py) + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                        "print(im.mode, im.size[0], im.size[1], im.tobytes().hex())\" " + test::quote(path),
                        &out),
              0)
        << out;
    std::istringstream in(out);
    std::string mode, hex;
    int rw = 0, rh = 0;
    ASSERT_TRUE(in >> mode >> rw >> rh >> hex) << out;
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    Bytes got;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) got.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(got, px) << c.channels << " channels";
  }
}

// ---------------------------------------------------------------------------
// WAV

TEST(WavWrite, HeaderOfSixteenBitStereo) {
  ScratchDir dir;
  const std::string path = dir.file("s.wav");
  const Bytes samples = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(wav_write(path.c_str(), 2, 16, 44100, samples.data(), 8), 0);
  const Bytes expected = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                          16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,  // 176400
                          4, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(test::read_file(path), expected);
}

TEST(WavWrite, DerivedFields) {
  ScratchDir dir;
  const struct {
    int channels, bits, rate, size;
    std::uint32_t byte_rate;
    unsigned block_align;
  } cases[] = {
      {1, 8, 8000, 5, 8000, 1},
      {2, 16, 48000, 0, 192000, 4},
      {1, 12, 22050, 3, 33075, 1},   // not a multiple of 8: truncated
      {6, 24, 96000, 18, 1728000, 18},
      {3, 7, 1000, 1, 2625, 2},
      // 2 x 2^30 x 8 wraps in 32 bits to 0.
      {2, 8, 1 << 30, 2, 0, 2},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("d.wav");
    const Bytes samples(static_cast<std::size_t>(c.size), 0x5A);
    EXPECT_EQ(wav_write(path.c_str(), c.channels, c.bits, c.rate, samples.data(), c.size), 0);
    const Bytes f = test::read_file(path);
    ASSERT_EQ(f.size(), 44u + static_cast<std::size_t>(c.size)) << "no pad byte after an odd size";
    EXPECT_EQ(le32(f, 4), 36u + static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(le16(f, 22), static_cast<unsigned>(c.channels));
    EXPECT_EQ(le32(f, 24), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(le32(f, 28), c.byte_rate) << c.channels << "x" << c.bits << " at " << c.rate;
    EXPECT_EQ(le16(f, 32), c.block_align);
    EXPECT_EQ(le16(f, 34), static_cast<unsigned>(c.bits));
    EXPECT_EQ(le32(f, 40), static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(Bytes(f.begin() + 44, f.end()), samples);
  }
}

TEST(WavWrite, RefusedArgumentsWriteNothing) {
  ScratchDir dir;
  const Bytes samples(4, 0);
  EXPECT_EQ(wav_write(dir.file("neg.wav").c_str(), 1, 8, 8000, samples.data(), -1), -1);
  EXPECT_FALSE(test::file_exists(dir.file("neg.wav")));
  EXPECT_EQ(wav_write(dir.file("null.wav").c_str(), 1, 8, 8000, nullptr, 4), -1);
  EXPECT_FALSE(test::file_exists(dir.file("null.wav")));
  EXPECT_EQ(wav_write(dir.file("no/dir.wav").c_str(), 1, 8, 8000, samples.data(), 4), -1);
  EXPECT_FALSE(test::file_exists(dir.file("no")));
}

TEST(WavWrite, WaveModuleAndSoxiAgree) {
  const std::string py = test::pillow_python().empty() ? std::string("python3") : test::pillow_python();
  const bool soxi = test::have_program("soxi");
  if (!soxi) GTEST_SKIP() << "soxi is not installed (scripts/bootstrap.sh installs sox)";
  ScratchDir dir;
  std::mt19937 rng(12);
  const struct {
    int channels, bits, rate, frames;
  } cases[] = {{1, 8, 8000, 101}, {2, 16, 44100, 1000}, {1, 24, 48000, 33}, {4, 32, 22050, 10}};
  for (const auto& c : cases) {
    const int size = c.channels * c.bits / 8 * c.frames;
    Bytes samples(static_cast<std::size_t>(size));
    for (auto& b : samples) b = static_cast<unsigned char>(rng());
    const std::string path = dir.file("w.wav");
    wav_write(path.c_str(), c.channels, c.bits, c.rate, samples.data(), size);

    std::string out;
    ASSERT_EQ(test::run(test::quote(py) + " -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                        "print(w.getnchannels(), w.getframerate(), w.getsampwidth() * 8, w.getnframes(), "
                        "w.readframes(w.getnframes()).hex())\" " + test::quote(path),
                        &out),
              0)
        << out;
    std::istringstream in(out);
    int ch = 0, rate = 0, bits = 0, frames = 0;
    std::string hex;
    ASSERT_TRUE(in >> ch >> rate >> bits >> frames >> hex) << out;
    EXPECT_EQ(ch, c.channels);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(frames, c.frames);
    Bytes got;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) got.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(got, samples);

    for (const auto& [flag, expected] : {std::pair<std::string, int>{"-c", c.channels}, {"-r", c.rate}, {"-b", c.bits}, {"-s", c.frames}}) {
      ASSERT_EQ(test::run("soxi " + flag + " " + test::quote(path), &out, false), 0) << out;
      EXPECT_EQ(std::stoi(out), expected) << "soxi " << flag << " for " << c.channels << "x" << c.bits;
    }
  }
}

}  // namespace
}  // namespace tavrik
