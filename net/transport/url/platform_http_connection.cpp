// net/transport/url/platform_http_connection.cpp: the POST exchange on the
// network thread and the calling thread's waits for it.
#include "net/transport/url/platform_http_connection.h"

#include "net/transport/discovery/system_proxy_settings.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// What the network thread reports, guarded by one lock; the calling thread
// waits on the condition.
class PlatformHttpConnection::Exchange final : public CurlTransferEvents {
 public:
  // The network thread holds back once this much is unread.
  static constexpr std::size_t kBufferLimit = 1024 * 1024;

  // The status is read from m_response, since the parameter has been moved from by then. The
  // notify wakes postRequest, which waits for the answer's header rather than its body.
  void onResponse(CurlResponse response) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_response = std::move(response);
    m_hasResponse = true;
    m_status = m_response.status;
    m_changed.notify_all();
  }
  // Answers from the unread bytes alone, so the bound is soft: with 1,048,575 bytes waiting it
  // still says true, and onData then appends the next block whole. Once it has said false, read()
  // is what resumes the transfer.
  bool mayReceive() override {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_unread.size() < kBufferLimit;
  }
  // Each block is stored twice: m_unread is consumed by read(), while m_text keeps the whole
  // answer for responseText(), which may be asked for it repeatedly.
  void onData(std::vector<std::uint8_t> block) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_unread.insert(m_unread.end(), block.begin(), block.end());
    m_text.append(block.begin(), block.end());
    m_changed.notify_all();
  }
  // Redirects and challenges never come: the exchange asks for plain
  // responses.
  void onRedirect(CurlResponse, std::vector<std::uint8_t>) override {}
  void onChallenge(CurlResponse) override {}
  // No lock and no notify: the counter is atomic and nobody waits on it, getBytesWritten() just
  // polls it.
  void onProgress(std::int64_t uploaded, std::int64_t) override { m_bytesWritten.store(uploaded); }
  // A failure replaces an HTTP status that had already arrived with -1, but leaves m_unread alone,
  // so read() still hands out the bytes received before it reports the end.
  void onFinished(std::int32_t code) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    if (code != 0) {
      m_failed = true;
      m_status = -1;
    }
    m_changed.notify_all();
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  CurlResponse m_response;
  bool m_hasResponse = false;
  // Set for success and failure alike. Both waits include it in their condition, so an exchange
  // that ends without a header or further data cannot leave the calling thread blocked.
  bool m_ended = false;
  bool m_failed = false;
  std::int32_t m_status = 0;
  std::deque<std::uint8_t> m_unread;
  std::string m_text;
  std::atomic<std::int64_t> m_bytesWritten{0};
};

PlatformHttpConnection::PlatformHttpConnection(CurlNetworkThread& network) : m_network(network) {}

PlatformHttpConnection::~PlatformHttpConnection() { close(); }

// Zeroing the announced length makes appendUploadData ignore bytes until prepareUpload announces a
// new one. The text is cleared under the exchange's lock because a running transfer may be
// appending to it.
bool PlatformHttpConnection::setServer(const char* host, std::int32_t port, bool secure) {
  m_host = host != nullptr ? host : "";
  m_port = port;
  m_secure = secure;
  m_uploadBuffer.clear();
  m_hasUploadBuffer = false;
  m_uploadSource.reset();
  m_uploadLength = 0;
  m_announcedLength = 0;
  if (m_exchange != nullptr) {
    std::lock_guard<std::mutex> hold(m_exchange->m_lock);
    m_exchange->m_text.clear();
  }
  m_status = 0;
  return true;
}

std::string PlatformHttpConnection::makeURL(const char* host, std::int32_t port, bool secure, const char* path) const {
  return std::string(secure ? "https://" : "http://") + (host != nullptr ? host : "") + ":" + std::to_string(port) +
         (path != nullptr ? path : "");
}

