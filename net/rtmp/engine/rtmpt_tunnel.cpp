// net/rtmp/engine/rtmpt_tunnel.cpp: the RTMPT session over
// PlatformHttpConnection.
#include "net/rtmp/engine/rtmpt_tunnel.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "net/rtmp/engine/net_connection_io.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/platform_http_connection.h"
#include "platform/host/clock.h"
#include "platform/host/worker_thread.h"

namespace {

// Body for the requests that have no data of their own: open, ident, idle and close each post this
// one byte.
const std::uint8_t kZeroBody[1] = {0};

// Cut to 32 bits so that unsigned subtraction still gives the elapsed time across a wrap: now 5,
// last 0xFFFFFFFB gives 10.
std::uint32_t tunnelClock() { return std::uint32_t(getMillisecondClock()); }

}  // namespace

RtmptTunnel::RtmptTunnel(CorePlayer* player) : m_player(player) {}

// close() returns early while an open is running and leaves the queue alone, so the queue is
// drained here too.
RtmptTunnel::~RtmptTunnel() {
  close();
  drainQueue();
}

// Null and "" differ: null makes the requests pass no content type at all, while "" is passed on
// as given.
void RtmptTunnel::setContentType(const char* text) {
  CriticalSectionScope hold(m_lock);
  m_hasContentType = text != nullptr;
  m_contentType = text != nullptr ? text : "";
}

bool RtmptTunnel::hasSession() {
  CriticalSectionScope hold(m_lock);
  return m_sessionId[0] != 0;
}

std::string RtmptTunnel::host() {
  CriticalSectionScope hold(m_lock);
  return m_host;
}

std::string RtmptTunnel::sessionId() {
  CriticalSectionScope hold(m_lock);
  return m_sessionId;
}

std::int32_t RtmptTunnel::queueCount() {
  CriticalSectionScope hold(m_queueLock);
  return m_count;
}

// The caller owns the returned request and its exchange. The tail must be cleared with the last
// entry, since request() appends through it.
RtmptTunnel::Request* RtmptTunnel::takeHead() {
  CriticalSectionScope hold(m_queueLock);
  Request* head = m_head;
  if (head == nullptr) return nullptr;
  m_head = head->next;
  if (m_head == nullptr) m_tail = nullptr;
  --m_count;
  return head;
}

void RtmptTunnel::drainQueue() {
  while (Request* request = takeHead()) {
    delete request->exchange;
    delete request;
  }
}

// Posts one command and queues its exchange; read() collects the reply later. Returns count once
// posted, or -1 without a session or when the post fails. With a limit of 1 the wait lasts while
// two or more replies are queued.
std::int32_t RtmptTunnel::request(const char* command, const std::uint8_t* body, std::int32_t count) {
  // Only the receive thread takes replies off the queue: once the engine
  // closed, nothing may, and the wait would not end.
  while (queueCount() > m_maxPipelined.load()) {
    if (m_engine != nullptr && !m_engine->isOpen()) return -1;
    sleepMilliseconds(kStepMs);
  }
  // The post runs outside m_lock, so m_busy is what keeps one request at a time, and with it the
  // queue in sequence-number order.
  for (;;) {
    {
      CriticalSectionScope hold(m_lock);
      if (!m_busy) {
        m_busy = true;
        break;
      }
    }
    sleepMilliseconds(kStepMs);
  }
  std::int32_t result = -1;
  std::string host;
  std::string path;
  std::string contentType;
  bool hasContentType = false;
  std::int32_t port = 0;
  bool secure = false;
  {
    CriticalSectionScope hold(m_lock);
    if (m_sessionId[0] != 0) {
      // For command "/send", session "AB" and sequence 4 the path is "/send/AB/4". The number is
      // used up even if the post then fails.
      path = std::string(command) + "/" + m_sessionId + "/" + std::to_string(m_sequence.fetch_add(1));
      host = m_host;
      port = m_port;
      secure = m_secure;
      contentType = m_contentType;
      hasContentType = m_hasContentType;
    }
  }
  if (!path.empty()) {
    auto* exchange = new PlatformHttpConnection(CurlNetworkThread::shared());
    if (exchange->postRequest(host.c_str(), path.c_str(), port, body, count, secure,
                              hasContentType ? contentType.c_str() : nullptr)) {
      auto* queued = new Request{exchange, nullptr, true};
      CriticalSectionScope hold(m_queueLock);
      if (m_tail == nullptr) m_head = queued;
      else m_tail->next = queued;
      m_tail = queued;
      ++m_count;
      result = count;
    } else {
      delete exchange;
    }
  }
  CriticalSectionScope hold(m_lock);
  // The session ends whether or not the post worked. Clearing it in the same hold as m_busy means
  // the next waiting caller finds no session and gets -1.
  if (std::strcmp(command, "/close") == 0) m_sessionId[0] = 0;
  m_busy = false;
  return result;
}

