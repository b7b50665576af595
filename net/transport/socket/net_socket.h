// net/transport/socket/net_socket.h: NetSocket, the base of every TCP socket
// object of the player: an asynchronous operation with a connection state,
// a send queue, and the state machine that turns state changes into the
// connect-result and close callbacks. PlatformSocket (platform_socket.h)
// gives it a connection.
//
// Invariant: an attempt (state 1 or 2) ends either in 3 with one successful
// connect result or in 0 with one failed one; a connection (3) ends in 0
// with one onClose unless its owner closes it quietly. The state and the
// send queue belong to the player thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/transport/socket/byte_chunk_queue.h"
#include "platform/host/async_manager.h"

class CorePlayer;
class PlatformSocket;
class PlatformSocketAddress;

class NetSocket : public NetworkASync {
 public:
  enum State : std::int32_t {
    kClosed = 0,
    kConnectingByHost = 1,
    kConnectingToAddress = 2,
    kConnected = 3,
  };

  // Registered with the player's asynchronous-operation manager, closed.
  // Without a player (or its manager) the socket is registered with one
  // that nothing services: its owner polls it.
  explicit NetSocket(CorePlayer* player);
  // The same with a state stored as it is (no callback): an already
  // connected socket starts in 3.
  NetSocket(CorePlayer* player, std::int32_t state);
  // A socket of no player (the player's services are then defaults),
  // registered with the given manager.
  NetSocket(ASyncManager& manager, std::int32_t state);

  [[nodiscard]] bool isFinished() override { return m_managed && m_closed.load() && m_finished.load(); }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  NetSocket* asNetSocket() override { return this; }

  [[nodiscard]] std::int32_t state() const { return m_state.load(std::memory_order_relaxed); }
  // No background work of the socket runs (no connect thread).
  [[nodiscard]] bool isIdle() const { return m_finished.load(); }
  [[nodiscard]] CorePlayer* corePlayer() const { return m_corePlayer; }
  [[nodiscard]] ByteChunkQueue& sendQueue() { return m_sendQueue; }

  virtual bool connect(const char* host, std::int32_t port) = 0;
  virtual bool connectToAddress(const PlatformSocketAddress& address, const char* host, std::int32_t port) = 0;
  // Hands the queued bytes to send while connected; what the kernel does
  // not take stays queued, and a send error consumes nothing (the poll
  // finds the broken connection).
  virtual void flushSendQueue();
  virtual void onConnectResult(bool failed, bool quiet) = 0;
  virtual void onClose() = 0;
  virtual void onData(bool error, const std::uint8_t* data, std::int32_t length) = 0;
  [[nodiscard]] virtual const char* getHost() = 0;
  [[nodiscard]] virtual std::int32_t getPort() = 0;
  [[nodiscard]] virtual const PlatformSocketAddress* getAddress() = 0;
  // The kernel's result: bytes taken, or -1.
  virtual std::int32_t send(const void* data, std::int32_t length) = 0;
  virtual void close() = 0;
  // The transitions of the state machine above; 0 also closes, marks the
  // operation closed and calls the finish hook.
  virtual void setState(std::int32_t state, bool quiet);
  virtual PlatformSocket* asPlatformSocket() = 0;
  // Called after the socket was closed by a transition to 0; nothing here.
  virtual void finishHook() {}

  // The appends store nothing in state 0 and never send by themselves.
  void appendString(const char* text);
  void appendBytes(const void* data, std::uint32_t length);
  void appendByte(std::uint8_t value);

 protected:
  // No background work runs (the connect thread clears it while it works).
  std::atomic<bool> m_finished{true};

 private:
  CorePlayer* m_corePlayer;
  std::atomic<std::int32_t> m_state;
  ByteChunkQueue m_sendQueue;
};
