// net/transport/socket/platform_server_socket.h: the listening TCP socket
// under the script ServerSocket: bound to the first entry of a numeric
// address list, listening, and accepting in blocking mode on a worker
// thread. close shuts the descriptor down first, which wakes a thread
// blocked in accept, and a descriptor in use stays open (its number cannot
// go to another file) until that use ends. Invariant: m_fd is -1 exactly when no descriptor is
// held.
#pragma once

#include <netdb.h>

#include <atomic>
#include <cstdint>

#include "net/transport/socket/descriptor_claims.h"
#include "player/core/sprax_string.h"

class PlatformServerSocket {
 public:
  // The backlog listen uses for 0 or less.
  static constexpr std::int32_t kDefaultBacklog = 128;

  PlatformServerSocket() = default;
  PlatformServerSocket(const PlatformServerSocket&) = delete;
  PlatformServerSocket& operator=(const PlatformServerSocket&) = delete;
  virtual ~PlatformServerSocket() { close(); }

  // The asynchronous socket core above gives up its work; nothing here
  // calls it.
  virtual void abandon() = 0;

  // Binds a blocking descriptor to the list's first entry (IPv6-only for an
  // IPv6 entry). False when a descriptor is held, the list is empty or any
  // step fails.
  bool bind(const addrinfo* list);
  bool listen(std::int32_t backlog);
  // The accepted connection's descriptor, or -1 (also once closed).
  [[nodiscard]] int accept();
  // Shuts the descriptor down, then closes it (an accept still running on it
  // closes it when it returns); true when close succeeded.
  bool close();

  bool getLocalAddress(SpraxString& text);
  // 0 when unknown.
  [[nodiscard]] std::int32_t getLocalPort();

  // Read by the accepting worker while the owner's thread may close.
  std::atomic<std::int32_t> m_fd{-1};

 private:
  DescriptorClaims m_claims;  // the descriptor an accept or listen works on
};
