// api/net/socket_object.cpp: the socket core, its platform socket and the
// natives of sprax.net.Socket; the class objects of Socket, XMLSocket and
// SecureSocket.
#include "api/net/socket_object.h"

#include <bit>
#include <string>

#include "api/net/byte_array_object.h"
#include "api/events/event_names.h"
#include "api/events/timer.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_entry_guard.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/sprax_string.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Carries a script socket's calls down a chain of three objects and its notifications back up. For
// each connection SocketObject makes a core and a platform socket; the core asks for a security
// decision, connects, and receives what the platform socket reports, and the script object turns
// that into events. The three are joined by raw pointers, so closing and destruction cut the links
// before an object goes. A script object detaches its core and does not delete it; destroying the
// platform socket deletes the core. The platform socket must be linked to the core before connect
// is called, which otherwise returns without asking.
constexpr std::uint32_t kSocketIllegalOperationClass = 0;
constexpr std::uint32_t kSocketIOErrorClass = 1;
constexpr std::int32_t kMaxSocketPort = 65535;

// set_endian looks script strings up here, while get_endian spells the same two names itself, so a
// changed spelling has to change in both places.
constexpr PlayerEnumEntry kSocketEndianNames[] = {
    {"bigEndian", std::int32_t(DataIOBase::kBigEndian)},
    {"littleEndian", std::int32_t(DataIOBase::kLittleEndian)},
    {nullptr, 0},
};

// Host "h" with port 80 gives "h:80"; a null host leaves just ":80".
std::string socketHostAndPort(const char* host, std::int32_t port) {
  return std::string(host != nullptr ? host : "") + ":" + std::to_string(port);
}

// The host part of the calling content's URL.
std::string socketDomainOf(ScriptSecurityContext* context) {
  // The URL is copied because urlToDomain works on the string passed to it, and that same string
  // is returned. A missing context or URL starts it off empty.
  std::string url = context != nullptr && context->url() != nullptr ? context->url() : "";
  CorePlayer::urlToDomain(url, false);
  return url;
}

}  // namespace

// ---- the platform socket ----

PlatformSocketImpl::PlatformSocketImpl(CorePlayer* player, Socket* owner) : PlatformSocket(player), m_owner(owner) {}

PlatformSocketImpl::PlatformSocketImpl(CorePlayer* player, Socket* owner, int descriptor)
    : PlatformSocket(player, descriptor), m_owner(owner) {}

PlatformSocketImpl::~PlatformSocketImpl() {
  // Both directions of the link are cut before the core is deleted, so neither side is left
  // pointing at the other. The core's own destructor then detaches it from a script object that
  // still holds it.
  Socket* owner = m_owner;
  m_owner = nullptr;
  if (owner != nullptr) owner->m_platformSocket = nullptr;
  delete owner;
}

void PlatformSocketImpl::onConnectResult(bool failed, bool) {
  if (m_owner != nullptr) m_owner->onConnectResult(failed);
}

void PlatformSocketImpl::onClose() {
  if (m_owner != nullptr) m_owner->onClose();
}

void PlatformSocketImpl::onData(bool error, const std::uint8_t* data, std::int32_t length) {
  if (m_owner != nullptr) m_owner->onDataReceived(error, data, length);
}

// ---- the core ----

Socket::Socket(SocketObject* owner) : m_owner(owner) {}

Socket::~Socket() {
  // A core destroyed while still attached hands over its failure flag, so didFailureOccur can
  // answer after the core is gone.
  if (m_owner != nullptr) m_owner->detachCore(this, m_failed);
  m_owner = nullptr;
}

Toplevel* Socket::toplevel() { return m_owner != nullptr ? m_owner->toplevel() : nullptr; }

void Socket::read(void* buffer, std::uint32_t count) {
  // The check comes before the queue is touched: with 4 bytes queued a read of 4 passes, while a
  // read of 5 throws and leaves all 4 in place.
  if (count > m_receiveQueue.available()) throwEndOfFile(toplevel());
  static_cast<void>(m_receiveQueue.read(buffer, count, false));
}

void Socket::write(const void* data, std::uint32_t count) {
  if (m_platformSocket != nullptr) m_platformSocket->appendBytes(data, count);
}

