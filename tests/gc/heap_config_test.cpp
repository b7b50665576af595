// Heap configuration: defaults and the limits read from the environment.
#include "gc/heap_config.h"

#include <gtest/gtest.h>

#include "gc/gc_heap.h"
#include "tests/gc/heap_test_support.h"

namespace {

using Vxgc::GCHeapConfig;

TEST(HeapConfigTest, ParsesNonNegativePageCountsOnly) {
  struct Case {
    const char* text;
    bool valid;
    std::uint32_t pages;
  };
  // The whole text has to be consumed: a blank in front is skipped, as in " 42", while one behind
  // makes "12 " invalid. Zero is an ordinary count, not a failure.
  const Case cases[] = {
      {"600", true, 600},
      {"0", true, 0},
      {" 42", true, 42},
      {"4294967295", true, 0xFFFFFFFF},
      {"99999999999", true, 0xFFFFFFFF},  // beyond 32 bits: no limit
      {"", false, 0},
      {"abc", false, 0},
      {"-5", false, 0},
      {"12abc", false, 0},
      {"12 ", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // No row yields 7, so after a failed parse this preset shows that the output was left
    // untouched rather than set to 0.
    std::uint32_t pages = 7;
    EXPECT_EQ(Vxgc::parsePageCount(c.text, &pages), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(pages, c.valid ? c.pages : 7u) << '"' << c.text << '"';
  }
}

TEST(HeapConfigTest, DefaultsAndEnvironmentLimits) {
  // The two limits differ so that a mix-up of the variables would show, and both are set before
  // defaultConfig, which reads them.
  vxgc_test::ScopedEnv hard("VXGC_HEAP_LIMIT", "1200");
  vxgc_test::ScopedEnv soft("VXGC_HEAP_SOFT_LIMIT", "900");
  GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  EXPECT_EQ(config.initialPages, 512u);
  EXPECT_EQ(config.heapLimit, 1200u);
  EXPECT_EQ(config.heapSoftLimit, 900u);
  EXPECT_EQ(config.outOfMemoryExitCode, 0);
  EXPECT_TRUE(config.reserveAddressSpace);
  EXPECT_TRUE(config.decommitFreePages);
  EXPECT_TRUE(config.releaseWholeRegions);
  EXPECT_EQ(config.loadFactor, 2.0);
  EXPECT_EQ(config.loadFactorCap, 1.0);
  EXPECT_EQ(config.collectorTimeShare, 0.25);
}

TEST(HeapConfigTest, MalformedLimitsAreIgnoredWithAConsoleLine) {
  vxgc_test::ScopedEnv hard("VXGC_HEAP_LIMIT", "lots");
  vxgc_test::ScopedEnv soft("VXGC_HEAP_SOFT_LIMIT", "-1");
  vxgc_test::LogCapture log;
  GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  // Each limit has its own fallback: the hard one becomes kNoLimit, the soft one 0.
  EXPECT_EQ(config.heapLimit, GCHeapConfig::kNoLimit);
  EXPECT_EQ(config.heapSoftLimit, 0u);
  // Comparing the whole text also fixes the order, hard limit first, and rules out further output.
  EXPECT_EQ(vxgc_test::LogCapture::text(),
            "VXGC_HEAP_LIMIT=\"lots\" ignored: not a non-negative number of pages\n"
            "VXGC_HEAP_SOFT_LIMIT=\"-1\" ignored: not a non-negative number of pages\n");
}

}  // namespace
