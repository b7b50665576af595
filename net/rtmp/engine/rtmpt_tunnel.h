// net/rtmp/engine/rtmpt_tunnel.h: RtmptTunnel, the RTMP byte stream carried in
// HTTP POST requests. It opens a session ("/xqp/ident2" for the host to use,
// then "/open/1" for the session id), turns every flush of the engine into
// one "/send" request, polls with "/idle" when the server's poll byte says
// so, reads the reply bodies in request order as the incoming stream, and
// closes with "/close". One per engine; the same object serves HTTPS.
//
// Threads: the connect thread opens and posts, the receive thread reads,
// the main thread marks closing and closes once the receive thread ended.
// m_busy (under m_lock) lets one thread post at a time; the request queue
// has its own lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/critical_section.h"

class CorePlayer;
class NetConnectionIO;
class PlatformHttpConnection;

class RtmptTunnel {
 public:
  static constexpr std::int32_t kSessionIdSize = 32;
  static constexpr std::int32_t kIdentSize = 40;
  static constexpr std::int32_t kMinIdentLength = 8;
  static constexpr std::int64_t kStepMs = 20;
  // The most requests with unread replies a server's pipelining header may
  // allow: each holds an HTTP exchange of its own.
  static constexpr std::int32_t kMaxPipelined = 16;

  explicit RtmptTunnel(CorePlayer* player);
  ~RtmptTunnel();
  RtmptTunnel(const RtmptTunnel&) = delete;
  RtmptTunnel& operator=(const RtmptTunnel&) = delete;

  void setContentType(const char* text);
  [[nodiscard]] bool open(const char* host, std::int32_t port, bool secure);
  // count, or -1 when the post failed or there is no session.
  std::int32_t send(const std::uint8_t* data, std::int32_t count);
  // 0 while requests are outstanding, else the "/idle" post's result.
  std::int32_t idle();
  // Bytes of the replies (more than 0), 0 when the session is gone, -1
  // when closing or on a protocol error (an even or missing poll byte).
  std::int32_t read(std::uint8_t* buffer, std::int32_t count);
  void setClosing();
  // Makes an open under way on another thread give up after its current
  // step; nothing else changes.
  void cancelOpen();
  // Ends the session ("/close") or cancels an open under way.
  void close();
  std::int32_t request(const char* command, const std::uint8_t* body, std::int32_t count);

  // "name: value" in a header block, ASCII case ignored; false when absent
  // or not ended by a line break.
  [[nodiscard]] static bool findHeaderInt(const char* headers, const char* name, std::int32_t& value);

  // Reads up to count bytes of a reply body: the count, or -1 at its end.
  using BodyReader = std::function<std::int32_t(std::uint8_t* buffer, std::int32_t count)>;
  // The host an ident reply names: a line of 8 to 39 characters, ended by
  // a line feed or the end of the body; empty otherwise.
  [[nodiscard]] static std::string readIdentReply(const BodyReader& read);
  // The session id of an "/open/1" reply: 1 to 31 characters before a line
  // feed; empty otherwise, or when cancelled says so between bytes.
  [[nodiscard]] static std::string readSessionReply(const BodyReader& read, const std::function<bool()>& cancelled);
  // Milliseconds a poll byte allows between replies; -1 for an even byte.
  [[nodiscard]] static std::int32_t pollIntervalOf(std::uint8_t pollByte) {
    return (pollByte & 1) != 0 ? std::int32_t(pollByte >> 1) * 32 : -1;
  }

  // ---- read by the engine and tests ----
  [[nodiscard]] std::int32_t sequence() const { return m_sequence.load(); }
  [[nodiscard]] std::int32_t maxPipelined() const { return m_maxPipelined.load(); }
  [[nodiscard]] std::int32_t pollInterval() const { return m_pollInterval.load(); }
  [[nodiscard]] std::string host();
  [[nodiscard]] std::string sessionId();

  NetConnectionIO* m_engine = nullptr;

 private:
  struct Request {
    PlatformHttpConnection* exchange;
    Request* next;
    bool firstBytePending;
  };
  [[nodiscard]] bool hasSession();
  [[nodiscard]] std::int32_t queueCount();
  Request* takeHead();
  void drainQueue();
  // One "/open/1" to target; the session id, or an empty text on failure.
  std::string openSession(PlatformHttpConnection& exchange, const std::string& target, std::int32_t port,
                          bool secure);

  PlatformCriticalSection m_lock;  // guards m_busy, m_host, m_sessionId
  bool m_busy = false;
  std::string m_host;
  std::int32_t m_port = 0;
  bool m_secure = false;
  std::atomic<std::int32_t> m_sequence{0};
  PlatformCriticalSection m_closingLock;
  bool m_closing = false;
  PlatformCriticalSection m_queueLock;
  Request* m_head = nullptr;
  Request* m_tail = nullptr;
  std::int32_t m_count = 0;
  Request* m_current = nullptr;  // receive thread
  char m_sessionId[kSessionIdSize] = {};
  std::atomic<std::int32_t> m_pollInterval{0};
  std::atomic<std::uint32_t> m_lastReplyTime{0};
  // An open runs on the connect thread; a close meanwhile only cancels it.
  std::atomic<bool> m_opening{false};
  std::atomic<bool> m_cancelOpen{false};
  std::string m_contentType;
  bool m_hasContentType = false;
  CorePlayer* m_player;
  std::atomic<std::int32_t> m_maxPipelined{1};
};
