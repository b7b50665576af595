// net/transport/socket/zr_ssl_socket.h: ZRSSLSocket, a blocking TCP
// connection seen as a read stream and a write stream, optionally carrying
// TLS. open connects on a thread of its own and returns at once; read and
// write wait while the connection opens (in 20 ms steps, at most the
// settings' time limit, then -1). openSecure also runs the TLS handshake on
// that thread, with the peer's certificate checked against the CA file of
// the settings (the system's store when none is set) and against the host
// name given. The streaming client opens proxy tunnels with it.
//
// Operations hold the object's recursive lock, so read, write and close
// from different threads are serialised; a write holds it around each send
// only, never while it waits for room, so reading goes on meanwhile.
// shutDown takes no such lock and waits for nothing. The open thread takes
// no lock: it publishes the connection through m_status.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/transport/socket/primitive_socket_tcp.h"
#include "net/transport/socket/socket_address.h"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

// The settings of secure streams.
struct SecureStreamSettings {
  // PEM file of the trusted certificate authorities; empty: the system's.
  std::string caFile;
  // How long read and write wait for a connection that is still opening.
  std::int64_t openTimeLimitMs = 15000;
};

class ZRSSLSocket {
 public:
  enum class Status : std::int32_t { kNotOpen, kOpening, kOpen, kAtEnd, kClosed, kError };
  static constexpr std::int64_t kOpenPollMs = 20;

  explicit ZRSSLSocket(SecureStreamSettings settings = {});
  // close.
  virtual ~ZRSSLSocket();
  ZRSSLSocket(const ZRSSLSocket&) = delete;
  ZRSSLSocket& operator=(const ZRSSLSocket&) = delete;

  // Starts connecting to host:port (IPv4; "localhost" and "" are the
  // loopback address) and returns without waiting; false when a connection
  // is already held or the thread cannot start.
  // noDelay: segments go out at once (TCP_NODELAY) rather than being
  // combined while earlier ones are unacknowledged.
  bool open(const char* host, std::int32_t port, bool noDelay = false);
  // open, with TLS negotiated once connected: the certificate must chain to
  // a trusted authority and name the host (a DNS name, or an IP address
  // literal matched against the certificate's addresses).
  bool openSecure(const char* host, std::int32_t port, bool noDelay = false);
  // Up to size bytes: the count, 0 when nothing is there now (also at the
  // end of the stream, after the peer closed), -1 when the connection
  // failed, timed out while opening or is closed.
  std::int32_t read(void* buffer, std::int32_t size);
  // The local end of the connection (getsockname); false when no
  // descriptor is held or the kernel cannot tell.
  bool localAddress(PlatformSocketAddress& address);
  // Writes all length bytes (waiting while the connection opens): the
  // count, 0 when not open, -1 on error.
  std::int32_t write(const void* data, std::int32_t length);
  // Ends the connection (and an open still running, which it joins);
  // harmless twice.
  void close();
  // Ends the connection without waiting for anything, for a thread that
  // must not wait (a player's): an open under way stops when its lookup or
  // connect returns, and the descriptor is shut down, which ends a read or
  // a write that waits on it. The descriptor and the open thread are let
  // go by the next close, open or the destructor.
  void shutDown();
  // The name lookup of the opens that follow (tests give one that waits).
  void setHostLookup(PlatformPrimitiveSocketTCP::HostLookup lookup) { m_socket.m_lookup = lookup; }

  [[nodiscard]] Status status() const { return m_status.load(); }
  // The TLS failure's OpenSSL verification result (X509_V_OK when none).
  [[nodiscard]] long verifyResult() const { return m_verifyResult.load(); }
  // The connection was made but its TLS handshake failed.
  [[nodiscard]] bool handshakeFailed() const { return m_handshakeFailed.load(); }
  // Waits up to ms until read has something to report (bytes, the end or
  // an error) without holding the lock, so a writer is never held up by a
  // waiting reader. Returns at once when the connection is not open.
  void waitReadable(std::int64_t ms);
  // A write of a plain (not TLS) connection that never waits: the count of
  // bytes the kernel took now (0 when its buffer is full), -1 on an error
  // or when the connection is not an open plain one.
  std::int32_t writePlainNow(const void* data, std::int32_t length);
  // The descriptor of an open plain (not TLS) connection, for a caller
  // that waits for it together with other events and then reads through
  // readPlainNow; -1 otherwise, and while another thread holds the socket
  // (a write that waits for room holds it up to the open time limit).
  [[nodiscard]] int plainDescriptor();
  // A read of an open plain connection that waits neither for data nor for
  // another thread that holds the socket: as read, and 0 also while the
  // socket is held.
  std::int32_t readPlainNow(void* buffer, std::int32_t size);

 private:
  bool start(const char* host, std::int32_t port, bool secure, bool noDelay);
  void openProcedure();
  bool handshake();
  // Waits for the open to end; false (status kError) past the time limit.
  bool waitWhileOpening();
  std::int32_t readOpen(void* buffer, std::int32_t size);
  // Ends the open thread: wakes it wherever it waits, then joins it.
  void stopOpenThread();
  void releaseTls();

  SecureStreamSettings m_settings;
  std::recursive_mutex m_lock;
  std::atomic<Status> m_status{Status::kNotOpen};
  std::atomic<long> m_verifyResult{0};
  std::atomic<bool> m_handshakeFailed{false};
  PlatformPrimitiveSocketTCP m_socket;
  std::thread m_openThread;
  // Between the open thread and close: once the thread works on the
  // connected descriptor (the handshake) close only shuts it down, so its
  // number stays taken until the thread is joined.
  std::mutex m_phaseLock;
  bool m_handshaking = false;     // guarded by m_phaseLock
  bool m_closeRequested = false;  // guarded by m_phaseLock
  std::string m_host;
  std::int32_t m_port = 0;
  bool m_secure = false;
  bool m_noDelay = false;
  SSL_CTX* m_context = nullptr;
  SSL* m_tls = nullptr;
};
