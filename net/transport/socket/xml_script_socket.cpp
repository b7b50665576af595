// net/transport/socket/xml_script_socket.cpp: the older model's XML socket
// natives, its socket, its connect records and their time-out sweep.
#include "net/transport/socket/xml_script_socket.h"

#include <string>

#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/player_entry_guard.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"

namespace {

constexpr std::int32_t kMaxPort = 65535;
constexpr std::int32_t kHighestReservedPort = 1023;
// The caller's value of a socket decision: 1 for reserved ports or exact
// domains, 2 otherwise.
constexpr std::int32_t kDecisionReserved = 1;
constexpr std::int32_t kDecisionOpen = 2;
// The address state of a first attempt, and of the retry by host name.
constexpr std::int32_t kFirstAttempt = 0;
constexpr std::int32_t kRetryByHost = 1;

std::uint32_t socketClockNow() { return std::uint32_t(getMillisecondClock()); }

// A value as the natives read integers: integers directly, anything else
// through ToNumber and ToUint32.
std::uint32_t integerArgument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return std::uint32_t(v.intValue());
  return doubleToUInt32(player.toNumber(v, false));
}

std::int32_t contentSwfVersion(CorePlayer& player, ScriptObjectBase* object) {
  ScriptSecurityContext* context = object->getSecurityContext();
  return context != nullptr ? context->swfVersion() : player.getSwfVersion();
}

// A decision on its way: what the object's native data points at while the
// policy files decide. The object clears m_object when it dies; the
// completion holds its own reference.
struct PendingDecision {
  CorePlayer* player = nullptr;
  ScriptObjectBase* object = nullptr;
  ScriptSecurityContext* context = nullptr;
  std::string host;
  std::int32_t port = 0;
  std::int32_t addressState = kFirstAttempt;
  bool cancelled = false;
};
using PendingDecisionRef = std::shared_ptr<PendingDecision>;

void destroyPendingData(ScriptObjectBase*, void* data) {
  auto* ref = static_cast<PendingDecisionRef*>(data);
  (*ref)->object = nullptr;
  delete ref;
}

// Runs as the object dies, often inside a collection: nothing here may enter
// the player (which may be gone already), run script or allocate. The socket
// lets go of the object first, so closing an attempt finds nobody to report
// its failure to; closing also releases a connect blocked in the kernel, and
// the manager deletes the socket once its connect thread has ended.
void destroySocketData(ScriptObjectBase* object, void* data) {
  auto* socket = static_cast<XMLScriptSocket*>(data);
  if (socket == nullptr || socket->object() != object) return;
  socket->release();
  socket->setState(NetSocket::kClosed, true);
}

// The natives work on XML socket objects alone: a plain object without
// native data, or one whose native data is already its socket or its pending
// decision. Any other native object (an Array, a Date, a clip, another
// class's object) is a wrong receiver: its kind and native data are not the
// socket's to replace.
bool isSocketReceiver(const ScriptObjectBase& object) {
  switch (object.m_nativeKind) {
    case 0:
      return object.nativeData() == nullptr;
    case kKindXmlSocket:
    case kKindXmlSocketDecision:
      return true;
    default:
      return false;
  }
}

XMLScriptSocket* socketOf(ScriptObjectBase* object) {
  if (object->m_nativeKind != kKindXmlSocket) return nullptr;
  return static_cast<XMLScriptSocket*>(object->nativeData());
}

PendingDecision* pendingOf(ScriptObjectBase* object) {
  if (object->m_nativeKind != kKindXmlSocketDecision || object->nativeData() == nullptr) return nullptr;
  return static_cast<PendingDecisionRef*>(object->nativeData())->get();
}

// The decision no longer concerns the object.
void detachPending(ScriptObjectBase* object) {
  auto* ref = static_cast<PendingDecisionRef*>(object->nativeData());
  object->setNativeData(nullptr, nullptr);
  object->m_nativeKind = 0;
  if (ref == nullptr) return;
  (*ref)->object = nullptr;
  delete ref;
}

