// Shared helpers and the platform's fixed answers.
#include "platform/host/shared_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gc/system_alloc.h"
#include "platform/host/platform_stubs.h"

namespace {

TEST(SharedHelpersTest, PixelFormatsAndBlendModes) {
  // Indexed by format number, 0 to 10. Numbers on either side of that range give a depth of 0.
  const int expected[] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};
  for (int format = 0; format <= 10; ++format) EXPECT_EQ(pixelFormatBitDepth(format), expected[format]);
  EXPECT_EQ(pixelFormatBitDepth(11), 0);
  EXPECT_EQ(pixelFormatBitDepth(-1), 0);
  EXPECT_STREQ(blendModeName(0), "opaque");
  EXPECT_STREQ(blendModeName(7), "difference");
  EXPECT_STREQ(blendModeName(14), "hardlight");
  // The names end at 14, so 15 and -1 are the first numbers outside on each side; both give a null
  // pointer and not an empty string.
  EXPECT_EQ(blendModeName(15), nullptr);
  EXPECT_EQ(blendModeName(-1), nullptr);
}

TEST(SharedHelpersTest, NextPowerOfTwo) {
  struct Case {
    std::uint32_t value, expected;
  };
  // A power of two is its own answer, and 0 gives 1. Above 0x80000000 the next power is 2^32,
  // which does not fit in 32 bits, so the answer is 0.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {8, 8}, {1025, 2048}, {0x80000000u, 0x80000000u},
                        {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) EXPECT_EQ(nextPowerOfTwo(c.value), c.expected) << c.value;
}

TEST(SharedHelpersTest, SmallRecords) {
  ScriptColorTransform transform;
  // Fills the record with a pattern that is neither 0.0 nor 1.0, so the checks pass only if
  // setIdentity writes those fields.
  std::memset(&transform, 0x7F, sizeof transform);
  transform.setIdentity();
  EXPECT_EQ(transform.redMultiplier, 1.0);
  EXPECT_EQ(transform.alphaMultiplier, 1.0);
  EXPECT_EQ(transform.greenOffset, 0.0);
  EXPECT_EQ(transform.alphaOffset, 0.0);
  deleteIfPresent(nullptr, new int(3));
  // The type is spelled out because it cannot be deduced from a null pointer.
  deleteIfPresent<int>(nullptr, nullptr);
}

TEST(PlatformStubsTest, FixedAnswers) {
  EXPECT_FALSE(isKeyDown(16));
  EXPECT_FALSE(isLockKeyOn(20));
  EXPECT_FALSE(isFullScreenAllowed());
  EXPECT_FALSE(queryPlatformState(nullptr));
  notifyStageState(nullptr, 1);
  EXPECT_EQ(returnFalseStub(nullptr, nullptr, nullptr, nullptr), 0);
  // The characters come from the high byte down: 54 45 58 54 is T, E, X, T. The caller owns the
  // string and must release it with Vxgc::systemFree.
  char* text = fourCharCodeToString(0x54455854);
  EXPECT_STREQ(text, "TEXT");
  Vxgc::systemFree(text);
}

}  // namespace
