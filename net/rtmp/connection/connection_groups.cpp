// net/rtmp/connection/connection_groups.cpp: the group events an RTMFP
// connection's loop thread queues, delivered on the main thread: status
// events of NetGroups with their decoded messages, resets of group
// streams, connection statuses about groups, and the "setPeerInfo"
// command that tells the server where peers can reach this player.
#include <algorithm>
#include <string>
#include <vector>

#include "api/net/amf/script_variable_parser.h"
#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

void NetConnection::postGroupEvent(GroupEventRecord* record) {
  if (record == nullptr) return;
  record->next = nullptr;
  CriticalSectionScope hold(m_statusLock);
  if (m_isShutDown) {
    delete record;
    return;
  }
  if (m_groupEventTail != nullptr) m_groupEventTail->next = record;
  else m_groupEventHead = record;
  m_groupEventTail = record;
}

void NetConnection::forgetGroupTarget(RtmfpGroupTarget* target) {
  if (target == nullptr) return;
  CriticalSectionScope hold(m_statusLock);
  for (GroupEventRecord* record = m_groupEventHead; record != nullptr; record = record->next)
    if (record->target == target) record->target = nullptr;
}

std::int32_t NetConnection::queuedGroupEventCount() {
  CriticalSectionScope hold(m_statusLock);
  std::int32_t count = 0;
  for (GroupEventRecord* record = m_groupEventHead; record != nullptr; record = record->next) ++count;
  return count;
}

void NetConnection::dropGroupEvents() {
  CriticalSectionScope hold(m_statusLock);
  while (GroupEventRecord* record = m_groupEventHead) {
    m_groupEventHead = record->next;
    delete record;
  }
  m_groupEventTail = nullptr;
}

void NetConnection::deliverGroupEvents() {
  // Records queued by the handlers that run wait for the next pass.
  std::int32_t count = queuedGroupEventCount();
  while (count-- > 0) {
    GroupEventRecord* record = nullptr;
    {
      CriticalSectionScope hold(m_statusLock);
      record = m_groupEventHead;
      if (record == nullptr) return;
      m_groupEventHead = record->next;
      if (m_groupEventHead == nullptr) m_groupEventTail = nullptr;
    }
    deliverGroupEvent(*record);
    delete record;
  }
}

namespace {

// One AMF0 value (or its AMF3 form behind marker 17) of the bytes; undefined
// when they hold none.
ScriptAtom decodeValue(NetConnection& connection, const std::vector<std::uint8_t>& bytes) {
  ScriptAtom value;
  if (bytes.empty()) return value;
  VLScriptVariableParser* reader =
      connection.newCommandReader(bytes.data(), std::int32_t(std::min<std::size_t>(bytes.size(), 0x7fffffff)));
  if (reader == nullptr) return value;
  reader->serialize(value, false);
  if (reader->error()) value = ScriptAtom();
  reader->releaseReferences();
  delete reader;
  return value;
}

}  // namespace

void NetConnection::deliverGroupEvent(GroupEventRecord& record) {
  CorePlayer& player = *m_player;
  const std::int32_t version = player.getSwfVersion();
  const char* names[3] = {};
  ScriptAtom values[3];
  std::int32_t count = 0;
  auto text = [&](const char* name, const std::string& value) {
    names[count] = name;
    values[count].setString(player, value.c_str(), version);
    ++count;
  };
  auto number = [&](const char* name, double value) {
    names[count] = name;
    values[count].setDouble(value, player);
    ++count;
  };
  switch (record.kind) {
    case GroupEventRecord::kPeerToPeerReady:
      sendPeerInfo();
      return;
    case GroupEventRecord::kConnectionStatus: {
      if (m_scriptObject == nullptr) return;
      const char* groupNames[] = {"group", nullptr};
      ScriptAtom group = ScriptAtom::null();
      const bool named = record.target != nullptr && record.target->groupStatusValue(&group);
      static_cast<void>(sendStatus(record.code.c_str(), record.level.c_str(), nullptr, nullptr, nullptr,
                                   named ? groupNames : nullptr, named ? &group : nullptr, false));
      return;
    }
    case GroupEventRecord::kStreamReset: {
      RtmpStreamLink* found = nullptr;
      {
        CriticalSectionScope hold(m_lock1);
        for (RtmpStreamLink* stream = m_streams; stream != nullptr && found == nullptr; stream = stream->m_nextStream)
          if (record.streamId != 0 && stream->m_streamId == record.streamId) found = stream;
      }
      if (found != nullptr) found->onMulticastReset();
      return;
    }
    default: break;
  }
  if (record.target == nullptr) return;
  switch (record.kind) {
    case GroupEventRecord::kFetchSendNotify: number("index", double(record.index)); break;
    case GroupEventRecord::kReplicationRequest:
      number("index", double(record.index));
      names[count] = "requestID";
      values[count].setInt(record.requestId, player);
      ++count;
      break;
    case GroupEventRecord::kFetchResult:
      number("index", double(record.index));
      names[count] = "object";
      values[count++] = decodeValue(*this, record.bytes);
      break;
    case GroupEventRecord::kPosting:
      names[count] = "message";
      values[count++] = decodeValue(*this, record.bytes);
      text("messageID", groupMessageId(record.bytes.data(), std::uint32_t(record.bytes.size())));
      break;
    case GroupEventRecord::kSendTo:
      names[count] = "message";
      values[count++] = decodeValue(*this, record.bytes);
      text("from", record.textA);
      names[count] = "fromLocal";
      values[count++] = ScriptAtom(record.flag);
      break;
    case GroupEventRecord::kStreamNotify: text("name", record.name); break;
    case GroupEventRecord::kLocalCoverage: break;
    case GroupEventRecord::kNeighbor:
      text("neighbor", record.textB);
      text("peerID", record.textA);
      break;
    default: return;
  }
  record.target->sendGroupStatus(record.code.c_str(), record.level.c_str(), names, values, count);
}

void NetConnection::sendPeerInfo() {
  RTMFPInterface* rtmfp = nullptr;
  if (m_io != nullptr) {
    CriticalSectionScope hold(m_io->m_stateLock);
    rtmfp = m_io->m_rtmfp;
  }
  if (rtmfp == nullptr) return;
  const std::vector<std::string> addresses = rtmfp->peerInfoAddresses();
  CorePlayer& player = *m_player;
  VLScriptVariableParser* writer = newCommandWriter();
  if (writer == nullptr) return;
  std::uint8_t type = 20;
  if (objectEncoding() > 2) {
    writer->writeU8(0);
    type = 17;
  }
  ScriptAtom value;
  value.setString(player, "setPeerInfo", player.getSwfVersion());
  writer->serialize(value, false);
  value.setDouble(0, player);
  writer->serialize(value, false);
  value = ScriptAtom::null();
  writer->serialize(value, false);
  for (const std::string& address : addresses) {
    value.setString(player, address.c_str(), player.getSwfVersion());
    writer->serialize(value, false);
  }
  writer->releaseReferences();
  m_controlStream.send(type, writer->buffer(), std::uint32_t(writer->position()),
                       std::uint32_t(getMillisecondClock()));
  delete writer;
}
