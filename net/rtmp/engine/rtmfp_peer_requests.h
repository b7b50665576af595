// net/rtmp/engine/rtmfp_peer_requests.h: peers asking to connect to an
// RTMFP connection, as the RTMFP side queues them on the engine for the
// main thread, and what the main thread asks of the RTMFP side while it
// admits them and delivers the connection's posted events. The engine owns
// the queue (under its m_peerLock); the RTMFP side answers each request it
// queued exactly once, through answerPeer.
#pragma once
#include <cstdint>
#include <string>

class RtmpStreamLink;

// One incoming peer: its identity and the handle the RTMFP side answers it by.
struct RtmfpPeerRequest {
  std::string peerId;
  void* handle = nullptr;
  RtmfpPeerRequest* prev = nullptr;
  RtmfpPeerRequest* next = nullptr;
};

class RtmfpPeerSide {
 public:
  virtual ~RtmfpPeerSide() = default;
  // Peers connected now.
  [[nodiscard]] virtual std::int32_t peerConnectionCount() = 0;
  // Accepts the request for the stream, or rejects it when stream is null.
  virtual void answerPeer(RtmpStreamLink* stream, void* handle, const std::string& peerId) = 0;
  // The RTMFP connection to the server succeeded.
  [[nodiscard]] virtual bool connectionSucceeded() = 0;
  // The main-thread work the RTMFP side has asked for.
  virtual void runPending() = 0;
  // The connection reported its connect: the RTMFP side goes on.
  virtual void continueAfterConnect() = 0;
};
