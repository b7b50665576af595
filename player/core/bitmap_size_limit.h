// player/core/bitmap_size_limit.h: the largest bitmaps content may make.
// Every allocation of bitmap pixels sized by outside input (decoded images,
// script bitmaps) asks this rule first, so a hostile header cannot make the
// player allocate gigabytes. The rule depends only on the SWF version of the
// content: CorePlayer answers it for its running content, and the image
// decoders, which know no player, cap every image at the version-10 limit.
#pragma once

#include <cstdint>

// From this SWF version on the larger limits hold.
inline constexpr std::int32_t kLargeBitmapsSwfVersion = 10;

// False for a negative side. Before version 10 each side may be at most 2880;
// from version 10 each side must be below 8192 and width x height x 4 at most
// 0x3FFFFFF bytes (4096 x 4095 passes, 4096 x 4096 does not).
[[nodiscard]] constexpr bool isBitmapSizeAllowedForVersion(std::int32_t swfVersion, std::int64_t width,
                                                           std::int64_t height) {
  if (width < 0 || height < 0) return false;
  if (swfVersion < kLargeBitmapsSwfVersion) return width <= 2880 && height <= 2880;
  if (width >= 8192 || height >= 8192) return false;
  return 4 * width * height <= 0x3FFFFFF;
}

// The limit of the newest content: the most any player allows.
[[nodiscard]] constexpr bool isBitmapSizeWithinLargestLimit(std::int64_t width, std::int64_t height) {
  return isBitmapSizeAllowedForVersion(kLargeBitmapsSwfVersion, width, height);
}
