// api/net/datagram_socket_object.cpp: the datagram socket core with its
// receive thread, and the natives of sprax.net.DatagramSocket.
#include "api/net/datagram_socket_object.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "api/net/byte_array_object.h"
#include "api/net/net_script_support.h"
#include "gc/system_alloc.h"
#include "net/transport/socket/address_resolution.h"
#include "player/core/player_entry_guard.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Lets script bind, connect, send and receive UDP datagrams through natives that check arguments,
// throw errors and create the core on the first bind. Receiving runs on the core's own thread,
// which copies each batch into one message; the player thread later turns that message into "data"
// events. The two threads share the closed and finished flags and the queued-byte count, all
// atomic. Object and core point at each other, and shutdown, detaching or destruction breaks the
// link from the core's side first, so messages that arrive late find no owner and are dropped.
constexpr std::uint32_t kDatagramIllegalOperationClass = 0;
constexpr std::uint32_t kDatagramIOErrorClass = 1;
constexpr std::uint32_t kDatagramMaxPort = 65535;

// A null String gives the empty text, so callers test only for emptiness: bind reads it as the
// wildcard address, connect and send refuse it with 2004.
std::string datagramUtf8(String* text) {
  return text != nullptr ? std::string(SpraxString(text).c_str()) : std::string();
}

addrinfo* resolveDatagramAddress(AddressInfoList& list, const std::string& text, std::int32_t port) {
  return list.resolve(text.c_str(), port, AI_NUMERICHOST, AF_UNSPEC, SOCK_DGRAM, IPPROTO_UDP);
}

}  // namespace

bool DatagramSocketObject::isAllZeroAddress(DatagramSocketObject* /*socket*/, const char* address) {
  // Connect passes the text of a null String as "", which also ends up true here, because the loop
  // below finds no byte to reject.
  if (address == nullptr) return true;
  for (const char* at = address; *at != 0; ++at)
    if (*at != '0' && *at != '.' && *at != ':') return false;
  return true;
}

// ---- the core ----

DatagramSocket::DatagramSocket(CorePlayer* player, DatagramSocketObject* owner)
    : NetworkASync(asyncManagerOf(player), player), m_owner(owner), m_player(player) {}

DatagramSocket::~DatagramSocket() {
  if (DatagramSocketObject* owner = m_owner) {
    // The link is cleared before the owner is called, so nothing the "close" listener does can
    // reach the owner again through this core.
    m_owner = nullptr;
    // Detaching may dispatch the pending "close" to script, so it runs inside a player entry.
    static_cast<void>(PlayerEntryGuard::run(owner->getCorePlayer(), [&] { owner->detachSocket(); }));
  }
  // The flag is set before the descriptor is shut down: a receive thread woken by the close tests
  // it next and leaves its loop.
  m_closed.store(true);
  static_cast<void>(PlatformDatagramSocket::close());
  // Real time: the body refers to this object and must have returned.
  static_cast<void>(m_receiveThread.stopWithinRealTime(2000));
}

void DatagramSocket::onPlayerGone() {
  if (DatagramSocketObject* owner = m_owner) {
    m_owner = nullptr;
    // False suppresses the pending "close": no script may run once the player is going.
    owner->detachSocket(false);
  }
  m_player = nullptr;
}

void DatagramSocket::abandon() {
  if (m_owner != nullptr) m_owner->closeSocket();
}

bool DatagramSocket::startReceiving() {
  // m_finished is true while no thread works, so false here means one is already reading, and a
  // repeated receive call changes nothing.
  if (!m_finished.load()) return true;  // one thread per core
  m_receivingFor = m_owner;
  // Cleared before the start, not after: a thread that ends at once sets the flag itself, and a
  // later store of false would leave the core unfinished for good, so the manager could not delete
  // it.
  m_finished.store(false);
  if (m_receiveThread.start(&DatagramSocket::receiveLoop, this) == 0) return true;
  // No thread exists to set the flag, so it is put back here; the core can then finish, and a
  // later receive may try again.
  m_finished.store(true);
  return false;
}

void DatagramSocket::shutdown() {
  m_closed.store(true);
  // Wakes a receive thread waiting on the descriptor; the descriptor is
  // closed once that wait has returned.
  static_cast<void>(PlatformDatagramSocket::close());
  // With no owner, both processMessage overloads drop what is still queued.
  m_owner = nullptr;
}

