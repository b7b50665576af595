// net/rtmp/connection/connection_service.cpp: the network service pass over
// the player's connections (main thread): received commands, stream steps,
// shared-object messages and posted status codes are delivered, connections
// whose engine stopped are reported and deleted, and so are null
// connections nothing refers to any more and gateway connections whose
// packets are all done. The script objects of every
// connection are held for the whole pass, so callbacks that close or drop
// them free nothing the pass still reads.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

constexpr double kNoDueTime = 4294967295.0;

// The script objects of the connections, held for a pass: the first few
// in place, so that a pass over a handful of connections allocates
// nothing.
class RetainList {
 public:
  RetainList() = default;
  ~RetainList() {
    for (std::size_t i = 0; i < std::min(m_count, kInPlace); ++i) m_first[i]->decrementRef();
    for (ScriptObjectBase* object : m_more) object->decrementRef();
  }
  RetainList(const RetainList&) = delete;
  RetainList& operator=(const RetainList&) = delete;
  void retain(ScriptObjectBase* object) {
    if (object == nullptr) return;
    object->incrementRef();
    if (m_count < kInPlace) m_first[m_count] = object;
    else m_more.push_back(object);
    ++m_count;
  }

 private:
  static constexpr std::size_t kInPlace = 8;
  ScriptObjectBase* m_first[kInPlace] = {};
  std::size_t m_count = 0;
  std::vector<ScriptObjectBase*> m_more;
};

// Points link at c again after callbacks ran. Connections the callbacks
// made join the list at its head, possibly in front of c: they wait for
// the next pass, so c is neither served twice nor skipped. False when c is
// no longer in the list.
bool relink(NetConnection**& link, NetConnection* c) {
  for (NetConnection** at = link; *at != nullptr; at = &(*at)->m_next) {
    if (*at != c) continue;
    link = at;
    return true;
  }
  return false;
}

}  // namespace

void NetConnection::pumpStreams() {
  for (RtmpStreamLink* stream = m_streams; stream != nullptr; stream = stream->m_nextStream) {
    for (std::int32_t step = 0; step < kStepsPerStream; ++step)
      if (!stream->serviceData()) break;
  }
}

void NetConnection::deliverSharedObjectMessages() {
  RtmpSharedObjectSink* sink = m_owner != nullptr ? m_owner->m_sharedObjects : nullptr;
  std::int32_t queued = m_controlStream.countIncoming(19);
  while (queued-- > kMaxQueuedCommands) VLMessage::deleteMessage(m_controlStream.takeIncoming(19));
  for (std::int32_t i = 0; i < kCommandsPerPass; ++i) {
    VLMessage* message = m_controlStream.takeIncoming(19);
    if (message == nullptr) break;
    if (sink != nullptr && message->length() > 0) sink->onSharedObjectMessage(*this, *message);
    VLMessage::deleteMessage(message);
  }
}

void NetConnection::reportPeerClosings() {
  // A stream's closing is reported before it leaves the direct publisher
  // that served it, so a listener still finds it there. A listener may
  // close streams or this connection: after each report the walk starts
  // over, and the reported stream is let go of only while it is still
  // listed; each stream gives its report only once.
  for (bool again = true; again;) {
    again = false;
    for (RtmpStreamLink* stream = m_streams; stream != nullptr; stream = stream->m_nextStream) {
      const bool report = stream->takePeerClosing() && m_scriptObject != nullptr;
      if (report) {
        const char* names[] = {"stream", nullptr};
        const ScriptAtom values[] = {stream->scriptValue()};
        static_cast<void>(
            sendStatus("NetStream.Connect.Closed", "status", nullptr, nullptr, nullptr, names, values, false));
        again = true;
        bool listed = false;
        for (RtmpStreamLink* at = m_streams; at != nullptr && !listed; at = at->m_nextStream) listed = at == stream;
        if (!listed) break;
      }
      if (stream->takeReleaseFromConnection()) {
        stream->detachPeer();
        removeUnconnectedPeerStream(stream);
      }
      if (report) break;
    }
  }
}

void NetConnection::closeConnectionsOf(RtmpConnectionSet& set, const void* owner) {
  // A close's handlers may make and connect another connection of the
  // movie: each round closes those not closed yet. Handlers that make one
  // on every close would keep this going, and handlers that make several
  // would multiply the work with every round; so the heard closes are
  // limited to kUnloadRounds for each connection the movie had, and the
  // round that would pass that (or the last round) closes what is left
  // without anything reaching their handlers.
  std::unordered_set<NetConnection*> closed;
  std::size_t heardBudget = 0;
  for (std::int32_t round = 1; round <= kUnloadRounds; ++round) {
    std::vector<NetConnection*> owned;
    for (NetConnection* c = set.connections(); c != nullptr; c = c->m_next)
      if (c->isOwnedBy(owner) && closed.count(c) == 0) owned.push_back(c);
    if (owned.empty()) return;
    if (round == 1) heardBudget = owned.size() * std::size_t(kUnloadRounds);
    const bool last = round == kUnloadRounds || closed.size() + owned.size() > heardBudget;
    for (NetConnection* c : owned) {
      // A close run earlier may have ended a later connection.
      bool live = false;
      for (NetConnection* at = set.connections(); at != nullptr && !live; at = at->m_next) live = at == c;
      if (!live) continue;
      closed.insert(c);
      c->closeFromOwner(!last);
      RtmpStreamLink* first = nullptr;
      {
        CriticalSectionScope hold(c->m_lock1);
        first = c->m_streams;
      }
      if (first != nullptr) first->closeStream();
    }
  }
}

