// net/transport/socket/primitive_socket_tcp.cpp: the BSD stream socket.
#include "net/transport/socket/primitive_socket_tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "net/transport/socket/poll_wait.h"

namespace {

// The kernel's address of one end of a descriptor, stored only when it fits.
void storeKernelAddress(int (*call)(int, sockaddr*, socklen_t*), int descriptor, PlatformSocketAddress& out) {
  // length goes in as the room the kernel may fill and comes back as the size of the address it
  // holds.
  PlatformSocketAddress::Storage storage{};
  socklen_t length = sizeof storage;
  if (call(descriptor, &storage.generic, &length) != 0) return;
  // The kernel reports the full size even of an address it had to cut short, so a size above the
  // capacity is dropped and out keeps its earlier value.
  if (length > socklen_t(PlatformSocketAddress::kCapacity)) return;
  out.setSockaddr(&storage.generic, std::int32_t(length));
}

}  // namespace

int createSocketDescriptor(int family, int type, int protocol) {
  return socket(family == 0 ? AF_INET : family, type, protocol);
}

bool PlatformPrimitiveSocketTCP::lookupIPv4Host(const char* host, in_addr& out) {
  addrinfo hints{};
  // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  // The address is copied out of the first entry before the list is freed.
  out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return true;
}

int PlatformPrimitiveSocketTCP::claimForConnect(int family) {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  // Without this test, a connect thread that gets here after the owner's close would find m_fd at
  // -1 and make a new descriptor that no later close might release.
  if (m_closing.load()) return -1;
  if (m_fd == -1) {
    const int fd = createSocketDescriptor(family, SOCK_STREAM, IPPROTO_TCP);
    if (fd == -1) return -1;
    m_fd = fd;
  }
  // From here until the claim ends, close only shuts this descriptor down; closing it is left to
  // the connect.
  m_connectingFd = m_fd;
  return m_connectingFd;
}

void PlatformPrimitiveSocketTCP::dropClaim(int fd) {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  // Example: the claim is on 7. If close ran during the lookup, m_fd is -1, which differs from 7,
  // so 7 is closed here. If m_fd is still 7, the socket keeps it and a later connect reuses it.
  if (m_connectingFd == fd) m_connectingFd = -1;
  if (m_fd != fd) ::close(fd);  // closed meanwhile: the close was left to us
}

bool PlatformPrimitiveSocketTCP::connectClaimed(int fd, const sockaddr* address, socklen_t length,
                                                const PlatformSocketAddress* remote, bool noDelay) {
  {
    std::lock_guard<std::mutex> lock(m_closeMutex);
    // A changed m_fd means close has already run; m_closing means the owner is about to run it.
    if (m_fd != fd || m_closing.load()) {
      // Closed or shut down while the name was looked up: nothing is
      // connected.
      if (m_connectingFd == fd) m_connectingFd = -1;
      // In the m_closing case m_fd still holds this number. Resetting it lets the owner's close
      // find nothing, so the number is not closed twice.
      if (m_fd == fd) m_fd = -1;
      ::close(fd);
      return false;
    }
    if (remote != nullptr) m_remoteAddress = *remote;
  }
  // The lock is free during this call, which may block for long. close needs the lock to reach its
  // shutdown, and that shutdown is what wakes this call; holding the lock here would make close
  // wait for the connect to end.
  const bool connected = ::connect(fd, address, length) == 0;
  if (connected) {
    if (noDelay) {
      const std::int32_t on = 1;
      // The result is ignored because the connection works without the option.
      static_cast<void>(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
    }
    // The claimed number is passed on, since m_fd may already be -1 if close ran during the
    // connect.
    readLocalAddress(fd);
  }
  std::lock_guard<std::mutex> lock(m_closeMutex);
  // Ending the claim and comparing m_fd happen under one lock, so exactly one side closes the
  // descriptor: this connect if close came first, otherwise a later close.
  if (m_connectingFd == fd) m_connectingFd = -1;
  if (m_fd != fd) {
    ::close(fd);  // close ran meanwhile and left the descriptor to us
    return false;
  }
  // A stream socket is not reused after a failed connect. With m_fd at -1, the next
  // claimForConnect makes a new one.
  if (!connected) {
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
    m_fd = -1;
    return false;
  }
  // An earlier connection may have left the flag false through setNonBlocking; receive relies on
  // it to interpret a read of 0 bytes.
  m_blocking = true;
  return true;
}

bool PlatformPrimitiveSocketTCP::connect(const char* host, std::int32_t port, bool noDelayOff) {
  // Claiming before the lookup lets connectClaimed notice a close that happens while the name is
  // being resolved, because m_fd then no longer matches fd.
  const int fd = claimForConnect(AF_INET);
  if (fd == -1) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  // A null host also means loopback. The comparison is case-sensitive, so "LOCALHOST" goes on to
  // the lookup.
  if (host == nullptr || host[0] == 0 || std::strcmp(host, "localhost") == 0) {
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    address.sin_addr.s_addr = inet_addr(host);
    if (address.sin_addr.s_addr == INADDR_NONE && !m_lookup(host, address.sin_addr)) {
      dropClaim(fd);
      return false;
    }
  }
  PlatformSocketAddress remote;
  remote.setSockaddr(reinterpret_cast<const sockaddr*>(&address), std::int32_t(sizeof address));
  return connectClaimed(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, &remote, !noDelayOff);
}

bool PlatformPrimitiveSocketTCP::connectToAddress(const PlatformSocketAddress& address) {
  if (!address.isValid()) {
    // An invalid address also gives up a descriptor already held, so the socket ends closed as
    // after a failed connect.
    close();
    return false;
  }
  const int fd = claimForConnect(address.family());
  if (fd == -1) return false;
  return connectClaimed(fd, address.address(), socklen_t(address.m_length), nullptr, false);
}

bool PlatformPrimitiveSocketTCP::close() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  const int fd = m_fd;
  if (fd == -1) return true;
  // close alone does not wake a thread blocked on the descriptor.
  shutdown(fd, SHUT_RDWR);
  // Cleared even when a connect holds the descriptor: the mismatch with its own number tells that
  // connect to close it and report failure.
  m_fd = -1;
  if (fd == m_connectingFd) return true;  // the connect closes it when it returns
  return ::close(fd) == 0;
}

