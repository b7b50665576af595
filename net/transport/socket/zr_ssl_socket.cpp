// net/transport/socket/zr_ssl_socket.cpp: the blocking stream pair over the
// TCP primitive, with TLS through OpenSSL.
#include "net/transport/socket/zr_ssl_socket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "net/transport/socket/poll_wait.h"
#include "platform/host/clock.h"

namespace {

// OpenSSL writes with write(2), also inside reads, which raises SIGPIPE on a connection the
// peer reset; no socket of the runtime may. The signal is blocked for the
// call and one it raised is taken back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &m_previous);
  }
  ~SigpipeBlock() {
    if (!m_wasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) == -1 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t m_previous;
  bool m_wasPending = false;
};

bool isAddressLiteral(const char* host) {
  in6_addr scratch;
  return inet_pton(AF_INET, host, &scratch) == 1 || inet_pton(AF_INET6, host, &scratch) == 1;
}

// Waits until the descriptor can be written, at most until the deadline;
// false once it passed. The wait is cut in short slices: the caller holds
// no lock meanwhile, and a close may take the descriptor's number away.
bool waitWritable(int fd, std::chrono::steady_clock::time_point deadline) {
  constexpr std::int64_t kSliceMs = 50;
  const std::int64_t left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0 || fd == -1) return false;
  pollfd entry{fd, POLLOUT, 0};
  static_cast<void>(pollWaitingOutSignals(&entry, 1, std::min(left, kSliceMs)));
  return true;
}

}  // namespace

ZRSSLSocket::ZRSSLSocket(SecureStreamSettings settings) : m_settings(std::move(settings)) {}

std::int32_t ZRSSLSocket::writePlainNow(const void* data, std::int32_t length) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const Status now = m_status.load();
  if ((now != Status::kOpen && now != Status::kAtEnd) || m_tls != nullptr) return -1;
  if (length <= 0) return 0;
  const std::int32_t n = m_socket.sendWhileOpen(data, length);
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

int ZRSSLSocket::plainDescriptor() {
  const std::unique_lock<std::recursive_mutex> lock(m_lock, std::try_to_lock);
  if (!lock.owns_lock() || m_status.load() != Status::kOpen || m_tls != nullptr) return -1;
  return m_socket.m_fd.load();
}

std::int32_t ZRSSLSocket::readPlainNow(void* buffer, std::int32_t size) {
  const std::unique_lock<std::recursive_mutex> lock(m_lock, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  const Status now = m_status.load();
  if (now == Status::kAtEnd) return 0;
  if (now != Status::kOpen || m_tls != nullptr) return -1;
  return readOpen(buffer, size);
}

ZRSSLSocket::~ZRSSLSocket() { close(); }

bool ZRSSLSocket::open(const char* host, std::int32_t port, bool noDelay) { return start(host, port, false, noDelay); }

bool ZRSSLSocket::openSecure(const char* host, std::int32_t port, bool noDelay) {
  return start(host, port, true, noDelay);
}

bool ZRSSLSocket::start(const char* host, std::int32_t port, bool secure, bool noDelay) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const Status now = m_status.load();
  if (now == Status::kOpening || now == Status::kOpen) return false;
  if (m_openThread.joinable()) m_openThread.join();
  releaseTls();
  m_host = host != nullptr ? host : "";
  m_port = port;
  m_secure = secure;
  m_noDelay = noDelay;
  m_verifyResult.store(X509_V_OK);
  m_handshakeFailed.store(false);
  {
    std::lock_guard<std::mutex> phase(m_phaseLock);
    m_handshaking = false;
    m_closeRequested = false;
  }
  m_socket.m_closing.store(false);
  m_status.store(Status::kOpening);
  try {
    m_openThread = std::thread([this] { openProcedure(); });
  } catch (const std::system_error&) {
    m_status.store(Status::kError);
    return false;
  }
  return true;
}

