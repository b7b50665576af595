// tests/net/transport/url/url_test_server.h: the loopback nginx of the test
// script (.ci/test_servers.sh) as the URL stream tests and bench_net see
// it, and a platform URL stream that records its notifications as text
// lines, pumped on the test's thread through its own operation manager, and
// a small loopback server that keeps the requests it answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <poll.h>
#include <sys/socket.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/url/platform_url_stream.h"
#include "platform/host/async_manager.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace url_test {

struct HttpServer {
  std::int32_t httpPort = 0;
  std::int32_t tlsPort = 0;
  std::string root, caFile, foreignCaFile;
  [[nodiscard]] bool found() const { return httpPort > 0 && tlsPort > 0 && !root.empty() && !caFile.empty(); }
  [[nodiscard]] std::string url(const std::string& path, const char* host = "127.0.0.1") const {
    return "http://" + std::string(host) + ":" + std::to_string(httpPort) + path;
  }
  [[nodiscard]] std::string secureURL(const std::string& path) const {
    return "https://localhost:" + std::to_string(tlsPort) + path;
  }
  [[nodiscard]] std::vector<std::uint8_t> file(const std::string& name) const {
    std::ifstream in(root + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static HttpServer fromEnvironment() {
    HttpServer server;
    auto text = [](const char* name) { const char* value = std::getenv(name); return value != nullptr ? std::string(value) : std::string(); };
    server.httpPort = std::atoi(text("SPRAX_TEST_HTTP_PORT").c_str());
    server.tlsPort = std::atoi(text("SPRAX_TEST_TLS_PORT").c_str());
    server.root = text("SPRAX_TEST_HTTP_ROOT");
    server.caFile = text("SPRAX_TEST_CA_FILE");
    server.foreignCaFile = text("SPRAX_TEST_FOREIGN_CA_FILE");
    return server;
  }
};

// Notifications as lines: "open", "length:N", "status:N", "final:URL",
// "complete", "error:CODE"; data is gathered in `data` (with its block
// count), not logged.
class RecordingStream : public PlatformURLStream {
 public:
  using PlatformURLStream::PlatformURLStream;

  bool notifyOpen() override {
    log.push_back("open");
    return PlatformURLStream::notifyOpen();
  }
  void notifyTotalLength(std::int64_t length) override {
    log.push_back("length:" + std::to_string(length));
    PlatformURLStream::notifyTotalLength(length);
  }
  bool checkFinalURL(const char* url) override {
    log.push_back("status:" + std::to_string(m_httpStatus));
    log.push_back(std::string("final:") + url);
    return PlatformURLStream::checkFinalURL(url);
  }
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override {
    if (log.empty() || log.back() != "data") log.push_back("data");
    data.insert(data.end(), bytes, bytes + length);
    ++blocks;
    PlatformURLStream::notifyData(bytes, length);
  }
  void notifyComplete() override {
    if (!isClosed()) log.push_back("complete");
    PlatformURLStream::notifyComplete();
  }
  void notifyError() override {
    if (!isClosed()) log.push_back("error:" + std::to_string(getErrorCode()));
    PlatformURLStream::notifyError();
  }
  bool hasRequester() const override { return !requester.empty(); }
  const char* requesterURL() const override { return requester.empty() ? nullptr : requester.c_str(); }
  bool requesterMayUseHeaderReferer() const override { return headerRefererAllowed; }
  bool requesterMayRedirectWithHeaders() const override { return trusted; }

  // The body as text.
  [[nodiscard]] std::string text() const { return std::string(data.begin(), data.end()); }
  [[nodiscard]] bool ended() const { return isClosed(); }

  std::vector<std::string> log;
  std::vector<std::uint8_t> data;
  std::int32_t blocks = 0;
  std::string requester;
  bool headerRefererAllowed = false;
  bool trusted = false;
};

// Pumps the manager until the stream has ended or the time is up; true
// when it ended.
inline bool pumpUntilEnded(ASyncManager& manager, const RecordingStream& stream,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stream.ended()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (manager.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.processMessages(100);
  }
  return true;
}

// A loopback HTTP server on a thread: every request it reads (up to the
// blank line) is kept, and every one gets the same canned response, after
// which the connection closes. It stops after a quiet second.
class CannedServer {
 public:
  explicit CannedServer(std::string response) : m_response(std::move(response)) {
    m_thread = std::thread([this] { serve(); });
  }
  ~CannedServer() { m_thread.join(); }
  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }
  [[nodiscard]] std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
  }

 private:
  void serve() {
    while (true) {
      pollfd waiting{m_listener.socket.fd, POLLIN, 0};
      if (::poll(&waiting, 1, 1000) <= 0) return;
      net_test::Descriptor connection(m_listener.accept());
      if (connection.fd == -1) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, std::size_t(got));
      }
      {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(request);
      }
      static_cast<void>(::send(connection.fd, m_response.data(), m_response.size(), MSG_NOSIGNAL));
    }
  }

  net_test::LoopbackListener m_listener;
  std::string m_response;
  std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

}  // namespace url_test