std::size_t DatagramSocketDataMessage::sizeFor(const PlatformDatagramSocket::Datagram* datagrams, std::int32_t count) {
  std::size_t size = sizeof(DatagramSocketDataMessage);
  // Lengths 100, 0 and 50 give the message header, two entries and 150 bytes. The test must stay
  // the same as in make, which fills exactly this much memory.
  for (std::int32_t k = 0; k < count; ++k)
    if (datagrams[k].length > 0) size += sizeof(Entry) + std::size_t(datagrams[k].length);
  return size;
}

DatagramSocketDataMessage::~DatagramSocketDataMessage() {
  // A message that was never charged has no counter and gives nothing back.
  if (m_queuedBytes != nullptr) m_queuedBytes->fetch_sub(m_charged);
}

DatagramSocketDataMessage* DatagramSocketDataMessage::make(const PlatformDatagramSocket::Datagram* datagrams,
                                                           std::int32_t count, const std::uint8_t* slots,
                                                           std::int32_t slotCapacity) {
  static_assert(alignof(DatagramSocketDataMessage) <= alignof(std::max_align_t));
  // Entries start directly behind the message object, so its size must keep them aligned.
  static_assert(sizeof(DatagramSocketDataMessage) % alignof(Entry) == 0);
  // Counted first, because the byte area begins behind the last entry and its place depends on how
  // many entries there are.
  std::int32_t kept = 0;
  for (std::int32_t k = 0; k < count; ++k)
    if (datagrams[k].length > 0) ++kept;
  if (kept == 0) return nullptr;
  void* memory = ::operator new(sizeFor(datagrams, count), std::nothrow);
  if (memory == nullptr) return nullptr;
  auto* message = new (memory) DatagramSocketDataMessage;
  message->m_count = kept;
  message->m_destination = datagrams[0].destination;
  auto* entry = reinterpret_cast<Entry*>(message + 1);
  auto* bytes = reinterpret_cast<std::uint8_t*>(entry + kept);
  for (std::int32_t k = 0; k < count; ++k) {
    const PlatformDatagramSocket::Datagram& datagram = datagrams[k];
    if (datagram.length <= 0) continue;
    entry->length = datagram.length;
    entry->source = datagram.source;
    ++entry;
    // The slot is found by k, the datagram's place in the batch, not by the number kept: with
    // slots of 65536 bytes, datagram 2 is read at offset 131072 even if datagram 1 was empty. The
    // copies themselves are packed without gaps.
    std::memcpy(bytes, slots + std::size_t(k) * std::size_t(slotCapacity), std::size_t(datagram.length));
    bytes += datagram.length;
  }
  return message;
}

std::uint8_t* DatagramSocket::takeReceiveBuffer(std::size_t size) {
  // Left uninitialised: a slot's pages are taken only when a datagram
  // reaches them.
  return new (std::nothrow) std::uint8_t[size];
}

void DatagramSocket::postDatagrams(const PlatformDatagramSocket::Datagram* datagrams, std::int32_t count,
                                   const std::uint8_t* slots) {
  // Only this thread adds to the count, so what it read stays true until
  // the charge below: the pump only takes away.
  const std::size_t size = DatagramSocketDataMessage::sizeFor(datagrams, count);
  // The limit is 4 * 16 * 65536 = 4194304 bytes. With 4000000 queued, a message of 200000 would
  // make 4200000, so the whole batch is dropped; one that reaches the limit exactly is still
  // posted.
  if (m_queuedBytes->load() + size > kReceiveQueueLimit) return;
  DatagramSocketDataMessage* message = DatagramSocketDataMessage::make(datagrams, count, slots, kReceiveSlotSize);
  if (message == nullptr) return;
  // Charged before the post: the pump may deliver and delete it at once.
  m_queuedBytes->fetch_add(size);
  // The message's destructor takes m_charged off this counter, so both fields must be set once the
  // size has been added, and before the post hands the message over.
  message->m_queuedBytes = m_queuedBytes;
  message->m_charged = size;
  postMessage(message);
}

