// net/rtmp/connection/connection_groups.cpp: the group events among an
// RTMFP connection's posted events, delivered on the main thread as status
// events of NetGroups with their decoded messages, and the "setPeerInfo"
// command that tells the server where peers can reach this player.
#include <algorithm>
#include <string>
#include <vector>

#include "api/net/amf/script_variable_parser.h"
#include "net/rtmfp/player/posted_event.h"
#include "net/rtmfp/player/rtmfp_group_events.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/stream_link.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

// One AMF0 value (or its AMF3 form behind marker 17) of the bytes; undefined
// when they hold none.
ScriptAtom decodeValue(NetConnection& connection, const std::vector<std::uint8_t>& bytes) {
  ScriptAtom value;
  if (bytes.empty()) return value;
  // The size is capped at the largest signed 32-bit number, since the length is passed as one.
  VLScriptVariableParser* reader =
      connection.newCommandReader(bytes.data(), std::int32_t(std::min<std::size_t>(bytes.size(), 0x7fffffff)));
  if (reader == nullptr) return value;
  reader->serialize(value, false);
  // After a read error the value is replaced by undefined, so script does not receive a partly
  // decoded one.
  if (reader->error()) value = ScriptAtom();
  reader->releaseReferences();
  delete reader;
  return value;
}

}  // namespace

void NetConnection::deliverGroupEvent(PostedEvent& record) {
  if (record.group == nullptr) return;
  CorePlayer& player = *m_player;
  const std::int32_t version = player.getSwfVersion();
  // Names and values are parallel arrays that share the index count. Three slots are the most a
  // case below fills (kSendTo: message, from, fromLocal); a case that adds a fourth pair needs
  // larger arrays.
  const char* names[3] = {};
  ScriptAtom values[3];
  std::int32_t count = 0;
  // This helper and the next fill one slot and advance count. Cases with other value types fill
  // the slot by hand and must advance count themselves, after the name is set and not before.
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
    case PostedEvent::kFetchSendNotify: number("index", double(record.index)); break;
    case PostedEvent::kReplicationRequest:
      number("index", double(record.index));
      names[count] = "requestID";
      values[count].setInt(record.requestId, player);
      ++count;
      break;
    case PostedEvent::kFetchResult:
      number("index", double(record.index));
      names[count] = "object";
      values[count++] = decodeValue(*this, record.data);
      break;
    case PostedEvent::kPosting:
      names[count] = "message";
      values[count++] = decodeValue(*this, record.data);
      // The ID is computed from the message's encoded bytes, not from the decoded value above.
      text("messageID", groupMessageId(record.data.data(), std::uint32_t(record.data.size())));
      break;
    case PostedEvent::kSendTo:
      names[count] = "message";
      values[count++] = decodeValue(*this, record.data);
      text("from", record.peer);
      names[count] = "fromLocal";
      values[count++] = ScriptAtom(record.fromLocal);
      break;
    // Adds no pairs, so the status goes out with its code and level alone.
    case PostedEvent::kLocalCoverage: break;
    case PostedEvent::kNeighbor:
      text("neighbor", record.neighbor);
      text("peerID", record.peer);
      break;
    default:
      // Kind 7 and any kind not listed: the record's name.
      text("name", record.name);
      break;
  }
  record.group->sendGroupStatus(record.code.c_str(), record.level.c_str(), names, values, count);
}

void NetConnection::sendPeerInfo() {
  RTMFPInterface* rtmfp = nullptr;
  if (m_io != nullptr) {
    // The lock covers only the reading of the pointer, which the connect thread may be setting.
    // The interface can be used after the lock is released because only the main thread, which
    // runs this, deletes it.
    CriticalSectionScope hold(m_io->m_stateLock);
    rtmfp = m_io->m_rtmfp;
  }
  if (rtmfp == nullptr) return;
  const std::vector<std::string> addresses = rtmfp->peerInfoAddresses();
  CorePlayer& player = *m_player;
  VLScriptVariableParser* writer = newCommandWriter();
  if (writer == nullptr) return;
  std::uint8_t type = 20;
  // With AMF3 the command goes as message type 17, whose body starts with a 0 byte before the
  // values; otherwise it is a type 20 command in AMF0. The byte has to be written before any
  // value.
  if (objectEncoding() > 2) {
    writer->writeU8(0);
    type = 17;
  }
  ScriptAtom value;
  value.setString(player, "setPeerInfo", player.getSwfVersion());
  writer->serialize(value, false);
  // The transaction number 0 asks for no reply, and null stands in the place of the command
  // object. With two addresses the message therefore holds five values: the name, 0, null and the
  // two addresses.
  value.setDouble(0, player);
  writer->serialize(value, false);
  value = ScriptAtom::null();
  writer->serialize(value, false);
  for (const std::string& address : addresses) {
    value.setString(player, address.c_str(), player.getSwfVersion());
    writer->serialize(value, false);
  }
  writer->releaseReferences();
  // The payload is read straight from the writer's buffer, so the writer has to outlive this call.
  m_controlStream.send(type, writer->buffer(), std::uint32_t(writer->position()),
                       std::uint32_t(getMillisecondClock()));
  delete writer;
}