void ZRSSLSocket::openProcedure() {
  // The primitive socket's flag says the opposite: whether small writes
  // may still be combined.
  if (!m_socket.connect(m_host.c_str(), m_port, !m_noDelay)) {
    m_status.store(Status::kError);
    return;
  }
  {
    std::lock_guard<std::mutex> phase(m_phaseLock);
    if (m_closeRequested) {
      m_status.store(Status::kError);
      return;
    }
    m_handshaking = true;
  }
  if (m_secure && !handshake()) {
    m_handshakeFailed.store(true);
    m_status.store(Status::kError);
    return;
  }
  // From here reads test for data and never wait.
  m_status.store(m_socket.setNonBlocking() ? Status::kOpen : Status::kError);
}

bool ZRSSLSocket::handshake() {
  m_context = SSL_CTX_new(TLS_client_method());
  if (m_context == nullptr) return false;
  SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
  SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
  // A peer that closes without close_notify ends the stream; it is not an
  // error of the reads before it.
  SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  const bool trusted = m_settings.caFile.empty()
                           ? SSL_CTX_set_default_verify_paths(m_context) == 1
                           : SSL_CTX_load_verify_locations(m_context, m_settings.caFile.c_str(), nullptr) == 1;
  if (!trusted) return false;
  m_tls = SSL_new(m_context);
  if (m_tls == nullptr) return false;
  const int fd = m_socket.m_fd.load();
  if (fd == -1 || SSL_set_fd(m_tls, fd) != 1) return false;
  const char* name = m_host.empty() ? "localhost" : m_host.c_str();
  if (isAddressLiteral(name)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_tls), name) != 1) return false;
  } else {
    if (SSL_set1_host(m_tls, name) != 1) return false;
    SSL_set_tlsext_host_name(m_tls, name);
  }
  const SigpipeBlock noSigpipe;
  const bool connected = SSL_connect(m_tls) == 1;
  if (!connected) m_verifyResult.store(SSL_get_verify_result(m_tls));
  ERR_clear_error();
  return connected;
}

bool ZRSSLSocket::waitWhileOpening() {
  const std::int64_t start = getMillisecondClock();
  while (m_status.load() == Status::kOpening) {
    if (getMillisecondClock() - start >= m_settings.openTimeLimitMs) {
      stopOpenThread();
      m_status.store(Status::kError);
      return false;
    }
    hostClock().sleepMilliseconds(kOpenPollMs);
  }
  return true;
}

std::int32_t ZRSSLSocket::read(void* buffer, std::int32_t size) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_status.load() == Status::kNotOpen) return -1;
  if (!waitWhileOpening()) return -1;
  switch (m_status.load()) {
    case Status::kOpen:
      return readOpen(buffer, size);
    case Status::kAtEnd:
      return 0;
    default:
      return -1;
  }
}

void ZRSSLSocket::waitReadable(std::int64_t ms) {
  int fd = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_status.load() != Status::kOpen) return;
    if (m_tls != nullptr && SSL_pending(m_tls) > 0) return;
    fd = m_socket.m_fd.load();
  }
  if (fd == -1) return;
  // A close meanwhile shuts the descriptor down, which ends the wait; at
  // worst the time runs out.
  pollfd entry{fd, POLLIN, 0};
  static_cast<void>(pollWaitingOutSignals(&entry, 1, ms));
}

