// api/net/datagram_socket_object.h: the native half of sprax.net.DatagramSocket.
//
// zemplar::DatagramSocketObject keeps the state flags, checks the arguments,
// throws the errors and dispatches the events, on the player thread. Its
// core, zemplar::DatagramSocket, is the bound UDP socket and an operation of
// the player's asynchronous-operation manager: a receive thread reads each
// datagram pending and posts it as a message that the manager's pump
// delivers on the player thread; only when none is pending does it wait (at
// most 100 ms at a time, so it sees a close soon). A closed core's messages are never delivered. The object never
// deletes its core: it shuts it down, and the manager deletes it once its
// thread has ended; the descriptor itself is closed only after the thread
// has left it (platform_datagram_socket.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "api/events/event_dispatcher_object.h"
#include "net/transport/socket/platform_datagram_socket.h"
#include "platform/host/async_manager.h"
#include "platform/host/worker_thread.h"
#include "player/core/player_class_closure.h"
#include "player/core/sprax_string.h"

class CorePlayer;

namespace zemplar {

class ByteArrayObject;
class DatagramSocket;
class DatagramSocketObject;

// One received datagram: its bytes, held after the message in the same
// allocation, and both ends' addresses as the kernel gave them (their texts
// are made at delivery, only when somebody listens).
class DatagramSocketDataMessage final : public NetworkASyncMessage<DatagramSocketDataMessage, DatagramSocket> {
 public:
  // A message holding a copy of the datagram's bytes; null when the memory
  // cannot be had.
  [[nodiscard]] static DatagramSocketDataMessage* make(const PlatformDatagramSocket::Datagram& datagram,
                                                       const std::uint8_t* bytes);
  // Matches make's allocation; the pump deletes messages through their base.
  static void operator delete(void* message) { ::operator delete(message); }

  [[nodiscard]] const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }

  std::int32_t m_length = 0;
  PlatformSocketAddress::Storage m_source{};
  PlatformSocketAddress::Storage m_destination{};

 private:
  DatagramSocketDataMessage() = default;
};

// A later "ioError" of a send (3224: the datagram was too long).
class DatagramSocketErrorEventMessage final
    : public NetworkASyncMessage<DatagramSocketErrorEventMessage, DatagramSocket> {
 public:
  DatagramSocketErrorEventMessage(DatagramSocketObject* target, std::int32_t errorID)
      : m_target(target), m_errorID(errorID) {}
  // Compared with the core's owner at delivery, never followed otherwise.
  DatagramSocketObject* m_target;
  std::int32_t m_errorID;
};

class DatagramSocket final : public PlatformDatagramSocket, public NetworkASync {
 public:
  static constexpr std::int32_t kReceiveThreadType = 2;
  static constexpr std::int32_t kReceiveBufferSize = 65536;
  static constexpr std::int32_t kReceiveWaitMs = 100;

  // Registered with the player's manager, with no descriptor and no thread.
  DatagramSocket(CorePlayer* player, DatagramSocketObject* owner);
  // Detaches an owner still set (the object becomes closed and gets its
  // pending "close"), then waits for the receive thread.
  ~DatagramSocket() override;

  // The owner closes its socket.
  void abandon() override;
  // The owner forgets the core without an event, so that deleting the core
  // later enters no player.
  void onPlayerGone() override;
  // Closed, and no receive thread at work.
  [[nodiscard]] bool isFinished() override { return m_managed && m_closed.load() && m_finished.load(); }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }

  // Starts the receive thread; true when it runs (also when it already ran).
  bool startReceiving();
  // Closed for the manager, the descriptor shut down and given up, the
  // owner forgotten. The receive thread ends within one wait.
  void shutdown();

  void processMessage(DatagramSocketDataMessage& message);
  void processMessage(DatagramSocketErrorEventMessage& message);

  DatagramSocketObject* m_owner;
  CorePlayer* m_player;
  TSafeThread m_receiveThread{kReceiveThreadType};

 private:
  static void receiveLoop(void* self);
  // Cleared while the receive thread works; set by it as its last act.
  std::atomic<bool> m_finished{true};
};

class DatagramSocketObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 371;

  DatagramSocketObject(VTable* ivtable, ScriptObject* prototype);
  // Shuts a core still held down, without an event.
  ~DatagramSocketObject() override;

  // Whether the address (NUL-terminated UTF-8, or null) is an all-zero
  // form such as "0.0.0.0" or "::", which connect refuses: true for null,
  // for the empty text and for a text made only of the bytes '0', '.' and
  // ':'. Bytes are compared as they are (a blank or any other byte gives
  // false). The socket is not used.
  [[nodiscard]] static bool isAllZeroAddress(DatagramSocketObject* socket, const char* address);

  // ---- natives ----
  // IOError 2002 (bound, closed or a core held), RangeError 2003 (port
  // above 65535 or negative), ArgumentError 2004 (no numeric address); a
  // kernel refusal leaves the failed core, so every later bind gives 2002.
  void internalBind(std::int32_t port, String* address);
  void internalConnect(String* address, std::int32_t port);
  void internalSend(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length, String* address,
                    std::int32_t port);
  void internalReceive();
  void internalClose();
  bool internalGetConnected() { return m_connected; }
  bool internalGetBound() { return m_bound; }
  String* internalGetLocalAddress();
  std::int32_t internalGetLocalPort();
  String* internalGetRemoteAddress();
  std::int32_t internalGetRemotePort();

  // ---- the core's calls ----
  // Shuts the core down (no "close" unless one is pending) and closes the
  // object for good.
  void closeSocket();
  // The core goes while the object still uses it (player teardown); with
  // notify false, without a pending "close".
  void detachSocket(bool notify = true);
  // A received datagram as a "data" event (only when somebody listens).
  void deliverDatagram(DatagramSocketDataMessage& message);
  void deliverError(std::int32_t errorID);

  [[nodiscard]] DatagramSocket* core() const { return m_socket; }

 private:
  void dispatchPendingClose();
  [[noreturn]] void throwError(ClassClosure* errorClass, std::int32_t id, const char* argument = nullptr);
  [[noreturn]] void throwIOError(std::int32_t id);

  // The text of the address last shown: a run of datagrams from one sender
  // to one socket converts each end once.
  struct AddressText {
    PlatformSocketAddress::Storage address{};
    char text[kSocketAddressTextCapacity] = {};
    std::int32_t port = 0;
    bool known = false;
    const char* of(const PlatformSocketAddress::Storage& shown, std::int32_t& shownPort);
  };

  DatagramSocket* m_socket = nullptr;
  AddressText m_sourceText;
  AddressText m_destinationText;
  bool m_connected = false;
  bool m_bound = false;
  bool m_closed = false;
  bool m_closeEventPending = true;
};

class DatagramSocketClass final : public PlayerClassClosure {
 public:
  explicit DatagramSocketClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // SecurityError 3205 outside the application and runtime sandboxes.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  bool get_isSupported() { return true; }
};

}  // namespace zemplar
