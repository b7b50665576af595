// api/net/socket_compiled.cpp: the compiled halves of sprax.net.Socket (the
// connection time-out), XMLSocket (messages ended by a zero byte over an
// internal Socket) and SecureSocket (constants and certificate-status
// names; its instances are refused before a constructor runs).
#include "api/events/event_object.h"
#include "api/events/timer.h"
#include "api/net/byte_array_object.h"
#include "api/net/socket_object.h"
#include "net/transport/socket/xml_message_split.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::SocketObject;
using zemplar::String;
using zemplar::XMLSocketObject;

// Implements the script-visible methods of the three socket classes on top of the native socket
// calls. A Socket arms a timer on each connect and prepares the error event beforehand, so the
// timer's handler only has to decide whether to send it. An XMLSocket owns an inner Socket,
// forwards its state events and collects its data in a buffer that is cut into one "data" event
// per message. Unfinished bytes stay in that buffer between calls, with their count in a slot.
// SecureSocket reuses the Socket methods and adds a table from result codes to status names.
constexpr std::uint32_t kTimerClass = 354;
constexpr std::uint32_t kSocketClass = 349;
constexpr std::uint32_t kByteArrayClass = 304;
constexpr std::uint32_t kDataEventClass = 379;
constexpr std::uint32_t kSecurityErrorEventClass = 401;
constexpr std::uint32_t kDefaultTimeoutMs = 20000;
constexpr std::uint32_t kMinTimeoutMs = 250;

zemplar::PlayerToplevel* playerTop(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

String* name(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

// The super constructor takes the receiver as its first argument; with nothing else to pass, the
// count is 1.
void constructDispatcher(MethodEnv* env, zemplar::ScriptObject* self) {
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// Looks the method up by its script name and drops the result, so the call takes the same path as
// one made from script.
void callMethod(MethodEnv* env, zemplar::ScriptObject* object, const char* method) {
  static_cast<void>(playerTop(env)->callMethodWithFormat<"">(object->toAtom(), name(env, method)));
}

// getBoundMethod ties the handler to self, so it runs with self as its receiver although another
// object dispatches the event.
void listen(MethodEnv* env, zemplar::EventDispatcherObject* source, const char* type, zemplar::ScriptObject* self,
            const char* method) {
  source->scriptAddEventListener(name(env, type),
                                 static_cast<zemplar::FunctionObject*>(
                                     zemplar::PlayerScriptObject::getBoundMethod(self, method)),
                                 false, 0, false);
}

// The receive buffer as the scan sees it.
struct ReceiveBuffer {
  // A reference, not a copy: what the scan moves or truncates through this view changes the
  // script's byte array itself, and reads made directly on the file move the position the scan
  // sees.
  zemplar::ByteArrayFile& file;
  [[nodiscard]] std::uint32_t position() const { return file.position(); }
  void setPosition(std::uint32_t p) { file.setPosition(p); }
  [[nodiscard]] std::uint32_t length() const { return file.length(); }
  void setLength(std::uint32_t n) { file.setLength(n); }
  // The comparison keeps the unsigned subtraction from wrapping: length 4 and position 10 give 0,
  // not 4294967290.
  [[nodiscard]] std::uint32_t available() const { return file.length() > file.position() ? file.length() - file.position() : 0; }
  [[nodiscard]] std::uint8_t byteAt(std::uint32_t i) const { return file.byteAt(i); }
  void setByteAt(std::uint32_t i, std::uint8_t v) { *file.writeAt(i) = v; }
};

// For callers that need the inner socket: a null slot becomes a script null-reference error
// instead of a native crash.
SocketObject* internalSocket(MethodEnv* env, XMLSocketObject* self) {
  auto* socket = self->m_slots._internalSocket;
  if (socket == nullptr) zemplar::aotThrowNullReference(env);
  return socket;
}

}  // namespace

// ---- Socket ----

void sprax_net_Socket::iinit(MethodEnv* env, SocketObject* self, String* host, std::int32_t port) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructDispatcher(env, self);
  p__init(env, self);
  // Without a host the socket is only set up, and script calls connect later.
  if (host != nullptr) connect(env, self, host, port);
}

void sprax_net_Socket::p__init(MethodEnv* env, SocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The timer doubles as the mark that setup is done. connect and close call this again, and the
  // early return keeps a time-out set by script from falling back to 20000 and a second "timer"
  // listener from being added.
  if (self->m_slots._timeoutTimer != nullptr) return;
  self->m_slots._timeout = kDefaultTimeoutMs;
  zemplar::PlayerToplevel* top = playerTop(env);
  zemplar::ScriptObject* timer =
      top->constructWithFormat<"n">(top->playerClass(kTimerClass), double(self->m_slots._timeout));
  zemplar::aotStoreSlotObj(env, &self->m_slots._timeoutTimer, self, timer);
  listen(env, self->m_slots._timeoutTimer, "timer", self, "onTimeout");
}

void sprax_net_Socket::connect(MethodEnv* env, SocketObject* self, String* host, std::int32_t port) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  p__init(env, self);
  zemplar::PlayerToplevel* top = playerTop(env);
  String* text = self->internalGetSecurityErrorMessage(host, port);
  // Built now, while host and port are at hand, because the timer's handler receives neither. Each
  // connect replaces the event of the one before.
  zemplar::ScriptObject* event = top->constructWithFormat<"SbbS">(
      top->playerClass(kSecurityErrorEventClass), name(env, "securityError"), false, false, text);
  zemplar::aotStoreSlotObj(env, &self->m_slots._timeoutEvent, self, event);
  zemplar::TimerObject* timer = self->m_slots._timeoutTimer;
  // The reset ends any countdown left from an earlier connect, and only then are the new delay set
  // and the timer started. The delay is copied from _timeout here, so a later change of the
  // time-out takes effect at the next connect.
  callMethod(env, timer, "reset");
  top->setPublicProperty(timer->toAtom(), name(env, "delay"), env->core()->uintToAtom(self->m_slots._timeout));
  callMethod(env, timer, "start");
  // Comes last, so the countdown already covers the whole connection attempt.
  self->internalConnect(host, port);
}

