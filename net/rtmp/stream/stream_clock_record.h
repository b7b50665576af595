// net/rtmp/stream/stream_clock_record.h: StreamClock, the time a stream
// stamps on the messages it originates: the connection's millisecond clock,
// counted from the stream's first stamp on.
#pragma once
#include <cstdint>

#include "net/rtmp/wire/stream_clock.h"
#include "platform/host/critical_section.h"

class StreamClock {
 public:
  static constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

  StreamClock() = default;
  StreamClock(const StreamClock&) = delete;
  StreamClock& operator=(const StreamClock&) = delete;

  // The stamp for a message sent when the connection's clock reads now.
  // Differences are taken in 32 bits, so stamps run on across the wrap.
  [[nodiscard]] std::uint32_t time(std::uint32_t now) {
    CriticalSectionScope hold(m_lock);
    if (m_first == kUnset) {
      m_first = now;
      m_firstClock = now;
    }
    return m_first + (now - m_firstClock);
  }
  [[nodiscard]] std::uint32_t time() { return time(streamClockMillis()); }

 private:
  PlatformCriticalSection m_lock;
  std::uint32_t m_first = kUnset;
  std::uint32_t m_firstClock = kUnset;
};
