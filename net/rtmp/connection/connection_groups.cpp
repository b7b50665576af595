// net/rtmp/connection/connection_groups.cpp: a connection's peer groups and
// the event queue of its RTMFP side. The loop thread appends event records
// (group events, connection reports about a group); the processing pass on
// the player thread delivers them in order as status events, then runs the
// groups' deferred closes and ends the groups whose script objects were
// collected.
#include <memory>
#include <string>

#include "api/net/amf/script_variable_parser.h"
#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/net_group.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "player/core/core_player.h"

namespace {

// One value decoded from a record's bytes as the connection reads its
// commands; the reader keeps what the value refers to until it goes.
class DecodedValue {
 public:
  DecodedValue(NetConnection& connection, const std::vector<std::uint8_t>& bytes)
      : m_reader(connection.newCommandReader(bytes.data(), std::int32_t(bytes.size()))) {
    if (m_reader != nullptr && !bytes.empty()) {
      m_reader->serialize(m_value, false);
      if (m_reader->error()) m_value = ScriptAtom();
    }
  }
  ~DecodedValue() {
    if (m_reader == nullptr) return;
    m_reader->releaseReferences();
    delete m_reader;
  }
  DecodedValue(const DecodedValue&) = delete;
  DecodedValue& operator=(const DecodedValue&) = delete;
  [[nodiscard]] const ScriptAtom& value() const { return m_value; }

 private:
  VLScriptVariableParser* m_reader;
  ScriptAtom m_value;
};

}  // namespace

void NetConnection::addNetGroup(NetGroup* group) {
  CriticalSectionScope hold(m_groupLock);
  group->m_next = m_groups;
  m_groups = group;
}

void NetConnection::postGroupEvent(GroupEventRecord* record) {
  record->next = nullptr;
  CriticalSectionScope hold(m_eventLock);
  if (m_eventTail == nullptr) m_eventHead = record;
  else m_eventTail->next = record;
  m_eventTail = record;
}

void NetConnection::postGroupStatus(const char* code, const char* level, RtmfpGroupTarget* group) {
  auto* record = new GroupEventRecord();
  record->kind = GroupEventRecord::kConnectionStatus;
  record->target = group;
  record->code = code;
  record->level = level;
  postGroupEvent(record);
}

void NetConnection::forgetGroupTarget(RtmfpGroupTarget* target) {
  CriticalSectionScope hold(m_eventLock);
  for (GroupEventRecord* record = m_eventHead; record != nullptr; record = record->next)
    if (record->target == target) record->target = nullptr;
}

RTMFPInterface* NetConnection::rtmfpInterface() {
  if (m_io == nullptr) return nullptr;
  // The connect thread makes the interface under m_stateLock; only this
  // thread deletes it, with the engine.
  CriticalSectionScope hold(m_io->m_stateLock);
  return m_io->m_rtmfp;
}

namespace {

void deliver(NetConnection& connection, CorePlayer& player, GroupEventRecord& record) {
  RtmfpGroupTarget* target = record.target;
  if (target == nullptr) return;
  const std::int32_t version = player.getSwfVersion();
  const char* names[4] = {nullptr, nullptr, nullptr, nullptr};
  ScriptAtom values[3];
  std::int32_t count = 0;
  auto text = [&](const char* name, const std::string& value) {
    names[count] = name;
    values[count++].setString(player, value.c_str(), version);
  };
  auto number = [&](const char* name, double value) {
    names[count] = name;
    values[count++].setDouble(value, player);
  };
  std::unique_ptr<DecodedValue> decoded;
  auto message = [&](const char* name) {
    decoded = std::make_unique<DecodedValue>(connection, record.bytes);
    names[count] = name;
    values[count++] = decoded->value();
  };
  switch (record.kind) {
    case GroupEventRecord::kConnectionStatus: {
      ScriptAtom value;
      if (target->groupStatusValue(&value)) {
        names[count] = record.code.rfind("NetStream", 0) == 0 ? "stream" : "group";
        values[count++] = value;
      }
      static_cast<void>(connection.sendStatus(record.code.c_str(), record.level.c_str(), nullptr, nullptr, nullptr,
                                              names, values, false));
      return;
    }
    case GroupEventRecord::kFetchSendNotify:
      number("index", double(record.index));
      break;
    case GroupEventRecord::kReplicationRequest:
      number("index", double(record.index));
      names[count] = "requestID";
      values[count++].setInt(record.requestId, player);
      break;
    case GroupEventRecord::kFetchResult:
      number("index", double(record.index));
      message("object");
      break;
    case GroupEventRecord::kPosting:
      message("message");
      text("messageID", groupMessageId(record.bytes.data(), std::uint32_t(record.bytes.size())));
      break;
    case GroupEventRecord::kSendTo:
      message("message");
      text("from", record.textA);
      names[count] = "fromLocal";
      values[count++] = ScriptAtom(record.flag);
      break;
    case GroupEventRecord::kStreamNotify:
      text("name", record.name);
      break;
    case GroupEventRecord::kLocalCoverage:
      break;
    case GroupEventRecord::kNeighbor:
      text("neighbor", record.textB);
      text("peerID", record.textA);
      break;
    default:
      // Stream resets and the peer-information request are the streams'
      // and the command path's.
      return;
  }
  target->sendGroupStatus(record.code.c_str(), "status", names, values, count);
}

}  // namespace

void NetConnection::serviceGroups() {
  if (m_player == nullptr) return;
  for (;;) {
    GroupEventRecord* record;
    {
      CriticalSectionScope hold(m_eventLock);
      record = m_eventHead;
      if (record == nullptr) break;
      m_eventHead = record->next;
      if (m_eventHead == nullptr) m_eventTail = nullptr;
    }
    const std::unique_ptr<GroupEventRecord> owned(record);
    deliver(*this, *m_player, *record);
  }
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
