// api/net/server_socket_object.cpp: the listening socket core with its
// accept thread, and the natives of sprax.net.ServerSocket.
#include "api/net/server_socket_object.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "api/net/net_script_support.h"
#include "api/net/socket_object.h"
#include "net/transport/socket/address_resolution.h"
#include "player/core/player_entry_guard.h"
#include "player/core/sprax_string.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Carries connections from an accept thread to script. internalBind makes the core and binds it,
// internalListen starts the thread, and each accepted descriptor then travels in a message through
// processMessage to deliverConnection, which wraps it in a new script socket. The core and the
// script object point at each other, and a close from either side clears both pointers. m_closed
// asks the accept thread to end and m_finished reports that it has, so the core has to outlive the
// moment m_finished turns true.
constexpr std::uint32_t kServerIOErrorClass = 1;
constexpr std::uint32_t kServerMaxPort = 65535;

}  // namespace

// ---- messages ----

SocketMessage::~SocketMessage() {
  // The mark for an empty message is -1 because 0 is a valid descriptor.
  if (m_descriptor != -1) ::close(m_descriptor);
}

int SocketMessage::take() {
  const int descriptor = m_descriptor;
  m_descriptor = -1;
  return descriptor;
}

// ---- the core ----

ServerSocket::ServerSocket(CorePlayer* player, ServerSocketObject* owner)
    : NetworkASync(asyncManagerOf(player), player), m_owner(owner), m_player(player) {}

ServerSocket::~ServerSocket() {
  // m_owner is cleared before the object is told, so a "close" listener that runs inside
  // detachSocket finds a core that no longer delivers to it.
  if (ServerSocketObject* owner = m_owner) {
    m_owner = nullptr;
    static_cast<void>(PlayerEntryGuard::run(owner->getCorePlayer(), [&] { owner->detachSocket(); }));
  }
  // Set before the signal and the close: a thread woken by either one tests m_closed next and
  // would otherwise go round the loop again.
  m_closed.store(true);
  m_retryWait.signal();
  static_cast<void>(PlatformServerSocket::close());
  // Real time: the body refers to this object and must have returned.
  static_cast<void>(m_acceptThread.stopWithinRealTime(2000));
}

void ServerSocket::onPlayerGone() {
  if (ServerSocketObject* owner = m_owner) {
    m_owner = nullptr;
    owner->detachSocket(false);
  }
  m_player = nullptr;
}

void ServerSocket::abandon() {
  // Goes through the object, so its flags are reset and a pending "close" is sent; closeSocket
  // then calls back into shutdown, which clears m_owner.
  if (m_owner != nullptr) m_owner->closeSocket();
}

void ServerSocket::onClosed() {
  m_retryWait.signal();
  // Shutting the descriptor down ends a pending accept.
  static_cast<void>(PlatformServerSocket::close());
}

bool ServerSocket::startAccepting(std::int32_t backlog) {
  // A second call returns here, so the backlog of the first call stays in force.
  if (!m_finished.load()) return true;  // one thread per core
  m_backlog = backlog;
  // Both fields are set before the thread starts: it reads m_backlog at once, and a later store
  // here could overwrite the true it writes when it ends. A failed start puts true back, so that
  // isFinished does not wait for a thread that never ran.
  m_finished.store(false);
  if (m_acceptThread.start(&ServerSocket::acceptLoop, this) == 0) return true;
  m_finished.store(true);
  return false;
}

void ServerSocket::shutdown() {
  m_closed.store(true);
  m_retryWait.signal();
  // Wakes an accept pending on the descriptor; the descriptor is closed
  // once that accept has returned.
  static_cast<void>(PlatformServerSocket::close());
  m_owner = nullptr;
}

void ServerSocket::acceptLoop(void* argument) {
  auto* self = static_cast<ServerSocket*>(argument);
  // A failed listen does not end the loop: accept fails until the close.
  static_cast<void>(self->listen(self->m_backlog));
  while (!self->m_closed.load()) {
    const int accepted = self->accept();
    if (accepted != -1) {
      // The message owns the descriptor from here on, so a connection that is never delivered is
      // closed by the message's destructor.
      self->postMessage(new SocketMessage(accepted));
      continue;
    }
    self->m_acceptFailures.fetch_add(1);
    // No descriptors left, or a broken listen: retrying at once would spin
    // until the close; the close signals the wait.
    if (!self->m_closed.load()) static_cast<void>(self->m_retryWait.wait(kAcceptRetryWaitMs));
  }
  // The last touch of the core: the manager may delete it from now on.
  self->m_finished.store(true);
}

void ServerSocket::processMessage(SocketMessage& message) {
  // Messages still queued when the owner has gone are dropped here without being taken.
  if (m_owner != nullptr) m_owner->deliverConnection(message);
}

// ---- the script object ----

