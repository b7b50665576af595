// net/rtmfp/app/flow_sync_controller.h: flow synchronisation of RTMP over
// RTMFP. A sender that moves a stream's messages between flows tells the
// receiver, on every flow involved, "barrier b of n flows"; each receiving
// flow that reaches barrier b is held (delivery mode held) until n flows
// have reached it, then all of them deliver again. A flow whose delivery
// mode was not the normal in-order one when it reached the barrier is
// counted but never held. A flow counts once per barrier. One controller
// per stream, on the instance's thread.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace RTMFP {

class RecvFlow;

class FlowSyncController : public RTMFPUtil::Object {
 public:
  // Barriers a stream may have open at once; a peer that opens more is
  // refused rather than allowed to hold flows in ever more barriers.
  static constexpr std::int32_t kMaxOpenBarriers = 64;

  FlowSyncController() = default;
  ~FlowSyncController() override;

  // The flow reached `barrier`, which waits for `count` flows (the count of
  // the first call for a barrier holds). False when the barrier could not
  // be made or entered; the barrier's flows are then let go.
  bool sync(RecvFlow* flow, std::uint32_t barrier, std::uint32_t count);
  [[nodiscard]] std::int32_t openBarriers() const { return barriers_.count(); }

 private:
  RTMFPUtil::SparseArray barriers_;
};

}  // namespace RTMFP
