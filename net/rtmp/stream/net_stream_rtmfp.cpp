// net/rtmp/stream/net_stream_rtmfp.cpp: a peer, group or server stream on
// an "rtmfp:" connection. The connection's RTMFP interface keeps a flow
// record for it: the engine's writer hands the stream's messages (from its
// channels and publish queue) to the record's flows, or for a group stream
// into its group, and what the record's flows or group carry comes back to
// this stream. Each call here waits for the interface's loop thread and is made
// holding no lock of the stream or its connection.
#include "net/rtmfp/player/rtmfp_flows.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"

void NetStream::attachRtmfp() {
  if (m_rtmfpStream != nullptr || m_connection == nullptr) return;
  // A stream of the server has flows of its own once the server gave it an
  // id; the direct publisher has none.
  if (m_groupSpec.empty() && (m_streamId == 0 || m_isDirectPublisher)) return;
  RTMFPInterface* rtmfp = m_connection->rtmfpInterface();
  if (rtmfp != nullptr) {
    const void* producers[RtmfpStream::kProducers] = {&m_channels[0], &m_channels[1], &m_channels[2],
                                                      &m_channels[3], &m_publishQueue};
    RtmfpStream* record = rtmfp->openStream(m_streamId, m_groupSpec, producers);
    if (record != nullptr) {
      record->timeBase.store(m_startTime);
      record->videoReliable.store(m_videoReliable);
      record->dataReliable.store(m_dataReliable);
      // The loop thread reads the record of each stream under the stream
      // list's lock as it routes what it receives.
      CriticalSectionScope hold(m_connection->m_lock1);
      m_rtmfpStream = record;
      m_rtmfpInterface = rtmfp;
    }
  }
  // Direct publishing holds video back from a peer whose video flow is full.
  if (m_viaPeer && m_rtmfpStream != nullptr)
    m_videoFlowCanTakeMore = [this] { return m_rtmfpStream == nullptr || !m_rtmfpStream->videoFlowFull.load(); };
  if (!isGroupStream()) return;
  const bool joined = m_rtmfpStream != nullptr && m_rtmfpStream->group.load() != nullptr;
  m_connection->postEvent(joined ? "NetStream.Connect.Success" : "NetStream.Connect.Failed",
                          joined ? "status" : "error", scriptValue().object());
}

RTMFPInterface* NetStream::liveRtmfp() const {
  if (m_rtmfpStream == nullptr || m_connection == nullptr || m_connection->rtmfpInterface() != m_rtmfpInterface)
    return nullptr;
  return m_rtmfpInterface;
}

void NetStream::releaseRtmfp() {
  RtmfpStream* stream = nullptr;
  if (m_connection != nullptr) {
    CriticalSectionScope hold(m_connection->m_lock1);
    stream = std::exchange(m_rtmfpStream, nullptr);
  } else {
    stream = std::exchange(m_rtmfpStream, nullptr);
  }
  RTMFPInterface* rtmfp = std::exchange(m_rtmfpInterface, nullptr);
  if (stream == nullptr) return;
  // An interface the connection no longer has is gone, and the record with
  // it was never its to free.
  if (m_connection != nullptr && m_connection->rtmfpInterface() == rtmfp) rtmfp->releaseStream(stream);
  else delete stream;
}

void NetStream::closeRtmfp() {
  if (liveRtmfp() == nullptr) return;
  m_rtmfpInterface->postCloseStream(m_rtmfpStream);
  // A closed group stream has left its group; its next play or publish
  // joins it again.
  if (isGroupStream()) m_rtmfpGroupLeft = true;
}

bool NetStream::rejoinRtmfpGroup() {
  if (liveRtmfp() == nullptr) return false;
  if (!m_rtmfpGroupLeft) return true;
  if (!m_rtmfpInterface->rejoinStreamGroup(m_rtmfpStream)) return false;
  m_rtmfpGroupLeft = false;
  return true;
}

bool NetStream::playGroup(const char* name) {
  // Stopping the play of a group the stream has left joins nothing.
  if (name == nullptr && m_rtmfpGroupLeft) return false;
  if (!rejoinRtmfpGroup()) return false;
  return m_rtmfpInterface->netStreamPlayGroup(m_rtmfpStream, name) == 0;
}

bool NetStream::publishGroup(const std::string& name) {
  if (!rejoinRtmfpGroup()) return false;
  return m_rtmfpInterface->netStreamPublishGroup(m_rtmfpStream, name.c_str()) == 0;
}

void NetStream::unpublishGroup() {
  if (liveRtmfp() == nullptr) return;
  m_rtmfpInterface->netStreamStopPublishingGroup(m_rtmfpStream);
}

void NetStream::refreshRtmfpNonces() {
  if (liveRtmfp() == nullptr) return;
  m_rtmfpInterface->streamNonces(m_rtmfpStream, &m_nearNonce, &m_farNonce);
}

void NetStream::setVideoReliable(bool reliable) {
  m_videoReliable = reliable;
  if (m_rtmfpStream != nullptr) m_rtmfpStream->videoReliable.store(reliable);
}

void NetStream::setDataReliable(bool reliable) {
  m_dataReliable = reliable;
  if (m_rtmfpStream != nullptr) m_rtmfpStream->dataReliable.store(reliable);
}

void NetStream::setStartTime(double seconds) {
  m_startTime = seconds;
  if (m_rtmfpStream != nullptr) m_rtmfpStream->timeBase.store(seconds);
}

bool NetStream::takePeerClosing() {
  if (m_rtmfpStream == nullptr || !(m_viaPeer || isGroupStream())) return false;
  // A group stream that joins again may close again.
  if (!m_rtmfpStream->holderClosed.load()) {
    m_peerClosingReported = false;
    return false;
  }
  if (m_peerClosingReported) return false;
  m_peerClosingReported = true;
  return true;
}

bool NetStream::takeReleaseFromConnection() {
  if (m_rtmfpStream == nullptr) return false;
  // The loop thread marks the record closed and then ended, and may do so
  // between the connection's look at the one and at the other: an end seen
  // before its closing was reported waits for the next pass, so the report
  // still comes first.
  if ((m_viaPeer || isGroupStream()) && !m_peerClosingReported) return false;
  return m_rtmfpStream->peerStreamEnded.exchange(false);
}