void sprax_net_Socket::set_timeout(MethodEnv* env, SocketObject* self, std::uint32_t value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Values below the minimum are raised, not refused: 100 is stored as 250, while 5000 stays 5000.
  self->m_slots._timeout = value < kMinTimeoutMs ? kMinTimeoutMs : value;
}

void sprax_net_Socket::p_onTimeout(MethodEnv* env, SocketObject* self, zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Stopped first, so one connect leads to at most one time-out, whatever the branches below do.
  if (self->m_slots._timeoutTimer != nullptr) self->m_slots._timeoutTimer->stop();
  // Tested before the connection state: for such callers OnError takes over and the prepared event
  // is not sent.
  if (self->wasCalledByAppContent(name(env, "kyn2.0"))) return self->OnError();
  // connect leaves the timer running after a success, so this test is what keeps a connected
  // socket silent. A recorded failure still reports, and so does a socket that is simply not
  // connected yet.
  if (!self->didFailureOccur() && self->get_connected()) return;
  auto* event = reinterpret_cast<zemplar::EventObject*>(self->m_slots._timeoutEvent);
  // The slot is empty until a connect has filled it.
  if (event != nullptr) static_cast<void>(sprax_events_EventDispatcher::dispatchEvent(env, self, event));
}

void sprax_net_Socket::close(MethodEnv* env, SocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Guarantees a timer, which is why the next lines use it without a null test, even on a socket
  // that never connected.
  p__init(env, self);
  // The countdown ends before the connection does, so a close during a pending connect is not
  // followed by a time-out event.
  self->m_slots._timeoutTimer->stop();
  callMethod(env, self->m_slots._timeoutTimer, "reset");
  self->internalClose();
}

// ---- XMLSocket ----

void sprax_net_XMLSocket::iinit(MethodEnv* env, XMLSocketObject* self, String* host, std::int32_t port) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructDispatcher(env, self);
  zemplar::PlayerToplevel* top = playerTop(env);
  // The buffer and its count are in place before the inner socket exists, because the data handler
  // relies on both.
  zemplar::aotStoreSlotObj(env, &self->m_slots._rcvBuffer, self,
                           top->constructWithFormat<"">(top->playerClass(kByteArrayClass)));
  self->m_slots._bytesInPacket = 0;
  // The socket connects at once when a host is given, before the listeners
  // exist; its events arrive later.
  zemplar::ScriptObject* socket = top->constructWithFormat<"Si">(top->playerClass(kSocketClass), host, port);
  zemplar::aotStoreSlotObj(env, &self->m_slots._internalSocket, self, socket);
  SocketObject* inner = self->m_slots._internalSocket;
  // These four are passed on to the outer object's listeners. "socketData" is not: it goes to the
  // scan, which turns raw bytes into whole messages.
  for (const char* type : {"close", "connect", "ioError", "securityError"}) listen(env, inner, type, self, "reflectEvent");
  listen(env, inner, "socketData", self, "scanAndSendEvent");
}

void sprax_net_XMLSocket::p_reflectEvent(MethodEnv* env, XMLSocketObject* self, zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Dispatches on the outer object, so scripts listen on the XMLSocket and need not know of the
  // inner socket.
  static_cast<void>(sprax_events_EventDispatcher::dispatchEvent(env, self, event));
}