bool NetConnection::serviceAll(CorePlayer& player, RtmpConnectionSet& set) {
  if (set.m_servicing) return false;
  set.m_servicing = true;
  bool active = false;
  RetainList retained;
  for (NetConnection* c = set.connections(); c != nullptr; c = c->m_next) {
    retained.retain(c->m_scriptObject);
    // A stream lives as long as its script object: held too, a handler
    // that drops a stream's object frees no stream the pass still walks.
    for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream)
      retained.retain(stream->scriptValue().object());
  }

  NetConnection** link = set.head();
  while (NetConnection* c = *link) {
    if (c->m_isRemoting) {
      // A gateway connection's packets go as their work ends; here the
      // current one goes too once no script can reach the connection. With
      // the last packet the connection stops being a gateway connection and
      // is deleted below, as one whose engine never ran.
      c->retireIdlePackets();
      if (c->m_isRemoting) {
        link = &c->m_next;
        continue;
      }
    }
    {
      CurrentSecurityContextScope scope(player, c->m_scriptObject);
      c->processMessages();
      c->reportPeerClosings();
      // Each stream's commands, at most kCommandsPerPass of each; as on the
      // control channel, those past kMaxQueuedCommands are dropped oldest
      // first, also while no script object drains them.
      for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream) {
        std::int32_t queued = stream->m_channels[2].countIncoming(20);
        while (queued-- > kMaxQueuedCommands) VLMessage::deleteMessage(stream->m_channels[2].takeIncoming(20));
      }
      if (c->m_scriptObject != nullptr) {
        for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream) {
          for (std::int32_t i = 0; i < kCommandsPerPass; ++i) {
            VLMessage* message = stream->m_channels[2].takeIncoming(20);
            if (message == nullptr) break;
            stream->handleCommand(*message);
            VLMessage::deleteMessage(message);
          }
        }
      }
      c->pumpStreams();
      c->deliverSharedObjectMessages();
      c->deliverStatusCodes();
      c->runGroupCloses();
    }
    if (!relink(link, c)) continue;  // a callback unlinked it

    bool remove = false;
    if (c->m_isNullConnection) {
      remove = c->m_streams == nullptr && c->m_scriptObject == nullptr;
      if (!remove) {
        for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream)
          stream->serviceFileSource();
        if (!relink(link, c)) continue;
      }
    } else if (c->hasServerCapability32()) {
      if (c->m_io == nullptr || !c->m_io->isOpen()) {
        if (!c->m_lossReported) {
          c->m_lossReported = true;
          if (c->m_scriptObject != nullptr) {
            if (c->isConnected()) c->notifyClosed();
            else c->notifyConnectResult(false);
          }
          if (c->m_io != nullptr) c->m_io->m_writer.clearQueues();
        }
        remove = c->m_streams == nullptr || c->m_closeRequested;
      }
    } else if (c->m_io == nullptr || !c->m_io->isOpen()) {
      if (c->m_scriptObject != nullptr) {
        if (c->isConnected()) c->notifyClosed();
        else c->notifyConnectResult(false);
      }
      remove = true;
    }
    if (!relink(link, c)) continue;
    if (remove) {
      *link = c->m_next;
      c->m_next = nullptr;
      delete c;
      continue;
    }
    for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream) {
      if (!stream->m_closePending) continue;
      stream->m_closePending = false;
      stream->closeStream();
    }
    bool busy = false;
    for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream)
      busy = stream->serviceVideo() || busy;
    active = active || busy;
    link = &c->m_next;
  }
  set.m_servicing = false;
  return active;
}

double NetConnection::nextDueTime(RtmpConnectionSet& set) {
  double earliest = kNoDueTime;
  for (NetConnection* c = set.connections(); c != nullptr; c = c->m_next) {
    if (c->m_isRemoting) continue;
    for (RtmpStreamLink* stream = c->m_streams; stream != nullptr; stream = stream->m_nextStream) {
      if (stream->isPaused()) continue;
      const double due = stream->nextDueTime();
      if (due < earliest) earliest = due;
    }
  }
  return earliest;
}
