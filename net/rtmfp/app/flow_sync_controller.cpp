// net/rtmfp/app/flow_sync_controller.cpp: barriers of held receiving flows.
#include "net/rtmfp/app/flow_sync_controller.h"

#include <vector>

#include "net/rtmfp/core/recv_flow.h"

namespace RTMFP {

namespace {

// One flow at a barrier and the delivery mode it had there.
class FlowState : public RTMFPUtil::Object {
 public:
  FlowState(RecvFlow* flow, std::int32_t savedMode) : flow_(flow), savedMode_(savedMode) { flow_->retain(); }
  ~FlowState() override { letGo(); }
  [[nodiscard]] RecvFlow* flow() const { return flow_; }
  // Gives back the saved mode when the flow is still held, then lets the
  // flow go.
  void letGo() {
    if (flow_ == nullptr) return;
    if (flow_->getDeliveryMode() == RecvFlow::kHeld) flow_->setDeliveryMode(savedMode_);
    RecvFlow* flow = flow_;
    flow_ = nullptr;
    flow->release();
  }

 private:
  RecvFlow* flow_;
  std::int32_t savedMode_;
};

class SyncSet : public RTMFPUtil::Object {
 public:
  explicit SyncSet(std::uint32_t count) : count_(count) {}
  ~SyncSet() override { releaseAll(); }
  void add(FlowState* state) { flows_.push_back(state); }
  [[nodiscard]] bool has(const RecvFlow* flow) const {
    for (const FlowState* state : flows_)
      if (state->flow() == flow) return true;
    return false;
  }
  [[nodiscard]] bool complete() const { return flows_.size() >= count_; }
  void releaseAll() {
    std::vector<FlowState*> flows;
    flows.swap(flows_);
    for (FlowState* state : flows) {
      state->letGo();
      state->release();
    }
  }

 private:
  std::uint32_t count_;
  std::vector<FlowState*> flows_;
};

}  // namespace

FlowSyncController::~FlowSyncController() { barriers_.removeAll(); }

bool FlowSyncController::sync(RecvFlow* flow, std::uint32_t barrier, std::uint32_t count) {
  if (flow == nullptr) return false;
  const std::uint64_t key = barrier;
  auto* set = static_cast<SyncSet*>(barriers_.valueAtIndex(key));
  if (set == nullptr) {
    if (barriers_.count() >= kMaxOpenBarriers) return false;
    set = new SyncSet(count);
    const bool entered = barriers_.setValueAtIndex(set, key);
    set->release();  // the dictionary holds it now, or it is gone
    if (!entered) return false;
  }
  // A flow counts once at a barrier: repeating it neither completes the
  // barrier early nor grows it without end.
  if (set->has(flow)) return true;
  const std::int32_t mode = flow->getDeliveryMode();
  auto* state = new FlowState(flow, mode);
  if (mode == RecvFlow::kInOrder) flow->setDeliveryMode(RecvFlow::kHeld);
  set->add(state);
  if (set->complete()) {
    set->retain();
    barriers_.removeValueAtIndex(key);
    set->releaseAll();
    set->release();
  }
  return true;
}

}  // namespace RTMFP
