// net/rtmfp/player/rtmfp_connection_host.h: what an RTMFP interface needs
// of the connection that owns it. The connection engine implements it; the
// interface calls it on its loop thread only, except where noted.
#pragma once
#include <cstdint>
#include <string>

class VLMessage;
class RtmfpGroupTarget;
struct PostedEvent;
struct RtmfpStream;

namespace RTMFP {
class RecvFlow;
}

class RtmfpConnectionHost {
 public:
  virtual ~RtmfpConnectionHost() = default;
  // Queues a status event of the connection; the connection delivers it on
  // the main thread.
  virtual void postStatus(const char* code, const char* level) = 0;
  // Writes the engine's next outgoing message through the interface's
  // sendMessage; true when one was written.
  virtual bool pumpOutgoing() { return false; }
  // A received message (the host owns it from here), its flow (null for a
  // group's) and the stream record it belongs to: the record whose flows
  // or group carried it, or for the connection's flows the stream of the
  // server with the message's id; null when neither (the message is the
  // connection's, or no stream of the server has its id yet).
  virtual void deliverIncoming(VLMessage* message, RTMFP::RecvFlow* flow, RtmfpStream* stream) {
    discardMessage(message);
  }
  // The connection is up for peer-to-peer use.
  virtual void onPeerToPeerReady() {}
  // A peer opened a stream flow of its own: the flow waits in the
  // interface's unclaimed queue until the connection gives it a stream or
  // refuses it (RTMFPInterface::attachPeerStream), by this flow.
  virtual void onPeerFlow(RTMFP::RecvFlow* flow, const std::string& peerId) {}
  // That flow left the unclaimed queue unanswered (it closed, or the
  // interface closes): its request, if still waiting, is void.
  virtual void onPeerFlowGone(RTMFP::RecvFlow* flow) {}
  // An event for the player thread (posted_event.h); the host owns the
  // record from here and appends it to the connection's event queue under
  // the queue's lock.
  virtual void postRecord(PostedEvent* record);
  // Records still queued for the target lose it and are not delivered.
  // Runs on the loop thread while the player thread waits in a call.
  virtual void forgetGroupTarget(RtmfpGroupTarget* target) {}
  // The address check after a network change settled.
  virtual void onNetworkChangeSettled() {}
  // The command flow to the server closed.
  virtual void onServerFlowLost() {}
  // The TURN server name of the configuration; empty: none.
  [[nodiscard]] virtual std::string turnServerName() { return std::string(); }
  [[nodiscard]] virtual std::int32_t turnServerPort() { return 3478; }
  // The player's version text for the TURN client's SOFTWARE attribute.
  [[nodiscard]] virtual std::string playerVersion() { return std::string(); }

 protected:
  static void discardMessage(VLMessage* message);
};
