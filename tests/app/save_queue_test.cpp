// Background saving: every file complete when the queue is gone, saves of
// one name in the order they were made, and the tool's reads and writes
// waiting for the jobs that write the same file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/icon_file.hpp"
#include "app/picture_cache.hpp"
#include "app/save_queue.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

// w x h RGBA pixels from a seed, in a malloc'd buffer as the queue wants.
unsigned char* make_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  auto* p = static_cast<unsigned char*>(std::malloc(std::size_t{w} * h * 4));
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < std::size_t{w} * h * 4; ++i) {
    x = x * 1664525u + 1013904223u;
    p[i] = static_cast<unsigned char>(x >> 24);
  }
  return p;
}

std::vector<unsigned char> expected_pixels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  unsigned char* p = make_pixels(w, h, seed);
  std::vector<unsigned char> v(p, p + std::size_t{w} * h * 4);
  std::free(p);
  return v;
}

std::vector<unsigned char> decoded(const std::string& path) {
  std::uint32_t w = 0, h = 0;
  std::vector<unsigned char> rgba;
  EXPECT_TRUE(test::decode_png_rgba(test::read_file(path), &w, &h, &rgba)) << path;
  return rgba;
}

TEST(SaveQueue, SameNameKeepsOrderAndEveryFileIsComplete) {
  test::ScratchDir dir(true);
  // Sizes that take the workers different times, so that without the
  // per-name order a later small save would often finish before an earlier
  // large one.
  constexpr int SAVES = 40;
  {
    app::SaveQueue queue(4);
    ASSERT_GT(queue.workers(), 0u);
    for (std::uint32_t i = 0; i < SAVES; ++i) {
      const std::uint32_t side = i % 2 == 0 ? 200 : 3;
      queue.save_png("same.png", make_pixels(side, side, i), side, side);
      queue.save_png("f" + std::to_string(i) + ".png", make_pixels(17, 9, 100 + i), 17, 9);
    }
    // Case differs: still the same file where names ignore case.
    queue.save_png("SAME.png", make_pixels(5, 5, 999), 5, 5);
    queue.save_png("same.png", make_pixels(7, 7, 1000), 7, 7);
  }
  EXPECT_EQ(decoded("same.png"), expected_pixels(7, 7, 1000));
  for (std::uint32_t i = 0; i < SAVES; ++i)
    EXPECT_EQ(decoded("f" + std::to_string(i) + ".png"), expected_pixels(17, 9, 100 + i)) << i;
}

TEST(SaveQueue, WaitForNameReturnsWhenItsFileIsWritten) {
  test::ScratchDir dir(true);
  app::SaveQueue queue(2);
  queue.save_png("big.png", make_pixels(255, 255, 7), 255, 255);
  queue.wait_for_name("some/folder\\BIG.PNG");  // compared by the last component
  EXPECT_EQ(decoded("big.png"), expected_pixels(255, 255, 7));
  queue.save_png("a.png", make_pixels(64, 64, 8), 64, 64);
  queue.drain();
  EXPECT_EQ(decoded("a.png"), expected_pixels(64, 64, 8));
}

TEST(SaveQueue, WithoutWorkersSavesAtOnce) {
  test::ScratchDir dir(true);
  app::SaveQueue queue(0);
  EXPECT_EQ(queue.workers(), 0u);
  queue.save_png("now.png", make_pixels(3, 2, 1), 3, 2);
  EXPECT_EQ(decoded("now.png"), expected_pixels(3, 2, 1));
}

// The tool reading, as its second icon, the file its first icon's image is
// being written to: it sees the whole file, as it would without threads.
TEST(SaveQueue, ToolReadsAFileOnlyOnceItIsWritten) {
  test::ScratchDir dir(true);
  const int side = 255;
  std::vector<unsigned char> rows(std::size_t{side} * side * 4);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i * 7 + i / 13);
  const auto dib = test::build_dib(side, side, 32, {}, rows, std::size_t{side} * 32);
  test::write_file("a.ico", test::build_icon({{side, side, 0, 32, dib}}));
  const std::string out_name = "a.ico.255x255_32bpp_0.png";
  std::string out;
  // The PNG is no icon file: refused, so the status is 1. The tool saw its
  // signature, so the file was there, whole, when the tool opened it (it is
  // written under another name and renamed once complete).
  ASSERT_EQ(test::run(test::tool_command("a.ico " + out_name), &out), 1);
  EXPECT_NE(out.find("'" + out_name + "' is a PNG picture, not an icon, cursor or program"),
            std::string::npos)
      << out;
  const std::vector<unsigned char> png = test::read_file(out_name);
  std::uint32_t w = 0, h = 0;
  std::vector<unsigned char> rgba;
  EXPECT_TRUE(test::decode_png_rgba(png, &w, &h, &rgba));
  EXPECT_EQ(w, 255u);
}

// The run's kept pictures: an entry equal to an earlier one (bytes and
// directory size) finds its file once that is ready, and only then; what is
// kept stays within the limit.
TEST(PictureCache, EqualEntriesFindTheFileOnceReady) {
  const std::vector<unsigned char> bytes =
      test::build_dib(2, 2, 32, {}, std::vector<unsigned char>(16, 7), 8);
  std::vector<unsigned char> other = bytes;
  other.back() ^= 1;
  const auto entry = [](const std::vector<unsigned char>& data, std::uint8_t side) {
    IconEntry e{};
    e.dir.width = e.dir.height = side;
    e.state = ICON_ENTRY_PRESENT;
    e.data = data.data();
    e.data_size = static_cast<std::uint32_t>(data.size());
    e.decodable = true;
    e.bitmap.width = e.bitmap.height = 2;
    return e;
  };
  const std::size_t hash = 42;  // the caller's hash of the bytes; equal bytes, equal hash

  app::PictureCache cache;
  const app::PictureCache::Found first = cache.look_up(entry(bytes, 2), hash);
  ASSERT_TRUE(first.keep);
  EXPECT_FALSE(first.earlier);
  // Not ready yet: made anew, and not kept twice.
  app::PictureCache::Found again = cache.look_up(entry(bytes, 2), hash);
  EXPECT_FALSE(again.earlier);
  EXPECT_FALSE(again.keep);
  // Room for the largest file of a 2 x 2 picture.
  ASSERT_NE(first.keep->room, nullptr);
  EXPECT_GE(first.keep->capacity, 2 * (1 + 2 * 4) + app::PictureCache::FILE_FRAME);
  first.keep->size = 3;
  first.keep->ready.store(true);
  again = cache.look_up(entry(bytes, 2), hash);
  EXPECT_EQ(again.earlier, first.keep);
  // Other bytes under the same hash: another picture, made as usual and not
  // kept (one kept entry for each hash). Another directory size: another
  // picture, kept.
  const app::PictureCache::Found collided = cache.look_up(entry(other, 2), hash);
  EXPECT_FALSE(collided.earlier);
  EXPECT_FALSE(collided.keep);
  const app::PictureCache::Found larger = cache.look_up(entry(bytes, 3), hash);
  EXPECT_FALSE(larger.earlier);
  EXPECT_TRUE(larger.keep);

  // Room for one entry only.
  app::PictureCache small(bytes.size() + 2 * (1 + 2 * 4) + app::PictureCache::FILE_FRAME +
                          app::PictureCache::ENTRY_COST);
  EXPECT_TRUE(small.look_up(entry(bytes, 2), hash).keep);
  EXPECT_FALSE(small.look_up(entry(other, 2), hash + 1).keep);
}

}  // namespace
}  // namespace tavrik
