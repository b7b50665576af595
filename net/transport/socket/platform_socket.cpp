// net/transport/socket/platform_socket.cpp: the asynchronous TCP socket.
#include "net/transport/socket/platform_socket.h"

#include <cassert>
#include <cerrno>

#include "platform/host/clock.h"
#include "player/core/core_player.h"

// Runs a TCP connection in two halves: connectProcedure connects on a thread of its own, and poll
// turns the outcome into state changes, then sends and reads. They meet in atomics: the thread
// stores m_connectResult (3 or 0) and then m_finished, and poll takes the result and leaves -1 for
// none. Host, port and address are filled in before the thread starts, and a new attempt is
// refused while an earlier thread is still there. serviceSockets polls the sockets of a manager.
PlatformSocket::PlatformSocket(CorePlayer* player) : NetSocket(player) {}

PlatformSocket::PlatformSocket(CorePlayer* player, int descriptor) : NetSocket(player, kConnected) {
  m_socket.adoptDescriptor(descriptor);
  // An accepted connection is polled like any other: reads must not block.
  static_cast<void>(m_socket.setNonBlocking());
}

PlatformSocket::PlatformSocket(ASyncManager& manager) : NetSocket(manager, kClosed) {}

PlatformSocket::PlatformSocket(ASyncManager& manager, int descriptor) : NetSocket(manager, kConnected) {
  m_socket.adoptDescriptor(descriptor);
  static_cast<void>(m_socket.setNonBlocking());
}

PlatformSocket::~PlatformSocket() {
  close();
  m_threadWait.signal();
  // Real time: the body refers to this object and must have returned.
  static_cast<void>(m_connectThread.stopWithinRealTime(kStopWaitMs));
}

bool PlatformSocket::startConnectThread() {
  // All of this is reset before the thread starts, since the body writes the same fields. A start
  // of 0 keeps the time limit in poll from counting until the body runs.
  m_socket.m_closing.store(false);
  m_finished.store(false);
  m_connectResult.store(-1);
  m_connectStart.store(0);
  if (m_connectThread.start(connectProcedure, this) == 0) return true;
  // No thread: the attempt fails at the next poll.
  m_connectResult.store(0);
  m_finished.store(true);
  // True even without a thread: the failure reaches the owner through poll, like that of any other
  // attempt.
  return true;
}

bool PlatformSocket::connectThreadIdle() {
  // A connect still at work.
  if (!m_finished.load()) return false;
  // The last body has returned; its thread may still be on its way out.
  if (m_connectThread.isRunning()) static_cast<void>(m_connectThread.stopWithinRealTime(kStopWaitMs));
  // A thread that outlasts kStopWaitMs makes the caller refuse the attempt, with host, port and
  // address unchanged.
  return !m_connectThread.isRunning();
}

bool PlatformSocket::connect(const char* host, std::int32_t port) {
  if (state() != kClosed || !connectThreadIdle()) return false;
  m_host.set(host != nullptr ? host : "");
  m_port = port;
  m_byAddress.store(false);
  // isFinished needs both m_closed and m_finished, so clearing this one already makes the
  // operation unfinished.
  m_closed.store(false);
  setState(kConnectingByHost, false);
  return startConnectThread();
}

bool PlatformSocket::connectToAddress(const PlatformSocketAddress& address, const char* host, std::int32_t port) {
  // The connect thread reads the address: it is not replaced under it.
  if (!connectThreadIdle()) return false;
  m_host.set(host != nullptr ? host : "");
  m_port = port;
  m_address = address;
  m_byAddress.store(true);
  m_closed.store(false);
  setState(kConnectingToAddress, false);
  return startConnectThread();
}

