// net/rtmp/connection/posted_events.cpp: the events a connection's threads
// and its RTMFP side (group adapters, entry operations) queue for the main
// thread, and the peers waiting to connect. The queue's lock guards only
// its links: the main thread takes one record at a time and delivers it
// without the lock, so a handler may post again; a step delivers what was
// queued when it began and at most kMaxPostedEventsPerStep records posted
// while it runs, and leaves the rest for the next step.
#include <strings.h>

#include <vector>

#include "gc/arm_numeric.h"
#include "net/rtmfp/player/posted_event.h"
#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "player/core/core_player.h"

namespace {

constexpr std::int32_t kDefaultMaxPeerConnections = 8;

}  // namespace

void NetConnection::freeRecord(PostedEvent* record) {
  if (record == nullptr) return;
  if (record->extraObject != nullptr) record->extraObject->decrementRef();
  delete record;
}

void NetConnection::postEvent(const char* code, const char* level, ScriptObjectBase* value) {
  auto* record = new PostedEvent;
  record->kind = PostedEvent::kConnectionStatus;
  record->code = code != nullptr ? code : "";
  record->level = level != nullptr ? level : "";
  if (value != nullptr) {
    record->extraName = record->code.size() >= 9 && strncasecmp(record->code.c_str(), "NetStream", 9) == 0
                            ? "stream"
                            : "group";
    record->extraObject = value;
    value->incrementRef();
  }
  postRecord(record);
}

void NetConnection::postStreamStatus(RtmpStreamLink* stream, const char* code, const char* level,
                                     const char* extraName, double extraNumber) {
  auto* record = new PostedEvent;
  record->kind = PostedEvent::kStreamStatus;
  record->stream = stream;
  record->code = code != nullptr ? code : "";
  record->level = level != nullptr ? level : "";
  record->extraName = extraName;
  record->extraNumber = extraNumber;
  postRecord(record);
}

void NetConnection::postGroupStatus(const char* code, const char* level, RtmfpGroupTarget* group) {
  auto* record = new PostedEvent;
  record->kind = PostedEvent::kConnectionStatus;
  record->group = group;
  record->code = code != nullptr ? code : "";
  record->level = level != nullptr ? level : "";
  postRecord(record);
}

void NetConnection::postRecord(PostedEvent* record) {
  if (record == nullptr) return;
  record->next = nullptr;
  {
    CriticalSectionScope hold(m_eventLock);
    if (!m_eventsClosed) {
      if (m_eventTail != nullptr) m_eventTail->next = record;
      else m_eventHead = record;
      m_eventTail = record;
      return;
    }
  }
  freeRecord(record);
}

void NetConnection::forgetGroupTarget(RtmfpGroupTarget* target) {
  if (target == nullptr) return;
  CriticalSectionScope hold(m_eventLock);
  for (PostedEvent* record = m_eventHead; record != nullptr; record = record->next)
    if (record->group == target) record->group = nullptr;
}

std::int32_t NetConnection::queuedEventCount() {
  CriticalSectionScope hold(m_eventLock);
  std::int32_t count = 0;
  for (PostedEvent* record = m_eventHead; record != nullptr; record = record->next) ++count;
  return count;
}

void NetConnection::dropPostedEvents() {
  PostedEvent* records;
  {
    CriticalSectionScope hold(m_eventLock);
    m_eventsClosed = true;
    records = m_eventHead;
    m_eventHead = m_eventTail = nullptr;
  }
  while (PostedEvent* record = records) {
    records = record->next;
    freeRecord(record);
  }
}

RtmpStreamLink* NetConnection::postedStream(const PostedEvent& record) {
  // The stream may have gone since the event was posted: only one of this
  // connection's streams takes it.
  if (record.stream != nullptr) return hasStream(record.stream) ? record.stream : nullptr;
  if (record.streamId == 0) return nullptr;
  CriticalSectionScope hold(m_lock1);
  for (RtmpStreamLink* stream = m_streams; stream != nullptr; stream = stream->m_nextStream) {
    // The record is compared, never followed: one freed since may have
    // been made again for another stream, whose id differs.
    const bool named = stream->m_streamId == record.streamId &&
                       (record.rtmfpStream == nullptr || stream->rtmfpFlows() == record.rtmfpStream);
    if (named) return stream;
  }
  return nullptr;
}