// Calls the object's method with the arguments already pushed (first on
// top), drops the result and lets queued actions run.
void callObjectMethod(CorePlayer& player, ScriptObjectBase* object, const char* name, std::int32_t argc) {
  const bool ranScript = player.callFunctionByName(object, nullptr, name, argc);
  static_cast<void>(player.stack().pop());
  if (ranScript) player.notifyDoActionsManager(false);
}

// A success is reported at once; a first failure only marks the record,
// whose deadline reports it.
void dispatchOnConnect(CorePlayer& player, ScriptObjectBase* object, bool success) {
  XmlSocketRecords* records = XmlSocketRecords::find(player);
  SocketRecord* record = records != nullptr ? records->recordOf(object) : nullptr;
  if (record == nullptr) return;
  if (!success && !record->m_failureSeen) {
    record->m_failureSeen = true;
    return;
  }
  // The record's hold ends here: the call keeps the object alive itself.
  object->incrementRef();
  records->remove(record);
  player.pushScriptArgument(ScriptAtom(success));
  callObjectMethod(player, object, "onConnect", 1);
  object->decrementRef();
}

void startConnect(CorePlayer& player, ScriptObjectBase* object, const std::string& host, std::int32_t port,
                  std::int32_t addressState);

void openSocket(CorePlayer& player, ScriptObjectBase* object, const std::string& host, std::int32_t mode,
                const PlatformSocketAddress& address, std::int32_t port) {
  auto* socket = new XMLScriptSocket(&player, object, mode, address);
  const bool started = address.isValid() ? socket->connectToAddress(address, host.c_str(), port)
                                         : socket->connect(host.c_str(), port);
  if (!started) socket->release();
}

void onDecision(const PendingDecisionRef& pending, bool allowed) {
  ScriptObjectBase* object = pending->object;
  if (object == nullptr) return;
  CorePlayer& player = *pending->player;
  CurrentSecurityContextScope scope(player, pending->context);
  detachPending(object);
  if (pending->cancelled) return;
  if (!allowed) return dispatchOnConnect(player, object, false);
  // The policy files give no address: the socket connects by host name.
  openSocket(player, object, pending->host, XMLScriptSocket::kModeByHost, PlatformSocketAddress(), pending->port);
}

void startConnect(CorePlayer& player, ScriptObjectBase* object, const std::string& host, std::int32_t port,
                  std::int32_t addressState) {
  // connect released the object's socket before converting its arguments,
  // but a conversion may run script that connected the object again: that
  // socket lets go of it too, or it would keep reporting to the object.
  if (XMLScriptSocket* socket = socketOf(object)) socket->release();
  if (object->m_nativeKind == kKindXmlSocketDecision) detachPending(object);
  ScriptSecurityContext* context = object->getSecurityContext();
  const std::string hostAndPort = host + ":" + std::to_string(port);

  auto pending = std::make_shared<PendingDecision>();
  pending->player = &player;
  pending->object = object;
  pending->context = context;
  pending->host = host;
  pending->port = port;
  pending->addressState = addressState;
  auto request = std::make_unique<SecurityCallbackData>(
      &player, context, [pending](bool allowed) { onDecision(pending, allowed); });
  request->m_sourceURL = context != nullptr && context->url() != nullptr ? context->url() : "";
  request->m_targetURL = "xmlsocket://" + hostAndPort;
  request->m_effectiveURL = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  const bool exact = context != nullptr && context->isExactDomainFlagSet();
  request->m_kind = exact || port <= kHighestReservedPort ? kDecisionReserved : kDecisionOpen;
  request->m_socketHost = host;
  request->m_socketPort = port;

  object->m_nativeKind = kKindXmlSocketDecision;
  object->setNativeData(new PendingDecisionRef(pending), &destroyPendingData);
  player.decideURLAccess(std::move(request));
}