void PlatformPrimitiveSocketTCP::shutDown() {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  if (m_fd != -1) shutdown(m_fd, SHUT_RDWR);
}

std::int32_t PlatformPrimitiveSocketTCP::receive(void* buffer, std::int32_t size) {
  // A negative size becomes 0; converted directly to size_t it would be an enormous length.
  const auto received = recv(m_fd, buffer, std::size_t(size < 0 ? 0 : size), 0);
  // Once setNonBlocking has run, 0 is passed through: it then means the peer ended the stream,
  // while -1 covers both an error and no data yet, told apart by errno.
  if (received == 0 && m_blocking) return -1;
  return std::int32_t(received);
}

std::int32_t PlatformPrimitiveSocketTCP::send(const void* data, std::int32_t length) {
  return std::int32_t(::send(m_fd, data, std::size_t(length < 0 ? 0 : length), MSG_NOSIGNAL));
}

bool PlatformPrimitiveSocketTCP::setNonBlocking() {
  // Under the close lock: a connect thread makes this call while the
  // owner may close.
  std::lock_guard<std::mutex> lock(m_closeMutex);
  int on = 1;
  const int result = m_fd == -1 ? -1 : ioctl(m_fd, FIONBIO, &on);
  m_blocking = false;
  return result != -1;
}

std::int32_t PlatformPrimitiveSocketTCP::sendWhileOpen(const void* data, std::int32_t length) {
  std::lock_guard<std::mutex> lock(m_closeMutex);
  if (m_fd == -1) return -1;
  // The lock is held during the send, so a blocking send would stall close. A full send buffer
  // gives -1, and a short count leaves the rest to the caller.
  return std::int32_t(::send(m_fd, data, std::size_t(length < 0 ? 0 : length), MSG_NOSIGNAL | MSG_DONTWAIT));
}

std::int32_t PlatformPrimitiveSocketTCP::getPendingError() const {
  // Reading SO_ERROR also clears it in the kernel, so a second call does not report the same error
  // again.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  return error;
}

std::int32_t PlatformPrimitiveSocketTCP::isReadable() const {
  // poll, not select: a descriptor number past FD_SETSIZE must not write
  // outside an fd_set.
  pollfd entry{m_fd, POLLIN, 0};
  // poll reports errors and hang-ups without being asked, so these count as readable too and the
  // next receive reveals them. A descriptor of -1 is skipped by poll and gives 0.
  const int ready = pollWaitingOutSignals(&entry, 1, 0);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
}

void PlatformPrimitiveSocketTCP::adoptDescriptor(int descriptor) {
  m_fd = descriptor;
  storeKernelAddress(getsockname, descriptor, m_localAddress);
  storeKernelAddress(getpeername, descriptor, m_remoteAddress);
}

void PlatformPrimitiveSocketTCP::readLocalAddress(int descriptor) {
  storeKernelAddress(getsockname, descriptor, m_localAddress);
}

bool PlatformPrimitiveSocketTCP::getLocalAddress(SpraxString& text, std::int32_t* family) {
  std::int32_t port = 0;
  return getSocketLocalAddress(m_fd, text, port, family);
}

bool PlatformPrimitiveSocketTCP::getRemoteAddress(SpraxString& text, std::int32_t* family) {
  std::int32_t port = 0;
  return getSocketPeerAddress(m_fd, text, port, family);
}

std::int32_t PlatformPrimitiveSocketTCP::getLocalPort() {
  SpraxString text;
  std::int32_t port = 0;
  // A failed query gives 0; the address text is fetched only because the same call delivers it.
  return getSocketLocalAddress(m_fd, text, port, nullptr) ? port : 0;
}

std::int32_t PlatformPrimitiveSocketTCP::getRemotePort() {
  SpraxString text;
  std::int32_t port = 0;
  return getSocketPeerAddress(m_fd, text, port, nullptr) ? port : 0;
}
