// net/rtmfp/core/transmit_interface.h: one host socket as a scheduler of
// write opportunities. Packet handlers wait on it at priorities 0 to 7
// (7 served first), each at most once per priority; one opportunity sends
// at most one packet, and a sender that has more goes to the back of its
// priority so equal senders take turns. Waiting senders are retained.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace RTMFP {

class Instance;
class ISession;

class Interface : public RTMFPUtil::Object {
 public:
  static constexpr int kPriorities = 8;

  Interface(Instance* instance, std::int32_t platformInterfaceId);

  // False for a null sender, a priority outside 0 to 7, or when the sender
  // cannot be queued. A sender already waiting keeps its place; the host is
  // asked for an opportunity in both cases.
  bool requestWrite(ISession* sender, int priority);
  // One opportunity: 0 nothing sent, 1 a packet was sent and nobody waits,
  // 2 more senders wait (a packet may or may not have been sent).
  int onWritable(std::int32_t interfaceHandle);

  [[nodiscard]] std::int32_t platformInterfaceId() const { return platformInterfaceId_; }
  [[nodiscard]] std::int32_t waitingCount(int priority) const { return waiting_[priority].order.count(); }

 private:
  // The senders of one priority: in arrival order, and as a set for the
  // membership test.
  struct Waiting {
    RTMFPUtil::List order{&Object::retainIfNotNull, &Object::releaseIfNotNull};
    RTMFPUtil::Set members{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                           &Object::releaseIfNotNull};
  };

  Instance* instance_;
  std::int32_t platformInterfaceId_;
  Waiting waiting_[kPriorities];
};

}  // namespace RTMFP
