/*
 * Exercises the RTMFP allocation functions with a counting hook installed, so a test sees both the
 * returned pointer and what reached the allocator. A refused request still raises requested(),
 * while outstanding() moves only when a block is given or returned. Blocks have to be freed while
 * the hook that served them is installed, or its balance is wrong.
 */
#include "net/rtmfp/rtmfp_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using rtmfp_test::CountingAllocator;

TEST(RtmfpMemoryTest, CallocZeroesAndTreatsZeroAsOneByte) {
  CountingAllocator allocator;
  auto* block = static_cast<std::uint8_t*>(rtmfpCalloc(4, 8));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0) << i;
  void* empty = rtmfpCalloc(0, 8);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(allocator.outstanding(), 2);
  rtmfpFree(block);
  rtmfpFree(empty);
  // Freeing null must not reach the release hook, which would take the count to -1.
  rtmfpFree(nullptr);
  EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(RtmfpMemoryTest, CallocRefusesAProductThatOverflows) {
  CountingAllocator allocator;
  EXPECT_EQ(rtmfpCalloc(std::numeric_limits<std::size_t>::max() / 2, 3), nullptr);
  EXPECT_EQ(rtmfpMalloc(std::numeric_limits<std::size_t>::max()), nullptr);
  // The hook counts refused requests too, so zero shows that both sizes were turned down before it
  // was called.
  EXPECT_EQ(allocator.requested(), 0);
}

TEST(RtmfpMemoryTest, ReallocKeepsTheBytesUpToTheSmallerSize) {
  CountingAllocator allocator;
  auto* block = static_cast<char*>(rtmfpMalloc(6));
  std::memcpy(block, "abcdef", 6);
  block = static_cast<char*>(rtmfpRealloc(block, 100));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "abcdef", 6), 0);
  block = static_cast<char*>(rtmfpRealloc(block, 3));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
  EXPECT_EQ(allocator.outstanding(), 1);
  rtmfpFree(block);
  EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(RtmfpMemoryTest, RefusedReallocLeavesTheOldBlockValid) {
  CountingAllocator allocator;
  auto* block = static_cast<char*>(rtmfpMalloc(4));
  std::memcpy(block, "wxyz", 4);
  // The malloc took number 0, so requested() is 1 and names the next request, the one the realloc
  // makes.
  allocator.refuseAt(allocator.requested());
  EXPECT_EQ(rtmfpRealloc(block, 64), nullptr);
  EXPECT_EQ(std::memcmp(block, "wxyz", 4), 0);
  EXPECT_EQ(allocator.outstanding(), 1);
  rtmfpFree(block);
}

TEST(RtmfpMemoryTest, InstalledAllocatorIsReplacedAndRestored) {
  {
    CountingAllocator outer;
    {
      CountingAllocator inner;
      rtmfpFree(rtmfpMalloc(1));
      EXPECT_EQ(inner.requested(), 1);
    }
    rtmfpFree(rtmfpMalloc(1));
    EXPECT_EQ(outer.requested(), 1);
  }
  // The default allocator is back and serves blocks.
  void* block = rtmfpMalloc(16);
  EXPECT_NE(block, nullptr);
  rtmfpFree(block);
}

}  // namespace
