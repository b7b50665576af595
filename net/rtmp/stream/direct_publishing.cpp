// net/rtmp/stream/direct_publishing.cpp: a stream that publishes straight to
// peers over RTMFP (a direct publisher) and the peer streams that play it.
// A peer stream is in the connection's list of unattached peer streams, in
// exactly one publisher's peer list (playing), or in neither once its
// script object is gone; only a play request, a stop request and a detach
// move it, always under the publisher's m_peerLock. A publisher's every
// message goes to each peer stream in its list that takes it.
//
// Play and stop requests run on the player thread and call scripts (the
// publisher's "onPeerConnect", status handlers), which may close or delete
// any stream of the connection: the walks work on a snapshot of the
// connection's streams and look each one up again before they use it. A
// list move grows a script array and so may run a collection, which could
// take a publisher nothing else holds, and its lock with it: the moves hold
// the publisher's script object.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/connection_stream_list.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/stream/stream_script_values.h"
#include "net/rtmp/wire/wire_bytes.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

using stream_values::isBoolean;
using stream_values::isNumber;
using stream_values::isString;
using stream_values::numberOf;
using stream_values::textOf;

// A start or length value of a play request: exactly one of the integers.
bool isOneOfNumbers(const ScriptAtom& value, std::initializer_list<double> allowed) {
  if (!isNumber(value)) return false;
  const double v = numberOf(value);
  for (double a : allowed)
    if (v == a) return true;
  return false;
}

std::string nameWithoutSlash(const std::string& name) { return !name.empty() && name[0] == '/' ? name.substr(1) : name; }

// Keeps a stream's script object (and so the stream) alive for a scope:
// counted, so no reap frees it, and rooted, so no collection does. Holds
// nothing for a stream without a managed script object.
class StreamObjectPin {
 public:
  explicit StreamObjectPin(NetStream* stream) {
    Vxgc::GC* gc = stream->m_player != nullptr ? stream->m_player->m_gc : nullptr;
    void* object = stream->getNetStreamObject();
    if (gc == nullptr || object == nullptr || !gc->isCountedObject(object)) return;
    m_object = object;
    m_root.emplace(gc, &m_object, sizeof m_object);
    Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(m_object));
  }
  ~StreamObjectPin() {
    if (m_object != nullptr) Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(m_object));
  }
  StreamObjectPin(const StreamObjectPin&) = delete;
  StreamObjectPin& operator=(const StreamObjectPin&) = delete;

 private:
  void* m_object = nullptr;
  std::optional<Vxgc::GCRoot> m_root;
};

}  // namespace

void NetStream::sendSampleAccess() {
  if (m_connection == nullptr) return;
  std::vector<std::uint8_t> payload;
  const bool amf3 = getNetStreamObject() != nullptr && commandEncoding() > 2;
  if (amf3) payload.push_back(0);
  static const char kName[] = "|RtmpSampleAccess";
  const std::size_t n = sizeof kName - 1;
  payload.insert(payload.end(), {2, 0, std::uint8_t(n)});
  payload.insert(payload.end(), kName, kName + n);
  payload.insert(payload.end(), {1, std::uint8_t(m_grantAudioSampleAccess ? 1 : 0)});
  payload.insert(payload.end(), {1, std::uint8_t(m_grantVideoSampleAccess ? 1 : 0)});
  sendStreamMessage(m_channels[2].makeMessage(amf3 ? 15 : 18, payload.data(), std::uint32_t(payload.size()),
                                              m_clock.time()),
                    2, false);
}

void NetStream::beginPeerStream() {
  sendSampleAccess();
  // Made directly, not by the channel: its header's time stays 0. The
  // header carries the stream's id, since a stream's channel holds back
  // messages of id 0 until the stream learns its own; over the peer's flow
  // the header id does not travel (the flow names the stream), and the
  // event's own bytes carry the id as well.
  VLMessage* begin = VLMessage::create(6);
  std::uint8_t event[6] = {0, 0};
  rtmp_wire::writeU32(event + 2, m_streamId);
  begin->setType(4);
  begin->setStreamId(m_streamId);
  if (!begin->append(event, 6)) {
    VLMessage::deleteMessage(begin);
    return;
  }
  sendStreamMessage(begin, 2, false);
}

bool NetStream::peerConnect(NetStream* subscriber) {
  if (m_player == nullptr || m_scriptObject == nullptr) return true;
  CorePlayer& player = *m_player;
  ScriptObjectBase* self = m_scriptObject;
  if (!hasScriptMethod(player, self, "onPeerConnect")) return true;
  self->incrementRef();
  bool answer = true;
  {
    CurrentSecurityContextScope scope(player, self);
    const std::size_t before = player.stack().count();
    ScriptAtom argument = ScriptAtom::null();
    if (subscriber != nullptr && subscriber->m_scriptObject != nullptr) argument.setObject(subscriber->m_scriptObject);
    player.pushScriptArgument(argument);
    if (player.callFunctionByName(self, nullptr, "onPeerConnect", 1)) player.notifyDoActionsManager(true);
    if (player.stack().count() > before) {
      const ScriptAtom result = player.stack().pop().unwrapped();
      answer = !(result.kind() == ScriptAtom::kBoolean && !result.booleanValue());
    }
    // Whatever else the call left is not ours to keep.
    while (player.stack().count() > before) static_cast<void>(player.stack().pop());
  }
  self->decrementRef();
  return answer;
}

