// net/rtmp/connection/net_group.cpp: the core group: creation and join,
// the operations of native class 2108, status delivery, close and teardown.
#include "net/rtmp/connection/net_group.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "api/net/amf/script_variable_parser.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "net/rtmfp/app/group_specifier.h"
#include "net/rtmfp/player/rtmfp_flows.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmp/connection/net_connection.h"
#include "platform/host/critical_section.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

std::atomic<NetGroup::ScriptGroupFactory> g_scriptGroupFactory{nullptr};

// This platform asks nobody: peer-to-peer use is allowed at once.
std::int32_t allowPeerToPeer(CorePlayer*, ScriptObjectBase*, std::int32_t, bool*) { return 0; }

std::atomic<NetGroup::PermissionHook> g_permissionHook{&allowPeerToPeer};
std::atomic<bool> g_skipJoin{false};

bool isString(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  return v.kind() == ScriptAtom::kString || v.kind() == ScriptAtom::kInternedString;
}

// An 8-bit copy of a value handed to the interface: a string's text, the
// empty text for anything else.
std::string textOf(CorePlayer& player, const ScriptAtom& value) {
  if (!isString(value)) return {};
  char* text = player.toStringValue(value.unwrapped());
  if (text == nullptr) return {};
  std::string out(text);
  Vxgc::systemFree(text);
  return out;
}

// A string argument, or none when it is null (or missing).
struct OptionalText {
  bool present = false;
  std::string text;
  [[nodiscard]] const char* get() const { return present ? text.c_str() : nullptr; }
};

OptionalText optionalText(CorePlayer& player, const NativeCallInfo& call, std::int32_t index) {
  OptionalText out;
  if (index >= call.argc) return out;
  const ScriptAtom v = call.argv[index].unwrapped();
  if (v.isNull() || v.isUndefined()) return out;
  out.present = true;
  out.text = textOf(player, v);
  return out;
}

// An integer value as it is, anything else as a number, then to an
// unsigned 64-bit integer by truncation.
std::uint64_t indexOf(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return std::uint64_t(std::int64_t(v.intValue()));
  return vmpi::armToUint64(v.kind() == ScriptAtom::kNumber ? v.doubleValue() : player.toNumber(v, false));
}

std::int32_t intOf(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  return vmpi::armToInt32(v.kind() == ScriptAtom::kNumber ? v.doubleValue() : player.toNumber(v, false));
}

// The AMF0 bytes of one value as the connection writes its commands
// (script objects of the newer model through its switch); nothing when a
// script the value ran (a getter, writeExternal) ended the scripts and cut
// the bytes short.
std::optional<std::string> serialized(NetConnection& connection, const ScriptAtom& value) {
  VLScriptVariableParser* writer = connection.newCommandWriter();
  ScriptAtom copy = value;
  writer->serialize(copy, false);
  writer->releaseReferences();
  std::optional<std::string> bytes;
  if (!writer->scriptsEnded())
    bytes.emplace(reinterpret_cast<const char*>(writer->buffer()), std::size_t(writer->position()));
  delete writer;
  return bytes;
}

std::string messageIdOf(const std::string& bytes) {
  std::uint8_t digest[RTMFPUtil::kSHA256Size];
  if (!RTMFPUtil::sha256(bytes.data(), std::uint32_t(bytes.size()), digest)) return {};
  return hexEncode(digest, RTMFPUtil::kSHA256Size);
}

const std::uint8_t* bytesOf(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

void setText(NativeCallInfo& call, CorePlayer& player, const char* text) {
  call.result.setString(player, text != nullptr ? text : "", player.getSwfVersion());
}

}  // namespace

void NetGroup::setScriptGroupFactory(ScriptGroupFactory factory) { g_scriptGroupFactory.store(factory); }

void NetGroup::setPermissionHook(PermissionHook hook) {
  g_permissionHook.store(hook != nullptr ? hook : &allowPeerToPeer);
}

void NetGroup::setSkipJoin(bool skip) { g_skipJoin.store(skip); }

NetGroup::NetGroup(CorePlayer* player, NetConnection* connection) : m_connection(connection), m_player(player) {}

NetGroup::~NetGroup() {
  detach();
  *m_alive = false;
}

RTMFPInterface* NetGroup::rtmfp() const { return m_connection != nullptr ? m_connection->rtmfpInterface() : nullptr; }