void PlatformSocket::connectProcedure(void* argument) {
  auto* self = static_cast<PlatformSocket*>(argument);
  std::int64_t start = getMillisecondClock();
  // poll reads 0 as not started yet, so a clock that reads 0 is stored as 1.
  self->m_connectStart.store(start == 0 ? 1 : start);
  std::int32_t result = 0;
  if (!self->m_byAddress.load()) {
    if (self->m_socket.connect(self->m_host.c_str(), self->m_port, false)) {
      self->m_address = self->m_socket.m_remoteAddress;
      result = 3;
    }
  } else if (self->m_socket.connectToAddress(self->m_address)) {
    result = 3;
  }
  // Sent before the result is stored, the greeting precedes whatever poll flushes from the send
  // queue. A partial send fails the attempt: 20 bytes taken of 23 give result 0.
  if (result == 3 && !self->m_greeting.empty()) {
    const auto size = std::int32_t(self->m_greeting.size());
    if (self->m_socket.sendWhileOpen(self->m_greeting.data(), size) != size) result = 0;
  }
  if (result == 3 && !self->m_socket.setNonBlocking()) result = 0;
  // The result goes before m_finished: once the flag lets a new attempt begin, this body can no
  // longer overwrite that attempt's -1.
  self->m_connectResult.store(result);
  self->m_finished.store(true);
}

void PlatformSocket::setGreeting(const void* bytes, std::size_t length) {
  assert(length <= kGreetingLimit && m_finished.load() && "a small greeting, set before connecting");
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  m_greeting.assign(from, from + length);
}

std::int32_t PlatformSocket::send(const void* data, std::int32_t length) { return m_socket.send(data, length); }

void PlatformSocket::close() {
  m_socket.m_closing = true;
  static_cast<void>(m_socket.close());
}

std::int32_t PlatformSocket::receiveSize() const {
  CorePlayer* player = corePlayer();
  if (player != nullptr && player->getSwfVersion() <= 8) return kOlderReceiveSize;
  return kReceiveSize;
}

void PlatformSocket::poll() {
  const std::int32_t result = m_connectResult.load();
  if (result != -1) {
    // Cleared first: a callback may start the next attempt.
    m_connectResult.store(-1);
    // A successful attempt by host steps through 1, 2 and 3; a failed one goes from 1 straight to
    // 0.
    if (state() == kConnectingByHost && result == kConnected) setState(kConnectingToAddress, false);
    setState(result, false);
  }
  switch (state()) {
    case kConnectingByHost:
    case kConnectingToAddress: {
      const std::int64_t start = m_connectStart.load();
      // Once m_finished is set the limit no longer applies, and the stored result decides at the
      // next poll.
      if (!m_finished.load() && start != 0 && start + kConnectTimeLimitMs < getMillisecondClock())
        setState(kClosed, false);
      return;
    }
    case kConnected:
      break;
    default:
      return;
  }
  if (m_socket.getPendingError() == -1) {
    static_cast<void>(m_socket.close());
    setState(kClosed, false);
    return;
  }
  flushSendQueue();
  if (state() != kConnected) return;
  const std::int32_t readable = m_socket.isReadable();
  if (readable < 0) {
    onData(true, nullptr, 0);
    return;
  }
  if (readable == 0) return;
  const std::int32_t size = receiveSize();
  // Made at the first readable poll, and at kReceiveSize whatever size this read asks for.
  if (!m_receiveBuffer) m_receiveBuffer = std::make_unique<std::uint8_t[]>(kReceiveSize);
  const std::int32_t received = m_socket.receive(m_receiveBuffer.get(), size);
  // No data after all, or a signal: the connection stands and the next poll tries again.
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // 0 is the peer's orderly end of the stream and closes the socket just as an error does.
  if (received <= 0) {
    static_cast<void>(m_socket.close());
    setState(kClosed, false);
    return;
  }
  // One read a poll; the rest waits in the kernel. The callback comes last, so nothing here
  // depends on the state it leaves.
  onData(false, m_receiveBuffer.get(), received);
}

void serviceSockets(ASyncManager& manager, CorePlayer* player) {
  if (player != nullptr && (player->m_suspendCount > 0 || player->m_blockingDepth > 0)) return;
  // Ids, not pointers: a callback during one poll may remove another operation, so each is looked
  // up again just before its use.
  for (const std::int32_t id : manager.openOperationIds(player)) {
    NetworkASync* operation = manager.findByID(id);
    NetSocket* socket = operation != nullptr ? operation->asNetSocket() : nullptr;
    PlatformSocket* platform = socket != nullptr ? socket->asPlatformSocket() : nullptr;
    if (platform == nullptr || platform->m_polledByOwner) continue;
    platform->poll();
  }
}
