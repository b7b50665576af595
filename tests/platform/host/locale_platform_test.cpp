// The platform's measuring of a text bounded by a length and by its first
// 0 unit, which the comparison of locale texts relies on.
#include "platform/host/locale_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Every length across several blocks, with a 0 unit at every position (or
// none), in a block that ends at the 0 unit or at the length, so ASan sees
// any read past either.
TEST(LocalePlatformTest, TextLengthsStopAtTheLengthOrTheFirstZeroUnit) {
  for (std::int32_t length = 0; length <= 40; ++length) {
    for (std::int32_t zeroAt = 0; zeroAt <= length; ++zeroAt) {
      const std::int32_t units = std::max(std::min(zeroAt + 1, length), 1);
      const auto text = std::make_unique<char16_t[]>(std::size_t(units));
      for (std::int32_t i = 0; i < std::min(zeroAt, length); ++i) text[i] = char16_t(u'a' + i % 26);
      if (zeroAt < length) text[zeroAt] = 0;
      EXPECT_EQ(platformTextLength(text.get(), length), zeroAt) << length << " " << zeroAt;
      if (zeroAt < length) {
        EXPECT_EQ(platformTextLength(text.get(), -1), zeroAt) << zeroAt;
      }
    }
  }
  EXPECT_EQ(platformTextLength(u"abc", -2), 0);
  EXPECT_EQ(platformTextLength(u"abc", 0x7FFFFFFF), 3) << "a length far past the 0 unit";
}

}  // namespace
