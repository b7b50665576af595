// net/rtmp/connection/connection_group_list.cpp: a connection's peer
// groups: the list it keeps of them, and the pass's deferred closes and
// ends of groups whose script objects were collected.
#include <memory>
#include <vector>

#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/net_group.h"
#include "net/rtmp/engine/net_connection_io.h"

void NetConnection::addNetGroup(NetGroup* group) {
  CriticalSectionScope hold(m_groupLock);
  group->m_next = m_groups;
  m_groups = group;
}

RTMFPInterface* NetConnection::rtmfpInterface() {
  if (m_io == nullptr) return nullptr;
  // The connect thread makes the interface under m_stateLock; only this
  // thread deletes it, with the engine.
  CriticalSectionScope hold(m_io->m_stateLock);
  return m_io->m_rtmfp;
}

void NetConnection::runGroupCloses() {
  if (m_player == nullptr) return;
  // The groups due now, found in one walk; each close's report runs script,
  // which may close or end groups (closing the connection ends them all),
  // so each is checked again before its turn. A close that falls due
  // meanwhile waits for the next pass.
  struct Due {
    NetGroup* group;
    std::shared_ptr<bool> alive;
  };
  std::vector<Due> due;
  {
    CriticalSectionScope hold(m_groupLock);
    for (NetGroup* group = m_groups; group != nullptr; group = group->m_next)
      if (group->m_closePending) due.push_back({group, group->liveness()});
  }
  bool orphans = false;
  for (const Due& entry : due) {
    NetGroup* group = entry.group;
    if (!*entry.alive || !group->m_closePending || group->connection() != this) continue;
    group->m_closePending = false;
    group->close();
    if (*entry.alive && group->isOrphaned()) orphans = true;
  }
  if (!orphans) return;
  // Orphans whose close has run leave the list in one walk and go without
  // a second report.
  NetGroup* ended = nullptr;
  {
    CriticalSectionScope hold(m_groupLock);
    for (NetGroup** link = &m_groups; *link != nullptr;) {
      NetGroup* group = *link;
      if (!group->isOrphaned() || group->m_closePending) {
        link = &group->m_next;
        continue;
      }
      *link = group->m_next;
      group->m_next = ended;
      ended = group;
    }
  }
  while (NetGroup* group = ended) {
    ended = group->m_next;
    group->m_next = nullptr;
    forgetGroupTarget(group);
    group->m_connection = nullptr;
    delete group;
  }
}