// Shared start of postRequest and startUpload. The close() at the top ends the previous exchange
// and also clears the upload buffer, source and lengths, so a caller must have moved whatever it
// wants sent into spec beforehand.
bool PlatformHttpConnection::begin(CurlRequestSpec spec, const char* host, bool secure) {
  close();
  SpraxString proxyHost;
  std::int32_t proxyPort = 0;
  if (getSystemProxy(host, secure, proxyHost, proxyPort)) {
    const std::string name = proxyHost.c_str() != nullptr ? proxyHost.c_str() : "";
    // A bare IPv6 literal needs brackets; one written with them keeps them.
    const bool literalIPv6 = name.find(':') != std::string::npos && name.front() != '[';
    // For example, "::1" with port 8080 becomes "[::1]:8080", and "proxy" becomes "proxy:8080". An
    // empty name contains no colon, so front() is not evaluated on it.
    spec.proxy = (literalIPv6 ? "[" + name + "]" : name) + ":" + std::to_string(proxyPort);
  }
  // A request of its own method keeps it (an upload may PUT).
  if (spec.method.empty() || spec.method == "GET") spec.method = "POST";
  // Set even when the body is empty, as it is for a postRequest with a null body.
  spec.hasBody = true;
  spec.manageCookies = false;
  spec.plainResponses = true;
  // Every request gets a new Exchange, and it exists before the start because the network thread
  // may report to it before start() returns. Late reports of a cancelled transfer land in the old
  // object and cannot mix with this one.
  m_exchange = std::make_shared<Exchange>();
  m_transfer = m_network.start(std::move(spec), m_exchange);
  if (m_transfer == 0) {
    close();
    return false;
  }
  return true;
}

bool PlatformHttpConnection::postRequest(const char* host, const char* path, std::int32_t port,
                                         const std::uint8_t* body, std::int32_t bodyLength, bool secure,
                                         const char* contentType) {
  m_responseHeaders.clear();
  CurlRequestSpec spec;
  spec.url = makeURL(host, port, secure, path);
  if (contentType != nullptr) spec.headers.emplace_back("Content-Type", contentType);
  if (body != nullptr && bodyLength > 0) spec.body.assign(body, body + bodyLength);
  if (!begin(std::move(spec), host, secure)) return false;
  bool answered = false;
  {
    std::unique_lock<std::mutex> hold(m_exchange->m_lock);
    // Tested as a condition, not a single wake-up: the header may have come before the wait
    // begins, and onData notifies the same condition variable.
    m_exchange->m_changed.wait(hold, [&] { return m_exchange->m_hasResponse || m_exchange->m_ended; });
    // Both flags matter: an exchange may end without any header, or deliver its header and fail
    // before this thread wakes.
    answered = m_exchange->m_hasResponse && !m_exchange->m_failed;
  }
  if (!answered) {
    close();
    return false;
  }
  // Marks an answer nobody has read yet. read() clears it, and close() uses it to decide whether
  // the status and headers still have to be taken.
  m_opened = true;
  return true;
}

// Takes the exchange's lock itself, so it must not be called with that lock held. Without a
// response it changes nothing; m_location keeps its earlier value when the answer has no Location
// header.
void PlatformHttpConnection::takeResponseHeaders() {
  if (m_exchange == nullptr) return;
  std::lock_guard<std::mutex> hold(m_exchange->m_lock);
  if (!m_exchange->m_hasResponse) return;
  m_status = m_exchange->m_response.status;
  m_responseHeaders.clear();
  for (const auto& [name, value] : m_exchange->m_response.headers) {
    m_responseHeaders += name + ": " + value + "\r\n";
    if (strcasecmp(name.c_str(), "Location") == 0) m_location = value;
  }
}