void connectNative(CorePlayer& player, NativeCallInfo& call) {
  ScriptObjectBase* object = call.thisObject;
  if (call.argc != 2) return;
  if (XMLScriptSocket* socket = socketOf(object)) socket->release();
  // Compared signed, and refused when negative as well: no port lies there.
  const auto port = std::int32_t(integerArgument(player, call.argv[1]));
  call.result = ScriptAtom(false);
  if (port > kMaxPort || port < 0) return;
  ScriptSecurityContext* context = object->getSecurityContext();
  if (context == nullptr) return;
  const std::string contextURL = context->url() != nullptr ? context->url() : "";

  std::string host;
  const ScriptAtom hostValue = call.argv[0].unwrapped();
  if (!hostValue.isNull() && !hostValue.isUndefined()) {
    SpraxString text;
    player.toSpraxString(hostValue, text);
    if (text.c_str() != nullptr) host = text.c_str();
  }
  if (host.empty()) {
    host = contextURL;
    CorePlayer::urlToDomain(host, false);
  }
  const std::string checked = "http://" + host;
  if (player.checkURLAccess(checked.c_str(), context, CorePlayer::kAccessNetwork, false) != CorePlayer::kAccessAllowed)
    return;
  XmlSocketRecords::of(player).ensureRecord(object);
  startConnect(player, object, host, port, kFirstAttempt);
  call.result = ScriptAtom(true);
}

// Several arguments form one message: their texts, then one zero byte.
void sendNative(CorePlayer& player, NativeCallInfo& call) {
  XMLScriptSocket* socket = socketOf(call.thisObject);
  if (socket == nullptr || socket->state() <= NetSocket::kConnectingByHost) return;
  for (std::int32_t i = 0; i < call.argc; ++i) {
    SpraxString text;
    player.toSpraxString(call.argv[i], text);
    if (text.c_str() == nullptr) break;
    socket->appendString(text.c_str());
  }
  socket->appendByte(0);
  socket->flushSendQueue();
}

// Closed quietly: the script that closes hears no onClose.
void closeNative(NativeCallInfo& call) {
  XMLScriptSocket* socket = socketOf(call.thisObject);
  if (socket == nullptr) return;
  socket->setState(NetSocket::kClosed, true);
  socket->release();
}

// The entry of every socket callback: an aborting heap aborts the player,
// a refused heap skips the callback.
template <typename Body>
void enterPlayer(CorePlayer* player, Body&& body) {
  static_cast<void>(PlayerEntryGuard::run(player, std::forward<Body>(body)));
}

}  // namespace

void xmlSocketNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr || call.thisObject == nullptr || !isSocketReceiver(*call.thisObject)) return;
  switch (call.methodIndex) {
    case 0: return connectNative(*player, call);
    case 1: return sendNative(*player, call);
    case 2: return closeNative(call);
    default: return;
  }
}

// ---- the socket ----

XMLScriptSocket::XMLScriptSocket(CorePlayer* player, ScriptObjectBase* object, std::int32_t mode,
                                 const PlatformSocketAddress& expectedAddress)
    : PlatformSocket(player), m_player(player), m_object(object), m_mode(mode), m_expectedAddress(expectedAddress) {
  object->m_nativeKind = kKindXmlSocket;
  object->setNativeData(this, &destroySocketData);
}

XMLScriptSocket::~XMLScriptSocket() { release(); }

void XMLScriptSocket::release() {
  if (m_object != nullptr) {
    m_object->setNativeData(nullptr, nullptr);
    m_object->m_nativeKind = 0;
    m_object = nullptr;
  }
  m_closed.store(true);
  finishHook();
}

// Each callback tests for its object before it enters the player: a socket
// released (or closed as its object dies) has nobody to report to.
void XMLScriptSocket::onConnectResult(bool failed, bool) {
  if (m_object == nullptr) return;
  enterPlayer(m_player, [&] {
    ScriptObjectBase* object = m_object;
    if (object == nullptr) return;
    if (failed && m_mode == kModeSiteAddress) {
      // One retry, by a fresh decision.
      const std::string host = getHost();
      const std::int32_t port = getPort();
      release();
      return startConnect(*m_player, object, host, port, kRetryByHost);
    }
    dispatchOnConnect(*m_player, object, !failed);
  });
}