void Socket::close() {
  if (m_owner != nullptr) {
    // The owner is cleared before the platform socket closes, so a notification raised by that
    // close stops in enterPlayer and dispatches no event.
    SocketObject* owner = m_owner;
    m_owner = nullptr;
    owner->detachCore(this, m_failed);
  }
  PlatformSocketImpl* platform = m_platformSocket;
  m_platformSocket = nullptr;
  // A repeated close ends here, since the first one cleared the pointer.
  if (platform == nullptr) return;
  // The closed flag has to be set last: once it is up the manager may delete the platform socket,
  // and this core with it, so nothing after it may touch either.
  platform->close();
  // Closed for the manager, which deletes it (and this core) once its
  // connect thread, if any, has ended.
  platform->m_closed.store(true);
}

// Runs body as an entry into the player and does nothing for a detached core. Bodies can therefore
// use m_owner without testing it at their start.
template <typename Body>
void Socket::enterPlayer(Body&& body) {
  if (m_owner == nullptr) return;
  CorePlayer* player = m_owner->getCorePlayer();
  static_cast<void>(PlayerEntryGuard::run(player, [&] {
    // Tested again because the owner may have been detached between the first test and the moment
    // the guard runs this.
    if (m_owner != nullptr) body();
  }));
}

void Socket::connect(const char* host, std::int32_t port, std::int32_t attempt) {
  if (m_platformSocket == nullptr || m_platformSocket->m_closed.load() || m_owner == nullptr) return;
  // Host, port and attempt are kept in the core because the decision is answered through a
  // callback that carries only the permission; onPolicyFileResult connects with these stored
  // values.
  m_host = host != nullptr ? host : "";
  m_port = port;
  m_attempt = attempt;
  CorePlayer* player = m_owner->getCorePlayer();
  ScriptSecurityContext* context = m_owner->securityContext();
  ASyncManager* manager = player != nullptr ? player->m_asyncManager : nullptr;
  const std::int32_t operation = m_platformSocket->m_id;
  // The answer finds the core through its operation: one that was closed
  // meanwhile is not reached.
  auto request = std::make_unique<SecurityCallbackData>(player, context, [manager, operation](bool allowed) {
    if (manager == nullptr) return;
    // Each step of the lookup may yield null: the operation is no longer known, is not a net
    // socket, or has a platform socket of another type. The answer is then dropped.
    NetworkASync* found = manager->findByID(operation);
    NetSocket* socket = found != nullptr ? found->asNetSocket() : nullptr;
    auto* platform = socket != nullptr ? dynamic_cast<PlatformSocketImpl*>(socket->asPlatformSocket()) : nullptr;
    if (platform != nullptr && platform->m_owner != nullptr) platform->m_owner->onPolicyFileResult(allowed);
  });
  request->m_sourceURL = context != nullptr && context->url() != nullptr ? context->url() : "";
  request->m_targetURL = "xmlsocket://" + socketHostAndPort(host, port);
  request->m_effectiveURL = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  request->m_kind = 1;
  request->m_socketHost = m_host;
  request->m_socketPort = port;
  request->m_streamId = operation;
  if (player != nullptr) player->decideURLAccess(std::move(request));
}

// The decision gives no address: every allowed connection goes by host
// name.
void Socket::onPolicyFileResult(bool allowed) {
  if (m_platformSocket == nullptr || m_platformSocket->m_closed.load()) return;
  // A refusal dispatches no event here. It only sets the flag, which the script side learns by
  // asking didFailureOccur.
  if (!allowed) {
    m_failed = true;
    return;
  }
  // Recorded before connecting, because onConnectResult chooses between a new attempt and
  // "ioError" by this value.
  m_attempt = kByHost;
  if (m_platformSocket->connect(m_host.c_str(), m_port)) return;
  if (m_owner != nullptr) m_owner->onIOError();
}

void Socket::onConnectResult(bool failed) {
  enterPlayer([&] {
    // Held in a local because starting another connection closes this core, which clears m_owner
    // while the call is still running.
    SocketObject* owner = m_owner;
    if (failed && m_attempt == kPinned) return owner->startConnection(m_host.c_str(), m_port, kRetryByHost);
    if (failed) return owner->onIOError();
    // The time-out has already asked for the outcome, so a connection that succeeds now counts as
    // failed. The flag must be set before close, which passes it on to the script object; no
    // "connect" event follows.
    if (m_timeoutSeen) {
      m_failed = true;
      return close();
    }
    owner->onConnect();
  });
}

