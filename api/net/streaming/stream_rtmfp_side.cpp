// api/net/streaming/stream_rtmfp_side.cpp: the RTMFP side of a connection over
// its engine's RTMFP interface. Streams of this player have no group
// adapter, so a running interface answers every multicast parameter with 0
// after the round trip to its thread.
#include "api/net/streaming/stream_rtmfp_side.h"

#include <atomic>

#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"

namespace zemplar {

namespace {

std::atomic<StreamRtmfpLookup> g_lookup{nullptr};

class InterfaceSide final : public StreamRtmfpSide {
 public:
  void use(RTMFPInterface* rtmfp) { m_rtmfp = rtmfp; }
  // The interface keeps its session from the connect answer on while it
  // runs.
  bool sessionUp() override { return m_rtmfp->state() == RTMFPInterface::kOpen; }
  double multicastParameter(::NetStream*, std::int32_t) override {
    if (m_rtmfp->state() != RTMFPInterface::kOpen) return 0;
    static_cast<void>(m_rtmfp->callOnLoopThread([](void*) {}, nullptr));
    return 0;
  }
  void setMulticastParameter(::NetStream*, std::int32_t, double) override {}

 private:
  RTMFPInterface* m_rtmfp = nullptr;
};

}  // namespace

void setStreamRtmfpLookup(StreamRtmfpLookup lookup) { g_lookup.store(lookup); }

StreamRtmfpSide* streamRtmfpSideOf(::NetConnection* connection) {
  if (connection == nullptr) return nullptr;
  if (StreamRtmfpLookup lookup = g_lookup.load()) return lookup(connection);
  if (connection->m_io == nullptr || connection->m_io->m_rtmfp == nullptr) return nullptr;
  // The side holds nothing but the interface: one per thread serves all.
  thread_local InterfaceSide side;
  side.use(connection->m_io->m_rtmfp);
  return &side;
}

}  // namespace zemplar
