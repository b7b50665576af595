// net/rtmfp/core/api_adapter.h: the application's side of the RTMFP core:
// new receiving flows, messages and flow events. Every operation has a
// default that does nothing, so an adapter that overrides nothing accepts
// no flow and ignores every event. Called only on the instance's thread,
// often re-entrantly (a handler that accepts a flow or queues a message).
#pragma once
#include <cstdint>

namespace RTMFP {

class RecvFlow;
class SendFlow;

class IAPIAdapter {
 public:
  virtual ~IAPIAdapter() = default;

  // Accept during the call (RecvFlow::accept) or the flow is closed at once.
  virtual void onRecvFlow(RecvFlow* flow) {}
  // The bytes are valid only during the call.
  virtual void onMessage(RecvFlow* flow, void* context, const std::uint8_t* bytes, std::uint32_t length,
                         std::uint64_t firstSequenceNumber, std::uint32_t fragmentCount) {}
  // sessionClosed 1: its session closed; 0: the flow ended after its last message.
  virtual void onRecvFlowClosed(RecvFlow* flow, void* context, int sessionClosed) {}
  // True asks to be called again at the next opportunity.
  virtual bool onSendFlowWritable(SendFlow* flow, void* context) { return false; }
  // code 0: the flow failed; otherwise the receiver's exception code.
  virtual void onSendFlowClosed(SendFlow* flow, void* context, std::uint64_t code) {}
  // The pointers are valid only during the call.
  virtual void onUnmatchedIHello(const std::uint8_t* discriminator, std::uint32_t discriminatorLength,
                                 const std::uint8_t* tag, std::uint32_t tagLength, const void* address,
                                 std::int32_t interfaceHandle) {}
  virtual void onRecvFlowAddressChanged(RecvFlow* flow, void* context) {}
  virtual void onSendFlowAddressChanged(SendFlow* flow, void* context) {}
};

}  // namespace RTMFP
