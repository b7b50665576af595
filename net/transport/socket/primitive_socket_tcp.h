// net/transport/socket/primitive_socket_tcp.h: the stream (TCP) socket every
// TCP socket of the transport stands on, over the BSD interface: a blocking
// connect by host text or by address, reads and writes, and the addresses of
// both ends. Invariant: m_fd is -1 exactly when no descriptor is held.
// Writes never raise SIGPIPE (MSG_NOSIGNAL; the process's disposition is
// left alone). Knows nothing of the player; the owner deletes it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/transport/socket/socket_address.h"
#include "player/core/sprax_string.h"

// socket (family, type, protocol); family 0 means AF_INET. The descriptor,
// or -1.
[[nodiscard]] int createSocketDescriptor(int family, int type, int protocol);

class CorePrimitiveSocketTCP {
 public:
  virtual ~CorePrimitiveSocketTCP() = default;
  [[nodiscard]] virtual bool isOpen() const = 0;
  virtual bool connect(const char* host, std::int32_t port, bool noDelayOff) = 0;
  virtual bool close() = 0;
  virtual std::int32_t receive(void* buffer, std::int32_t size) = 0;
  virtual std::int32_t send(const void* data, std::int32_t length) = 0;
  virtual bool getLocalAddress(SpraxString& text, std::int32_t* family) = 0;
  virtual bool getRemoteAddress(SpraxString& text, std::int32_t* family) = 0;
  [[nodiscard]] virtual std::int32_t getLocalPort() = 0;
  [[nodiscard]] virtual std::int32_t getRemotePort() = 0;
};

class PlatformPrimitiveSocketTCP : public CorePrimitiveSocketTCP {
 public:
  // The lookup connect uses for a host that is neither empty, "localhost"
  // nor a dotted address: the first IPv4 address of the name (getaddrinfo),
  // false when it has none. Tests replace it to see whether it was asked.
  using HostLookup = bool (*)(const char* host, in_addr& out);
  [[nodiscard]] static bool lookupIPv4Host(const char* host, in_addr& out);

  PlatformPrimitiveSocketTCP() = default;
  PlatformPrimitiveSocketTCP(const PlatformPrimitiveSocketTCP&) = delete;
  PlatformPrimitiveSocketTCP& operator=(const PlatformPrimitiveSocketTCP&) = delete;
  ~PlatformPrimitiveSocketTCP() override { close(); }

  [[nodiscard]] bool isOpen() const override { return m_fd != -1; }
  // Blocking connect to host:port over IPv4: "" and "localhost" are
  // 127.0.0.1 without a lookup; a dotted address is taken as it is; any
  // other name goes through m_lookup (no address: false, the descriptor
  // stays). A refused or failed connect closes the socket. Nagle's
  // algorithm is switched off unless noDelayOff.
  bool connect(const char* host, std::int32_t port, bool noDelayOff) override;
  // Blocking connect to a stored address (a descriptor of its family is
  // made when none is held); m_remoteAddress and the no-delay option stay.
  bool connectToAddress(const PlatformSocketAddress& address);
  // Shuts both directions down (waking a thread blocked on the descriptor),
  // then closes; true when there was nothing to close or close succeeded.
  // Safe against a connect running on another thread: the descriptor that
  // connect is using stays open (so its number cannot be given to another
  // file under it) until that connect returns, which closes it and fails.
  bool close() override;
  // Shuts both directions of the descriptor down (also one a connect
  // holds), which wakes a thread blocked on it, and keeps it: its number
  // stays this socket's until close.
  void shutDown();
  // recv; a blocking socket that reads 0 bytes lost its peer: -1.
  std::int32_t receive(void* buffer, std::int32_t size) override;
  // send without SIGPIPE; the kernel's result.
  std::int32_t send(const void* data, std::int32_t length) override;
  // FIONBIO on; false only when the call fails (also once closed).
  bool setNonBlocking();
  // A send that cannot meet a close: the descriptor stays this socket's for
  // the call, which never blocks (MSG_DONTWAIT). -1 once closed.
  std::int32_t sendWhileOpen(const void* data, std::int32_t length);
  // SO_ERROR, or -1 when it cannot be read.
  [[nodiscard]] std::int32_t getPendingError() const;
  // 1 readable now, 0 not, -1 error (a zero-time poll).
  [[nodiscard]] std::int32_t isReadable() const;
  // Takes a connected descriptor (an accepted connection) with both of its
  // addresses; m_blocking keeps its value.
  void adoptDescriptor(int descriptor);

  bool getLocalAddress(SpraxString& text, std::int32_t* family) override;
  bool getRemoteAddress(SpraxString& text, std::int32_t* family) override;
  [[nodiscard]] std::int32_t getLocalPort() override;
  [[nodiscard]] std::int32_t getRemotePort() override;

  // Set by the owning platform socket just before it closes the descriptor,
  // cleared by it before the next connect: a connect that has not claimed a
  // descriptor yet when the owner closes must not start one afterwards.
  std::atomic<bool> m_closing{false};
  // Read by a connect thread while the owner's thread may close.
  std::atomic<std::int32_t> m_fd{-1};
  bool m_blocking = true;  // false after setNonBlocking
  PlatformSocketAddress m_remoteAddress;  // the address connect used or adoptDescriptor found
  PlatformSocketAddress m_localAddress;   // the local end once connected
  std::mutex m_closeMutex;                // serialises close against a connect thread
  HostLookup m_lookup = lookupIPv4Host;

 private:
  // The descriptor a connect works on outside the lock (one of family is
  // made when none is held), marked so that close leaves it open; -1 when
  // none can be made or the owner is closing.
  int claimForConnect(int family);
  // The connect on a claimed descriptor. Fails, closing the descriptor,
  // when close ran meanwhile (then m_fd, maybe a later connection's, is
  // left alone) or when the kernel's connect fails. remote, when given, is
  // stored as m_remoteAddress while the descriptor is still this socket's.
  bool connectClaimed(int fd, const sockaddr* address, socklen_t length, const PlatformSocketAddress* remote,
                      bool noDelay);
  // Ends a claim without connecting; the descriptor stays this socket's.
  void dropClaim(int fd);
  void readLocalAddress(int descriptor);

  int m_connectingFd = -1;  // the descriptor a connect holds; guarded by m_closeMutex
};