std::int32_t RtmptTunnel::send(const std::uint8_t* data, std::int32_t count) { return request("/send", data, count); }

// Polls only when no reply is queued; 0 means nothing was sent.
std::int32_t RtmptTunnel::idle() {
  if (queueCount() != 0) return 0;
  return request("/idle", kZeroBody, 1);
}

// Returns payload bytes from the replies in queue order, 0 once there is no session, or -1 on
// closing or a bad first byte. A partly read reply stays in m_current between calls.
std::int32_t RtmptTunnel::read(std::uint8_t* buffer, std::int32_t count) {
  std::int32_t result = 0;
  while (hasSession() && result == 0) {
    {
      CriticalSectionScope hold(m_closingLock);
      if (m_closing) {
        // The flag is used up here, so one setClosing() ends one read.
        m_closing = false;
        return -1;
      }
    }
    if (m_current == nullptr) {
      m_current = takeHead();
      // With a last reply at 1000 and an interval of 500, polling is asked for from 1500 on.
      if (m_current == nullptr && tunnelClock() - m_lastReplyTime.load() >= std::uint32_t(m_pollInterval.load()) &&
          m_engine != nullptr) {
        m_engine->requestIdlePoll();
      }
    }
    // Each reply starts with a poll-interval byte, which must be taken off before the rest goes to
    // the caller as stream data.
    if (m_current != nullptr && m_current->firstBytePending) {
      m_current->firstBytePending = false;
      std::uint8_t poll = 0;
      if (m_current->exchange->read(&poll, 1) != 1 || pollIntervalOf(poll) < 0) return -1;
      m_pollInterval.store(pollIntervalOf(poll));
      m_lastReplyTime.store(tunnelClock());
    } else if (m_current != nullptr) {
      const std::int32_t n = m_current->exchange->read(buffer, count);
      // A negative count ends this reply, and the next turn takes the following one; 0 keeps it
      // for another try.
      if (n < 0) {
        delete m_current->exchange;
        delete m_current;
        m_current = nullptr;
      } else {
        result = n;
      }
    }
    if (result == 0) sleepMilliseconds(m_current != nullptr ? 0 : kStepMs);
    else yieldThread();
  }
  return result;
}

void RtmptTunnel::setClosing() {
  CriticalSectionScope hold(m_closingLock);
  m_closing = true;
}

// Ignored unless an open is running; open() also clears the flag as it starts.
void RtmptTunnel::cancelOpen() {
  if (m_opening.load()) m_cancelOpen.store(true);
}

// The end of the body ends the line just as a newline does; a line shorter than kMinIdentLength
// gives an empty string.
std::string RtmptTunnel::readIdentReply(const BodyReader& read) {
  char text[kIdentSize] = {};
  std::int32_t length = 0;
  for (;;) {
    std::uint8_t byte = 0;
    if (read(&byte, 1) != 1 || byte == '\n') {
      return length >= kMinIdentLength ? std::string(text, std::size_t(length)) : std::string();
    }
    // A 40th byte that does not end the line: no usable host.
    if (length == kIdentSize - 1) return {};
    text[length++] = char(byte);
  }
}

// Unlike the ident reply, this one must end in a newline: a cut-off, overlong or cancelled reply
// gives an empty id, which the callers treat as failure.
std::string RtmptTunnel::readSessionReply(const BodyReader& read, const std::function<bool()>& cancelled) {
  char id[kSessionIdSize] = {};
  std::int32_t length = 0;
  for (;;) {
    if (cancelled()) return {};
    std::uint8_t byte = 0;
    if (read(&byte, 1) != 1) return {};
    if (byte == '\n') return std::string(id, std::size_t(length));
    if (length >= kSessionIdSize - 1) return {};
    id[length++] = char(byte);
  }
}

