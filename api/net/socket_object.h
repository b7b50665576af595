// api/net/socket_object.h: the native half of sprax.net.Socket, with the
// instance types of XMLSocket and SecureSocket.
//
// zemplar::Socket, the socket core, is a data input and output: its input
// is a queue of received bytes, its output the send queue of its platform
// socket (zemplar::PlatformSocketImpl, which forwards the platform socket's
// notifications to it). The core drives the connect sequence (security
// decision, connect, the one retry by host name) and turns notifications
// into calls on its owner, the script object zemplar::SocketObject, which
// dispatches the events. The object never deletes a core: it detaches it;
// the platform socket, an operation of the player's asynchronous-operation
// manager, is deleted by the manager once closed and idle, and deletes its
// core. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "api/events/event_dispatcher_object.h"
#include "api/net/data_io.h"
#include "gc/write_barrier.h"
#include "net/transport/socket/byte_chunk_queue.h"
#include "net/transport/socket/platform_socket.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

class ScriptMovie;
class ScriptSecurityContext;

namespace zemplar {

class ByteArrayObject;
class EventObject;
class Socket;
class SocketObject;

class PlatformSocketImpl final : public PlatformSocket {
 public:
  // An outgoing connection, closed until the decision lets it start.
  PlatformSocketImpl(CorePlayer* player, Socket* owner);
  // A connection accepted by a server socket: connected at once.
  PlatformSocketImpl(CorePlayer* player, Socket* owner, int descriptor);
  // Deletes the core.
  ~PlatformSocketImpl() override;

  void onConnectResult(bool failed, bool quiet) override;
  void onClose() override;
  void onData(bool error, const std::uint8_t* data, std::int32_t length) override;

  Socket* m_owner;
};

class Socket final : public DataInput, public DataOutput {
 public:
  // Kinds of connect attempt (m_attempt).
  static constexpr std::int32_t kFirstAttempt = 0;
  static constexpr std::int32_t kRetryByHost = 1;   // after a pinned attempt failed
  static constexpr std::int32_t kPinned = 2;        // to the address the policy came from
  static constexpr std::int32_t kByHost = 3;        // the decision gave no address

  // Object encoding 3 and big-endian until the owner copies its own.
  explicit Socket(SocketObject* owner);
  ~Socket() override;

  // The owner's toplevel; null once detached.
  Toplevel* toplevel() override;
  std::uint32_t available() override { return m_receiveQueue.available(); }
  // EOFError 2030, nothing consumed, when fewer bytes are queued.
  void read(void* buffer, std::uint32_t count) override;
  // Appended to the platform socket's send queue unless it is closed (then
  // the bytes are dropped).
  void write(const void* data, std::uint32_t count) override;

  // Detaches the owner (which keeps m_failed) and closes the platform
  // socket, marking it closed for the manager.
  void close();
  // Asks the security decision for host:port; the connection starts when
  // it allows.
  void connect(const char* host, std::int32_t port, std::int32_t attempt);
  void onPolicyFileResult(bool allowed);
  // The platform socket's notifications, each a proper entry into the
  // player; nothing once detached.
  void onConnectResult(bool failed);
  void onDataReceived(bool error, const std::uint8_t* data, std::int32_t length);
  void onClose();

  PlatformSocketImpl* m_platformSocket = nullptr;
  SocketObject* m_owner;
  ByteChunkQueue m_receiveQueue;
  std::int32_t m_attempt = kFirstAttempt;
  bool m_timeoutSeen = false;  // the script side's time-out asked didFailureOccur
  bool m_failed = false;       // refused, or connected after the time-out

 private:
  template <typename Body>
  void enterPlayer(Body&& body);
  std::string m_host;
  std::int32_t m_port = 0;
};

class SocketObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 349;

  SocketObject(VTable* ivtable, ScriptObject* prototype);
  // Closes a core still held.
  ~SocketObject() override;

  // ---- natives ----
  void internalConnect(String* host, std::int32_t port) { internalConnectImpl(host, port); }
  // The text of SecurityError 2048 for the destination.
  String* internalGetSecurityErrorMessage(String* host, std::int32_t port);
  // With a core: marks the time-out seen and answers its failure; without:
  // the last core's.
  bool didFailureOccur();
  bool wasCalledByAppContent(String* version);
  void OnError() { onIOError(); }
  // IOError 2002 without a core. A connection still being made reports its
  // failed attempt first ("ioError" before this returns).
  void internalClose();
  void flush();
  bool get_connected();
  std::uint32_t get_bytesAvailable();
  String* get_endian();
  void set_endian(String* type);
  std::uint32_t get_objectEncoding() { return m_objectEncoding; }
  void set_objectEncoding(std::uint32_t version);
  // The connection's addresses and ports: null and 0 without one.
  String* get_localAddress();
  std::int32_t get_localPort();
  String* get_remoteAddress();
  std::int32_t get_remotePort();

