// GIF palette building and colour mapping: the rules that shape the palette
// (split channel, partition of equal values, dithering extremes, empty
// groups), the transparent index, the search order, and the dithering ring
// against a whole-frame rendering of the same algorithm.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tavrik/writers/gif_palette.hpp"
#include "writers/gif_palette_internal.hpp"

namespace tavrik {
namespace {

using Bytes = std::vector<unsigned char>;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb entry(const GifColorTable& t, int k) { return {t.red[k], t.green[k], t.blue[k]}; }

Bytes frame_of(const std::vector<Rgb>& px, unsigned char alpha = 255) {
  Bytes f;
  for (const Rgb& p : px) {
    f.push_back(static_cast<unsigned char>(p.r));
    f.push_back(static_cast<unsigned char>(p.g));
    f.push_back(static_cast<unsigned char>(p.b));
    f.push_back(alpha);
  }
  return f;
}

Bytes random_frame(std::mt19937& rng, std::size_t pixels) {
  Bytes f(pixels * 4);
  for (auto& b : f) b = static_cast<unsigned char>(rng());
  return f;
}

int distance(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// ---------------------------------------------------------------------------
// Partition and median selection

TEST(GifPalette, PartitionSendsEqualValuesAlternatelyUpAndDown) {
  // Pixels carry their starting position in green so the final order shows
  // which pixel went where; the partition looks at red only.
  const struct {
    std::vector<int> red;
    std::size_t pivot;
    std::vector<int> order;  // starting positions, after the partition
    std::size_t store;
  } cases[] = {
      // All equal: the first equal pixel stays up, the second goes down, ...
      {{5, 5, 5, 5}, 1, {3, 1, 2, 0}, 1},
      // Mixed: of the two other 2s, the first (0) stays up, the second (4)
      // goes down; 9 and 5 stay up.
      {{2, 9, 2, 5, 2}, 2, {4, 2, 0, 3, 1}, 1},
      // Distinct values: an ordinary partition (smaller ones in the order
      // they are met: 1, then the 2 swapped in from the end, then 0).
      {{4, 1, 3, 0, 2}, 2, {1, 4, 3, 2, 0}, 3},
  };
  for (const auto& c : cases) {
    std::vector<GifPixel> px;
    for (std::size_t i = 0; i < c.red.size(); ++i)
      px.push_back(static_cast<GifPixel>(c.red[i]) | (static_cast<GifPixel>(i) << 8));
    const std::size_t store = gif_partition_pixels(px.data(), 0, px.size(), 0, c.pivot);
    std::vector<int> order;
    for (GifPixel p : px) order.push_back(gif_pixel_channel(p, 1));
    EXPECT_EQ(store, c.store);
    EXPECT_EQ(order, c.order) << "pivot " << c.pivot;
  }
}

// The partition rule written out independently, step by step: exchanges on
// the array itself.
std::size_t partition_by_exchanges(std::vector<GifPixel>& px, std::size_t left, std::size_t right, int channel,
                                   std::size_t pivot) {
  const int v = gif_pixel_channel(px[pivot], channel);
  std::swap(px[pivot], px[right - 1]);
  std::size_t store = left;
  bool alternate = false;
  for (std::size_t i = left; i + 1 < right; ++i) {
    const int c = gif_pixel_channel(px[i], channel);
    if (c < v) {
      std::swap(px[i], px[store++]);
    } else if (c == v) {
      if (alternate) std::swap(px[i], px[store++]);
      alternate = !alternate;
    }
  }
  std::swap(px[store], px[right - 1]);
  return store;
}

TEST(GifPalette, PartitionMatchesTheExchangesOnRandomData) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + rng() % 60;
    const auto spread = static_cast<GifPixel>(1 + rng() % 10);  // few values: many equal ones
    std::vector<GifPixel> px(n);
    for (auto& p : px) p = static_cast<GifPixel>(rng() % spread) * 0x010101u ^ static_cast<GifPixel>(rng() & 0x00F0F0F0u);
    const std::size_t left = rng() % n;
    const std::size_t right = left + 1 + rng() % (n - left);
    const std::size_t pivot = left + rng() % (right - left);
    const int channel = static_cast<int>(rng() % 3);
    std::vector<GifPixel> expected = px;
    const std::size_t store = partition_by_exchanges(expected, left, right, channel, pivot);
    ASSERT_EQ(gif_partition_pixels(px.data(), left, right, channel, pivot), store) << "round " << round;
    ASSERT_EQ(px, expected) << "round " << round;
  }
}

TEST(GifPalette, SelectMedianPlacesTheRankedPixel) {
  std::mt19937 rng(3);
  for (std::size_t n : {1u, 2u, 7u, 64u, 1000u}) {
    for (int channel = 0; channel < 3; ++channel) {
      std::vector<GifPixel> px(n);
      // Few distinct values, so equal values are the rule.
      for (auto& p : px) p = static_cast<GifPixel>(rng() % 8) * 0x010101u;
      const std::size_t needed = n / 3;
      gif_select_median(px.data(), 0, n, channel, needed);
      const int v = gif_pixel_channel(px[needed], channel);
      for (std::size_t i = 0; i < n; ++i) {
        const int c = gif_pixel_channel(px[i], channel);
        if (i < needed) {
          EXPECT_LE(c, v);
        } else if (i > needed) {
          EXPECT_GE(c, v);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Palette shape

TEST(GifPalette, SplitChannelTiesGoToGreenThenBlue) {
  // Two pixels, black and (r, g, b): the ranges are r, g and b.
  const struct {
    Rgb far;
    int channel;
  } cases[] = {
      {{10, 10, 10}, 1}, {{0, 0, 0}, 1},   {{10, 10, 11}, 2}, {{11, 10, 10}, 0},
      {{11, 11, 10}, 1}, {{11, 10, 11}, 2}, {{10, 11, 10}, 1}, {{12, 11, 11}, 0},
  };
  for (const auto& c : cases) {
    const Bytes f = frame_of({{0, 0, 0}, c.far});
    GifColorTable t;
    gif_make_palette(nullptr, f.data(), 2, 1, 2, false, &t);
    EXPECT_EQ(t.split_channel[1], c.channel) << c.far.r << "," << c.far.g << "," << c.far.b;
  }
}

TEST(GifPalette, GroupsMeansAndDitheringExtremes) {
  // Green has the widest range at both levels, so depth 2 splits the six
  // pixels 2 | 2 | 2 by green: indices 1, 2 and 3.
  const Bytes f = frame_of({{5, 0, 8}, {3, 10, 1}, {20, 20, 20}, {22, 30, 30}, {24, 40, 25}, {21, 50, 23}});
  GifColorTable plain, dither;
  gif_make_palette(nullptr, f.data(), 3, 2, 2, false, &plain);
  gif_make_palette(nullptr, f.data(), 3, 2, 2, true, &dither);
  // Means rounded as (sum + n / 2) / n.
  EXPECT_EQ(entry(plain, 1), (Rgb{4, 5, 5}));
  EXPECT_EQ(entry(plain, 2), (Rgb{21, 25, 25}));
  EXPECT_EQ(entry(plain, 3), (Rgb{23, 45, 24}));
  // Dithering: per-channel minimum first, maximum last, mean between.
  EXPECT_EQ(entry(dither, 1), (Rgb{3, 0, 1}));
  EXPECT_EQ(entry(dither, 2), (Rgb{21, 25, 25}));
  EXPECT_EQ(entry(dither, 3), (Rgb{24, 50, 25}));
  for (const GifColorTable* t : {&plain, &dither}) {
    EXPECT_EQ(entry(*t, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(t->split_channel[1], 1);
    EXPECT_EQ(t->split_value[1], 20);  // third smallest green
    EXPECT_EQ(t->split_channel[3], 1);
    EXPECT_EQ(t->split_value[3], 40);
    // The parent of indices 0 and 1 splits at 0 on red.
    EXPECT_EQ(t->split_channel[2], 0);
    EXPECT_EQ(t->split_value[2], 0);
  }
}

TEST(GifPalette, DepthOneHasOneColourTheMinimumWhenDithering) {
  std::mt19937 rng(11);
  const Bytes f = random_frame(rng, 50);
  Rgb lo{255, 255, 255};
  std::uint64_t sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 50; ++i) {
    lo.r = std::min<int>(lo.r, f[4 * i]);
    lo.g = std::min<int>(lo.g, f[4 * i + 1]);
    lo.b = std::min<int>(lo.b, f[4 * i + 2]);
    for (int c = 0; c < 3; ++c) sum[c] += f[4 * i + static_cast<std::size_t>(c)];
  }
  GifColorTable plain, dither;
  gif_make_palette(nullptr, f.data(), 10, 5, 1, false, &plain);
  gif_make_palette(nullptr, f.data(), 10, 5, 1, true, &dither);
  EXPECT_EQ(entry(dither, 1), lo);
  EXPECT_EQ(entry(plain, 1), (Rgb{static_cast<int>((sum[0] + 25) / 50), static_cast<int>((sum[1] + 25) / 50),
                                 static_cast<int>((sum[2] + 25) / 50)}));
  Bytes out(f.size());
  gif_quantize_plain(nullptr, f.data(), out.data(), 10, 5, &plain);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(out[4 * i + 3], 1);
}

TEST(GifPalette, SingleColourFrameFillsEveryEntry) {
  const Rgb colour{200, 17, 99};
  for (int depth = 1; depth <= 8; ++depth) {
    for (bool for_dither : {false, true}) {
      const std::size_t n = (std::size_t{1} << depth) - 1;  // exactly enough pixels
      const Bytes f = frame_of(std::vector<Rgb>(n, colour));
      GifColorTable t;
      gif_make_palette(nullptr, f.data(), static_cast<std::uint32_t>(n), 1, depth, for_dither, &t);
      for (int k = 1; k < (1 << depth); ++k) ASSERT_EQ(entry(t, k), colour) << "depth " << depth << " entry " << k;
      Bytes out(f.size());
      gif_quantize_plain(nullptr, f.data(), out.data(), static_cast<std::uint32_t>(n), 1, &t);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NE(out[4 * i + 3], 0) << "the first frame never uses index 0";
        EXPECT_EQ((Rgb{out[4 * i], out[4 * i + 1], out[4 * i + 2]}), colour);
      }
    }
  }
}

TEST(GifPalette, EntriesWithoutPixelsHoldZeros) {
  // Three pixels for fifteen colours: only three entries are reached.
  const std::vector<Rgb> colours = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  const Bytes f = frame_of(colours);
  GifColorTable t;
  std::memset(&t, 0xAA, sizeof t);
  gif_make_palette(nullptr, f.data(), 3, 1, 4, false, &t);
  std::vector<Rgb> reached;
  for (int k = 0; k < 256; ++k) {
    if (!(entry(t, k) == Rgb{0, 0, 0})) reached.push_back(entry(t, k));
  }
  std::sort(reached.begin(), reached.end(), [](const Rgb& a, const Rgb& b) { return a.r < b.r; });
  EXPECT_EQ(reached, colours);
  for (int node = 16; node < 256; ++node) {
    EXPECT_EQ(t.split_channel[node], 0);
    EXPECT_EQ(t.split_value[node], 0);
  }
}

// ---------------------------------------------------------------------------
// The transparent index

TEST(GifPalette, UnchangedPixelsGetIndexZeroAndKeepTheirColour) {
  std::mt19937 rng(5);
  const std::size_t w = 16, h = 8, n = w * h;
  Bytes previous = random_frame(rng, n);
  for (std::size_t i = 0; i < n; ++i) previous[4 * i + 3] = static_cast<unsigned char>(1 + i % 200);
  // Every third pixel changes to one colour; the rest keep their colour but
  // not their alpha, which does not count.
  const Rgb changed{1, 2, 3};
  Bytes f = previous;
  for (std::size_t i = 0; i < n; ++i) {
    f[4 * i + 3] = static_cast<unsigned char>(255 - f[4 * i + 3]);
    if (i % 3 == 0) {
      f[4 * i] = 1;
      f[4 * i + 1] = 2;
      f[4 * i + 2] = 3;
    }
  }
  GifColorTable t;
  gif_make_palette(previous.data(), f.data(), w, h, 3, false, &t);
  // Only the changed pixels take part: all seven entries are that colour.
  for (int k = 1; k < 8; ++k) EXPECT_EQ(entry(t, k), changed);

  Bytes out = previous;  // quantising in place, as the writer does
  gif_quantize_plain(out.data(), f.data(), out.data(), w, h, &t);
  for (std::size_t i = 0; i < n; ++i) {
    const Rgb got{out[4 * i], out[4 * i + 1], out[4 * i + 2]};
    if (i % 3 == 0) {
      EXPECT_NE(out[4 * i + 3], 0);
      EXPECT_EQ(got, changed);
    } else {
      EXPECT_EQ(out[4 * i + 3], 0);
      EXPECT_EQ(got, (Rgb{f[4 * i], f[4 * i + 1], f[4 * i + 2]}));
    }
  }
}

TEST(GifPalette, AFrameEqualToThePreviousIsAllIndexZero) {
  std::mt19937 rng(8);
  const Bytes f = random_frame(rng, 40);
  GifColorTable t;
  gif_make_palette(f.data(), f.data(), 8, 5, 8, false, &t);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(entry(t, k), (Rgb{0, 0, 0}));
  Bytes out(f.size());
  gif_quantize_plain(f.data(), f.data(), out.data(), 8, 5, &t);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(out[4 * i + 3], 0);
    EXPECT_EQ(std::memcmp(&out[4 * i], &f[4 * i], 3), 0);
  }
}

// ---------------------------------------------------------------------------
// Nearest-colour search

TEST(GifPalette, EqualDistancesFollowTheSearchOrderNotTheLowerIndex) {
  GifColorTable t{};
  t.depth = 2;
  t.split_channel[1] = 0;  // root: red at 5
  t.split_value[1] = 5;
  t.split_channel[3] = 0;  // indices 2 | 3: red at 6
  t.split_value[3] = 6;
  // Node 2 (indices 0 | 1) splits at 0 as the builder leaves it.
  t.red[1] = 0;   // distance 5 from (5, 0, 0), found last
  t.red[2] = 10;  // distance 5, found first: the upper side of the root
  t.red[3] = 11;  // distance 6
  int index = 0, best = GIF_SEARCH_START_DISTANCE;
  gif_nearest_color(&t, 5, 0, 0, &index, &best, 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(best, 5);
  // A starting distance nothing beats leaves the caller's index alone, also
  // for queries at the ends of the int range.
  index = 3;
  best = 5;
  gif_nearest_color(&t, 5, 0, 0, &index, &best, 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(best, 5);
  best = GIF_SEARCH_START_DISTANCE;
  gif_nearest_color(&t, INT_MIN, INT_MAX, 0, &index, &best, 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(best, GIF_SEARCH_START_DISTANCE);
}

TEST(GifPalette, SearchFindsTheNearestEntry) {
  std::mt19937 rng(21);
  for (int depth = 1; depth <= 8; ++depth) {
    const Bytes f = random_frame(rng, 64 * 64);  // every group has pixels
    GifColorTable t;
    gif_make_palette(nullptr, f.data(), 64, 64, depth, depth % 2 == 0, &t);
    for (int q = 0; q < 300; ++q) {
      const Rgb query{static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)};
      int brute = 1 << 30;
      for (int k = 1; k < (1 << depth); ++k) brute = std::min(brute, distance(query, entry(t, k)));
      int index = 0, best = GIF_SEARCH_START_DISTANCE;
      gif_nearest_color(&t, query.r, query.g, query.b, &index, &best, 1);
      ASSERT_GT(index, 0);
      ASSERT_LT(index, 1 << depth);
      EXPECT_EQ(best, brute) << "depth " << depth;
      EXPECT_EQ(distance(query, entry(t, index)), brute);
    }
  }
}

TEST(GifPalette, MappingGivesWhatTheSearchGives) {
  // The mapping operations search with extra bounds and remember results;
  // every pixel must still get exactly gif_nearest_color's answer. Tables
  // built from few pixels (empty groups hold black) and random tables whose
  // splits say nothing about the colours below them included.
  std::mt19937 rng(29);
  for (int round = 0; round < 24; ++round) {
    const int depth = 1 + round % 8;
    GifColorTable t{};
    const std::size_t n = 2000;
    Bytes f(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      // Runs of repeated colours, as photos have.
      const bool repeat = i > 0 && rng() % 3 == 0;
      for (int c = 0; c < 3; ++c)
        f[4 * i + static_cast<std::size_t>(c)] = repeat ? f[4 * (i - 1) + static_cast<std::size_t>(c)] : static_cast<unsigned char>(rng());
      f[4 * i + 3] = 255;
    }
    if (round % 3 == 0) {
      gif_make_palette(nullptr, f.data(), 2000, 1, depth, false, &t);
    } else if (round % 3 == 1) {
      gif_make_palette(nullptr, f.data(), 5, 1, depth, true, &t);
    } else {
      t.depth = depth;
      for (int k = 0; k < 256; ++k) {
        t.red[k] = static_cast<unsigned char>(rng());
        t.green[k] = static_cast<unsigned char>(rng());
        t.blue[k] = static_cast<unsigned char>(rng());
        t.split_channel[k] = static_cast<unsigned char>(rng() % 3);
        t.split_value[k] = static_cast<unsigned char>(rng());
      }
    }
    Bytes out(f.size());
    gif_quantize_plain(nullptr, f.data(), out.data(), 2000, 1, &t);
    for (std::size_t i = 0; i < n; ++i) {
      int index = 0, best = GIF_SEARCH_START_DISTANCE;
      gif_nearest_color(&t, f[4 * i], f[4 * i + 1], f[4 * i + 2], &index, &best, 1);
      ASSERT_EQ(out[4 * i + 3], index) << "round " << round << " pixel " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Error diffusion

// Error diffusion written out independently over a buffer of the whole
// frame: four values per pixel, shares to linear neighbours still ahead of
// the pixel.
Bytes dither_whole_frame(const unsigned char* previous, const Bytes& f, std::size_t w, std::size_t h,
                         const GifColorTable& t) {
  const std::size_t n = w * h;
  std::vector<std::int64_t> v(n * 4);
  for (std::size_t i = 0; i < n * 4; ++i) v[i] = f[i] * 256;
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t* q = &v[4 * i];
    const int target[3] = {static_cast<int>((q[0] + 127) / 256), static_cast<int>((q[1] + 127) / 256),
                           static_cast<int>((q[2] + 127) / 256)};
    if (previous != nullptr && previous[4 * i] == target[0] && previous[4 * i + 1] == target[1] &&
        previous[4 * i + 2] == target[2]) {
      for (int c = 0; c < 3; ++c) q[c] = target[c];
      q[3] = 0;
      continue;
    }
    int k = 0, best = GIF_SEARCH_START_DISTANCE;
    gif_nearest_color(&t, target[0], target[1], target[2], &k, &best, 1);
    const int pal[3] = {t.red[k], t.green[k], t.blue[k]};
    std::int64_t e[3];
    for (int c = 0; c < 3; ++c) e[c] = q[c] - pal[c] * 256;
    for (int c = 0; c < 3; ++c) q[c] = pal[c];
    q[3] = k;
    const std::size_t to[4] = {i + 1, i + w - 1, i + w, i + w + 1};
    const std::int64_t weight[4] = {7, 3, 5, 1};
    for (int s = 0; s < 4; ++s) {
      if (to[s] <= i || to[s] >= n) continue;
      for (int c = 0; c < 3; ++c) {
        std::int64_t& tv = v[4 * to[s] + static_cast<std::size_t>(c)];
        tv += std::max(-tv, e[c] * weight[s] / 16);
      }
    }
  }
  Bytes out(n * 4);
  for (std::size_t i = 0; i < n * 4; ++i) out[i] = static_cast<unsigned char>(v[i] & 0xFF);
  return out;
}

TEST(GifPalette, DitheringMatchesTheWholeFrameRendering) {
  std::mt19937 rng(13);
  const struct {
    std::size_t w, h;
    int depth;
  } cases[] = {{1, 9, 3}, {2, 7, 2}, {5, 5, 4}, {33, 17, 8}, {64, 3, 1}, {40, 40, 6}};
  for (const auto& c : cases) {
    const std::size_t n = c.w * c.h;
    // Smooth content with noise, and a previous frame that matches in places.
    Bytes f(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t x = i % c.w, y = i / c.w;
      f[4 * i] = static_cast<unsigned char>(x * 255 / c.w);
      f[4 * i + 1] = static_cast<unsigned char>(y * 255 / c.h);
      f[4 * i + 2] = static_cast<unsigned char>(rng() % 256);
      f[4 * i + 3] = 255;
    }
    GifColorTable t;
    gif_make_palette(nullptr, f.data(), static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h), c.depth,
                     true, &t);
    const Bytes first = dither_whole_frame(nullptr, f, c.w, c.h, t);
    Bytes out(n * 4);
    gif_quantize_dithered(nullptr, f.data(), out.data(), static_cast<std::uint32_t>(c.w),
                          static_cast<std::uint32_t>(c.h), &t);
    ASSERT_EQ(out, first) << c.w << "x" << c.h;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_NE(out[4 * i + 3], 0);
      // Every pixel shows the palette colour of its index.
      ASSERT_EQ((Rgb{out[4 * i], out[4 * i + 1], out[4 * i + 2]}), entry(t, out[4 * i + 3]));
    }

    // The same frame again, quantised in place over the first result.
    const Bytes second = dither_whole_frame(first.data(), f, c.w, c.h, t);
    gif_quantize_dithered(out.data(), f.data(), out.data(), static_cast<std::uint32_t>(c.w),
                          static_cast<std::uint32_t>(c.h), &t);
    EXPECT_EQ(out, second) << c.w << "x" << c.h << " over the previous frame";
  }
}

TEST(GifPalette, DitheringFarFromEveryColourStillPicksARealOne) {
  // Depth 1 keeps only the darkest colour, so a bright image pushes all of
  // its error forward: by the last rows the accumulated values lie far beyond
  // the search's starting distance and near the top of 32 bits.
  const std::size_t w = 8, h = 40000;
  Bytes f(w * h * 4, 255);
  f[0] = f[1] = f[2] = 0;
  GifColorTable t;
  gif_make_palette(nullptr, f.data(), w, h, 1, true, &t);
  ASSERT_EQ(entry(t, 1), (Rgb{0, 0, 0}));
  Bytes out(f.size());
  gif_quantize_dithered(nullptr, f.data(), out.data(), w, h, &t);
  for (std::size_t i = 0; i < w * h; ++i) {
    ASSERT_EQ(out[4 * i + 3], 1) << "pixel " << i;
    ASSERT_EQ(out[4 * i] | out[4 * i + 1] | out[4 * i + 2], 0) << "pixel " << i;
  }
}

TEST(GifPalette, TablesOfAnUnusableDepthMapNothing) {
  const Bytes f = frame_of({{1, 2, 3}, {4, 5, 6}});
  for (int depth : {0, 9, -1}) {
    GifColorTable t;
    gif_make_palette(nullptr, f.data(), 2, 1, depth, false, &t);
    EXPECT_EQ(t.depth, depth);
    Bytes out(f.size(), 0x77);
    gif_quantize_plain(nullptr, f.data(), out.data(), 2, 1, &t);
    gif_quantize_dithered(nullptr, f.data(), out.data(), 2, 1, &t);
    EXPECT_EQ(out, Bytes(f.size(), 0x77));
    int index = 0, best = GIF_SEARCH_START_DISTANCE;
    gif_nearest_color(&t, 1, 2, 3, &index, &best, 1);
    EXPECT_EQ(index, 0);
  }
}

}  // namespace
}  // namespace tavrik