std::int32_t PlatformHttpConnection::read(std::uint8_t* buffer, std::int32_t length) {
  m_opened = false;
  if (m_exchange == nullptr || buffer == nullptr || length <= 0) return -1;
  // Has to come before the lock below, because takeResponseHeaders locks the same non-recursive
  // mutex.
  if (m_responseHeaders.empty()) takeResponseHeaders();
  std::unique_lock<std::mutex> hold(m_exchange->m_lock);
  m_exchange->m_changed.wait(hold, [&] { return !m_exchange->m_unread.empty() || m_exchange->m_ended; });
  if (m_exchange->m_unread.empty()) return -1;
  // Noted before the bytes are removed, since only a queue at the limit can have made mayReceive
  // hold the transfer back. If a small read leaves it at the limit, the next read sees it full
  // again and resumes again.
  const bool wasFull = m_exchange->m_unread.size() >= Exchange::kBufferLimit;
  const std::size_t count = std::min<std::size_t>(std::size_t(length), m_exchange->m_unread.size());
  std::copy_n(m_exchange->m_unread.begin(), count, buffer);
  m_exchange->m_unread.erase(m_exchange->m_unread.begin(), m_exchange->m_unread.begin() + std::ptrdiff_t(count));
  // Released before resume(), so the network thread's callbacks are not kept waiting on this lock.
  hold.unlock();
  if (wasFull) m_network.resume(m_transfer);
  return std::int32_t(count);
}

bool PlatformHttpConnection::prepareUpload(const char* path, const char* contentType, std::int32_t contentLength) {
  // Checked before anything is changed: a call refused here leaves an earlier prepared upload as
  // it was. A length of zero is accepted.
  if (contentLength < 0 || path == nullptr || contentType == nullptr || contentType[0] == '\0') return false;
  m_uploadBuffer.clear();
  m_hasUploadBuffer = false;
  m_uploadSource.reset();
  m_uploadLength = 0;
  m_announcedLength = contentLength;
  m_upload = CurlRequestSpec();
  m_upload.url = makeURL(m_host.c_str(), m_port, m_secure, path);
  m_uploadHost = m_host;
  m_uploadSecure = m_secure;
  if (m_host.empty()) return false;
  m_upload.headers = {
      {"Connection", "Close"},
      {"User-Agent", kUploadAgent},
      {"x-sprax-version", "10,1,0,0"},
      {"Accept-Types", "text/*"},
      {"Content-Type", contentType},
      {"Content-Length", std::to_string(contentLength)},
  };
  return true;
}

// Inserting two from the end keeps Content-Type and Content-Length last: the first added header
// goes to index 4 of the six. Content-Length must remain the final entry, because startUpload
// rewrites it through back().
void PlatformHttpConnection::addUploadHeader(const std::string& name, const std::string& value) {
  if (m_upload.headers.size() < 2) return;
  m_upload.headers.insert(m_upload.headers.end() - 2, {name, value});
}

bool PlatformHttpConnection::appendUploadData(const std::uint8_t* bytes, std::int32_t length) {
  if (m_uploadSource != nullptr || m_announcedLength == 0 || bytes == nullptr || length <= 0) return true;
  // The buffer, reserved at the first bytes, holds the announced length;
  // more is the caller's fault and is not stored.
  if (!m_hasUploadBuffer) {
    m_uploadBuffer.reserve(std::size_t(m_announcedLength));
    m_hasUploadBuffer = true;
  }
  // Cannot wrap, as m_uploadLength grows by at most the room left. With 10 announced and 8 stored,
  // an append of 5 copies 2 bytes and the rest is dropped.
  const std::size_t room = std::size_t(m_announcedLength) - std::size_t(m_uploadLength);
  const std::size_t count = std::min(room, std::size_t(length));
  m_uploadBuffer.insert(m_uploadBuffer.end(), bytes, bytes + count);
  m_uploadLength += std::int32_t(count);
  return true;
}

// Discards bytes appended so far, and appendUploadData ignores further ones while a source is set.
// The length must match because startUpload leaves the announced Content-Length in place for a
// source.
bool PlatformHttpConnection::setUploadBody(std::shared_ptr<CurlBodySource> source) {
  if (m_upload.url.empty() || source == nullptr || source->length() != m_announcedLength) return false;
  m_uploadSource = std::move(source);
  m_uploadBuffer.clear();
  m_hasUploadBuffer = false;
  m_uploadLength = 0;
  return true;
}

