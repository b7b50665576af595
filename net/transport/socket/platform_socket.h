// net/transport/socket/platform_socket.h: PlatformSocket, the one TCP
// connection class of the player. The blocking part of a connect (name
// lookup and connect) runs on a connect thread of its own; everything else
// (sending, receiving, noticing the end, reporting results) happens on the
// player thread inside poll, which the player's services call. Subclasses
// receive onConnectResult, onClose and onData.
//
// Two threads meet here: the connect thread writes m_connectResult,
// m_connectStart, m_address and the finished flag (last, all atomic or
// published by the result); the player thread reads them. Closing shuts the
// descriptor down first, so a connect blocked in the kernel returns, and
// the primitive socket keeps the descriptor a connect works on until that
// connect returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/transport/socket/net_socket.h"
#include "net/transport/socket/primitive_socket_tcp.h"
#include "net/transport/socket/socket_address.h"
#include "platform/host/worker_thread.h"
#include "player/core/sprax_string.h"

class PlatformSocket : public NetSocket {
 public:
  static constexpr std::int32_t kConnectThreadType = 112;
  // An attempt still running after this long fails.
  static constexpr std::int64_t kConnectTimeLimitMs = 15000;
  // Destruction waits this long for a connect thread.
  static constexpr std::int64_t kStopWaitMs = 2000;
  static constexpr std::int32_t kReceiveSize = 65536;
  // Content of SWF version 8 or less reads this much per poll.
  static constexpr std::int32_t kOlderReceiveSize = 1024;

  // An outgoing socket, closed.
  explicit PlatformSocket(CorePlayer* player);
  // A connection accepted by a server socket: connected at once, with no
  // connect result; the socket takes the descriptor.
  PlatformSocket(CorePlayer* player, int descriptor);
  // Sockets of no player (the defaults of its services), on the given
  // manager: outgoing, or the connection of an accepted descriptor.
  explicit PlatformSocket(ASyncManager& manager);
  PlatformSocket(ASyncManager& manager, int descriptor);
  // Closes, then waits up to kStopWaitMs (real time) for the connect thread.
  ~PlatformSocket() override;

  // Refused unless closed (and no earlier connect thread still runs):
  // stores host and port, enters state 1 and starts the connect thread.
  bool connect(const char* host, std::int32_t port) override;
  // Stores the address (the host and port as well), enters state 2 and
  // starts the connect thread. Refused only while a connect thread runs.
  bool connectToAddress(const PlatformSocketAddress& address, const char* host, std::int32_t port) override;
  void onConnectResult(bool failed, bool quiet) override {}
  void onClose() override {}
  [[nodiscard]] const char* getHost() override { return m_host.c_str(); }
  [[nodiscard]] std::int32_t getPort() override { return m_port; }
  [[nodiscard]] const PlatformSocketAddress* getAddress() override { return &m_address; }
  std::int32_t send(const void* data, std::int32_t length) override;
  // Marks the primitive socket closing, then closes it.
  void close() override;
  PlatformSocket* asPlatformSocket() override { return this; }
  // The manager closes the operation (as at the player's teardown).
  void onClosed() override { close(); }

  bool getLocalAddress(SpraxString& text, std::int32_t* family) { return m_socket.getLocalAddress(text, family); }
  bool getRemoteAddress(SpraxString& text, std::int32_t* family) { return m_socket.getRemoteAddress(text, family); }
  [[nodiscard]] std::int32_t getLocalPort() { return m_socket.getLocalPort(); }
  [[nodiscard]] std::int32_t getRemotePort() { return m_socket.getRemotePort(); }

  // Player thread: takes the connect thread's result, gives up an attempt
  // older than kConnectTimeLimitMs, and while connected sends what is
  // queued and reads at most one buffer.
  virtual void poll();

  // Set by owners that poll the socket themselves: serviceSockets skips it.
  bool m_polledByOwner = false;

  // Bytes the connect thread sends the moment the connection stands, before
  // the result is reported (a protocol's opening request, which then needs
  // no poll to leave). Set before connecting; at most kGreetingLimit bytes.
  void setGreeting(const void* bytes, std::size_t length);
  static constexpr std::size_t kGreetingLimit = 4096;

 protected:
  [[nodiscard]] PlatformPrimitiveSocketTCP& primitive() { return m_socket; }

 private:
  static void connectProcedure(void* self);
  bool startConnectThread();
  // No connect is at work and the thread of the last one has ended.
  bool connectThreadIdle();
  [[nodiscard]] std::int32_t receiveSize() const;

  TSafeThread m_connectThread{kConnectThreadType};
  std::atomic<bool> m_byAddress{false};
  PlatformPrimitiveSocketTCP m_socket;
  SpraxString m_host;
  PlatformSocketAddress m_address;
  std::int32_t m_port = -1;
  // -1 none pending, 0 failed, 3 connected.
  std::atomic<std::int32_t> m_connectResult{-1};
  // The millisecond clock when the connect thread began; 0 before.
  std::atomic<std::int64_t> m_connectStart{0};
  TThreadWait m_threadWait;
  std::unique_ptr<std::uint8_t[]> m_receiveBuffer;
  std::vector<std::uint8_t> m_greeting;  // read by the connect thread only while it runs
};

// Polls every open socket of the player (null: of every player) registered
// with the manager, in list order, unless the player is suspended or inside
// a blocking call. Player thread.
void serviceSockets(ASyncManager& manager, CorePlayer* player);