void NetGroup::dispatchCoreMethod(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  if (call.methodIndex == kCreate) {
    if (call.argc < 3) return;
    ScriptObjectBase* link = call.argv[0].unwrapped().object();
    ScriptObjectBase* core = call.argv[1].unwrapped().object();
    ScriptObjectBase* connectionObject = call.argv[2].unwrapped().object();
    // An object that already carries native data (another group, or
    // another kind's record) is not made a group again.
    if (link == nullptr || core == nullptr || core->nativeData() != nullptr) return;
    if (connectionObject == nullptr || connectionObject->m_nativeKind != kKindConnection) return;
    auto* connection = static_cast<NetConnection*>(connectionObject->nativeData());
    if (connection == nullptr) return;
    const ScriptGroupFactory factory = g_scriptGroupFactory.load();
    NetGroup* group = factory != nullptr ? factory(player, connection, link) : nullptr;
    if (group == nullptr) return;
    group->create(call);
    return;
  }
  ScriptObjectBase* core = call.thisObject;
  if (core == nullptr || core->m_nativeKind != kKindGroup) return;
  auto* group = static_cast<NetGroup*>(core->nativeData());
  if (group == nullptr) return;
  group->invokeMethod(call);
}

void NetGroup::create(NativeCallInfo& call) {
  ScriptObjectBase* core = call.argv[1].unwrapped().object();
  core->setNativeData(this, &NetGroup::onCoreObjectDestroyed);
  m_coreObject = core;
  {
    CriticalSectionScope hold(m_connection->m_groupLock);
    m_connection->addNetGroup(this);
    core->m_nativeKind = kKindGroup;
  }
  // The join waits for the RTMFP thread, which queues its result: no lock
  // of the connection is held meanwhile.
  if (!g_skipJoin.load() && call.argc > 3) joinWith(call.argv[3]);
}

void NetGroup::joinWith(const ScriptAtom& specifier) {
  if (!isString(specifier)) return;
  char* text = m_player->toStringValue(specifier.unwrapped());
  if (text == nullptr) return queueFailure("NetGroup.Connect.Failed");
  m_groupSpecifier = text;
  Vxgc::systemFree(text);
  if (!isGroupSpecifierString(m_groupSpecifier)) return queueFailure("NetGroup.Connect.Failed");
  bool join = true;
  if (RTMFP::checkGroupSpecifier(m_groupSpecifier.c_str()) == 1) {
    bool rejected = false;
    join = g_permissionHook.load()(m_player, m_connection->m_scriptObject, 1, &rejected) == 0;
    if (rejected) queueFailure("NetGroup.Connect.Rejected");
  }
  if (!join) return;
  RTMFPInterface* rtmfp = this->rtmfp();
  m_group = rtmfp != nullptr ? rtmfp->joinNetGroup(m_groupSpecifier.c_str(), this) : nullptr;
}

void NetGroup::queueFailure(const char* code) {
  if (m_connection != nullptr) m_connection->postGroupStatus(code, "error", this);
}