void sprax_net_XMLSocket::p_scanAndSendEvent(MethodEnv* env, XMLSocketObject* self, zemplar::EventObject*) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  SocketObject* socket = internalSocket(env, self);
  zemplar::ByteArrayObject* received = self->m_slots._rcvBuffer;
  if (received == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::ByteArrayFile& file = received->file();
  // The position left by the last call marks the end of the bytes kept for an unfinished message,
  // and new data is appended there. With 3 bytes kept, 5 new ones land at offsets 3 to 7, and the
  // scan is told that 3 were there before. Code that moves the position between calls would break
  // this.
  const std::uint32_t keptEnd = file.position();
  if (socket->get_bytesAvailable() != 0) socket->readBytes(received, keptEnd, 0);
  zemplar::PlayerToplevel* top = playerTop(env);
  ReceiveBuffer buffer{file};
  // The scan works on a local count. The slot is updated before each message for the listeners,
  // and once more after the scan, so the next call resumes with the unfinished message.
  std::uint32_t bytesInPacket = self->m_slots._bytesInPacket;
  scanXmlSocketBuffer(buffer, keptEnd, bytesInPacket, [&](std::uint32_t count) {
    // The listeners may look at the object: its count is current.
    self->m_slots._bytesInPacket = count;
    // Reads from the file's current position, so the scan must have placed it at the start of the
    // message before calling back. The read also moves the position past those bytes.
    String* message = file.readUTFBytes(count);
    zemplar::ScriptObject* event =
        top->constructWithFormat<"SbbS">(top->playerClass(kDataEventClass), name(env, "data"), false, false, message);
    if (event != nullptr)
      static_cast<void>(
          sprax_events_EventDispatcher::dispatchEvent(env, self, static_cast<zemplar::EventObject*>(event)));
  });
  self->m_slots._bytesInPacket = bytesInPacket;
}

void sprax_net_XMLSocket::connect(MethodEnv* env, XMLSocketObject* self, String* host, std::int32_t port) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Calls the inner socket's connect by name, so the time-out is armed there just as for a plain
  // Socket.
  static_cast<void>(playerTop(env)->callMethodWithFormat<"Si">(internalSocket(env, self)->toAtom(),
                                                              name(env, "connect"), host, port));
}

void sprax_net_XMLSocket::send(MethodEnv* env, XMLSocketObject* self, Atom object) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Null and undefined are refused here; otherwise they would be converted to text and sent as a
  // message.
  if (zemplar::atom::isNullOrUndefined(object)) zemplar::aotThrowNullReference(env);
  // Converted before anything is written: the conversion may run script code, and an error there
  // leaves no partial message in the socket.
  String* text = playerTop(env)->toDisplayString(object);
  SocketObject* socket = internalSocket(env, self);
  socket->writeUTFBytes(text);
  // The zero byte is what ends a message for the receiver. "hi" goes out as the bytes 68 69 00,
  // and an empty string as a single 00. The flush then hands over text and terminator together.
  socket->writeByte(0);
  socket->flush();
}

std::int32_t sprax_net_XMLSocket::get_timeout(MethodEnv* env, XMLSocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The time-out is kept only in the inner socket, so this returns the value after the minimum was
  // applied: 250 after setting 100.
  return std::int32_t(internalSocket(env, self)->m_slots._timeout);
}

void sprax_net_XMLSocket::set_timeout(MethodEnv* env, XMLSocketObject* self, std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  sprax_net_Socket::set_timeout(env, internalSocket(env, self), std::uint32_t(value));
}

void sprax_net_XMLSocket::close(MethodEnv* env, XMLSocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Runs the inner socket's close, which also stops its connection timer.
  callMethod(env, internalSocket(env, self), "close");
}

bool sprax_net_XMLSocket::get_connected(MethodEnv* env, XMLSocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return internalSocket(env, self)->get_connected();
}

// ---- SecureSocket ----

void sprax_net_SecureSocket::iinit(MethodEnv* env, zemplar::SecureSocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The null host means that construction never connects; it only sets up the timer and its
  // listener.
  sprax_net_Socket::iinit(env, self, nullptr, 0);
}

void sprax_net_SecureSocket::connect(MethodEnv* env, zemplar::SecureSocketObject* self, String* host,
                                     std::int32_t port) {
  // The null test and the time-out handling are those of Socket::connect, which this adds nothing
  // to.
  sprax_net_Socket::connect(env, self, host, port);
}

String* sprax_net_SecureSocket::get_serverCertificateStatus(MethodEnv* env, zemplar::SecureSocketObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Asked first because result code 0 maps to "trusted": a result that has not been set must not
  // reach the table.
  if (!self->getConnectionResultSet()) return name(env, "unknown");
  return p_connectionResultToCertStatus(env, self, self->getConnectionResult());
}

String* sprax_net_SecureSocket::p_connectionResultToCertStatus(MethodEnv* env, zemplar::SecureSocketObject*,
                                                               std::uint32_t code) {
  const zemplar::CompiledFrame frame(env);
  // Scripts compare these names, so their spelling is part of the interface. Codes without a case,
  // such as 1 or 9, give "invalid", so an unexpected result is never reported as trusted.
  switch (code) {
    case 0: return name(env, "trusted");
    case 5: return name(env, "expired");
    case 11: return name(env, "notYetValid");
    case 6: return name(env, "principalMismatch");
    case 7: return name(env, "untrustedSigners");
    case 8: return name(env, "revoked");
    case 10: return name(env, "invalidChain");
    case 12: return name(env, "untrustedCertificate");
    default: return name(env, "invalid");
  }
}

}  // namespace aot::player
