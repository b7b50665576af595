// net/rtmp/stream/net_stream_publish.cpp: the script's "publish" command.
// An ordinary stream tells the server; a group stream publishes through the
// connection's peer-to-peer side; a direct publisher serves the streams of
// its own connection that play its name, without a server in between, and
// takes the name over from another direct publisher of the connection.
//
// Status handlers run in the middle of these steps and may close or delete
// any stream of the connection: walks of the connection's streams work on a
// snapshot and look each stream up again before they use it.
#include <string>
#include <vector>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/connection_stream_list.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/stream/stream_script_values.h"

namespace {

using stream_values::isBoolean;
using stream_values::isString;
using stream_values::textOf;

// The name a description shows: without its leading "/", "NULL" for none.
std::string shownName(const std::string& stored) {
  if (stored.empty()) return "NULL";
  return stored.substr(1);
}

}  // namespace

bool NetStream::isGroupStream() const {
  return m_groupSpec.size() >= 2 && (m_groupSpec[0] == 'G' || m_groupSpec[0] == 'g') && m_groupSpec[1] == ':';
}

bool NetStream::publishCommand(const ScriptAtom& nameValue) {
  if (m_viaPeer) {
    static_cast<void>(sendStatus("NetStream.Publish.Failed", "error", nullptr, nullptr, false));
    return false;
  }
  if (m_mode == 2) closeStream();
  m_mode = isBoolean(nameValue) && !nameValue.booleanValue() ? 0 : 1;
  setBufferTime(m_bufferTimeMs, true);
  setStartTime(double(m_clock.time()) / 1000);
  m_paused = false;
  {
    CriticalSectionScope time(m_lock);
    m_playPosition = 0;
  }
  const bool group = isGroupStream();
  if (!m_isDirectPublisher && !group) return true;  // the server hears of it

  const std::string name = isString(nameValue) ? textOf(nameValue) : std::string();
  if (group) {
    if (m_mode == 0) {
      const std::string description = shownName(m_publishName) + " is now unpublished.";
      unpublishGroup();
      m_publishName.clear();
      static_cast<void>(sendStatus("NetStream.Unpublish.Success", "status", description.c_str(), nullptr, false));
    } else if (!name.empty() && publishGroup(name)) {
      m_publishName = "/" + name;
      const std::string description = name + " is now published.";
      static_cast<void>(sendStatus("NetStream.Publish.Start", "status", description.c_str(), nullptr, false));
    } else {
      // Without a name, or without a group that takes it, the name is
      // refused and the previous one stays.
      static_cast<void>(sendStatus("NetStream.Publish.BadName", "error", nullptr, nullptr, false));
    }
    return false;
  }

  // A direct publisher.
  NetConnection* connection = m_connection;
  const std::string unpublished = shownName(m_publishName) + " is now unpublished.";
  if (m_mode == 0) {
    releaseSubscribers(unpublished);
    m_publishName.clear();
    static_cast<void>(sendStatus("NetStream.Unpublish.Success", "status", unpublished.c_str(), nullptr, false));
    return false;
  }
  if (name.empty()) {
    static_cast<void>(sendStatus("NetStream.Publish.BadName", "error", nullptr, nullptr, false));
    return false;
  }
  const std::string published = name[0] == '/' ? name : "/" + name;
  // Another direct publisher of the name on this connection gives it up.
  for (NetStream* other : connectionStreams(connection)) {
    if (other == this || !stillListed(connection, other)) continue;
    if (!other->m_isDirectPublisher || other->m_mode == 0 || other->m_publishName != published) continue;
    const std::string text = shownName(published) + " is now unpublished.";
    static_cast<void>(other->sendStatus("NetStream.Unpublish.Success", "status", text.c_str(), nullptr, false));
    if (stillListed(connection, other)) other->closeStream();
  }
  // A handler may have moved or closed this stream: its publish is over.
  if (m_connection != connection || m_mode != 1) return false;
  if (!m_publishName.empty())
    static_cast<void>(sendStatus("NetStream.Unpublish.Success", "status", unpublished.c_str(), nullptr, false));
  m_publishName = published;
  const std::string description = shownName(published) + " is now published.";
  takeOverSubscribers(unpublished, description);
  if (m_connection != connection || m_mode != 1) return false;
  static_cast<void>(sendStatus("NetStream.Publish.Start", "status", description.c_str(), nullptr, false));
  return false;
}

