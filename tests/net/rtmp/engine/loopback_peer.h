// tests/net/rtmp/engine/loopback_peer.h: a scripted TCP peer on loopback for
// the engine tests: it accepts connections on a thread, keeps what each
// sent up to a blank line (an HTTP request header), answers with the
// script's pieces (a pause between them) and then either holds the
// connection silent until it stops or closes it.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/transport/socket/loopback_support.h"

namespace rtmp_test {

class LoopbackPeer {
 public:
  // pieces: written in turn after the request header (none: the peer
  // reads nothing and stays silent).
  explicit LoopbackPeer(std::vector<std::string> pieces = {}, bool readHeader = false)
      : m_pieces(std::move(pieces)), m_readHeader(readHeader) {
    m_thread = std::thread([this] { run(); });
  }
  ~LoopbackPeer() {
    m_stop.store(true);
    ::shutdown(m_listener.socket.fd, SHUT_RDWR);
    m_thread.join();
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }
  [[nodiscard]] std::string request() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_request;
  }
  [[nodiscard]] int accepted() const { return m_accepted.load(); }

 private:
  void run() {
    std::vector<int> held;
    for (;;) {
      const int fd = m_listener.accept();
      if (fd < 0 || m_stop.load()) {
        if (fd >= 0) ::close(fd);
        break;
      }
      ++m_accepted;
      if (m_readHeader) {
        std::string header;
        char byte = 0;
        while (header.size() < 4096 && ::recv(fd, &byte, 1, 0) == 1) {
          header.push_back(byte);
          if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) break;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_request = header;
      }
      for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        static_cast<void>(::send(fd, m_pieces[i].data(), m_pieces[i].size(), MSG_NOSIGNAL));
      }
      held.push_back(fd);
    }
    for (int fd : held) ::close(fd);
  }

  net_test::LoopbackListener m_listener;
  std::vector<std::string> m_pieces;
  bool m_readHeader;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::mutex m_lock;
  std::string m_request;
  std::thread m_thread;
};

}  // namespace rtmp_test