ServerSocketObject::ServerSocketObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  captureCreationStack();
}

ServerSocketObject::~ServerSocketObject() {
  // No event while the collector destroys the object.
  m_closeEventPending = false;
  closeSocket();
}

void ServerSocketObject::throwError(ClassClosure* errorClass, std::int32_t id) {
  playerCore()->throwPlayerError(errorClass, id);
}

void ServerSocketObject::internalBind(std::int32_t port, String* address) {
  PlayerToplevel* top = playerToplevel();
  // Nothing resets m_closed, so an object that was closed once can never be bound again.
  if (m_bound || m_closed || m_socket != nullptr) throwError(top->playerClass(kServerIOErrorClass), 2002);
  // The cast folds both limits into one test: -1 becomes 4294967295 and is refused like 65536,
  // while 0 and 65535 pass.
  if (std::uint32_t(port) > kServerMaxPort) throwError(top->rangeErrorClass(), 2003);
  std::string text = address != nullptr ? std::string(SpraxString(address).c_str()) : std::string();
  if (text.empty()) text = "0.0.0.0";
  // AI_NUMERICHOST accepts only a literal address, so no name lookup can block the player thread;
  // a host name such as "localhost" ends in error 2004. AF_UNSPEC admits both IPv4 and IPv6
  // literals.
  AddressInfoList list;
  if (list.resolve(text.c_str(), port, AI_NUMERICHOST, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP) == nullptr)
    throwError(top->argumentErrorClass(), 2004);
  m_socket = new ServerSocket(getCorePlayer(), this);
  m_closeEventPending = true;
  if (!m_socket->bind(list.head())) throwError(top->playerClass(kServerIOErrorClass), 2002);
  m_bound = true;
}

void ServerSocketObject::internalListen(std::int32_t backlog) {
  PlayerToplevel* top = playerToplevel();
  if (!m_bound) throwError(top->playerClass(kServerIOErrorClass), 2002);
  if (backlog < 0) throwError(top->rangeErrorClass(), 2006);
  if (m_socket == nullptr) throwError(top->playerClass(kServerIOErrorClass), 2002);
  static_cast<void>(m_socket->startAccepting(backlog));
  m_listening = true;
}

void ServerSocketObject::internalClose() {
  if (m_socket == nullptr) throwError(playerToplevel()->playerClass(kServerIOErrorClass), 2002);
  // A close asked for by script sends no "close" event; clearing the flag first makes closeSocket
  // silent.
  m_closeEventPending = false;
  closeSocket();
}

String* ServerSocketObject::get_localAddress() {
  if (m_socket == nullptr) return nullptr;
  SpraxString text;
  if (!m_socket->getLocalAddress(text)) text.set("");
  return playerCore()->newStringUTF8CString(text.c_str());
}

std::int32_t ServerSocketObject::get_localPort() { return m_socket != nullptr ? m_socket->getLocalPort() : 0; }

void ServerSocketObject::closeSocket() {
  if (ServerSocket* core = m_socket) {
    // The core forgets the object before the event goes out. m_socket is still set while listeners
    // run, so a nested close passes the null test and repeats steps that are harmless the second
    // time.
    core->shutdown();
    dispatchPendingClose();
  }
  m_listening = false;
  m_bound = false;
  m_socket = nullptr;
  m_closed = true;
  m_closeEventPending = false;
}

void ServerSocketObject::detachSocket(bool notify) {
  if (m_socket != nullptr && notify) dispatchPendingClose();
  m_listening = false;
  m_socket = nullptr;
  m_bound = false;
  m_closed = true;
}

void ServerSocketObject::dispatchPendingClose() {
  if (!m_closeEventPending) return;
  // Cleared before the dispatch, so a listener that closes the socket again cannot cause a second
  // event.
  m_closeEventPending = false;
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("close"), false, false));
}

void ServerSocketObject::deliverConnection(SocketMessage& message) {
  runDelivery(this, [&] {
    PlayerToplevel* top = playerToplevel();
    auto* socket = static_cast<SocketObject*>(
        top->constructWithFormat<"">(top->playerClass(SocketObject::kPlayerClassId)));
    if (socket == nullptr) return;
    // The descriptor is taken only once a socket exists to hold it; if construction fails, the
    // message keeps it and closes it.
    socket->attachAccepted(message.take());
    static_cast<void>(
        dispatchServerSocketConnectEvent(playerCore()->internConstantString("connect"), false, false, socket));
  });
}

// ---- the class object ----

ScriptObject* ServerSocketClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Checked before the allocation, so a refused caller leaves no half-made object behind.
  requireApplicationSandbox(playerToplevel());
  return new (allocScriptObject(ivtable, sizeof(ServerSocketObject))) ServerSocketObject(ivtable, prototype);
}

}  // namespace zemplar