std::int32_t PlatformHttpConnection::startUpload() {
  if (m_upload.url.empty()) return 1;
  // A copy, so the prepared request stays in m_upload. Body or source is moved out of the members
  // before begin(), whose close() would clear them.
  CurlRequestSpec spec = m_upload;
  if (m_uploadSource != nullptr) {
    // The network thread alone reads the source from now on.
    spec.bodySource = std::move(m_uploadSource);
  } else {
    // The buffer goes with the request (the start clears it anyway).
    spec.body = std::move(m_uploadBuffer);
    // The length announced is the length sent: a body that fell short of
    // its announcement would leave the server waiting for the rest.
    spec.headers.back().second = std::to_string(m_uploadLength);
  }
  if (!begin(std::move(spec), m_uploadHost.c_str(), m_uploadSecure)) return 1;
  return 0;
}

std::int32_t PlatformHttpConnection::getStatus() const {
  if (m_exchange == nullptr) return m_status;
  std::lock_guard<std::mutex> hold(m_exchange->m_lock);
  // Zero means this exchange has no status yet, so the stored one answers instead.
  return m_exchange->m_status != 0 ? m_exchange->m_status : m_status;
}

std::int64_t PlatformHttpConnection::getBytesWritten() const {
  return m_exchange != nullptr ? m_exchange->m_bytesWritten.load() : 0;
}

bool PlatformHttpConnection::finished() const {
  // No exchange counts as finished, so a caller polling after close() or a failed start does not
  // loop forever.
  if (m_exchange == nullptr) return true;
  std::lock_guard<std::mutex> hold(m_exchange->m_lock);
  return m_exchange->m_ended;
}

std::string PlatformHttpConnection::responseText() const {
  if (m_exchange == nullptr) return std::string();
  std::lock_guard<std::mutex> hold(m_exchange->m_lock);
  return m_exchange->m_text;
}

void PlatformHttpConnection::close() {
  if (m_exchange != nullptr && m_opened) {
    // An answer opened but never read: its status is taken and one byte of
    // it, when one has come, is read and abandoned. Closing never waits
    // for the server.
    takeResponseHeaders();
    std::lock_guard<std::mutex> hold(m_exchange->m_lock);
    if (!m_exchange->m_unread.empty()) m_exchange->m_unread.erase(m_exchange->m_unread.begin());
  }
  if (m_exchange != nullptr) {
    std::lock_guard<std::mutex> hold(m_exchange->m_lock);
    // Runs after takeResponseHeaders so that a failure wins: an answer of 200 that later broke off
    // leaves -1. A zero is not copied, which keeps the earlier status.
    if (m_exchange->m_status != 0) m_status = m_exchange->m_status;
  }
  if (m_transfer != 0) m_network.cancel(m_transfer);
  m_transfer = 0;
  // Drops only this side's reference, after the cancel; the network thread may still hold its own.
  m_exchange.reset();
  m_opened = false;
  m_uploadBuffer.clear();
  m_hasUploadBuffer = false;
  m_uploadSource.reset();
  m_uploadLength = 0;
  m_announcedLength = 0;
}

// The flag is tested and set within one stay in the section, so two waiters cannot both find it
// clear. Waiters are served in no particular order, and a thread that already holds the flag would
// wait here forever.
BusyFlagGuard::BusyFlagGuard(PlatformCriticalSection& section, bool& flag) : m_section(section), m_flag(flag) {
  m_section.enter();
  while (m_flag) {
    m_section.leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_section.enter();
  }
  m_flag = true;
  m_section.leave();
}

// Nothing is signalled: a waiter notices the cleared flag at its next check, after its current
// sleep. Section and flag are held by reference and must outlive the guard.
BusyFlagGuard::~BusyFlagGuard() {
  m_section.enter();
  m_flag = false;
  m_section.leave();
}