void NetGroup::invokeMethod(NativeCallInfo& call) {
  CorePlayer& player = *m_player;
  const std::int32_t index = call.methodIndex;
  // The gate of a peer-to-peer group's operations; the answer never
  // refuses on this platform.
  if (m_connection != nullptr && index != kClose && !m_groupSpecifier.empty() &&
      RTMFP::checkGroupSpecifier(m_groupSpecifier.c_str()) == 1 &&
      g_permissionHook.load()(m_player, m_connection->m_scriptObject, 1, nullptr) != 0) {
    return;
  }
  RTMFPInterface* rtmfp = index == kClose ? nullptr : this->rtmfp();
  switch (index) {
    case kClose:
      if (m_inStatus) m_closePending = true;
      else close();
      return;
    case kPost:
    case kSendToNearest:
    case kSendToNeighbor:
      return send(call);
    case kGetReceiveMode: {
      const std::optional<std::string> mode =
          rtmfp != nullptr ? rtmfp->netGroupGetReceiveMode(m_group) : std::nullopt;
      return setText(call, player, mode ? mode->c_str() : "");
    }
    case kSetReceiveMode:
      if (rtmfp != nullptr && call.argc > 0)
        rtmfp->netGroupSetReceiveMode(m_group, textOf(player, call.argv[0]).c_str());
      return;
    case kGetEstimatedMemberCount:
      call.result.setDouble(rtmfp != nullptr ? rtmfp->netGroupEstimatedMemberCount(m_group) : 0.0, player);
      return;
    case kGetNeighborCount:
      call.result.setDouble(rtmfp != nullptr ? rtmfp->netGroupNeighborCount(m_group) : 0.0, player);
      return;
    case kGetLocalCoverageFrom:
    case kGetLocalCoverageTo:
      return setText(call, player, localCoverage(index == kGetLocalCoverageFrom).c_str());
    case kGetReplicationStrategy: {
      if (rtmfp == nullptr) return setText(call, player, "");
      return setText(call, player, rtmfp->netGroupGetReplicationStrategy(m_group).c_str());
    }
    case kSetReplicationStrategy:
      if (rtmfp != nullptr && call.argc > 0)
        rtmfp->netGroupSetReplicationStrategy(m_group, textOf(player, call.argv[0]).c_str());
      return;
    case kUpdateHaveBlocks:
    case kUpdateWantBlocks: {
      if (call.argc < 3) return;
      const ScriptAtom flag = call.argv[0].unwrapped();
      const bool add = flag.kind() == ScriptAtom::kBoolean && flag.booleanValue();
      const std::uint64_t start = indexOf(player, call.argv[1]);
      const std::uint64_t end = indexOf(player, call.argv[2]);
      if (rtmfp == nullptr) return;
      if (index == kUpdateHaveBlocks) rtmfp->netGroupUpdateHaveObjects(m_group, start, end, add);
      else rtmfp->netGroupUpdateWantObjects(m_group, start, end, add);
      return;
    }
    case kWriteRequestedBlock: {
      if (call.argc < 2 || m_connection == nullptr) return;
      const std::int32_t requestId = intOf(player, call.argv[0]);
      const std::shared_ptr<bool> alive = m_alive;
      const std::optional<std::string> bytes = serialized(*m_connection, call.argv[1]);
      // Script run by the serialisation may have closed the connection,
      // which ends this group, or ended the scripts.
      if (!*alive || !bytes) return;
      if (RTMFPInterface* live = this->rtmfp())
        live->netGroupWriteRequestedObject(m_group, requestId, bytesOf(*bytes), std::uint32_t(bytes->size()));
      return;
    }
    case kDenyRequestedBlock:
      if (call.argc < 1) return;
      if (rtmfp != nullptr) rtmfp->netGroupDenyRequestedObject(m_group, intOf(player, call.argv[0]));
      return;
    case kAddNeighbor:
    case kAddMemberHint: {
      bool answer = false;
      if (rtmfp != nullptr && call.argc > 0) {
        const std::string peer = textOf(player, call.argv[0]);
        answer = index == kAddNeighbor ? rtmfp->netGroupAddNeighbor(m_group, peer.c_str(), 0)
                                       : rtmfp->netGroupAddMemberHint(m_group, peer.c_str());
      }
      call.result = ScriptAtom(answer);
      return;
    }
    default:
      return;
  }
}

void NetGroup::send(NativeCallInfo& call) {
  CorePlayer& player = *m_player;
  if (m_connection == nullptr) return;
  const ScriptAtom message = call.argc > 0 ? call.argv[0] : ScriptAtom();
  const std::shared_ptr<bool> alive = m_alive;
  const std::optional<std::string> written = serialized(*m_connection, message);
  // The serialisation may run script (a getter) that closed the
  // connection, which ends this group, or that ended the scripts and cut
  // the message short: it answers as a group without a connection.
  // Otherwise the interface is looked up afterwards.
  if (!*alive || !written) {
    if (call.methodIndex == kPost) call.result = ScriptAtom::null();
    else setText(call, player, "");
    return;
  }
  const std::string& bytes = *written;
  const std::string messageId = messageIdOf(bytes);
  RTMFPInterface* rtmfp = this->rtmfp();
  switch (call.methodIndex) {
    case kPost:
      if (rtmfp != nullptr && !messageId.empty() &&
          rtmfp->netGroupPost(m_group, bytesOf(bytes), std::uint32_t(bytes.size()))) {
        setText(call, player, messageId.c_str());
      } else {
        call.result = ScriptAtom::null();
      }
      return;
    case kSendToNearest: {
      const OptionalText address = optionalText(player, call, 1);
      const OptionalText first = optionalText(player, call, 2);
      const OptionalText second = optionalText(player, call, 3);
      std::optional<std::string> answer;
      if (rtmfp != nullptr) {
        answer = rtmfp->netGroupSendToNearest(m_group, bytesOf(bytes), std::uint32_t(bytes.size()), address.get(),
                                              first.get(), second.get());
      }
      return setText(call, player, answer ? answer->c_str() : "");
    }
    default: {
      const OptionalText mode = optionalText(player, call, 1);
      std::optional<std::string> answer;
      if (rtmfp != nullptr) {
        // A missing mode is no mode the interface knows.
        answer = rtmfp->netGroupSendToNeighbor(m_group, bytesOf(bytes), std::uint32_t(bytes.size()),
                                               mode.present ? mode.text.c_str() : "");
      }
      return setText(call, player, answer ? answer->c_str() : "");
    }
  }
}