std::int32_t ZRSSLSocket::readOpen(void* buffer, std::int32_t size) {
  if (size <= 0) return 0;
  if (m_tls != nullptr) {
    int got = 0;
    {
      // A read may write too (an alert after a bad record from a peer
      // that has reset the connection).
      const SigpipeBlock noSigpipe;
      got = SSL_read(m_tls, buffer, size);
    }
    if (got > 0) return got;
    const int error = SSL_get_error(m_tls, got);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    if (error == SSL_ERROR_ZERO_RETURN) {
      m_status.store(Status::kAtEnd);
      return 0;
    }
    m_status.store(Status::kError);
    return -1;
  }
  // The open socket is non-blocking: an empty one answers EAGAIN, with no
  // poll needed first.
  const std::int32_t got = m_socket.receive(buffer, size);
  if (got > 0) return got;
  if (got == 0) {
    m_status.store(Status::kAtEnd);
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  m_status.store(Status::kError);
  return -1;
}

std::int32_t ZRSSLSocket::write(const void* data, std::int32_t length) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const Status now = m_status.load();
    if (now == Status::kNotOpen || now == Status::kClosed) return 0;
    if (!waitWhileOpening()) return -1;
    if (m_status.load() != Status::kOpen && m_status.load() != Status::kAtEnd) return -1;
  }
  if (length <= 0) return 0;
  const auto* from = static_cast<const std::uint8_t*>(data);
  std::int32_t sent = 0;
  // The time limit runs from the last progress: a slow peer that keeps
  // taking bytes is no failure.
  const auto limit = std::chrono::milliseconds(m_settings.openTimeLimitMs);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (sent < length) {
    int fd = -1;
    {
      // The lock covers the send alone: a reader on another thread goes on
      // while this write waits for room, so a peer that reads only after
      // its own send completes is read from meanwhile.
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      const Status now = m_status.load();
      if (now != Status::kOpen && now != Status::kAtEnd) return -1;
      fd = m_socket.m_fd.load();
      if (m_tls != nullptr) {
        // Plain sends pass MSG_NOSIGNAL themselves; only OpenSSL's writes
        // need the signal blocked.
        const SigpipeBlock noSigpipe;
        const int n = SSL_write(m_tls, from + sent, length - sent);
        if (n > 0) {
          sent += n;
          deadline = std::chrono::steady_clock::now() + limit;
          continue;
        }
        const int error = SSL_get_error(m_tls, n);
        ERR_clear_error();
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return -1;
      } else {
        const int n = m_socket.sendWhileOpen(from + sent, length - sent);
        if (n >= 0) {
          sent += n;
          if (n > 0) deadline = std::chrono::steady_clock::now() + limit;
          continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      }
    }
    if (!waitWritable(fd, deadline)) return -1;
  }
  return sent;
}

void ZRSSLSocket::shutDown() {
  std::lock_guard<std::mutex> phase(m_phaseLock);
  m_closeRequested = true;
  m_socket.m_closing.store(true);
  // The descriptor keeps its number (a read or a write on another thread
  // may be about to use it) until close; shut down, it ends their waits.
  // An open still looking up or connecting fails when it returns.
  m_socket.shutDown();
}

void ZRSSLSocket::stopOpenThread() {
  if (!m_openThread.joinable()) return;
  {
    std::lock_guard<std::mutex> phase(m_phaseLock);
    m_closeRequested = true;
    m_socket.m_closing.store(true);
    const int fd = m_socket.m_fd.load();
    // A connect in the primitive keeps its own descriptor safe from close;
    // a handshake does not, so it is only shut down.
    if (!m_handshaking) static_cast<void>(m_socket.close());
    else if (fd != -1) shutdown(fd, SHUT_RDWR);
  }
  m_openThread.join();
}

void ZRSSLSocket::close() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  stopOpenThread();
  static_cast<void>(m_socket.close());
  releaseTls();
  if (m_status.load() != Status::kNotOpen) m_status.store(Status::kClosed);
}

void ZRSSLSocket::releaseTls() {
  if (m_tls != nullptr) SSL_free(m_tls);
  if (m_context != nullptr) SSL_CTX_free(m_context);
  m_tls = nullptr;
  m_context = nullptr;
}

bool ZRSSLSocket::localAddress(PlatformSocketAddress& address) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const int fd = m_socket.m_fd.load();
  if (fd == -1) return false;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  address.setSockaddr(reinterpret_cast<const sockaddr*>(&local), std::int32_t(length));
  return address.isValid();
}
