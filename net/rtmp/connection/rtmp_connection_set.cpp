// net/rtmp/connection/rtmp_connection_set.cpp: the player's connection list
// and stopping engines.
#include "net/rtmp/connection/rtmp_connection_set.h"

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"

RtmpConnectionSet::~RtmpConnectionSet() { closeAll(); }

void RtmpConnectionSet::add(NetConnection* connection) {
  connection->m_next = m_connections;
  m_connections = connection;
  // The player's own list, which its URL and frame steps walk.
  if (CorePlayer* player = connection->m_player) {
    connection->m_nextInPlayer = player->m_netConnections;
    player->m_netConnections = connection;
  }
}

bool RtmpConnectionSet::remove(NetConnection* connection) {
  if (CorePlayer* player = connection->m_player) {
    for (RemotingConnection** link = &player->m_netConnections; *link != nullptr; link = &(*link)->m_nextInPlayer) {
      if (*link != connection) continue;
      *link = connection->m_nextInPlayer;
      connection->m_nextInPlayer = nullptr;
      break;
    }
  }
  for (NetConnection** link = &m_connections; *link != nullptr; link = &(*link)->m_next) {
    if (*link != connection) continue;
    *link = connection->m_next;
    connection->m_next = nullptr;
    return true;
  }
  return false;
}

void RtmpConnectionSet::serviceIO() {
  NetConnectionIO::reapDyingEngines(&m_dying, false);
  NetConnectionIO::reapDyingEngines(&m_abandoned, false);
}

void RtmpConnectionSet::closeAll() {
  // Shutdown retires every engine at once (closing its transport), so all
  // of them stop together and the wait below is one bound for the lot.
  while (NetConnection* connection = m_connections) delete connection;
  NetConnectionIO::reapDyingEngines(&m_dying, true, getMillisecondClock() + kTeardownBoundMs);
  // Reset and teardown both close: what outlived one bounded wait does not
  // hold up the next.
  NetConnectionIO::reapDyingEngines(&m_abandoned, false);
  NetConnectionIO** tail = &m_abandoned;
  while (*tail != nullptr) tail = &(*tail)->m_nextDying;
  *tail = m_dying;
  m_dying = nullptr;
}

bool RtmpConnectionSet::waitForWork(std::int64_t timeoutMs) {
  pollfd entries[PollableWait::kMaxEntries];
  NetConnectionIO* readers[PollableWait::kMaxEntries];
  nfds_t count = 0;
  for (NetConnection* connection = m_connections; connection != nullptr && count < PollableWait::kMaxEntries;
       connection = connection->m_next) {
    NetConnectionIO* engine = connection->m_io;
    const int fd = engine != nullptr ? engine->beginMainRead() : -1;
    if (fd < 0) continue;
    entries[count] = {fd, POLLIN, 0};
    readers[count++] = engine;
  }
  bool woken = m_mainWake->wait(timeoutMs, entries, count);
  // No script runs during the wait: the engines are still those listed.
  for (nfds_t i = 0; i < count; ++i) {
    if (entries[i].revents != 0 && readers[i]->readOnMainThread()) woken = true;
    readers[i]->endMainRead();
  }
  return woken;
}

void RtmpConnectionSet::networkChanged() {
  for (NetConnection* connection = m_connections; connection != nullptr; connection = connection->m_next)
    if (connection->m_io != nullptr) connection->m_io->onNetworkChange();
}