std::string RtmptTunnel::openSession(PlatformHttpConnection& exchange, const std::string& target, std::int32_t port,
                                     bool secure) {
  const char* type = m_hasContentType ? m_contentType.c_str() : nullptr;
  if (!exchange.postRequest(target.c_str(), "/open/1", port, kZeroBody, 1, secure, type)) return {};
  const std::string id = readSessionReply(
      [&](std::uint8_t* buffer, std::int32_t count) { return exchange.read(buffer, count); },
      [&] { return m_cancelOpen.load(); });
  if (id.empty()) return {};
  std::int32_t pipelined = 0;
  // The header is optional; without a positive value the limit stays as it was, which is 1 after a
  // full close().
  if (findHeaderInt(exchange.responseHeaders().c_str(), "X-RTMPT-Max-Pipelined-Requests", pipelined) &&
      pipelined > 0) {
    m_maxPipelined.store(std::min(pipelined, kMaxPipelined));
  }
  return id;
}

// Closes any earlier session, asks for an ident host unless secure, then opens the session there.
// If the ident host gives no id, the given host is tried once, unless cancelled.
bool RtmptTunnel::open(const char* host, std::int32_t port, bool secure) {
  close();
  m_cancelOpen.store(false);
  m_opening.store(true);
  PlatformHttpConnection exchange(CurlNetworkThread::shared());
  std::string target = host;
  bool identTarget = false;
  if (!secure && exchange.postRequest(host, "/xqp/ident2", port, kZeroBody, 1, false,
                                      m_hasContentType ? m_contentType.c_str() : nullptr)) {
    const std::string ident =
        readIdentReply([&](std::uint8_t* buffer, std::int32_t count) { return exchange.read(buffer, count); });
    if (!ident.empty()) {
      target = ident;
      identTarget = true;
    }
    exchange.close();
  }
  std::string id = openSession(exchange, target, port, secure);
  if (id.empty() && identTarget && !m_cancelOpen.load()) {
    target = host;
    id = openSession(exchange, target, port, secure);
  }
  exchange.close();
  m_opening.store(false);
  CriticalSectionScope hold(m_lock);
  // A cancel may arrive after the id was read, so it is checked again before the session is
  // published.
  if (id.empty() || m_cancelOpen.load()) {
    m_sessionId[0] = 0;
    return false;
  }
  m_port = port;
  // Later requests go to the host that gave the id, which may be the ident one.
  m_host = target;
  m_secure = secure;
  std::memcpy(m_sessionId, id.c_str(), id.size() + 1);
  return true;
}

void RtmptTunnel::close() {
  if (hasSession()) {
    // Emptying the queue first lets the "/close" request get past the pipelining wait.
    drainQueue();
    if (m_engine != nullptr && m_engine->m_sendWait != nullptr) m_engine->m_sendWait->signal();
    request("/close", kZeroBody, 1);
  } else if (m_opening.load()) {
    // The connect thread's open sees this after its current step.
    cancelOpen();
    return;
  }
  {
    CriticalSectionScope hold(m_lock);
    m_host.clear();
    m_port = 0;
    m_secure = false;
    m_sessionId[0] = 0;
  }
  m_sequence.store(0);
  // The "/close" request queued its own exchange, whose reply is not wanted.
  drainQueue();
  if (m_current != nullptr) {
    delete m_current->exchange;
    delete m_current;
    m_current = nullptr;
  }
  m_maxPipelined.store(1);
}

// Matches the name in any letter case and takes the first hit. The line must end in CR or LF; on
// false, value is untouched. A value without digits gives 0 and true.
bool RtmptTunnel::findHeaderInt(const char* headers, const char* name, std::int32_t& value) {
  if (headers == nullptr || headers[0] == 0) return false;
  std::string text(headers);
  std::string key(name);
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = text.find(key);
  if (at == std::string::npos) return false;
  at = text.find(':', at + key.size());
  if (at == std::string::npos) return false;
  ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string::npos) return false;
  bool negative = false;
  if (at < end && text[at] == '-') {
    negative = true;
    ++at;
  }
  std::int64_t number = 0;
  // Stopping at 2^31 keeps the 64-bit sum from overflowing: "9999999999" ends the loop above the
  // limit and is clamped to 2147483647.
  while (at < end && std::isdigit(static_cast<unsigned char>(text[at])) && number < (std::int64_t(1) << 31)) {
    number = number * 10 + (text[at++] - '0');
  }
  if (number >= (std::int64_t(1) << 31)) number = (std::int64_t(1) << 31) - 1;
  value = std::int32_t(negative ? -number : number);
  return true;
}
