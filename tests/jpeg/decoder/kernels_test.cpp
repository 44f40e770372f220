// The kernels of the fast form: each vector kernel gives exactly the bytes of
// the scalar one (on random, sparse and extreme inputs), and the scalar
// inverse DCT stays within one level of the exact transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <random>

#include "jpeg/decoder/jpgdec_internal.hpp"

namespace tavrik {
namespace {

const JpgDecKernels& scalar() { return JPGDEC_SCALAR_KERNELS; }

const JpgDecKernels* vector_or_skip() {
  return jpgdec_vector_kernels();
}

#define REQUIRE_VECTOR_KERNELS(k)                                        \
  const JpgDecKernels* k = vector_or_skip();                             \
  if (k == nullptr) GTEST_SKIP() << "this CPU has no vector kernel set"

struct alignas(32) Block {
  std::int32_t c[64];
};

// Random blocks of several kinds: dense small values, sparse low-frequency
// values, a DC and one AC term, and magnitudes up to the full 32-bit range
// (hostile streams wrap the predictor).
Block random_block(std::mt19937& rng, int kind) {
  Block b{};
  std::uniform_int_distribution<int> pos(0, 63);
  switch (kind % 5) {
    case 0: {
      std::uniform_int_distribution<int> v(-300, 300);
      for (int& x : b.c) x = v(rng);
      break;
    }
    case 1: {
      std::uniform_int_distribution<int> v(-2048, 2047);
      for (int i = 0; i < 6; ++i) b.c[pos(rng)] = v(rng);
      break;
    }
    case 2: {
      std::uniform_int_distribution<int> v(-8000000, 8000000);
      b.c[0] = v(rng);
      b.c[pos(rng)] = v(rng);
      break;
    }
    case 3: {
      std::uniform_int_distribution<std::int64_t> v(INT32_MIN, INT32_MAX);
      for (int& x : b.c) x = static_cast<std::int32_t>(v(rng));
      break;
    }
    default: {  // rows or columns with only their first term
      std::uniform_int_distribution<int> v(-32767 * 255, 32767 * 255);
      const bool rows = (rng() & 1) != 0;
      for (int i = 0; i < 8; ++i) b.c[rows ? i : 8 * i] = v(rng);
      break;
    }
  }
  return b;
}

TEST(JpgDecKernels, VectorIdctMatchesScalar) {
  REQUIRE_VECTOR_KERNELS(vk);
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    const Block b = random_block(rng, i);
    unsigned char want[8 * 11];
    unsigned char got[8 * 11];
    std::fill(std::begin(want), std::end(want), 0xAA);
    std::fill(std::begin(got), std::end(got), 0xAA);
    scalar().idct(b.c, want, 11);  // a stride other than 8: rows land apart
    vk->idct(b.c, got, 11);
    ASSERT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(got))) << "block " << i;
  }
}

