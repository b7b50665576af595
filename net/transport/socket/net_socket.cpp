// net/transport/socket/net_socket.cpp: the socket base's state machine and
// send queue.
#include "net/transport/socket/net_socket.h"

#include <cstring>

#include "player/core/core_player.h"

namespace {

// Sockets made without a player (or of a player without a manager) are
// registered here; nothing services this manager, their owners poll them.
ASyncManager& managerOf(CorePlayer* player) {
  if (player != nullptr && player->m_asyncManager != nullptr) return *player->m_asyncManager;
  static ASyncManager unowned;
  return unowned;
}

}  // namespace

NetSocket::NetSocket(CorePlayer* player) : NetSocket(player, kClosed) {}

NetSocket::NetSocket(CorePlayer* player, std::int32_t state)
    : NetworkASync(managerOf(player), player), m_corePlayer(player), m_state(state) {}

NetSocket::NetSocket(ASyncManager& manager, std::int32_t state)
    : NetworkASync(manager, nullptr), m_corePlayer(nullptr), m_state(state) {}

void NetSocket::appendString(const char* text) {
  if (text != nullptr) appendBytes(text, std::uint32_t(std::strlen(text)));
}

void NetSocket::appendBytes(const void* data, std::uint32_t length) {
  if (state() == kClosed) return;
  static_cast<void>(m_sendQueue.write(data, length));
}

void NetSocket::appendByte(std::uint8_t value) { appendBytes(&value, 1); }

// Sends straight from the queue's chunks, one run at a time, until the
// kernel takes less than it was offered.
void NetSocket::flushSendQueue() {
  while (state() == kConnected && m_sendQueue.available() > 0) {
    const std::span<const std::uint8_t> run = m_sendQueue.firstSpan();
    const std::int32_t offered = std::int32_t(std::min<std::size_t>(run.size(), 0x7FFFFFFF));
    const std::int32_t sent = send(run.data(), offered);
    if (sent <= 0) return;
    static_cast<void>(m_sendQueue.skip(std::uint32_t(sent)));
    if (sent < offered) return;
  }
}

void NetSocket::setState(std::int32_t next, bool quiet) {
  const std::int32_t old = state();
  if (next == old) return;
  switch (next) {
    case kConnectingByHost:
    case kConnectingToAddress:
      m_state.store(next);
      return;
    case kConnected:
      m_state.store(next);
      onConnectResult(false, quiet);
      return;
    case kClosed:
      m_state.store(kClosed);
      if (old == kConnected) {
        if (!quiet) onClose();
      } else {
        onConnectResult(true, quiet);
      }
      close();
      m_closed.store(true);
      finishHook();
      return;
    default:
      return;
  }
}
