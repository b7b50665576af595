// net/rtmp/wire/stream_clock.h: the millisecond clock of the RTMP layer, the
// platform millisecond clock cut to unsigned 32 bits. Differences of two
// readings are taken in unsigned 32-bit arithmetic, so they stay right
// across the wrap at 2^32 ms.
#pragma once
#include <cstdint>

#include "platform/host/clock.h"

[[nodiscard]] inline std::uint32_t streamClockMillis() { return std::uint32_t(getMillisecondClock()); }