void NetStream::takeOverSubscribers(const std::string& unpublished, const std::string& published) {
  NetConnection* connection = m_connection;
  if (connection == nullptr) return;
  // The subscribers of the previous name wait again.
  if (getNetStreamObject() != nullptr) {
    CriticalSectionScope hold(m_peerLock);
    for (NetStream* peer : peerList()) {
      if (peer == nullptr || !stillListed(connection, peer)) continue;
      peer->sendPeerStatus("status", "NetStream.Play.UnpublishNotify", unpublished.c_str());
      peerListRemove(peer);
      connection->appendUnconnectedPeerStream(peer);
    }
  }
  // The streams that play the name are offered to this publisher; its
  // decision runs script, which may close either side.
  bool accepted = false;
  const double now = double(m_clock.time()) / 1000;
  for (NetStream* subscriber : connectionStreams(connection)) {
    if (m_connection != connection || m_mode != 1 || m_publishName.empty()) return;
    if (subscriber == this || !stillListed(connection, subscriber) || subscriber->m_playName != m_publishName) continue;
    if (!peerConnect(subscriber)) {
      if (stillListed(connection, subscriber))
        subscriber->sendPeerStatus("error", "NetStream.Play.Failed", nullptr);
      continue;
    }
    if (m_connection != connection || m_mode != 1 || m_publishName.empty()) return;
    if (!stillListed(connection, subscriber)) continue;
    {
      CriticalSectionScope hold(m_peerLock);
      if (getNetStreamObject() != nullptr && connection->hasUnconnectedPeerStream(subscriber)) {
        // Its play position runs from when it began to wait.
        subscriber->setStartTime(subscriber->m_startTime + now - subscriber->m_waitStart);
        peerListAppend(subscriber);
        connection->removeUnconnectedPeerStream(subscriber);
      }
    }
    subscriber->beginPeerStream();
    subscriber->sendPeerStatus("status", "NetStream.Play.PublishNotify", published.c_str());
    accepted = true;
  }
  if (accepted) sendPeerStatus("status", "NetStream.Play.PublishNotify", published.c_str());
}

void NetStream::releaseSubscribers(const std::string& unpublished) {
  NetConnection* connection = m_connection;
  if (connection == nullptr || m_publishName.empty()) return;
  bool any = false;
  for (NetStream* subscriber : connectionStreams(connection)) {
    if (subscriber == this || !stillListed(connection, subscriber) || subscriber->m_playName != m_publishName) continue;
    {
      CriticalSectionScope hold(m_peerLock);
      if (getNetStreamObject() != nullptr && peerListContains(subscriber)) {
        peerListRemove(subscriber);
        connection->appendUnconnectedPeerStream(subscriber);
      }
    }
    subscriber->sendPeerStatus("status", "NetStream.Play.UnpublishNotify", unpublished.c_str());
    any = true;
  }
  if (any) sendPeerStatus("status", "NetStream.Play.UnpublishNotify", unpublished.c_str());
}

void NetStream::leaveSubscribersWaiting() {
  NetConnection* connection = m_connection;
  if (connection == nullptr || getNetStreamObject() == nullptr || connection->netConnectionObject() == nullptr) return;
  const double now = double(m_clock.time()) / 1000;
  CriticalSectionScope hold(m_peerLock);
  if (getNetStreamObject() == nullptr) return;
  for (NetStream* peer : peerList()) {
    if (peer == nullptr) continue;
    // Each peer waits on the connection it is on: the unpublish handler
    // may have moved this publisher to another one.
    NetConnection* home = peer->m_connection;
    if (stillListed(home, peer)) {
      peer->m_waitStart = now;
      home->appendUnconnectedPeerStream(peer);
    }
    peerListRemove(peer);
  }
}
