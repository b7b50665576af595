// net/rtmfp/core/instance_timer_list.h: the one timer list of an RTMFP
// instance, on the host's clock. Every timer of the core lives on it; a
// change of schedule runs the instance's wake check. It lives inside the
// instance, by value, and is never released to 0.
#pragma once
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

class Instance;

class InstanceTimerList : public RTMFPUtil::SimpleTimerList {
 public:
  explicit InstanceTimerList(Instance* instance) : instance_(instance) {}

  std::uint32_t getCurrentTime() override;
  void timersChanged() override;

 protected:
  void destroy() override {}

 private:
  Instance* instance_;
};

}  // namespace RTMFP