void Socket::onDataReceived(bool error, const std::uint8_t* data, std::int32_t length) {
  enterPlayer([&] {
    if (error) return m_owner->onIOError();
    // Dropped before the conversion to unsigned, where a length of -1 would become 4294967295.
    if (length <= 0) return;
    // The bytes are queued before the event, so a "socketData" listener can read them at once.
    static_cast<void>(m_receiveQueue.write(data, std::uint32_t(length)));
    m_owner->onSocketData(length);
  });
}

void Socket::onClose() {
  enterPlayer([&] { m_owner->onClose(); });
}

// ---- the script object ----

SocketObject::SocketObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {
  // Cleared slots leave the timer null, which stopTimeoutTimer tests before stopping it.
  m_slots = {};
}

// The core can outlive this object until the manager deletes its platform socket. Closing clears
// the core's pointer back here, so later notifications do not reach a destroyed object.
SocketObject::~SocketObject() { closeCore(); }

// Callers use the reference without a test, so the throw must not return: the line after it
// dereferences the pointer.
Socket& SocketObject::liveCore() {
  if (m_socket == nullptr) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->playerClass(kSocketIOErrorClass), 2002);
  }
  return *m_socket;
}

void SocketObject::closeCore() {
  // m_socket is not cleared here but by detachCore, which Socket::close calls back.
  if (m_socket != nullptr) m_socket->close();
}

void SocketObject::detachCore(Socket* core, bool failed) {
  // Only the core held now may detach. A call for an older core must neither drop its successor
  // nor overwrite the failure flag.
  if (m_socket != core) return;
  m_failureOccurred = failed;
  m_socket = nullptr;
}

void SocketObject::stopTimeoutTimer() {
  if (m_slots._timeoutTimer != nullptr) m_slots._timeoutTimer->stop();
}

void SocketObject::internalConnectImpl(String* host, std::int32_t port) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* c = top->playerCore();
  // Taken anew on each connect and kept, since the checks below, the later security request and
  // the platform socket all draw on these values.
  m_securityContext = top->getCurrentSecurityContext();
  m_scriptPlayer = top->getCurrentScriptPlayer();
  closeCore();
  CorePlayer* player = getCorePlayer();
  const char* callerURL = m_securityContext != nullptr && m_securityContext->url() != nullptr
                              ? m_securityContext->url()
                              : "";
  if (player != nullptr && player->m_allowNetworking == 2)
    top->throwURLAccessError(8, "Socket.connect", callerURL, nullptr);
  // The unsigned comparison covers both ends of the range: -1 turns into 4294967295 and is
  // refused, while 0 and 65535 pass.
  if (std::uint32_t(port) > std::uint32_t(kMaxSocketPort)) c->throwPlayerError(top->securityErrorClass(), 2003);
  std::string target;
  if (host != nullptr) {
    m_host.set(host);
    // Copied into a std::string because the temporary SpraxString ends with this statement.
    target = SpraxString(host).c_str();
  }
  // A null or empty host means the host the calling content came from.
  if (target.empty()) target = socketDomainOf(m_securityContext);
  if (m_securityContext != nullptr && m_securityContext->sandboxType() == ScriptSecurityContext::kLocalWithFile)
    c->throwPlayerError(top->securityErrorClass(), 2010);
  startConnection(target.c_str(), port, Socket::kFirstAttempt);
}

void SocketObject::startConnection(const char* host, std::int32_t port, std::int32_t attempt) {
  closeCore();
  // Reset after closeCore, because detaching the old core has just stored that core's flag here.
  m_failureOccurred = false;
  auto* made = new Socket(this);
  auto* platform = new PlatformSocketImpl(getCorePlayer(), made);
  made->m_platformSocket = platform;
  // Settings made before connecting, or during an earlier connection, live in this object and are
  // copied into each new core.
  made->m_endian = m_endian;
  made->m_objectEncoding = m_objectEncoding;
  platform->m_scriptPlayer = m_scriptPlayer;
  // The core is registered before connect, so an answer that arrives during that call finds it as
  // the current one.
  m_socket = made;
  made->connect(host, port, attempt);
}