void DatagramSocket::receiveLoop(void* argument) {
  auto* self = static_cast<DatagramSocket*>(argument);
  // 16 slots of 65536 bytes, 1048576 in all. The buffer is reused by every pass, which is why
  // postDatagrams copies out of it.
  const std::size_t bufferSize = std::size_t(kReceiveBatch) * kReceiveSlotSize;
  if (const std::unique_ptr<std::uint8_t[]> slots(self->m_takeReceiveBuffer(bufferSize)); slots != nullptr) {
    PlatformDatagramSocket::Datagram datagrams[kReceiveBatch];
    // Each pass reads what is pending, up to a batch, and posts it as one
    // message: a burst goes without a wait, and the wait comes only once
    // nothing is pending.
    while (!self->m_closed.load()) {
      // Waits at most kReceiveWaitMs, so the closed flag is tested again soon even when no
      // datagram comes.
      const std::int32_t count =
          self->receiveBatch(slots.get(), kReceiveSlotSize, datagrams, kReceiveBatch, kReceiveWaitMs);
      if (count > 0) self->postDatagrams(datagrams, count, slots.get());
    }
  } else if (auto* error = new (std::nothrow) DatagramSocketErrorEventMessage(self->m_receivingFor, 2031)) {
    // No memory to read into: the script hears of it as of a failed read,
    // and a later receive tries again.
    self->postMessage(error);
  }
  // The last touch of the core: the manager may delete it from now on.
  self->m_finished.store(true);
}

void DatagramSocket::processMessage(DatagramSocketDataMessage& message) {
  // The owner is null after shutdown or detaching, so a batch queued before the close raises no
  // event after it.
  if (m_owner != nullptr) m_owner->deliverDatagrams(message);
}

void DatagramSocket::processMessage(DatagramSocketErrorEventMessage& message) {
  // The target is compared by address only, so a message naming an object that is no longer this
  // core's owner is dropped without touching that object.
  if (m_owner != nullptr && message.m_target == m_owner) m_owner->deliverError(message.m_errorID);
}

// ---- the script object ----

DatagramSocketObject::DatagramSocketObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  captureCreationStack();
}

DatagramSocketObject::~DatagramSocketObject() {
  // No event while the collector destroys the object.
  m_closeEventPending = false;
  // Also clears the core's pointer to this object, which the core may outlive until its thread has
  // ended.
  closeSocket();
}

void DatagramSocketObject::throwError(ClassClosure* errorClass, std::int32_t id, const char* argument) {
  PlayerDudCore* c = playerCore();
  // This call does not return, so the natives' checks need no return after a throw and the code
  // below them may rely on what they tested.
  c->throwPlayerError(errorClass, id, argument != nullptr ? c->newConstantStringLatin1(argument) : nullptr);
}

void DatagramSocketObject::throwIOError(std::int32_t id) {
  throwError(playerToplevel()->playerClass(kDatagramIOErrorClass), id);
}

void DatagramSocketObject::internalBind(std::int32_t port, String* address) {
  PlayerToplevel* top = playerToplevel();
  // A core left by a failed bind is caught by the last test, although m_bound is still false.
  if (m_bound || m_closed || m_socket != nullptr) throwIOError(2002);
  // The cast folds both ends into one test: -1 becomes 4294967295 and is refused. Port 0 passes
  // and lets the system choose a port.
  if (std::uint32_t(port) > kDatagramMaxPort) throwError(top->rangeErrorClass(), 2003);
  std::string text = datagramUtf8(address);
  if (text.empty()) text = "0.0.0.0";
  AddressInfoList list;
  // Resolved before the core is made, so a bad address leaves the object unbound and a later bind
  // can still succeed.
  if (resolveDatagramAddress(list, text, port) == nullptr) throwError(top->argumentErrorClass(), 2004);
  m_socket = new DatagramSocket(getCorePlayer(), this);
  // From here a close that script did not ask for, such as the manager's abandon, announces itself
  // with "close".
  m_closeEventPending = true;
  if (!m_socket->bind(list.head())) throwIOError(2002);
  m_bound = true;
}

void DatagramSocketObject::internalConnect(String* address, std::int32_t port) {
  PlayerToplevel* top = playerToplevel();
  // Cleared before any check: after a failed connect the object counts as unconnected, and send
  // then needs an address again.
  m_connected = false;
  if (port < 1 || port > std::int32_t(kDatagramMaxPort)) throwError(top->rangeErrorClass(), 2003);
  const std::string text = datagramUtf8(address);
  if (isAllZeroAddress(this, text.c_str())) throwError(top->argumentErrorClass(), 2004);
  AddressInfoList list;
  const addrinfo* first = resolveDatagramAddress(list, text, port);
  if (first == nullptr) throwError(top->argumentErrorClass(), 2004);
  if (m_bound) {
    if (m_socket == nullptr) throwIOError(2002);
    SpraxString local;
    std::int32_t family = 0;
    static_cast<void>(m_socket->getLocalAddress(local, &family));
    // A socket bound to an IPv4 address cannot connect to an IPv6 one, or the reverse.
    if (first->ai_family != family) throwIOError(2002);
  } else {
    PlayerDudCore* c = playerCore();
    // The wildcard is taken from the target's family, so the new socket can reach it; port 0
    // leaves the local port to the system.
    internalBind(0, c->newConstantStringLatin1(first->ai_family == AF_INET ? "0.0.0.0" : "::"));
    if (m_socket == nullptr) throwIOError(2002);
  }
  if (!m_socket->connect(list.head())) throwIOError(2002);
  m_connected = true;
}

