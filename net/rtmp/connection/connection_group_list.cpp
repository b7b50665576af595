// net/rtmp/connection/connection_group_list.cpp: a connection's peer
// groups: the list it keeps of them, the reports it makes about a group's
// join, and the pass's deferred closes and ends of groups whose script
// objects were collected.
#include <memory>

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

void NetConnection::postGroupStatus(const char* code, const char* level, RtmfpGroupTarget* group) {
  auto* record = new GroupEventRecord();
  record->kind = GroupEventRecord::kConnectionStatus;
  record->target = group;
  record->code = code;
  record->level = level;
  postGroupEvent(record);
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
  // Deferred closes: a handler may close or end groups, so the list is
  // searched again after each.
  for (;;) {
    NetGroup* due = nullptr;
    {
      CriticalSectionScope hold(m_groupLock);
      for (NetGroup* group = m_groups; group != nullptr && due == nullptr; group = group->m_next)
        if (group->m_closePending) due = group;
    }
    if (due == nullptr) return;
    due->m_closePending = false;
    const std::shared_ptr<bool> alive = due->liveness();
    due->close();
    if (!*alive || !due->isOrphaned()) continue;
    bool listed = false;
    {
      CriticalSectionScope hold(m_groupLock);
      for (NetGroup** link = &m_groups; *link != nullptr; link = &(*link)->m_next) {
        if (*link != due) continue;
        *link = due->m_next;
        due->m_next = nullptr;
        listed = true;
        break;
      }
    }
    if (listed) {
      // Already reported and left: it goes without a second report.
      forgetGroupTarget(due);
      due->m_connection = nullptr;
      delete due;
    }
  }
}