// The inverse DCT against the exact transform (double precision), on blocks
// of the size real streams carry: never more than one level off.
TEST(JpgDecKernels, IdctAccuracy) {
  std::mt19937 rng(99);
  double cosines[8][8];
  for (int x = 0; x < 8; ++x) {
    for (int u = 0; u < 8; ++u) {
      cosines[x][u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    }
  }
  int worst = 0;
  long off_by_one = 0;
  for (int i = 0; i < 5000; ++i) {
    Block b{};  // column by column
    std::uniform_int_distribution<int> v(-256, 255);
    for (int k = 0; k < 64; ++k) b.c[k] = (k % 8 + k / 8 < 6) ? v(rng) : 0;
    unsigned char out[64];
    scalar().idct(b.c, out, 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double s = 0;
        for (int v2 = 0; v2 < 8; ++v2) {
          for (int u = 0; u < 8; ++u) s += cosines[x][u] * cosines[y][v2] * b.c[u * 8 + v2];
        }
        const double exact = std::clamp(std::round(s + 128), 0.0, 255.0);
        const int diff = std::abs(out[y * 8 + x] - static_cast<int>(exact));
        worst = std::max(worst, diff);
        off_by_one += diff != 0;
      }
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_LT(off_by_one, 5000L * 64 / 20) << "more than 5% of the samples are off by one";
}

TEST(JpgDecKernels, VectorFiltersMatchScalar) {
  REQUIRE_VECTOR_KERNELS(vk);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int w = 3; w <= 140; ++w) {
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<unsigned char> in(static_cast<std::size_t>(w));
      for (auto& v : in) v = static_cast<unsigned char>(trial == 0 ? 255 * (byte(rng) & 1) : byte(rng));
      std::vector<unsigned char> want(2 * in.size() + 1, 0x55), got(2 * in.size() + 1, 0x55);
      scalar().upsample_row(in.data(), w, want.data());
      vk->upsample_row(in.data(), w, got.data());
      ASSERT_EQ(want, got) << "upsample_row width " << w;
    }
  }
  const std::int16_t tap_sets[][4] = {
      {139, -11, 0, 0}, {104, 27, -3, 0}, {28, 109, -9, 0},
      {-9, 111, 29, -3}, {-3, 29, 111, -9}};
  for (int w = 1; w <= 100; ++w) {
    for (const auto& taps : tap_sets) {
      for (int trial = 0; trial < 3; ++trial) {
        std::vector<unsigned char> rows[4];
        for (auto& r : rows) {
          r.resize(static_cast<std::size_t>(w));
          // Extremes first: the sums reach both ends of their range.
          for (std::size_t x = 0; x < r.size(); ++x) {
            r[x] = static_cast<unsigned char>(trial == 0 ? (&r - rows) % 2 * 255 : byte(rng));
          }
        }
        const unsigned char* ptrs[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
        std::vector<unsigned char> want(static_cast<std::size_t>(w) + 1, 0x55), got(want);
        scalar().filter_rows(ptrs, taps, w, want.data());
        vk->filter_rows(ptrs, taps, w, got.data());
        ASSERT_EQ(want, got) << "filter_rows width " << w;
      }
    }
  }
}

TEST(JpgDecKernels, VectorColourConversionMatchesScalar) {
  REQUIRE_VECTOR_KERNELS(vk);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int w = 1; w <= 100; ++w) {
    std::vector<unsigned char> y(static_cast<std::size_t>(w)), cb(y), cr(y);
    for (int trial = 0; trial < 4; ++trial) {
      for (std::size_t x = 0; x < y.size(); ++x) {
        if (trial == 0) {  // every corner of the colour cube
          y[x] = static_cast<unsigned char>((x & 1) * 255);
          cb[x] = static_cast<unsigned char>((x >> 1 & 1) * 255);
          cr[x] = static_cast<unsigned char>((x >> 2 & 1) * 255);
        } else {
          y[x] = static_cast<unsigned char>(byte(rng));
          cb[x] = static_cast<unsigned char>(byte(rng));
          cr[x] = static_cast<unsigned char>(byte(rng));
        }
      }
      std::vector<unsigned char> want(3 * y.size() + 1, 0x55), got(want);
      scalar().ycc_to_rgb(y.data(), cb.data(), cr.data(), w, want.data());
      vk->ycc_to_rgb(y.data(), cb.data(), cr.data(), w, got.data());
      ASSERT_EQ(want, got) << "width " << w;
    }
  }
  // All 2^24 inputs through both, 256 at a time.
  std::vector<unsigned char> y(256), cb(256), cr(256), want(768), got(768);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        y[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
        cb[static_cast<std::size_t>(c)] = static_cast<unsigned char>(a);
        cr[static_cast<std::size_t>(c)] = static_cast<unsigned char>(b);
      }
      scalar().ycc_to_rgb(y.data(), cb.data(), cr.data(), 256, want.data());
      vk->ycc_to_rgb(y.data(), cb.data(), cr.data(), 256, got.data());
      ASSERT_EQ(want, got) << "Cb " << a << " Cr " << b;
    }
  }
}

}  // namespace
}  // namespace tavrik