void NetStream::onPeerPlay(const ScriptAtom* values, std::int32_t count) {
  NetConnection* connection = m_connection;
  if (connection == nullptr) return;
  const bool wellFormed = count >= 4 && count <= 7 && (count < 5 || isOneOfNumbers(values[4].unwrapped(), {-1, -2})) &&
                          (count < 6 || isOneOfNumbers(values[5].unwrapped(), {-1}));
  if (!wellFormed) {
    sendPeerStatus("error", "NetConnection.Call.BadValue", nullptr);
    return;
  }
  const ScriptAtom name = values[3].unwrapped();
  if (isBoolean(name) && !name.booleanValue()) {
    stopPeer();
    return;
  }
  if (!isString(name)) return;
  std::string playName = textOf(name);
  if (playName.empty()) return;
  if (playName[0] != '/') playName.insert(0, 1, '/');
  m_playName = playName;
  const std::string shown = nameWithoutSlash(playName);
  for (NetStream* publisher : connectionStreams(connection)) {
    // A script run for an earlier publisher may have closed either side.
    if (m_connection != connection) return;
    if (!stillListed(connection, publisher) || !publisher->m_isDirectPublisher) continue;
    const double publisherTime = double(publisher->m_clock.time()) / 1000;
    setStartTime(publisherTime);
    m_waitStart = publisherTime;
    if (publisher->m_publishName != playName) continue;
    if (!publisher->peerConnect(this)) {
      if (m_connection == connection) sendPeerStatus("error", "NetStream.Play.Failed", nullptr);
      continue;
    }
    if (m_connection != connection || !stillListed(connection, publisher)) return;
    // Through the moves and the publisher's statuses below.
    const StreamObjectPin keep(publisher);
    if (publisher->getNetStreamObject() != nullptr && getNetStreamObject() != nullptr) {
      // Leaves the publisher it played under that one's lock alone: holding
      // two publishers' locks at once would take them in either order as a
      // peer moves back and forth.
      detachPeer();
      CriticalSectionScope hold(publisher->m_peerLock);
      if (publisher->getNetStreamObject() != nullptr && getNetStreamObject() != nullptr) {
        publisher->peerListAppend(this);
        connection->removeUnconnectedPeerStream(this);
      }
    }
    beginPeerStream();
    const std::string reset = "Playing and resetting " + shown;
    sendPeerStatus("status", "NetStream.Play.Reset", reset.c_str());
    static_cast<void>(publisher->sendStatus("NetStream.Play.Reset", "status", reset.c_str(), nullptr, false));
    const std::string start = "Started playing " + shown;
    if (m_connection == connection) sendPeerStatus("status", "NetStream.Play.Start", start.c_str());
    if (stillListed(connection, publisher))
      static_cast<void>(publisher->sendStatus("NetStream.Play.Start", "status", start.c_str(), nullptr, false));
    return;
  }
}

void NetStream::stopPeer() {
  NetConnection* connection = m_connection;
  if (connection == nullptr || getNetStreamObject() == nullptr) return;
  for (NetStream* publisher : connectionStreams(connection)) {
    if (m_connection != connection) return;
    if (!stillListed(connection, publisher)) continue;
    std::string description;
    {
      const StreamObjectPin keep(publisher);
      CriticalSectionScope hold(publisher->m_peerLock);
      if (publisher->getNetStreamObject() == nullptr || !publisher->peerListContains(this)) continue;
      description = "Stopped playing " + nameWithoutSlash(publisher->m_publishName);
      m_playName.clear();
      connection->appendUnconnectedPeerStream(this);
      publisher->peerListRemove(this);
    }
    // The handlers run without the publisher's lock: one may let the
    // publisher go, and its lock with it.
    static_cast<void>(sendStatus("NetStream.Play.Stop", "status", description.c_str(), nullptr, false));
    if (stillListed(connection, publisher))
      static_cast<void>(publisher->sendStatus("NetStream.Play.Stop", "status", description.c_str(), nullptr, false));
    return;
  }
}

void NetStream::detachPeer() {
  NetConnection* connection = m_connection;
  if (connection == nullptr || getNetStreamObject() == nullptr) return;
  for (NetStream* publisher : connectionStreams(connection)) {
    if (!publisher->m_isDirectPublisher) continue;
    const StreamObjectPin keep(publisher);
    CriticalSectionScope hold(publisher->m_peerLock);
    if (publisher->getNetStreamObject() == nullptr || !publisher->peerListContains(this)) continue;
    m_playName.clear();
    m_waitStart = double(publisher->m_clock.time()) / 1000;
    connection->appendUnconnectedPeerStream(this);
    publisher->peerListRemove(this);
    return;
  }
}

void NetStream::fanOutToPeers(VLMessage* message, int kind) {
  {
    CriticalSectionScope hold(m_peerLock);
    for (NetStream* peer : peerList()) {
      // A peer that publishes directly itself would send the copy on.
      if (peer == nullptr || peer == this || peer->m_isDirectPublisher) continue;
      if ((kind == 0 && !peer->m_peerReceiveAudio) || (kind == 1 && !peer->m_peerReceiveVideo)) continue;
      if (peer->m_peerPaused) continue;
      if (kind == 1) {
        if (peer->m_videoFlowCanTakeMore && !peer->m_videoFlowCanTakeMore()) {
          peer->m_peerNeedsKeyFrame = true;
          continue;
        }
        if (peer->m_peerNeedsKeyFrame) {
          const bool keyFrame = message->length() > 0 && (message->data()[0] >> 4) == 1;
          if (!keyFrame) continue;
          peer->m_peerNeedsKeyFrame = false;
        }
      }
      // The copy travels as the peer stream's own message.
      VLMessage* copy = message->clone(nullptr);
      copy->setStreamId(peer->m_streamId);
      peer->sendStreamMessage(copy, kind, true);
    }
  }
  VLMessage::deleteMessage(message);
}

