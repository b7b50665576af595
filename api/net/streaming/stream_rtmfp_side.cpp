// api/net/streaming/stream_rtmfp_side.cpp: the RTMFP side of a connection over
// its engine's RTMFP interface. A group stream's multicast parameters and
// statistics are those of its member of the group, which the interface
// keeps on its record of the stream; a stream without a record there (not
// a group stream, or one of another connection) answers 0 and takes no
// values.
#include "api/net/streaming/stream_rtmfp_side.h"

#include <algorithm>
#include <atomic>

#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/stream/net_stream.h"

namespace zemplar {

namespace {

std::atomic<StreamRtmfpLookup> g_lookup{nullptr};

class InterfaceSide final : public StreamRtmfpSide {
 public:
  void use(RTMFPInterface* rtmfp) { m_rtmfp = rtmfp; }
  // The interface keeps its session from the connect answer on while it
  // runs.
  bool sessionUp() override { return m_rtmfp->state() == RTMFPInterface::kOpen; }
  double multicastParameter(::NetStream* stream, std::int32_t which) override {
    if (m_rtmfp->state() != RTMFPInterface::kOpen) return 0;
    RtmfpStream* record = recordOf(stream);
    return record != nullptr ? m_rtmfp->netStreamGetMulticastProperty(record, which) : 0;
  }
  void setMulticastParameter(::NetStream* stream, std::int32_t which, double value) override {
    if (RtmfpStream* record = recordOf(stream)) m_rtmfp->netStreamSetMulticastProperty(record, which, value);
  }
  bool multicastInfo(::NetStream* stream, double out[kMulticastFigures]) override {
    if (m_rtmfp->state() != RTMFPInterface::kOpen) return false;
    RtmfpStream* record = recordOf(stream);
    RTMFP::MulticastInfo info;
    if (record == nullptr || !m_rtmfp->netStreamGetMulticastInfo(record, &info)) return false;
    const double figures[kMulticastFigures] = {info.sendDataBytesPerSecond,
                                               info.sendControlBytesPerSecond,
                                               info.receiveDataBytesPerSecond,
                                               info.receiveControlBytesPerSecond,
                                               double(info.bytesPushedToPeers),
                                               double(info.fragmentsPushedToPeers),
                                               double(info.bytesRequestedByPeers),
                                               double(info.fragmentsRequestedByPeers),
                                               double(info.bytesPushedFromPeers),
                                               double(info.fragmentsPushedFromPeers),
                                               double(info.bytesRequestedFromPeers),
                                               double(info.fragmentsRequestedFromPeers),
                                               info.sendControlBytesPerSecondToServer,
                                               info.receiveDataBytesPerSecondFromServer,
                                               double(info.bytesReceivedFromServer),
                                               double(info.fragmentsReceivedFromServer),
                                               info.receiveDataBytesPerSecondFromIPMulticast,
                                               double(info.bytesReceivedFromIPMulticast),
                                               double(info.fragmentsReceivedFromIPMulticast)};
    std::copy(figures, figures + kMulticastFigures, out);
    return true;
  }

 private:
  // The stream's record when this interface keeps it (player thread, which
  // alone attaches and releases records).
  RtmfpStream* recordOf(::NetStream* stream) const {
    if (stream == nullptr || stream->liveRtmfp() != m_rtmfp) return nullptr;
    return stream->rtmfpFlows();
  }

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
