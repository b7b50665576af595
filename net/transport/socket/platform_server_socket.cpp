// net/transport/socket/platform_server_socket.cpp: the BSD listening socket
// of the script server sockets.
#include "net/transport/socket/platform_server_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/transport/socket/socket_address.h"

// Takes a listening socket from bind through listen to accept, with m_fd as the state they share.
// bind stores the descriptor only after every step has succeeded, so a failed bind leaves m_fd at
// -1 and may be tried again. listen and accept work on a claimed descriptor, which keeps its
// number from being reused while another thread closes.
bool PlatformServerSocket::bind(const addrinfo* list) {
  if (m_fd != -1 || list == nullptr) return false;
  const int fd = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
  if (fd == -1) return false;
  if (list->ai_family == AF_INET6) {
    const int on = 1;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
      ::close(fd);
      return false;
    }
  }
  if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

bool PlatformServerSocket::listen(std::int32_t backlog) {
  const ClaimedDescriptor claimed(m_claims, m_fd);
  if (claimed.fd() == -1) return false;
  // A backlog of 0 or -5 becomes 128, while 10 is passed on as it is.
  return ::listen(claimed.fd(), backlog <= 0 ? kDefaultBacklog : backlog) == 0;
}

int PlatformServerSocket::accept() {
  const ClaimedDescriptor claimed(m_claims, m_fd);
  if (claimed.fd() == -1) return -1;
  const int accepted = ::accept(claimed.fd(), nullptr, nullptr);  // the peer's address is not kept
  // A connection that arrived as the socket closed is not handed out.
  if (accepted != -1 && m_fd.load() != claimed.fd()) {
    ::close(accepted);
    return -1;
  }
  return accepted;
}

bool PlatformServerSocket::close() { return m_claims.close(m_fd); }

bool PlatformServerSocket::getLocalAddress(SpraxString& text) {
  std::int32_t port = 0;
  return getSocketLocalAddress(m_fd, text, port, nullptr);
}

std::int32_t PlatformServerSocket::getLocalPort() {
  SpraxString text;
  std::int32_t port = 0;
  // The lookup's result decides, so a failed one gives 0.
  return getSocketLocalAddress(m_fd, text, port, nullptr) ? port : 0;
}