// Wires the objects as startConnection does but never calls connect, so no security decision is
// asked. The stored host and security context stay as they were.
void SocketObject::attachAccepted(int descriptor) {
  closeCore();
  m_failureOccurred = false;
  auto* made = new Socket(this);
  auto* platform = new PlatformSocketImpl(getCorePlayer(), made, descriptor);
  made->m_platformSocket = platform;
  made->m_endian = m_endian;
  made->m_objectEncoding = m_objectEncoding;
  platform->m_scriptPlayer = m_scriptPlayer;
  m_socket = made;
}

String* SocketObject::internalGetSecurityErrorMessage(String* host, std::int32_t port) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* c = top->playerCore();
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  const char* effective = context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  // The temporary SpraxString lives until the end of the full statement, long enough for its
  // characters to be copied into the result.
  const std::string destination = socketHostAndPort(host != nullptr ? SpraxString(host).c_str() : "", port);
  return c->formatErrorText(2048, c->newStringUTF8CString(effective), c->newStringUTF8CString(destination.c_str()));
}

// Asking has a side effect: it marks the time-out as seen, and a connection that succeeds
// afterwards is closed as failed. It is therefore not a harmless query to call at other times.
bool SocketObject::didFailureOccur() {
  if (m_socket == nullptr) return m_failureOccurred;
  m_socket->m_timeoutSeen = true;
  return m_socket->m_failed;
}

bool SocketObject::wasCalledByAppContent(String* version) {
  if (m_securityContext == nullptr || m_securityContext->sandboxType() != ScriptSecurityContext::kApplication)
    return false;
  // Without a version the application sandbox alone decides.
  if (version == nullptr || version->length() == 0) return true;
  if (!version->equalsLatin1("kyn2.0")) return false;
  CorePlayer* player = getCorePlayer();
  // The bound itself is excluded: 667 answers false and 668 true.
  return player != nullptr && player->m_playerVersion > 667;
}

void SocketObject::internalClose() {
  Socket* closing = &liveCore();
  if (PlatformSocketImpl* platform = closing->m_platformSocket) platform->setState(NetSocket::kClosed, true);
  // A failed attempt may have closed the core, or (a pinned attempt) put a
  // new one in its place: whichever is held now closes.
  closeCore();
}

void SocketObject::flush() {
  Socket& socket = liveCore();
  if (socket.m_platformSocket != nullptr) socket.m_platformSocket->flushSendQueue();
}

bool SocketObject::get_connected() {
  // Holding a core is not enough, as one exists from startConnection on, while the decision and
  // the attempt are still pending.
  return m_socket != nullptr && m_socket->m_platformSocket != nullptr &&
         m_socket->m_platformSocket->state() == NetSocket::kConnected;
}

// Throws without a core, unlike the connected, address and port getters, which answer with a
// default.
std::uint32_t SocketObject::get_bytesAvailable() { return liveCore().available(); }

String* SocketObject::get_endian() {
  return playerCore()->internConstantString(m_endian == DataIOBase::kLittleEndian ? "littleEndian" : "bigEndian");
}

void SocketObject::set_endian(String* type) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(type, "endian");
  // Stored here and in a live core: this copy outlasts the connection and seeds the next one,
  // while the core's copy applies to the current one.
  m_endian = std::uint32_t(top->enumFromString(kSocketEndianNames, "type", type));
  if (m_socket != nullptr) m_socket->m_endian = m_endian;
}

void SocketObject::set_objectEncoding(std::uint32_t version) {
  // Checked before either copy changes, so a refused version leaves the previous encoding in
  // force.
  if (version != DataIOBase::kAmf0 && version != DataIOBase::kAmf3) {
    PlayerToplevel* top = playerToplevel();
    top->playerCore()->throwPlayerError(top->argumentErrorClass(), 2008,
                                        playerCore()->newConstantStringLatin1("objectEncoding"));
  }
  m_objectEncoding = version;
  if (m_socket != nullptr) m_socket->m_objectEncoding = version;
}

String* SocketObject::get_localAddress() {
  if (m_socket == nullptr || m_socket->m_platformSocket == nullptr) return nullptr;
  SpraxString text;
  if (!m_socket->m_platformSocket->getLocalAddress(text, nullptr)) return nullptr;
  return playerCore()->newStringUTF8CString(text.c_str());
}

std::int32_t SocketObject::get_localPort() {
  if (m_socket == nullptr || m_socket->m_platformSocket == nullptr) return 0;
  return m_socket->m_platformSocket->getLocalPort();
}