void NetGroup::sendStatus(const char* code, const char* level, const char* description, const char* details,
                          const char* const*, const ScriptAtom*) {
  // Only the script layer's groups are ever made; a bare group has nobody
  // to tell but its connection, which hears its errors.
  const bool outer = m_inStatus;
  m_inStatus = true;
  if (strcasecmp(level, "error") == 0 && m_connection != nullptr)
    static_cast<void>(m_connection->sendStatus(code, level, description, details, nullptr, nullptr, nullptr, false));
  m_inStatus = outer;
}

void NetGroup::sendGroupStatus(const char* code, const char* level, const char* const* names,
                               const ScriptAtom* values, std::int32_t count) {
  const char* terminated[8] = {};
  for (std::int32_t i = 0; i < count && i < 7; ++i) terminated[i] = names[i];
  sendStatus(code, level, nullptr, nullptr, terminated, values);
}

bool NetGroup::groupStatusValue(ScriptAtom* out) {
  *out = groupValue();
  return true;
}

void NetGroup::close() {
  NetConnection* connection = m_connection;
  if (connection == nullptr) return;
  const std::shared_ptr<bool> alive = m_alive;
  const char* names[] = {"group", nullptr};
  const ScriptAtom values[] = {groupValue()};
  static_cast<void>(connection->sendStatus("NetGroup.Connect.Closed", "status", nullptr, nullptr, nullptr, names,
                                           values, false));
  // A listener may have closed the connection, which destroyed this group
  // or let go of it: only a group still attached leaves here.
  if (!*alive || m_connection != connection) return;
  RTMFP::SpraxGroup* member = m_group;
  m_group = nullptr;
  if (RTMFPInterface* rtmfp = connection->rtmfpInterface()) rtmfp->leaveNetGroup(member, this);
  // Without a running loop the interface forgets nothing: what is queued
  // for this group is dropped here.
  connection->forgetGroupTarget(this);
}

void NetGroup::detach() {
  // The core object lets go first: script that the report below runs can
  // no longer reach this group through it.
  if (m_coreObject != nullptr) {
    m_coreObject->m_nativeKind = 0;
    m_coreObject->setNativeData(nullptr, nullptr);
    m_coreObject = nullptr;
  }
  if (m_connection == nullptr) return;
  const std::shared_ptr<bool> alive = m_alive;
  NetConnection* connection = m_connection;
  close();
  if (!*alive) return;
  connection->forgetGroupTarget(this);
  m_connection = nullptr;
}

void NetGroup::orphan() {
  if (m_coreObject != nullptr) {
    m_coreObject->m_nativeKind = 0;
    m_coreObject->setNativeData(nullptr, nullptr);
    m_coreObject = nullptr;
  }
  if (m_connection == nullptr) {
    delete this;
    return;
  }
  m_orphaned = true;
  m_closePending = true;
}

void NetGroup::onCoreObjectDestroyed(ScriptObjectBase* object, void* data) {
  auto* group = static_cast<NetGroup*>(data);
  if (group == nullptr) return;
  // The object dies inside the collector or a reference-count reap, where
  // no script may run: the report waits for the connection's next pass.
  if (group->m_coreObject == object) group->m_coreObject = nullptr;
  group->coreObjectGone();
  if (object != nullptr) {
    object->m_nativeKind = 0;
    object->setNativeData(nullptr, nullptr);
  }
  group->orphan();
}

void NetGroup::destroyConnectionGroups(NetConnection* connection) {
  // Only the groups there now: a listener of a close report may make a new
  // group on the connection, which must not keep this loop going (it ends
  // with the connection's next close or shutdown).
  NetGroup* ending;
  {
    CriticalSectionScope hold(connection->m_groupLock);
    ending = connection->m_groups;
    connection->m_groups = nullptr;
  }
  while (NetGroup* group = ending) {
    ending = group->m_next;
    group->m_next = nullptr;
    delete group;
  }
}

std::string NetGroup::localCoverage(bool from) {
  RTMFPInterface* rtmfp = this->rtmfp();
  if (rtmfp == nullptr) return {};
  return from ? rtmfp->netGroupLocalCoverageFrom(m_group) : rtmfp->netGroupLocalCoverageTo(m_group);
}

std::string NetGroup::peerGroupAddress(const char* peerId, bool* answered) {
  *answered = false;
  RTMFPInterface* rtmfp = this->rtmfp();
  if (rtmfp == nullptr) return {};
  const std::optional<std::string> text = rtmfp->convertPeerIDToGroupAddress(m_group, peerId);
  *answered = text.has_value();
  return text ? *text : "";
}

void NetGroup::info(double out[8]) {
  for (std::int32_t i = 0; i < 8; ++i) out[i] = 0;
  if (RTMFPInterface* rtmfp = this->rtmfp())
    rtmfp->netGroupInfo(m_group, out);
}
