// net/rtmfp/core/group.h: a peer-to-peer group as the RTMFP core sees it:
// the instance its timers run on, and a close that the groups controller
// calls when it lets the group go. The group layer derives its groups from
// this and gives them their members, neighbours and streams.
#pragma once

#include "net/rtmfp/util/object.h"

namespace RTMFP {

class Instance;

class Group : public RTMFPUtil::Object {
 public:
  explicit Group(Instance* instance) : instance_(instance) {}
  [[nodiscard]] Instance* getInstance() const { return instance_; }
  // Leaves the group; called once by the controller that held it.
  virtual void close() {}

 private:
  Instance* instance_;
};

}  // namespace RTMFP
