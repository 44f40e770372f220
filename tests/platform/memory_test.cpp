// Large working buffers from the platform seam: zero when they arrive,
// aligned, as long as asked, and given back without a trace. Sizes below,
// at and above a 2 MiB huge page, so that both the page-rounded and the
// huge-page-aligned mappings are made (the sanitizer build takes the C heap
// instead and checks every byte touched here).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform_memory.hpp"

namespace tavrik {
namespace {

TEST(PlatformMemory, LargeBlocksAreZeroAlignedAndWholly) {
  const std::size_t sizes[] = {0,           1,           4095,        4096,
                               (1u << 20) + 3, (2u << 20) - 1, 2u << 20, (5u << 20) + 7};
  for (std::size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(platform::alloc_large(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    const std::size_t usable = size == 0 ? 1 : size;
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < usable; ++i) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u) << size;
    std::memset(block, 0xA5, usable);
    EXPECT_EQ(block[usable - 1], 0xA5) << size;
    platform::free_large(block, size);
  }
  platform::free_large(nullptr, 1u << 20);  // ignored
}

// A block given back and asked for again is zero again, whatever was
// written into the one before.
TEST(PlatformMemory, EveryBlockArrivesZero) {
  for (int round = 0; round < 4; ++round) {
    const std::size_t size = (3u << 20) + 100;
    auto* block = static_cast<unsigned char*>(platform::alloc_large(size));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < size; i += 4096) ASSERT_EQ(block[i], 0) << round << " " << i;
    ASSERT_EQ(block[size - 1], 0);
    std::memset(block, 0xFF, size);
    platform::free_large(block, size);
  }
}

}  // namespace
}  // namespace tavrik