  void readBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  bool readBoolean() { return liveCore().readBoolean(); }
  std::int32_t readByte() { return std::int8_t(liveCore().readU8()); }
  std::uint32_t readUnsignedByte() { return liveCore().readU8(); }
  std::int32_t readShort() { return std::int16_t(liveCore().readU16()); }
  std::uint32_t readUnsignedShort() { return liveCore().readU16(); }
  std::int32_t readInt() { return std::int32_t(liveCore().readU32()); }
  std::uint32_t readUnsignedInt() { return liveCore().readU32(); }
  double readFloat();
  double readDouble() { return liveCore().readDouble(); }
  String* readMultiByte(std::uint32_t length, String* charSet);
  String* readUTF() { return liveCore().readUTF(); }
  String* readUTFBytes(std::uint32_t length) { return liveCore().readUTFBytes(length); }
  Atom readObject() { return zemplar::readObject(liveCore()); }

  void writeBytes(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length);
  void writeBoolean(bool value) { liveCore().writeBoolean(value); }
  void writeByte(std::int32_t value) { liveCore().writeU8(std::uint32_t(value)); }
  void writeShort(std::int32_t value) { liveCore().writeU16(std::uint32_t(value)); }
  void writeInt(std::int32_t value) { liveCore().writeU32(std::uint32_t(value)); }
  void writeUnsignedInt(std::uint32_t value) { liveCore().writeU32(value); }
  void writeFloat(double value);
  void writeDouble(double value) { liveCore().writeDouble(value); }
  void writeMultiByte(String* value, String* charSet);
  void writeUTF(String* value);
  void writeUTFBytes(String* value);
  void writeObject(Atom object) { zemplar::writeObject(liveCore(), object); }

  // ---- the connection ----
  virtual void startConnection(const char* host, std::int32_t port, std::int32_t attempt);
  // SecurityError 2146 (networking forbidden), 2003 (port above 65535,
  // negative ports too) and 2010 (local-with-file content), in that order,
  // after a core still held was closed.
  virtual void internalConnectImpl(String* host, std::int32_t port);
  // A connection a server socket accepted: replaces the core silently and
  // starts connected; dispatches nothing.
  void attachAccepted(int descriptor);
  // The core detaches: keep its failure flag.
  void detachCore(Socket* core, bool failed);

  // ---- events ----
  virtual void onConnect();
  virtual void onSocketData(std::int32_t length);
  virtual void onClose();
  virtual void onIOError();

  [[nodiscard]] Socket* currentCore() const { return m_socket; }
  [[nodiscard]] ScriptSecurityContext* securityContext() const { return m_securityContext; }

  alignas(8) aot::player::sprax_net_Socket_InstanceSlots m_slots;

 private:
  // The core, or IOError 2002.
  Socket& liveCore();
  void closeCore();
  // Closes the held connection when it is still `ending` (the one an event
  // belonged to).
  void closeCoreAfterEvent(const Socket* ending);
  void stopTimeoutTimer();

  Socket* m_socket = nullptr;
  bool m_failureOccurred = false;
  Vxgc::WriteBarrierRC<String> m_host;
  ScriptSecurityContext* m_securityContext = nullptr;
  const ScriptMovie* m_scriptPlayer = nullptr;  // an identity, not kept alive
  std::uint32_t m_endian = DataIOBase::kBigEndian;
  std::uint32_t m_objectEncoding = DataIOBase::kAmf3;
};

class SocketClass final : public PlayerClassClosure {
 public:
  explicit SocketClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  aot::player::sprax_net_Socket_ClassSlots m_slots;
};

// An XMLSocket: an event dispatcher with the slots of its compiled half;
// its internal Socket does the work.
class XMLSocketObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 358;
  XMLSocketObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

  alignas(8) aot::player::sprax_net_XMLSocket_InstanceSlots m_slots{};
};

class XMLSocketClass final : public PlayerClassClosure {
 public:
  explicit XMLSocketClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// Never made here: the class refuses instances.
class SecureSocketObject final : public SocketObject {
 public:
  using SocketObject::SocketObject;
  bool getConnectionResultSet() { return false; }
  std::uint32_t getConnectionResult() { return 0; }
};

class SecureSocketClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 394;
  explicit SecureSocketClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  // IllegalOperationError 2014: no TLS socket is offered to scripts.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  bool get_isSupported() { return false; }

  aot::player::sprax_net_SecureSocket_ClassSlots m_slots;
};

}  // namespace zemplar
