// net/rtmp/connection/net_connection_natives.cpp: the script methods of the
// older model's NetConnection (native class 2100): the receiver checks, the
// construction of a connection object, connect with its URL rules, close,
// call with its responders, and the connection's read-only properties.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "api/net/amf/script_variable_parser.h"
#include "media/message/vl_message.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/net_group.h"
#include "net/rtmp/connection/remoting_packet.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"

namespace {

constexpr std::uint8_t kKindNetConnection = 15;
constexpr std::uint32_t kUriFlags = 0x47;

enum Method : std::int32_t {
  kConnect = 0,
  kClose = 1,
  kCall = 2,
  kAddHeader = 3,
  kGetConnectedProxyType = 4,
  kGetUsingTLS = 5,
  kGetProtocol = 6,
  kGetNearID = 7,
  kGetFarID = 8,
  kGetNearNonce = 9,
  kGetFarNonce = 10,
  kConstruct = 200,
  kCheckOnly = 201,
  // connect on behalf of an object of the other script model: a holder of
  // that object, then connect's own arguments.
  kConnectForOwner = 300,
};

std::atomic<NetConnection::ScriptConnectionFactory> g_scriptConnectionFactory{nullptr};

bool hasPrefixNoCase(const char* text, const char* prefix) {
  return text != nullptr && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The receiver when it is a connection object (its own kind, or the first
// non-zero kind along its prototypes, is 15); null otherwise.
ScriptObjectBase* connectionReceiver(const ScriptAtom& value) {
  ScriptObjectBase* receiver = value.unwrapped().object();
  ScriptObjectBase* carrier = receiver;
  std::int32_t depth = 0;
  while (carrier != nullptr && carrier->m_nativeKind == 0 && depth++ < 256) carrier = carrier->getPrototypeObject();
  return carrier != nullptr && carrier->m_nativeKind == kKindNetConnection ? receiver : nullptr;
}

NetConnection* coreOf(ScriptObjectBase* receiver) {
  return receiver->m_nativeKind == kKindNetConnection ? static_cast<NetConnection*>(receiver->nativeData())
                                                      : nullptr;
}

// Closes the core as the script's close does, without the remoting step.
void closeCore(NetConnection& core, ScriptObjectBase* receiver) {
  // Each group still attached reports its close and leaves first.
  NetGroup::destroyConnectionGroups(&core);
  core.clearUri(receiver);
  if (core.m_scriptObject != nullptr) core.notifyClosed();
  if (core.hasServerCapability32()) {
    core.m_closeRequested = true;
    core.detachScriptObject();
  }
  if (core.m_io != nullptr) core.m_io->closeTransport(1, false);
}

// A connection that only reports the failure to the receiver and goes.
void reportConnectFailure(CorePlayer& player, ScriptObjectBase* receiver) {
  NetConnection failed(&player, nullptr);
  failed.m_scriptObject = receiver;
  static_cast<void>(
      failed.sendStatus("NetConnection.Connect.Failed", "error", nullptr, nullptr, nullptr, nullptr, nullptr, false));
  failed.m_scriptObject = nullptr;
}

// connect: the URL at argument u, the arguments of the connect command
// after it. With an owner (an object of the other script model) the
// connection is made for it and the answer is false when refused, or
// undefined while a status of the old connection is being delivered.
void connectNative(CorePlayer& player, NativeCallInfo& call, ScriptObjectBase* receiver, std::int32_t u,
                   zemplar::Atom owner) {
  if (call.argc <= u) return;
  if (NetConnection* old = coreOf(receiver)) {
    if (old->m_inStatus) return;
    closeCore(*old, receiver);
  }
  call.result = ScriptAtom(false);
  char* url = player.toStringValue(call.argv[u]);
  const std::string urlText = url != nullptr ? url : "";
  if (url != nullptr) Vxgc::systemFree(url);
  UrlResolution r;
  r.resolve(urlText.c_str(), nullptr, false);
  static_cast<void>(receiver->deleteMember(player.names().constant("qpadInfo")));
  ScriptAtom uri;
  uri.setString(player, urlText.c_str(), player.getSwfVersion());
  receiver->setMember(player.names().constant("uri"), uri, kUriFlags);
  if (urlText.empty()) return reportConnectFailure(player, receiver);

  TransportKind kind = TransportKind::kRtmp;
  bool rtmpFamily = true;
  if (hasPrefixNoCase(urlText.c_str(), "rtmp:")) kind = TransportKind::kRtmp;
  else if (hasPrefixNoCase(urlText.c_str(), "rtmfp:")) kind = TransportKind::kRtmfp;
  else if (hasPrefixNoCase(urlText.c_str(), "rtmpt:")) kind = TransportKind::kRtmpt;
  else if (hasPrefixNoCase(urlText.c_str(), "rtmps:")) kind = TransportKind::kRtmps;
  else rtmpFamily = false;
  const bool exactRtmfp = strcasecmp(urlText.c_str(), "rtmfp:") == 0;
  const ScriptAtom argument = call.argv[u].unwrapped();
  const bool isNull = argument.isUndefined() || argument.isNull();
  const bool isRemoting = !rtmpFamily && !isNull;

  UrlResolution base;
  ScriptSecurityContext* creator = receiver->getSecurityContext();
  base.resolve(creator != nullptr ? creator->effectiveURL() : nullptr, nullptr, false);
  if (!isNull && !NetConnection::normalizeUrl(r, base) && !exactRtmfp) return reportConnectFailure(player, receiver);
  const std::string host = r.m_host.c_str() != nullptr ? r.m_host.c_str() : "";
  const std::string app = r.m_path.c_str() != nullptr ? r.m_path.c_str() : "";
  const std::string full = r.m_url.c_str() != nullptr ? r.m_url.c_str() : "";

  RtmpConnectionSet* set = player.m_rtmpConnectionSet;
  NetConnection* core = nullptr;
  if (owner == zemplar::atom::kUndefined) {
    core = new NetConnection(&player, set);
  } else {
    const NetConnection::ScriptConnectionFactory factory = g_scriptConnectionFactory.load();
    core = factory != nullptr ? factory(&player, owner) : nullptr;
    if (core == nullptr) return;
  }
  core->m_scriptObject = receiver;
  if (set != nullptr) set->add(core);
  core->m_isRemoting = isRemoting;
  core->m_isNullConnection = isNull;
  // A core that fails from here reports and goes at once; it is nobody's
  // native data yet, so the status handler cannot reach it.
  auto fail = [&] {
    core->notifyConnectResult(false);
    core->m_scriptObject = nullptr;
    delete core;
  };
  if (!isNull) {
    ScriptSecurityContext* context =
        player.m_secondSecurityContext != nullptr ? player.m_secondSecurityContext : creator;
    if (hasPrefixNoCase(full.c_str(), "asfunction:") ||
        player.checkURLAccess(full.c_str(), context, CorePlayer::kAccessNetwork, false) != 1) {
      return fail();
    }
    if (!isRemoting && !exactRtmfp && core->m_io != nullptr) {
      core->m_io->m_connectViaProxy =
          core->buildConnectCommand(call.argv, call.argc, urlText.c_str(), app.c_str(), true, u);
      core->m_io->m_connectDirect =
          core->buildConnectCommand(call.argv, call.argc, urlText.c_str(), app.c_str(), false, u);
      ++core->m_nextTransactionId;
    }
  }
  if (!core->startConnect(host.empty() ? urlText.c_str() : host.c_str(), r.m_port, kind)) return fail();
  call.result = ScriptAtom(true);
  // Script run above (a getter of a connect argument) may have connected the
  // object again: that connection loses the object as if it were destroyed,
  // so no connection but this one keeps a pointer to it.
  if (NetConnection* nested = coreOf(receiver)) NetConnection::onScriptObjectDestroyed(nullptr, nested);
  receiver->setNativeData(core, &NetConnection::onScriptObjectDestroyed);
  core->m_uri = urlText;
  if (isRemoting) core->addPacket(core->createPacket(full.c_str(), receiver));
  if (isNull) core->notifyConnectResult(true);
}

void closeNative(NativeCallInfo& call, ScriptObjectBase* receiver) {
  NetConnection* core = coreOf(receiver);
  if (core == nullptr || core->m_inStatus) return;
  closeCore(*core, receiver);
  // Each packet's close sends what is queued and reports; a status handler
  // may reconnect the object, which leaves this core's list as it is.
  std::vector<QAPPacket*> packets;
  for (QAPPacket* packet = core->m_packets; packet != nullptr; packet = packet->m_next) packets.push_back(packet);
  for (QAPPacket* packet : packets)
    if (core->hasPacket(packet)) packet->close();
}

// The current remoting packet, when it still takes calls.
QAPPacket* openPacket(NetConnection& core) {
  return core.m_packets != nullptr && !core.m_packets->isClosed() ? core.m_packets : nullptr;
}

void callRemoting(CorePlayer& player, NativeCallInfo& call, NetConnection& core) {
  std::string responseUri = "/";
  if (call.argc >= 2) {
    if (ScriptObjectBase* responder = call.argv[1].unwrapped().object()) {
      const std::uint32_t id = core.m_nextTransactionId++;
      core.addResponse(new ResponseObject(player.m_gc, responder, id));
      responseUri += std::to_string(id);
    }
  }
  ScriptAtom arguments;
  arguments.setNewArray(player);
  ScriptObjectBase* array = arguments.object();
  if (array == nullptr) return;
  array->incrementRef();
  for (std::int32_t i = 2; i < call.argc; ++i) array->appendElement(call.argv[i]);
  char* target = player.toStringValue(call.argv[0]);
  VLScriptVariableParser* writer = core.newRemotingWriter();
  writer->serialize(arguments, false);
  writer->releaseReferences();
  // The conversions above may have run script that closed the packet, or
  // ended the scripts and cut the arguments short: no such call goes.
  if (QAPPacket* packet = writer->scriptsEnded() ? nullptr : openPacket(core)) {
    packet->addCall(target != nullptr ? target : "", responseUri.c_str(), writer->buffer(), writer->position());
  }
  delete writer;
  if (target != nullptr) Vxgc::systemFree(target);
  array->decrementRef();
}

void addHeaderNative(CorePlayer& player, NativeCallInfo& call, ScriptObjectBase* receiver) {
  NetConnection* core = coreOf(receiver);
  if (core == nullptr || openPacket(*core) == nullptr || call.argc < 1) return;
  const ScriptAtom name = call.argv[0].unwrapped();
  if (name.kind() != ScriptAtom::kString && name.kind() != ScriptAtom::kInternedString) return;
  ScriptAtom value = call.argc > 2 ? call.argv[2] : ScriptAtom::null();
  bool mustUnderstand = false;
  if (call.argc > 1) {
    const ScriptAtom flag = call.argv[1].unwrapped();
    mustUnderstand = flag.kind() == ScriptAtom::kBoolean && flag.booleanValue();
  }
  char* text = player.toStringValue(name);
  if (value.unwrapped().isUndefined()) {
    if (QAPPacket* packet = openPacket(*core)) packet->addHeader(text, mustUnderstand, nullptr, 0);
  } else {
    VLScriptVariableParser* writer = core->newRemotingWriter();
    writer->serialize(value, false);
    writer->releaseReferences();
    if (QAPPacket* packet = writer->scriptsEnded() ? nullptr : openPacket(*core))
      packet->addHeader(text, mustUnderstand, writer->buffer(), writer->position());
    delete writer;
  }
  if (text != nullptr) Vxgc::systemFree(text);
}

void callNative(CorePlayer& player, NativeCallInfo& call, ScriptObjectBase* receiver) {
  NetConnection* core = coreOf(receiver);
  if (core == nullptr || call.argc < 1 || core->m_isNullConnection) return;
  if (core->m_isRemoting) {
    if (openPacket(*core) != nullptr) callRemoting(player, call, *core);
    return;
  }
  VLScriptVariableParser* writer = core->newCommandWriter();
  std::uint8_t type = 20;
  if (core->objectEncoding() >= 3) {
    writer->writeU8(0);
    type = 17;
  }
  ScriptAtom name = call.argv[0];
  writer->serialize(name, false);
  std::uint32_t id = 0;
  ScriptObjectBase* responder = call.argc >= 2 ? call.argv[1].unwrapped().object() : nullptr;
  if (responder != nullptr) {
    id = core->m_nextTransactionId++;
    core->addResponse(new ResponseObject(player.m_gc, responder, id));
  }
  ScriptAtom value;
  value.setDouble(double(id), player);
  writer->serialize(value, false);
  value = ScriptAtom::null();
  writer->serialize(value, false);
  for (std::int32_t i = 2; i < call.argc; ++i) {
    ScriptAtom argument = call.argv[i];
    writer->serialize(argument, false);
  }
  writer->releaseReferences();
  // A value whose script the time limit ended (its writeExternal, a getter)
  // cut the command short: none goes.
  if (!writer->scriptsEnded()) {
    core->m_controlStream.send(type, writer->buffer(), std::uint32_t(writer->position()),
                               std::uint32_t(getMillisecondClock()));
  }
  delete writer;
}

}  // namespace

void NetConnection::setScriptConnectionFactory(ScriptConnectionFactory factory) {
  g_scriptConnectionFactory.store(factory);
}

void NetConnection::onScriptObjectDestroyed(ScriptObjectBase* object, void* data) {
  auto* core = static_cast<NetConnection*>(data);
  if (core == nullptr) return;
  if (core->m_io != nullptr) core->m_io->closeTransport(1, false);
  core->detachScriptObject();
  core->m_scriptObject = nullptr;
  if (object != nullptr) object->setNativeData(nullptr, nullptr);
}

namespace {

// The RTMFP identity a getter asks for: this end's peer ID, the server's,
// or one of the session nonces, all lowercase hex. Empty when the
// connection does not run over RTMFP or has no keyed server session yet.
// Runs on the main thread, which alone deletes the engine and with it the
// interface.
std::string rtmfpIdentityText(NetConnection* core, std::int32_t methodIndex) {
  NetConnectionIO* engine = core->m_io;
  if (engine == nullptr) return {};
  RTMFPInterface* rtmfp = nullptr;
  {
    // The connect thread makes the interface under m_stateLock.
    CriticalSectionScope hold(engine->m_stateLock);
    rtmfp = engine->m_rtmfp;
  }
  if (rtmfp == nullptr) return {};
  if (methodIndex == kGetNearID) return rtmfp->localPeerId();
  RTMFPInterface::ServerSessionTexts texts = rtmfp->serverSessionTexts();
  if (methodIndex == kGetFarID) return texts.farPeerId;
  return methodIndex == kGetNearNonce ? texts.nearNonce : texts.farNonce;
}

}  // namespace

void NetConnection::nativeMethod(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  if (call.methodIndex == kConstruct) {
    if (call.argc < 1) return;
    ScriptObjectBase* object = call.argv[0].unwrapped().object();
    // An object holding another kind's core (a stream's) keeps its kind:
    // as a connection object its core would be taken for a connection.
    if (object == nullptr || (object->nativeData() != nullptr && object->m_nativeKind != kKindNetConnection)) return;
    object->m_nativeKind = kKindNetConnection;
    ScriptAtom type;
    type.setString(*player, "application/x-xqp", player->getSwfVersion());
    object->setMember(player->names().constant("contentType"), type, 0);
    return;
  }
  if (call.thisObject == nullptr) return;
  ScriptAtom self;
  self.setObject(call.thisObject);
  ScriptObjectBase* receiver = connectionReceiver(self);
  if (receiver == nullptr) return;
  NetConnection* core = coreOf(receiver);
  switch (call.methodIndex) {
    case kConnect:
      return connectNative(*player, call, receiver, 0, zemplar::atom::kUndefined);
    case kConnectForOwner: {
      // The holder names the owner; without one nothing is connected.
      ScriptObjectBase* holder = call.argc > 1 ? call.argv[0].unwrapped().object() : nullptr;
      if (holder == nullptr || holder->m_nativeKind != ScriptObjectBase::kKindHolder ||
          !zemplar::atom::isNonNull(holder->heldAtom(), zemplar::AtomKind::Object)) {
        call.result = ScriptAtom(false);
        return;
      }
      return connectNative(*player, call, receiver, 1, holder->heldAtom());
    }
    case kClose:
      return closeNative(call, receiver);
    case kCall:
      return callNative(*player, call, receiver);
    case kAddHeader:
      return addHeaderNative(*player, call, receiver);
    case kCheckOnly:
      // Only the receiver checks above: a probe of whether the object is a
      // connection, with no effect.
      return;
    case kGetConnectedProxyType: {
      call.result = ScriptAtom::null();
      if (core == nullptr || !core->isConnected() || core->m_io == nullptr) return;
      const char* names[] = {"none", "HTTP", "HTTPS", "CONNECT"};
      const std::int32_t transport = core->m_io->m_transportKind.load();
      call.result.setString(*player, transport >= 1 && transport <= 3 ? names[transport] : "none",
                            player->getSwfVersion());
      return;
    }
    case kGetUsingTLS:
      call.result = ScriptAtom::null();
      if (core != nullptr && core->isConnected() && core->m_io != nullptr)
        call.result = ScriptAtom(core->m_io->m_usingTLS.load() != 0);
      return;
    case kGetProtocol:
      if (core != nullptr && core->isConnected() && core->m_io != nullptr)
        call.result.setString(*player, core->m_io->protocolName(), player->getSwfVersion());
      return;
    case kGetNearID:
    case kGetFarID:
    case kGetNearNonce:
    case kGetFarNonce:
      if (core != nullptr) {
        const std::string text = rtmfpIdentityText(core, call.methodIndex);
        call.result.setString(*player, text.c_str(), player->getSwfVersion());
      }
      return;
    default:
      return;
  }
}
