// api/net/server_socket_object.h: the native half of sprax.net.ServerSocket.
//
// zemplar::ServerSocketObject keeps the state flags, checks the arguments,
// throws the errors and dispatches the events, on the player thread. Its
// core, zemplar::ServerSocket, is the listening TCP socket and an operation
// of the player's asynchronous-operation manager: an accept thread posts
// each accepted descriptor as a message, delivered on the player thread as
// a new Socket in a "connect" event. A descriptor whose message is never
// delivered (the core closed first) is closed with the message. The object
// never deletes its core: it shuts it down (which wakes the accept thread),
// and the manager deletes it once that thread has ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "net/transport/socket/platform_server_socket.h"
#include "platform/host/async_manager.h"
#include "platform/host/worker_thread.h"
#include "player/core/player_class_closure.h"

class CorePlayer;

namespace zemplar {

class ServerSocket;
class ServerSocketObject;

// One accepted connection; closes its descriptor unless a delivery took it.
class SocketMessage final : public NetworkASyncMessage<SocketMessage, ServerSocket> {
 public:
  explicit SocketMessage(int descriptor) : m_descriptor(descriptor) {}
  ~SocketMessage() override;
  SocketMessage(const SocketMessage&) = delete;
  SocketMessage& operator=(const SocketMessage&) = delete;
  // The descriptor, now the caller's; -1 when taken already.
  int take();

  int m_descriptor;
};

class ServerSocket final : public PlatformServerSocket, public NetworkASync {
 public:
  static constexpr std::int32_t kAcceptThreadType = 2;
  // How long the accept thread waits after a failed accept (descriptors
  // exhausted, say) before it tries again.
  static constexpr std::int64_t kAcceptRetryWaitMs = 100;

  // Registered with the player's manager, with no descriptor and no thread.
  ServerSocket(CorePlayer* player, ServerSocketObject* owner);
  // Detaches an owner still set (the object becomes closed and gets its
  // pending "close"), then waits for the accept thread.
  ~ServerSocket() override;

  void abandon() override;
  // The owner forgets the core without an event, so that deleting the core
  // later enters no player.
  void onPlayerGone() override;
  [[nodiscard]] bool isFinished() override { return m_managed && m_closed.load() && m_finished.load(); }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  // The manager closes the operation (player teardown): the accept thread
  // is woken so that it ends.
  void onClosed() override;

  // Starts the accept thread, which listens with the backlog first; true
  // when it runs (also when it already ran).
  bool startAccepting(std::int32_t backlog);
  // Closed for the manager, the accept thread woken, the descriptor given
  // up, the owner forgotten.
  void shutdown();

  void processMessage(SocketMessage& message);

  // Failed accepts so far (the thread's count; read by tests).
  [[nodiscard]] std::int64_t acceptFailures() const { return m_acceptFailures.load(); }
  // The accept thread has ended (or never started).
  [[nodiscard]] bool threadIdle() const { return m_finished.load(); }

  ServerSocketObject* m_owner;
  CorePlayer* m_player;
  TSafeThread m_acceptThread{kAcceptThreadType};
  std::int32_t m_backlog = 0;

 private:
  static void acceptLoop(void* self);
  std::atomic<bool> m_finished{true};
  std::atomic<std::int64_t> m_acceptFailures{0};
  TThreadWait m_retryWait;
};

class ServerSocketObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 372;

  ServerSocketObject(VTable* ivtable, ScriptObject* prototype);
  // Shuts a core still held down, without an event.
  ~ServerSocketObject() override;

  // ---- natives ----
  void internalBind(std::int32_t port, String* address);
  // IOError 2002 before a bind, RangeError 2006 for a negative backlog.
  void internalListen(std::int32_t backlog);
  void internalClose();
  bool internalListening() { return m_listening; }
  bool internalBound() { return m_bound; }
  String* get_localAddress();
  std::int32_t get_localPort();

  // ---- the core's calls ----
  void closeSocket();
  // The core goes while the object still uses it; with notify false,
  // without a pending "close".
  void detachSocket(bool notify = true);
  // A new Socket holding the connection, in a "connect" event (only when
  // somebody listens; else it stays open until collected).
  void deliverConnection(SocketMessage& message);

  [[nodiscard]] ServerSocket* core() const { return m_socket; }

 private:
  void dispatchPendingClose();
  [[noreturn]] void throwError(ClassClosure* errorClass, std::int32_t id);

  ServerSocket* m_socket = nullptr;
  bool m_listening = false;
  bool m_bound = false;
  bool m_closed = false;
  bool m_closeEventPending = true;
};

class ServerSocketClass final : public PlayerClassClosure {
 public:
  explicit ServerSocketClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // SecurityError 3205 outside the application and runtime sandboxes.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  bool get_isSupported() { return true; }
};

}  // namespace zemplar
