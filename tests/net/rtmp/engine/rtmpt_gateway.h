// tests/net/rtmp/engine/rtmpt_gateway.h: the RTMPT gateway of the engine
// tests (no Debian server speaks RTMPT): an HTTP/1.1 server on loopback,
// plain or TLS (the test CA's "localhost" certificate), that answers
// "/xqp/ident2" and "/open/1" as scripted, relays the bodies of "/send"
// to an RTMP server over TCP and answers "/send" and "/idle" with the
// scripted poll byte and whatever that server sent meanwhile. It records
// every request path in arrival order.
#pragma once

#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/transport/socket/loopback_support.h"

namespace rtmp_test {

// The gateway keeps its own copy, which it does not modify. To alter the poll byte of a running
// gateway, call setPollByte.
struct GatewayScript {
  std::optional<std::string> identReply;       // none: ident answers 404
  std::string openReply = "a1b2c3d4\n";        // the body of "/open/1"
  int openStatus = 200;
  std::string extraOpenHeader;                 // e.g. "X-RTMPT-Max-Pipelined-Requests: 3"
  std::uint8_t pollByte = 1;
  bool silentAfterOpen = false;                // "/send", "/idle" and "/close" never answered
};

// One thread accepts and each accepted connection gets a worker that answers its requests in turn.
// m_lock guards the recorded paths, the client descriptors and the backends, which workers and the
// test's thread share. The poll byte and the stop flag are atomics, because they are read without
// the lock.
class RtmptGateway {
 public:
  // rtmpPort: where "/send" bodies go (0: nowhere, replies carry only the
  // poll byte). certificate and key: PEM files for TLS, empty for HTTP.
  RtmptGateway(GatewayScript script, int rtmpPort, const std::string& certificate = {}, const std::string& key = {})
      : m_script(std::move(script)), m_rtmpPort(rtmpPort) {
    // OpenSSL answers a peer that left with write(2); the test process
    // must not die of it.
    ::signal(SIGPIPE, SIG_IGN);
    // The context has to be complete before the accept thread starts, because workers read m_tls
    // without a lock to choose between TLS and plain HTTP.
    if (!certificate.empty()) {
      m_tls = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(m_tls, certificate.c_str());
      SSL_CTX_use_PrivateKey_file(m_tls, key.c_str(), SSL_FILETYPE_PEM);
    }
    m_acceptor = std::thread([this] { acceptLoop(); });
  }
  // The order matters. The stop flag and the listener's shutdown end the accept loop, and joining
  // it means that no worker can be added any more. Shutting down the clients then wakes workers
  // blocked in a read. Backends and the TLS context go last, since workers use them until they are
  // joined.
  ~RtmptGateway() {
    m_stop.store(true);
    ::shutdown(m_listener.socket.fd, SHUT_RDWR);
    m_acceptor.join();
    {
      std::lock_guard<std::mutex> hold(m_lock);
      for (int fd : m_clients) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without m_lock: a worker may still need it to record a path or look up a backend, and
    // would otherwise never finish.
    for (std::thread& worker : m_workers) worker.join();
    for (auto& [id, fd] : m_backends) ::close(fd);
    if (m_tls != nullptr) SSL_CTX_free(m_tls);
  }
  RtmptGateway(const RtmptGateway&) = delete;
  RtmptGateway& operator=(const RtmptGateway&) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }
  [[nodiscard]] std::vector<std::string> paths() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_paths;
  }
  // Works on the copy that paths() returns, so the count is a snapshot. rfind with position 0 can
  // match at the start alone, which makes it a prefix test.
  [[nodiscard]] int countPrefix(const std::string& prefix) {
    int count = 0;
    for (const std::string& path : paths()) count += path.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  void setPollByte(std::uint8_t value) { m_pollByte.store(value); }

 private:
  struct Client {
    int fd;
    SSL* tls;
    // Reading single bytes means nothing beyond the current request is taken, so a request
    // pipelined behind it is still there for the next answer() call.
    bool readByte(char& byte) {
      return tls != nullptr ? SSL_read(tls, &byte, 1) == 1 : ::recv(fd, &byte, 1, 0) == 1;
    }
    void write(const std::string& bytes) {
      if (tls != nullptr) static_cast<void>(SSL_write(tls, bytes.data(), int(bytes.size())));
      else static_cast<void>(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }
  };

  void acceptLoop() {
    for (;;) {
      const int fd = m_listener.accept();
      // The flag is tested after accept as well, so a connection that arrives during destruction
      // is closed rather than given a worker.
      if (fd < 0 || m_stop.load()) {
        if (fd >= 0) ::close(fd);
        return;
      }
      std::lock_guard<std::mutex> hold(m_lock);
      m_clients.push_back(fd);
      m_workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    Client client{fd, nullptr};
    if (m_tls != nullptr) {
      client.tls = SSL_new(m_tls);
      SSL_set_fd(client.tls, fd);
      if (SSL_accept(client.tls) != 1) {
        SSL_free(client.tls);
        return;
      }
    }
    while (!m_stop.load() && answer(client)) {
    }
    if (client.tls != nullptr) SSL_free(client.tls);
  }

  // One request; false when the connection ended.
  bool answer(Client& client) {
    std::string header;
    char byte = 0;
    while (client.readByte(byte)) {
      header.push_back(byte);
      if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    // The read loop also ends when the peer leaves, so the terminator is checked again: a partial
    // header is dropped and never recorded as a path.
    if (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) return false;
    std::size_t length = 0;
    const std::size_t at = lowered(header).find("content-length:");
    // Lowering keeps the length, so the offset found in the lowered copy fits the original. 15 is
    // the length of "content-length:", and stoul skips the blank that follows. Without the header
    // the body counts as empty.
    if (at != std::string::npos) length = std::stoul(header.substr(at + 15));
    std::string body;
    while (body.size() < length && client.readByte(byte)) body.push_back(byte);
    // The path lies between the first two blanks. In "POST /open/1 HTTP/1.1" it starts at 5 and
    // the next blank is at 12, which gives the 7 characters "/open/1".
    const std::size_t pathStart = header.find(' ') + 1;
    const std::string path = header.substr(pathStart, header.find(' ', pathStart) - pathStart);
    {
      // Recorded before the reply is written, so a test that has seen a reply also finds its path
      // in the list.
      std::lock_guard<std::mutex> hold(m_lock);
      m_paths.push_back(path);
    }
    if (path == "/xqp/ident2") {
      if (!m_script.identReply) return reply(client, 404, "", {});
      return reply(client, 200, *m_script.identReply, {});
    }
    if (path == "/open/1") return reply(client, m_script.openStatus, m_script.openReply, m_script.extraOpenHeader);
    // Placed after the ident and open branches, so a session can still be opened before the
    // silence. The sleep loop lets the destructor end the worker within about 10 ms.
    if (m_script.silentAfterOpen) {
      while (!m_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return false;
    }
    const std::string id = sessionOf(path);
    if (path.rfind("/close/", 0) == 0) {
      std::lock_guard<std::mutex> hold(m_lock);
      if (auto found = m_backends.find(id); found != m_backends.end()) {
        ::close(found->second);
        m_backends.erase(found);
      }
      return reply(client, 200, std::string(1, '\0'), {});
    }
    // The first numbered request of a session connects its backend, even if that request is an
    // idle poll.
    const int backend = backendFor(id);
    // The body is passed on before the drain below, so the reply to a send can already carry the
    // server's answer to it.
    if (path.rfind("/send/", 0) == 0 && backend >= 0) {
      static_cast<void>(::send(backend, body.data(), body.size(), MSG_NOSIGNAL));
    }
    std::string out(1, char(m_pollByte.load()));
    if (backend >= 0) out += drain(backend);
    return reply(client, 200, out, {});
  }

  // Returns true in every case so that answer() can return its result directly and keep the
  // connection going. The length is taken from the string's size, so zero bytes in the body are
  // counted.
  bool reply(Client& client, int status, const std::string& body, const std::string& extraHeader) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                       "\r\nContent-Type: application/x-fcs\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n";
    if (!extraHeader.empty()) text += extraHeader + "\r\n";
    client.write(text + "\r\n" + body);
    return true;
  }

  // What the RTMP server has sent, waiting briefly for the first bytes.
  static std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    // The first wait is 30 ms and later ones 5 ms, so a quiet server delays a reply by about 30 ms
    // while a burst is collected whole. A closed backend ends the loop at once, because recv
    // returns 0.
    int waitMs = 30;
    for (;;) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, waitMs) != 1) return out;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, std::size_t(n));
      waitMs = 5;
    }
  }

  // Returns -1 with no RTMP port or when the connect fails. A failure isn't stored, so the
  // session's next request tries again. The lock is held across the connect, so two requests of
  // one session on different connections end up sharing one backend.
  int backendFor(const std::string& id) {
    if (m_rtmpPort == 0) return -1;
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto found = m_backends.find(id); found != m_backends.end()) return found->second;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = net_test::loopbackV4(std::uint16_t(m_rtmpPort));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    m_backends[id] = fd;
    return fd;
  }

  // Gives the part between the second and third slash. In "/send/a1b2c3d4/0" these are at 5 and
  // 14, so 8 characters from 6 are the id. A path with fewer slashes gives an empty id.
  static std::string sessionOf(const std::string& path) {
    const std::size_t first = path.find('/', 1);
    const std::size_t second = first == std::string::npos ? std::string::npos : path.find('/', first + 1);
    return second == std::string::npos ? std::string() : path.substr(first + 1, second - first - 1);
  }

  static std::string lowered(std::string text) {
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  GatewayScript m_script;
  int m_rtmpPort;
  // Members are initialised in declaration order, so this has to stay below m_script, whose poll
  // byte it copies.
  std::atomic<std::uint8_t> m_pollByte{m_script.pollByte};
  SSL_CTX* m_tls = nullptr;
  net_test::LoopbackListener m_listener;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_paths;
  std::vector<int> m_clients;
  std::vector<std::thread> m_workers;
  std::map<std::string, int> m_backends;
  std::thread m_acceptor;
};

}  // namespace rtmp_test