String* SocketObject::get_remoteAddress() {
  if (m_socket == nullptr || m_socket->m_platformSocket == nullptr) return nullptr;
  SpraxString text;
  if (!m_socket->m_platformSocket->getRemoteAddress(text, nullptr)) return nullptr;
  return playerCore()->newStringUTF8CString(text.c_str());
}

std::int32_t SocketObject::get_remotePort() {
  if (m_socket == nullptr || m_socket->m_platformSocket == nullptr) return 0;
  return m_socket->m_platformSocket->getRemotePort();
}

void SocketObject::readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  // The core is asked for first, so on a closed socket the IOError comes before a complaint about
  // null bytes. The string methods below check their arguments first.
  Socket& socket = liveCore();
  playerToplevel()->checkNull(bytes, "bytes");
  socket.readBytes(bytes->file(), offset, length);
}

// The 32 bits are reinterpreted, not converted: 0x3F800000 reads as 1.0, not as 1065353216.
double SocketObject::readFloat() { return double(std::bit_cast<float>(liveCore().readU32())); }

String* SocketObject::readMultiByte(std::uint32_t length, String* charSet) {
  playerToplevel()->checkNull(charSet, "charSet");
  return liveCore().readMultiByte(length, charSet);
}

void SocketObject::writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length) {
  Socket& socket = liveCore();
  playerToplevel()->checkNull(bytes, "bytes");
  socket.writeBytes(bytes->file(), offset, length);
}

// The value is narrowed to single precision before its bits are written, so 0.1 is sent as roughly
// 0.100000001.
void SocketObject::writeFloat(double value) { liveCore().writeU32(std::bit_cast<std::uint32_t>(float(value))); }

void SocketObject::writeMultiByte(String* value, String* charSet) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(value, "value");
  top->checkNull(charSet, "charSet");
  liveCore().writeMultiByte(value, charSet);
}

void SocketObject::writeUTF(String* value) {
  playerToplevel()->checkNull(value, "value");
  liveCore().writeUTF(value);
}

void SocketObject::writeUTFBytes(String* value) {
  playerToplevel()->checkNull(value, "value");
  liveCore().writeUTFBytes(value);
}

// ---- events ----

void SocketObject::onConnect() {
  // Stopped before the event, so that a timer set by a listener that connects again is left
  // running.
  stopTimeoutTimer();
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("connect"), false, false));
}

void SocketObject::onSocketData(std::int32_t length) {
  // The event carries the size of this delivery, not of the queue: when 5 bytes arrive behind 10
  // unread ones it reports 5, while bytesAvailable gives 15.
  static_cast<void>(dispatchProgressEvent(playerCore()->internConstantString("socketData"), false, false,
                                          std::uint64_t(length), 0));
}

// The connection the event belongs to closes after its listeners ran (they
// may still read what it received); one a listener started meanwhile is
// left alone.
void SocketObject::closeCoreAfterEvent(const Socket* ending) {
  // The argument is only compared, never dereferenced, because listeners may already have closed
  // that core.
  if (m_socket == ending) closeCore();
}

void SocketObject::onClose() {
  // Remembered before the dispatch, since a listener may connect again and replace m_socket.
  const Socket* ending = m_socket;
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("close"), false, false));
  closeCoreAfterEvent(ending);
}

void SocketObject::onIOError() {
  const Socket* ending = m_socket;
  // As in onConnect, the timer stops before listeners run, so one started by a reconnecting
  // listener survives.
  stopTimeoutTimer();
  static_cast<void>(
      dispatchIOErrorEvent(playerCore()->internConstantString("ioError"), false, false, 2031, m_host.get()));
  closeCoreAfterEvent(ending);
}

// ---- class objects ----

ScriptObject* SocketClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The size given to the allocator must be that of the class constructed in the memory.
  return new (allocScriptObject(ivtable, sizeof(SocketObject))) SocketObject(ivtable, prototype);
}

ScriptObject* XMLSocketClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(XMLSocketObject))) XMLSocketObject(ivtable, prototype);
}

ScriptObject* SecureSocketClass::createInstance(VTable*, ScriptObject*) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  // Nothing is returned after this, so the function depends on the throw not coming back.
  top->playerCore()->throwPlayerError(top->playerClass(kSocketIllegalOperationClass), 2014);
}

}  // namespace zemplar
