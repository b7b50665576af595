// net/rtmfp/core/platform_adapter.h: what the RTMFP core asks of its host:
// a wrapping millisecond clock, a work queue that runs items later on the
// instance's thread in posting order, per-socket wake requests, datagram
// output and the final stop. The host creates it before the instance and
// destroys it after; the core never deletes it and never learns whether a
// datagram left.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFP {

class IPlatformAdapter {
 public:
  virtual ~IPlatformAdapter() = default;

  // Compared only by wrapping subtraction; may be cached once per loop pass.
  virtual std::uint32_t getCurrentTime() = 0;
  // A timer now fires before the time the host was last told to wake.
  virtual void onTimerScheduleChanged() {}
  // Keep the triple and call Instance::doWorkItem with it later, after the
  // current call into the core has returned. The item is not retained.
  virtual void postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) = 0;
  // The core wants to send on this socket: call Instance::onInterfaceWritable
  // when it can take a datagram, again while that answers true. Unknown ids
  // are ignored.
  virtual void setWakeFlag(std::int32_t platformInterfaceId) = 0;
  // The bytes are valid only during the call.
  virtual void writePacket(const std::uint8_t* bytes, std::uint32_t length, const void* address,
                           std::uint32_t addressLength, std::int32_t platformInterfaceId) = 0;
  // The instance finished shutting down; called once.
  virtual void stop() {}
};

}  // namespace RTMFP
