// net/transport/url/platform_http_connection.h: PlatformHttpConnection, one
// HTTP POST exchange for the tunnelled streaming transport (a synchronous
// POST read back on the calling thread) and for file upload (a body
// assembled in memory, or read from a body source while it is sent, sent
// asynchronously, its status, progress and response text polled). It runs on the network thread like the URL streams
// but keeps none of their rules: no cookies, no redirects followed, no
// authentication answered, no security checks (its callers do those).
//
// The calling thread waits on a condition for the network thread (never by
// spinning); the state the two share lives in the Exchange, which outlives
// the connection when the network thread still holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/transport/url/curl_network_thread.h"
#include "platform/host/critical_section.h"

class PlatformHttpConnection {
 public:
  // "User-Agent" of uploads; the major version follows.
  static constexpr const char* kUploadAgent = "Quarn Sprax Player 10";

  explicit PlatformHttpConnection(CurlNetworkThread& network);
  // Closes.
  ~PlatformHttpConnection();
  PlatformHttpConnection(const PlatformHttpConnection&) = delete;
  PlatformHttpConnection& operator=(const PlatformHttpConnection&) = delete;

  // Stores the server, drops any upload buffer and response text; status 0.
  bool setServer(const char* host, std::int32_t port, bool secure);
  // A synchronous POST with only its content type (when given) as header.
  // Returns once the answer's header has arrived (true) or the exchange
  // failed (false, closed).
  bool postRequest(const char* host, const char* path, std::int32_t port, const std::uint8_t* body,
                   std::int32_t bodyLength, bool secure, const char* contentType);
  // Up to length bytes of the answer, waiting for them; -1 at the end or
  // on an error. The first read takes the answer's status and headers.
  std::int32_t read(std::uint8_t* buffer, std::int32_t length);
  // Builds the upload request: Connection, User-Agent, x-sprax-version,
  // Accept-Types, Content-Type, Content-Length, in this order. False for an
  // empty content type or path.
  bool prepareUpload(const char* path, const char* contentType, std::int32_t contentLength);
  // After prepareUpload: the upload's method (POST unless set) and a header
  // of the caller's, placed before Content-Type. The caller checks both.
  void setUploadMethod(const std::string& method) { m_upload.method = method; }
  void addUploadHeader(const std::string& name, const std::string& value);
  // Copies bytes into the upload buffer; bytes beyond the announced length
  // are dropped. Always true.
  bool appendUploadData(const std::uint8_t* bytes, std::int32_t length);
  // After prepareUpload, in place of appended data: the body is read from
  // source on the network thread as it is sent. False, nothing kept, unless
  // its length is the announced one.
  bool setUploadBody(std::shared_ptr<CurlBodySource> source);
  // 0 when the upload started, 1 on failure (closed).
  std::int32_t startUpload();
  // The answer's status: 0 before it is known, -1 after an error.
  [[nodiscard]] std::int32_t getStatus() const;
  [[nodiscard]] std::int64_t getBytesWritten() const;
  // The exchange has ended (its answer is all there, or it failed).
  [[nodiscard]] bool finished() const;
  // Takes the answer's status and header lines once they have come.
  void takeResponseHeaders();
  // The upload's answer body so far.
  [[nodiscard]] std::string responseText() const;
  // Ends the exchange; status, server and response headers stay.
  void close();

  [[nodiscard]] const std::string& responseHeaders() const { return m_responseHeaders; }
  [[nodiscard]] const std::string& location() const { return m_location; }

  std::string m_userTag;  // the upload client's; only kept here

 private:
  class Exchange;

  std::string makeURL(const char* host, std::int32_t port, bool secure, const char* path) const;
  // Starts the request through the system proxy of host, if any.
  bool begin(CurlRequestSpec spec, const char* host, bool secure);

  CurlNetworkThread& m_network;
  std::shared_ptr<Exchange> m_exchange;
  CurlNetworkThread::TransferId m_transfer = 0;
  std::int32_t m_status = 0;
  std::string m_host;
  std::int32_t m_port = 0;
  bool m_secure = false;
  std::string m_responseHeaders;
  std::string m_location;
  CurlRequestSpec m_upload;
  // The server the upload's request was built for: its proxy is that host's.
  std::string m_uploadHost;
  bool m_uploadSecure = false;
  std::vector<std::uint8_t> m_uploadBuffer;
  bool m_hasUploadBuffer = false;
  std::shared_ptr<CurlBodySource> m_uploadSource;
  std::int32_t m_announcedLength = 0;
  std::int32_t m_uploadLength = 0;
  bool m_opened = false;
};

// Serialises the tunnel's requests through a flag under a section: the
// constructor waits (20 ms at a time, the section free meanwhile) until the
// flag is clear and sets it; the destructor clears it.
class BusyFlagGuard {
 public:
  BusyFlagGuard(PlatformCriticalSection& section, bool& flag);
  ~BusyFlagGuard();
  BusyFlagGuard(const BusyFlagGuard&) = delete;
  BusyFlagGuard& operator=(const BusyFlagGuard&) = delete;

 private:
  PlatformCriticalSection& m_section;
  bool& m_flag;
};