void DatagramSocketObject::internalSend(ByteArrayObject* bytes, std::uint32_t offset, std::uint32_t length,
                                        String* address, std::int32_t port) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(bytes, "bytes");
  const std::uint32_t size = bytes->get_length();
  // An offset past the end is clamped, so the subtraction below cannot wrap: size 10 and offset 20
  // leave rest 0. Length 0 then sends nothing, while length 5 throws 2006.
  if (offset > size) offset = size;
  const std::uint32_t rest = size - offset;
  if (length == 0) {
    length = rest;
    // Returns before the address checks and the implicit bind, so an empty send neither throws for
    // a bad address nor binds the socket.
    if (length == 0) return;
  } else if (length > rest) {
    throwError(top->rangeErrorClass(), 2006);
  }
  std::int32_t result = PlatformDatagramSocket::kSent;
  if (m_connected) {
    // A connected socket has its peer fixed, so naming even that same peer is refused.
    if (address != nullptr || port != 0) throwError(top->playerClass(kDatagramIllegalOperationClass), 3225);
    if (m_socket == nullptr) throwIOError(2002);
    result = m_socket->send(bytes->file().data() + offset, std::int32_t(length), nullptr);
    if (result == PlatformDatagramSocket::kSendFailed) throwIOError(2031);
  } else {
    const std::string text = datagramUtf8(address);
    if (text.empty()) throwError(top->argumentErrorClass(), 2004);
    if (port < 1 || port > std::int32_t(kDatagramMaxPort)) throwError(top->rangeErrorClass(), 2003);
    AddressInfoList list;
    const addrinfo* first = resolveDatagramAddress(list, text, port);
    if (first == nullptr) throwError(top->argumentErrorClass(), 2004);
    // The first send from an unbound object binds it, in the family of the target, and it stays
    // bound for later sends and receives.
    if (!m_bound)
      internalBind(0, playerCore()->newConstantStringLatin1(first->ai_family == AF_INET ? "0.0.0.0" : "::"));
    if (m_socket == nullptr) throwIOError(2002);
    // The bytes are read after the bind: nothing above runs script.
    result = m_socket->send(bytes->file().data() + offset, std::int32_t(length), list.head());
    if (result == PlatformDatagramSocket::kSendFailed) throwIOError(2002);
  }
  // Too long for the kernel: reported later, from the pump.
  if (result == PlatformDatagramSocket::kMessageTooLong)
    m_socket->postMessage(new DatagramSocketErrorEventMessage(this, 3224));
}

void DatagramSocketObject::internalReceive() {
  // With no peer to take a family from, the implicit bind is IPv4; receiving over IPv6 needs an
  // explicit bind first.
  if (!m_bound) internalBind(0, playerCore()->newConstantStringLatin1("0.0.0.0"));
  if (m_socket == nullptr || !m_bound) throwIOError(2002);
  static_cast<void>(m_socket->startReceiving());
}

void DatagramSocketObject::internalClose() {
  if (m_socket == nullptr) throwIOError(2002);
  // Cleared first, so a close asked for by script dispatches no "close" event.
  m_closeEventPending = false;
  closeSocket();
}

String* DatagramSocketObject::internalGetLocalAddress() {
  // Null means there is no core; an empty string means the core could not tell its address.
  if (m_socket == nullptr) return nullptr;
  SpraxString text;
  if (!m_socket->getLocalAddress(text, nullptr)) text.set("");
  return playerCore()->newStringUTF8CString(text.c_str());
}

std::int32_t DatagramSocketObject::internalGetLocalPort() {
  return m_socket != nullptr ? m_socket->getLocalPort() : 0;
}

String* DatagramSocketObject::internalGetRemoteAddress() {
  if (m_socket == nullptr) return nullptr;
  SpraxString text;
  if (!m_socket->getRemoteAddress(text, nullptr)) text.set("");
  return playerCore()->newStringUTF8CString(text.c_str());
}

std::int32_t DatagramSocketObject::internalGetRemotePort() {
  return m_socket != nullptr ? m_socket->getRemotePort() : 0;
}

