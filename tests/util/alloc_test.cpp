// Tracked allocation, range checks and the diagnostics.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_support.hpp"
#include "tavrik/util/alloc.hpp"

namespace tavrik {
namespace {

// The range table is process-wide and only grows, so these tests look at the
// entries they add rather than at absolute counts.
const MemRange& last_range() { return mem_ranges()[mem_range_count() - 1]; }

}  // namespace

// mem_report_stray is the library's single reporting point; its body is
// empty, so a test observes the check through the range table instead.
TEST(MemTable, RecordsEveryKindOfAllocation) {
  ASSERT_LT(mem_range_count(), MEM_RANGE_CAPACITY - 3);
  auto* a = static_cast<unsigned char*>(mem_alloc(16));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(last_range().start, a);
  EXPECT_EQ(last_range().end, a + 16);

  auto* c = static_cast<unsigned char*>(mem_calloc(4, 8));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(last_range().end - last_range().start, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(c[i], 0);

  const int before = mem_range_count();
  auto* r = static_cast<unsigned char*>(mem_realloc(a, 4096));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(mem_range_count(), before + 1) << "the moved block gets an entry of its own";
  EXPECT_EQ(last_range().start, r);
  EXPECT_EQ(last_range().end, r + 4096);
  mem_free(r);
  mem_free(c);
  mem_free(nullptr);
}

TEST(MemTable, NegativeSizesAllocateNothing) {
  EXPECT_EQ(mem_alloc(-1), nullptr);
  EXPECT_EQ(mem_calloc(-2, 4), nullptr);
}

TEST(MemTable, StopsRecordingWhenFullButKeepsAllocating) {
  std::vector<void*> blocks;
  while (mem_range_count() < MEM_RANGE_CAPACITY) blocks.push_back(mem_alloc(1));
  void* extra = mem_alloc(8);
  ASSERT_NE(extra, nullptr) << "the 1025th allocation still works";
  static_cast<unsigned char*>(extra)[7] = 1;
  EXPECT_EQ(mem_range_count(), MEM_RANGE_CAPACITY);
  mem_free(extra);
  for (void* b : blocks) mem_free(b);
}

TEST(HexDump, Layout) {
  const struct {
    std::vector<unsigned char> bytes;
    std::uint16_t len;
    std::string expected;
  } cases[] = {
      {{0x01, 0xAB, 0xFF}, 3, " 01 AB FF \n"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, " 00 01 02 03 04 05 06 07  08 09 \n"},
      {{1}, 0, "\n"},
  };
  for (const auto& c : cases) {
    test::begin_capture_both();
    hex_dump(c.bytes.data(), c.len);
    const test::Captured got = test::end_capture_both();
    EXPECT_EQ(got.err, c.expected);
    EXPECT_EQ(got.out, "") << "nothing on standard output";
  }
  std::vector<unsigned char> many(200, 0xEE);
  test::begin_capture_both();
  hex_dump(many.data(), 200);
  const std::string out = test::end_capture_both().err;
  EXPECT_EQ(out.size(), 50u * 3 + 7 + 1) << "50 bytes, 7 group spaces, newline";
}

TEST(FatalExit, PrintsAndExitsWithStatusOne) {
  // The message goes to standard error, the only stream the death test
  // watches, as printf formats it, with no newline added.
  EXPECT_EXIT(fatal_exit("bad %s %d|", "thing", 42), testing::ExitedWithCode(1),
              "^bad thing 42\\|$");
}

}  // namespace tavrik
