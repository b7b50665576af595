// older/natives/date_natives.h: the dispatcher of the older model's date class
// (native class 103) and the date arithmetic it runs on: day numbers,
// composition from fields, clipping, and local time through the host's zone
// offsets (queried on every call, nothing cached). A date object is of kind
// 8 and keeps its time value (ms since 1970 UTC, NaN when invalid) in the
// object's date value. Method 256 is the constructor (a plain call formats
// the current time), 257 the static UTC, 128 and above the universal-time
// forms of the methods below 128.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

void dateNative(NativeCallInfo& call);

namespace older_dates {
// The year containing a time value (any integer for NaN or infinities).
[[nodiscard]] std::int32_t yearFromTime(double t);
[[nodiscard]] double localTime(double t);
[[nodiscard]] double localToUTC(double t);
// Minutes local time lies behind UTC (positive west of Greenwich).
[[nodiscard]] double timezoneOffsetMinutes(double t);
// NaN outside +-8.64e15 or not finite, else the integral part (never -0).
[[nodiscard]] double timeClip(double t);
}  // namespace older_dates