void DatagramSocketObject::closeSocket() {
  if (DatagramSocket* core = m_socket) {
    // Shut down before the event, so the core has already forgotten this object while the "close"
    // listener runs.
    core->shutdown();
    dispatchPendingClose();
  }
  m_connected = false;
  m_bound = false;
  m_socket = nullptr;
  // Set even when there was no core: an object closed before its first bind can never be bound.
  m_closed = true;
  m_closeEventPending = false;
}

void DatagramSocketObject::detachSocket(bool notify) {
  // The core is not shut down here, because its destructor or the player's teardown makes this
  // call; the object only lets go of it.
  if (m_socket != nullptr && notify) dispatchPendingClose();
  m_connected = false;
  m_socket = nullptr;
  m_bound = false;
  m_closed = true;
}

void DatagramSocketObject::dispatchPendingClose() {
  if (!m_closeEventPending) return;
  // Cleared before the dispatch, so a listener that closes the socket again cannot raise a second
  // "close".
  m_closeEventPending = false;
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("close"), false, false));
}

void DatagramSocketObject::deliverDatagrams(const DatagramSocketDataMessage& message) {
  PlayerDudCore* c = playerCore();
  String* type = c->internConstantString("data");
  const DatagramSocketDataMessage::Entry* entry = message.entries();
  const std::uint8_t* bytes = message.bytes();
  // The byte pointer moves by the current entry's length before the entry advances; swapped, it
  // would use the next datagram's length. A continue still takes this step, so a skipped datagram
  // does not shift the ones behind it.
  for (std::int32_t k = 0; k < message.m_count; bytes += entry->length, ++entry, ++k) {
    // A listener that closed the socket ends the run: nothing after the
    // close. (A closed object never gets a core again.)
    if (m_socket == nullptr) return;
    // A datagram nobody listens for is dropped before its array is made.
    if (!willTriggerType(type, false, nullptr)) continue;
    runDelivery(this, [&] {
      PlayerToplevel* top = playerToplevel();
      auto* array = static_cast<ByteArrayObject*>(
          top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId)));
      // Leaves only this datagram's delivery; the loop goes on with the next.
      if (array == nullptr) return;
      // A block of exactly the datagram's size, taken over by the array:
      // no growth, and no capacity cleared that nothing would read.
      const auto length = std::uint32_t(entry->length);
      auto* block = static_cast<std::uint8_t*>(Vxgc::systemAlloc(length, Vxgc::kCanFail));
      if (block != nullptr) {
        std::memcpy(block, bytes, length);
        // Once adopted, the block belongs to the array. If the array refuses it, it is freed here
        // and the write below copies the bytes instead.
        if (!array->file().adopt(block, length)) {
          Vxgc::systemFree(block);
          block = nullptr;
        }
      }
      if (block == nullptr) array->file().write(bytes, length);
      // The fallback write may have moved the position, and the listener must read from the first
      // byte.
      array->set_position(0);
      std::int32_t sourcePort = 0;
      String* source = m_sourceText.of(c, entry->source, sourcePort);
      std::int32_t destinationPort = 0;
      String* destination = m_destinationText.of(c, message.m_destination, destinationPort);
      static_cast<void>(dispatchDatagramSocketDataEvent(type, false, false, source, sourcePort, destination,
                                                        destinationPort, array));
    });
  }
}

String* DatagramSocketObject::AddressText::of(PlayerDudCore* core, const PlatformSocketAddress::Storage& shown,
                                              std::int32_t& shownPort) {
  // The null test covers the first use, when the zeroed stored address could match the one shown.
  // After that, a run of datagrams from one sender is converted once, and another sender replaces
  // the text.
  if (text.get() == nullptr || std::memcmp(&address, &shown, sizeof address) != 0) {
    char converted[kSocketAddressTextCapacity] = {};
    static_cast<void>(socketAddressText(&shown.generic, converted, port));
    text = core->newStringUTF8CString(converted);
    address = shown;
  }
  // The port was stored with the text by the last conversion, so a cache hit returns both from the
  // same address.
  shownPort = port;
  return text.get();
}

void DatagramSocketObject::deliverError(std::int32_t errorID) {
  static_cast<void>(
      dispatchIOErrorEvent(playerCore()->internConstantString("ioError"), false, false, errorID, nullptr));
}

// ---- the class object ----

ScriptObject* DatagramSocketClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Checked before the allocation, so a refused caller leaves no object behind.
  requireApplicationSandbox(playerToplevel());
  return new (allocScriptObject(ivtable, sizeof(DatagramSocketObject))) DatagramSocketObject(ivtable, prototype);
}

}  // namespace zemplar
