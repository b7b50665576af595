// api/net/datagram_socket_object.h: the native half of sprax.net.DatagramSocket.
//
// zemplar::DatagramSocketObject keeps the state flags, checks the arguments,
// throws the errors and dispatches the events, on the player thread. Its
// core, zemplar::DatagramSocket, is the bound UDP socket and an operation of
// the player's asynchronous-operation manager: a receive thread reads the
// datagrams pending, up to kReceiveBatch with one call, and posts each such
// batch as one message that the manager's pump delivers on the player
// thread, datagram by datagram; only when none is pending does it wait (at
// most 100 ms at a time, so it sees a close soon). A closed core's
// messages are never delivered. The messages posted and not yet delivered
// hold at most kReceiveQueueLimit bytes: what a sender faster than the
// player sends past it is dropped, as the kernel drops what its own queue
// has no room for. Without memory for its buffer the thread reports an
// "ioError" and ends. The object never deletes its core: it shuts it
// down, and the manager deletes it once its thread has ended; the
// descriptor itself is closed only after the thread has left it
// (platform_datagram_socket.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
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

// The datagrams of one read of the receive thread, in order, empty ones
// left out: per datagram its size and sender, then all their bytes one after
// another, held after the message in the same allocation; and the local
// address they came to, the same for all. Addresses stay as the kernel gave
// them (their texts are made at delivery, only when somebody listens).
class DatagramSocketDataMessage final : public NetworkASyncMessage<DatagramSocketDataMessage, DatagramSocket> {
 public:
  struct Entry {
    std::int32_t length;
    PlatformSocketAddress::Storage source;
  };
  // A message holding copies of the count datagrams read into slots (datagram
  // k at slots + k * slotCapacity); null when none of them holds a byte or
  // the memory cannot be had.
  [[nodiscard]] static DatagramSocketDataMessage* make(const PlatformDatagramSocket::Datagram* datagrams,
                                                       std::int32_t count, const std::uint8_t* slots,
                                                       std::int32_t slotCapacity);
  // Matches make's allocation; the pump deletes messages through their base.
  static void operator delete(void* message) { ::operator delete(message); }
  // Gives the message's bytes back to its socket's queue count.
  ~DatagramSocketDataMessage() override;

  // The bytes of the allocation make returned (message, entries, bytes).
  [[nodiscard]] static std::size_t sizeFor(const PlatformDatagramSocket::Datagram* datagrams, std::int32_t count);

  [[nodiscard]] const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
  // The bytes of every datagram, in order.
  [[nodiscard]] const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(entries() + m_count); }

  std::int32_t m_count = 0;
  PlatformSocketAddress::Storage m_destination{};
  // The queue count of the socket the message is charged to (null: none),
  // and the bytes charged. Shared, so that a message the pump deletes after
  // its socket is gone still has a count to give them back to.
  std::shared_ptr<std::atomic<std::size_t>> m_queuedBytes;
  std::size_t m_charged = 0;

 private:
  DatagramSocketDataMessage() = default;
};

// A later "ioError": of a send (3224: the datagram was too long), or of the
// receive thread (2031: it could not start reading).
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
  // A slot of the receive buffer holds the largest datagram; the buffer's
  // pages are taken only as datagrams reach them.
  static constexpr std::int32_t kReceiveSlotSize = 65536;
  static constexpr std::int32_t kReceiveBatch = 16;
  static constexpr std::int32_t kReceiveWaitMs = 100;
  // The bytes of messages posted and not yet delivered (or dropped) past
  // which the receive thread drops what it reads: four batches of the
  // largest datagrams, so a batch always fits an empty queue.
  static constexpr std::size_t kReceiveQueueLimit = std::size_t(4) * kReceiveBatch * kReceiveSlotSize;
  // Takes the receive thread's buffer of size bytes (freed with delete[]);
  // null when the memory cannot be had.
  using ReceiveBufferSource = std::uint8_t* (*)(std::size_t size);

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

  // The bytes of this socket's messages still queued. Any thread.
  [[nodiscard]] std::size_t queuedBytes() const { return m_queuedBytes->load(); }

  DatagramSocketObject* m_owner;
  CorePlayer* m_player;
  TSafeThread m_receiveThread{kReceiveThreadType};
  // Set before receiving starts; tests put in one that fails.
  ReceiveBufferSource m_takeReceiveBuffer = &takeReceiveBuffer;

 private:
  static void receiveLoop(void* self);
  static std::uint8_t* takeReceiveBuffer(std::size_t size);
  // Posts the datagrams read as one message unless the queue would pass
  // its limit (then they are dropped).
  void postDatagrams(const PlatformDatagramSocket::Datagram* datagrams, std::int32_t count, const std::uint8_t* slots);
  // The owner when receiving started, for the receive thread's error: only
  // compared with m_owner at delivery.
  DatagramSocketObject* m_receivingFor = nullptr;
  const std::shared_ptr<std::atomic<std::size_t>> m_queuedBytes = std::make_shared<std::atomic<std::size_t>>(0);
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
  // Each datagram of the message, in order, as a "data" event, made only
  // while somebody listens; a listener's close ends the run.
  void deliverDatagrams(const DatagramSocketDataMessage& message);
  void deliverError(std::int32_t errorID);

  [[nodiscard]] DatagramSocket* core() const { return m_socket; }

 private:
  void dispatchPendingClose();
  [[noreturn]] void throwError(ClassClosure* errorClass, std::int32_t id, const char* argument = nullptr);
  [[noreturn]] void throwIOError(std::int32_t id);

  // The script text of the address last shown, kept: a run of datagrams
  // from one sender to one socket converts each end and makes its string
  // once (strings are values, so events may share one).
  struct AddressText {
    PlatformSocketAddress::Storage address{};
    Vxgc::WriteBarrierRC<String> text;  // null until an address is shown
    std::int32_t port = 0;
    String* of(PlayerDudCore* core, const PlatformSocketAddress::Storage& shown, std::int32_t& shownPort);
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