void NetConnection::deliverPostedEvent(PostedEvent& record) {
  switch (record.kind) {
    case PostedEvent::kStreamReset:
      if (RtmpStreamLink* stream = postedStream(record)) stream->onMulticastReset();
      return;
    case PostedEvent::kStreamError: {
      RtmpStreamLink* stream = postedStream(record);
      if (stream == nullptr || stream->scriptValue().object() == nullptr) return;
      stream->deliverPostedStatus(record.code.c_str(), "error", nullptr, nullptr);
      return;
    }
    case PostedEvent::kConnectionStatus: {
      if (m_scriptObject == nullptr) return;
      if (strcasecmp(record.code.c_str(), "NetConnection.Connect.Success") == 0) setConnectedFlag(true);
      const char* names[] = {record.extraName, nullptr};
      ScriptAtom values[1];
      if (record.extraObject != nullptr) {
        values[0].setObject(record.extraObject);
      } else if (record.group != nullptr) {
        // A report about a group: its value goes under "group", or nothing
        // when the group has none (or has left).
        names[0] = "group";
        values[0] = ScriptAtom::null();
        if (!record.group->groupStatusValue(&values[0])) names[0] = nullptr;
      }
      static_cast<void>(sendStatus(record.code.c_str(), record.level.c_str(), nullptr, nullptr, nullptr,
                                   names[0] != nullptr ? names : nullptr, values, false));
      return;
    }
    case PostedEvent::kPeerToPeerReady:
      // The RTMFP side goes on: peers learn where this player is, and the
      // peer side continues after the connect.
      sendPeerInfo();
      if (m_io != nullptr && m_io->m_peerSide != nullptr) m_io->m_peerSide->continueAfterConnect();
      return;
    case PostedEvent::kStreamStatus: {
      RtmpStreamLink* stream = postedStream(record);
      if (stream == nullptr) return;
      const char* extraName = record.extraName;
      ScriptAtom extraValue;
      if (record.extraObject != nullptr) extraValue.setObject(record.extraObject);
      else if (extraName != nullptr) extraValue.setDouble(record.extraNumber, *m_player);
      stream->deliverPostedStatus(record.code.c_str(), record.level.c_str(), extraName,
                                  extraName != nullptr ? &extraValue : nullptr);
      return;
    }
    default:
      deliverGroupEvent(record);
      return;
  }
}

void NetConnection::deliverPostedEvents() {
  // Everything queued before the step is delivered; what is posted while it
  // runs (by a handler, or by the RTMFP side meanwhile) only up to the bound.
  const std::int64_t limit = std::int64_t(queuedEventCount()) + kMaxPostedEventsPerStep;
  for (std::int64_t delivered = 0; delivered < limit; ++delivered) {
    PostedEvent* record;
    {
      CriticalSectionScope hold(m_eventLock);
      record = m_eventHead;
      if (record == nullptr) break;
      m_eventHead = record->next;
      if (m_eventHead == nullptr) m_eventTail = nullptr;
    }
    // The script object stays alive while its handler runs.
    ScriptObjectBase* held = m_scriptObject;
    if (held != nullptr) held->incrementRef();
    deliverPostedEvent(*record);
    freeRecord(record);
    if (held != nullptr) held->decrementRef();
  }

  if (m_rtmfpSessionEnded.exchange(false) && m_scriptObject != nullptr) {
    RtmfpPeerSide* side = m_io != nullptr ? m_io->m_peerSide : nullptr;
    if (!isConnected()) {
      static_cast<void>(sendStatus("NetConnection.Connect.Failed", "error", nullptr, nullptr, nullptr, nullptr,
                                   nullptr, false));
    } else if (side != nullptr && side->connectionSucceeded()) {
      if (m_io != nullptr) m_io->closeTransport(1, false);
    } else {
      static_cast<void>(sendStatus("NetConnection.Connect.Failed", "error", nullptr, nullptr, nullptr, nullptr,
                                   nullptr, false));
      setConnectedFlag(false);
    }
    // A handler of an earlier close may have taken a later stream away.
    for (RtmpStreamLink* s : streamSnapshot())
      if (hasStream(s)) s->closeStream();
  }

  if (m_rtmfpWakeup.exchange(false) && m_io != nullptr && m_io->m_peerSide != nullptr) m_io->m_peerSide->runPending();

  if (m_io != nullptr) admitPeers();
}

void NetConnection::admitPeers() {
  for (;;) {
    NetConnectionIO* engine = m_io;
    if (engine == nullptr) return;
    RtmfpPeerRequest* request = engine->takePeerRequest();
    if (request == nullptr) return;
    std::int32_t limit = kDefaultMaxPeerConnections;
    ScriptAtom value;
    if (m_scriptObject != nullptr &&
        m_player->getMemberByName(m_scriptObject, "maxPeerConnections", value, 0, nullptr)) {
      const ScriptAtom v = value.unwrapped();
      if (v.kind() == ScriptAtom::kInt) limit = v.intValue();
      else if (v.kind() == ScriptAtom::kNumber) limit = vmpi::armConvert<std::int32_t>(v.doubleValue());
    }
    RtmfpPeerSide* side = engine->m_peerSide;
    if (side != nullptr ? side->peerConnectionCount() >= limit : limit < 1) {
      // The requests behind this one wait for the next step.
      if (side != nullptr) side->answerPeer(nullptr, request->handle, request->peerId);
      delete request;
      return;
    }
    RtmpStreamLink* stream = m_scriptObject != nullptr ? constructPeerStream(request->peerId) : nullptr;
    if (stream == nullptr) {
      // Without a script object to give the peer a stream the request is
      // dropped unanswered; a construction that failed refuses the peer.
      if (netConnectionObject() != nullptr && m_io != nullptr && m_io->m_peerSide != nullptr)
        m_io->m_peerSide->answerPeer(nullptr, request->handle, request->peerId);
      delete request;
      releaseNewPeerStream();
      continue;
    }
    if (m_io != nullptr && m_io->m_peerSide != nullptr) m_io->m_peerSide->answerPeer(stream, request->handle, request->peerId);
    delete request;
    if (stream->isPeerCarried()) {
      appendUnconnectedPeerStream(stream);
      postEvent("NetStream.Connect.Success", "status", stream->scriptValue().object());
    }
    // From here the connection's list (or nothing, for a stream no peer
    // carries) holds the new stream's script object.
    releaseNewPeerStream();
  }
}