void XMLScriptSocket::onClose() {
  if (m_object == nullptr) return;
  enterPlayer(m_player, [&] {
    if (m_object == nullptr) return;
    callObjectMethod(*m_player, m_object, "onClose", 0);
  });
}

void XMLScriptSocket::onData(bool error, const std::uint8_t* data, std::int32_t length) {
  if (m_object == nullptr || error || length <= 0) return;
  enterPlayer(m_player, [&] {
    m_message.feed(data, std::size_t(length), [&](const std::string& message) {
      // The object may close or drop the socket from its handler.
      ScriptObjectBase* object = m_object;
      if (object == nullptr) return;
      object->incrementRef();
      ScriptAtom text;
      text.setString(*m_player, message.c_str(), contentSwfVersion(*m_player, object));
      m_player->pushScriptArgument(text);
      callObjectMethod(*m_player, object, "onData", 1);
      object->decrementRef();
    });
  });
}

// ---- the records ----

SocketRecord::SocketRecord(CorePlayer& player, ScriptObjectBase* object) : Vxgc::GCRoot(player.m_gc) {
  std::uint32_t timeout = XmlSocketRecords::kDefaultTimeoutMs;
  ScriptAtom value;
  if (player.getMemberByName(object, "timeout", value, 0, nullptr)) {
    timeout = integerArgument(player, value);
    if (timeout < XmlSocketRecords::kMinTimeoutMs) timeout = XmlSocketRecords::kMinTimeoutMs;
    if (timeout > XmlSocketRecords::kMaxTimeoutMs) timeout = XmlSocketRecords::kMaxTimeoutMs;
  }
  m_deadline = socketClockNow() + timeout;
  m_handle.reset(object);
}

XmlSocketRecords::~XmlSocketRecords() {
  while (m_head != nullptr) remove(m_head);
}

XmlSocketRecords& XmlSocketRecords::of(CorePlayer& player) {
  if (player.m_xmlSocketRecords == nullptr) player.m_xmlSocketRecords = std::make_unique<XmlSocketRecords>(player);
  return static_cast<XmlSocketRecords&>(*player.m_xmlSocketRecords);
}

XmlSocketRecords* XmlSocketRecords::find(CorePlayer& player) {
  return static_cast<XmlSocketRecords*>(player.m_xmlSocketRecords.get());
}

SocketRecord* XmlSocketRecords::recordOf(const ScriptObjectBase* object) const {
  for (SocketRecord* r = m_head; r != nullptr; r = r->m_next) {
    if (r->m_handle.resolve() == object) return r;
  }
  return nullptr;
}

SocketRecord& XmlSocketRecords::ensureRecord(ScriptObjectBase* object) {
  if (SocketRecord* existing = recordOf(object)) return *existing;
  auto* record = new SocketRecord(m_player, object);
  SocketRecord** tail = &m_head;
  while (*tail != nullptr) tail = &(*tail)->m_next;
  *tail = record;
  return *record;
}

void XmlSocketRecords::remove(SocketRecord* record) {
  for (SocketRecord** link = &m_head; *link != nullptr; link = &(*link)->m_next) {
    if (*link != record) continue;
    *link = record->m_next;
    delete record;
    return;
  }
}

void XmlSocketRecords::sweep() {
  const std::uint32_t now = socketClockNow();
  SocketRecord* record = m_head;
  while (record != nullptr) {
    SocketRecord* next = record->m_next;
    ScriptObjectBase* object = record->m_handle.resolve();
    if (object == nullptr) {
      remove(record);
    } else if (std::int32_t(now - record->m_deadline) > 0) {
      record->m_failureSeen = true;
      record->m_timedOut = true;
      if (XMLScriptSocket* socket = socketOf(object)) {
        socket->release();
      } else if (PendingDecision* pending = pendingOf(object)) {
        pending->cancelled = true;
      }
      // Removes the record; the call may change the list, so the walk
      // starts over from the head.
      dispatchOnConnect(m_player, object, false);
      next = m_head;
    }
    record = next;
  }
}
