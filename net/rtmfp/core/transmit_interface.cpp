// net/rtmfp/core/transmit_interface.cpp: priority scheduling of one socket's
// write opportunities.
#include "net/rtmfp/core/transmit_interface.h"

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/core/session_interface.h"

namespace RTMFP {

Interface::Interface(Instance* instance, std::int32_t platformInterfaceId)
    : instance_(instance), platformInterfaceId_(platformInterfaceId) {}

// The list and the set of a priority have to name the same senders. If the set refuses the sender,
// the list entry is taken back, or the sender would be queued twice by the next request.
bool Interface::requestWrite(ISession* sender, int priority) {
  if (sender == nullptr || priority < 0 || priority >= kPriorities) return false;
  Waiting& waiting = waiting_[priority];
  if (!waiting.members.contains(sender)) {
    const std::int32_t node = waiting.order.append(sender);
    if (node < 0) return false;
    if (!waiting.members.add(sender)) {
      waiting.order.remove(node);
      return false;
    }
  }
  instance_->getPlatformAdapter()->setWakeFlag(platformInterfaceId_);
  return true;
}

int Interface::onWritable(std::int32_t interfaceHandle) {
  int result = 0;
  bool moreWaiting = false;
  for (int priority = kPriorities - 1; priority >= 0; --priority) {
    RTMFPUtil::List& waiting = waiting_[priority].order;
    while (waiting.count() > 0) {
      // A sender that answered 1 has used the opportunity; the loops go on only to learn whether
      // others wait.
      if (result != 0) {
        moreWaiting = true;
        break;
      }
      const std::int32_t node = waiting.nextIndex(0);
      // Held across the call: a sender may close and leave every table.
      auto* sender = static_cast<ISession*>(waiting.objectAt(node)->retain());
      const int answer = sender->sendQueued(interfaceHandle, platformInterfaceId_, priority);
      // sendQueued may have removed this entry, so the position is checked before it is used
      // again.
      const bool stillFirst = waiting.objectAt(node) == sender;
      if (answer == 2) {
        // The sender stays queued although it may have nothing left; its next call then answers 0
        // and takes it out.
        if (stillFirst) waiting.moveToBack(node);
        sender->release();
        return 2;
      }
      if (stillFirst) waiting.remove(node);
      waiting_[priority].members.removeObject(sender);
      sender->release();
      result = answer == 1 ? 1 : 0;
    }
  }
  return moreWaiting ? 2 : result;
}

}  // namespace RTMFP
