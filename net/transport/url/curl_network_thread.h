// net/transport/url/curl_network_thread.h: the one thread on which every
// network URL load of the process runs, over libcurl's multi interface with
// OpenSSL. A transfer is described by a CurlRequestSpec and reports through
// its CurlTransferEvents, called on the network thread only; the events turn
// that into messages for the player thread. libcurl follows no redirect here
// and answers no authentication challenge on its own: a redirect or a final
// 401 ends the transfer and is handed up, and the URL stream decides. The
// thread owns the easy handles and the in-memory cookie store; nothing is
// ever written to disk. Certificates are always checked (peer and host
// name), against the CA file of the settings when one is given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Failure codes of URL loads (the URL loading system's numbering).
namespace url_error {
constexpr std::int32_t kCreateFailed = -108;        // the request or its connection could not be made
constexpr std::int32_t kNotAbsolute = -2131;        // the URL forms no absolute URL
constexpr std::int32_t kTimedOut = -1001;
constexpr std::int32_t kUnsupportedURL = -1002;
constexpr std::int32_t kCannotFindHost = -1003;
constexpr std::int32_t kCannotConnectToHost = -1004;
constexpr std::int32_t kConnectionLost = -1005;
constexpr std::int32_t kDNSLookupFailed = -1006;
constexpr std::int32_t kTooManyRedirects = -1007;
constexpr std::int32_t kResourceUnavailable = -1008;
constexpr std::int32_t kNotConnectedToInternet = -1009;
constexpr std::int32_t kRedirectToNonExistentLocation = -1010;
constexpr std::int32_t kBadServerResponse = -1011;
constexpr std::int32_t kUserCancelledAuthentication = -1012;
constexpr std::int32_t kUserAuthenticationRequired = -1013;
constexpr std::int32_t kCertificateHasBadDate = -1201;
constexpr std::int32_t kCertificateUntrusted = -1202;
constexpr std::int32_t kCertificateHasUnknownRoot = -1203;
constexpr std::int32_t kCertificateNotYetValid = -1204;
}  // namespace url_error

// libcurl's result of a transfer (a CURLcode) and, for TLS failures, the
// certificate check's result (an X509_V_ERR_* value) as the code above a
// URL stream reports; 0 for success.
[[nodiscard]] std::int32_t urlErrorFromCurl(int curlCode, long verifyResult);

struct CurlSettings {
  // PEM file of the trusted certificate authorities; empty: the system's.
  std::string caFile;
};

// A request body read while it is sent, on the network thread only, so a
// large body (a file) is never held in memory whole.
class CurlBodySource {
 public:
  virtual ~CurlBodySource() = default;
  // The body's length, announced before its first byte; fixed.
  [[nodiscard]] virtual std::int64_t length() const = 0;
  // The next bytes, up to count of them, at out: how many (0 only once the
  // whole length was given), or -1 when the body cannot be read on (the
  // transfer ends with kConnectionLost). Never more than the length.
  virtual std::int64_t read(std::uint8_t* out, std::size_t count) = 0;
  // Back to the first byte, for a body libcurl must send again; false when
  // that cannot be done (the transfer fails).
  virtual bool rewind() = 0;
};

// One request as the stream built it.
struct CurlRequestSpec {
  std::string url;
  std::string method = "GET";
  std::vector<std::uint8_t> body;
  bool hasBody = false;
  // In place of body when set: the bytes come from it as they are sent.
  std::shared_ptr<CurlBodySource> bodySource;
  // Header lines in sending order, each "Name: value" (an empty value is
  // sent as "Name;", which libcurl sends as "Name:").
  std::vector<std::pair<std::string, std::string>> headers;
  // Basic or digest credentials, given only in answer to a challenge.
  std::string userName;
  std::string password;
  bool sendCredentials = false;
  bool manageCookies = true;
  // Every response is final: redirects and 401s reach onResponse with
  // their bodies (for clients that follow nothing and answer nothing).
  bool plainResponses = false;
  // The proxy as "host:port"; empty: none, whatever the environment says.
  std::string proxy;
  // Idle time-out: no byte in either direction for this long fails the
  // transfer with kTimedOut. Also the connect limit.
  std::int64_t idleTimeoutMs = 60000;
};

// A response as its header block ended: status, the URL it answers, the
// announced length (-1: none) and the header fields in arrival order.
struct CurlResponse {
  std::int32_t status = 0;
  std::string url;
  std::int64_t expectedLength = -1;
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of "Location" (empty: none) and of "WWW-Authenticate".
  std::string location;
  std::string authenticate;
};

// Reads a response's header block as libcurl hands it over, one line (with
// its line end) at a time: a status line starts a new response, an empty
// line ends the block. Lines before a status line, without a colon, or
// after the block are ignored; names and values lose surrounding blanks.
struct ResponseHeaderReader {
  CurlResponse response;
  // True when the line ended a header block.
  bool readLine(std::string_view line);
};

class CurlTransferEvents {
 public:
  virtual ~CurlTransferEvents() = default;
  // A final response (not a redirect, not a 401): before its data.
  virtual void onResponse(CurlResponse response) = 0;
  // Whether the stream takes another block now; false pauses the transfer
  // until CurlNetworkThread::resume.
  [[nodiscard]] virtual bool mayReceive() = 0;
  virtual void onData(std::vector<std::uint8_t> block) = 0;
  // A 3xx response with a Location: the transfer has ended; body holds the
  // first bytes of its body (bounded) in case it becomes the final response.
  virtual void onRedirect(CurlResponse response, std::vector<std::uint8_t> body) = 0;
  // A final 401: the transfer has ended without its body.
  virtual void onChallenge(CurlResponse response) = 0;
  // Bytes sent and received so far, when either changed.
  virtual void onProgress(std::int64_t uploaded, std::int64_t downloaded) {}
  // The end: 0, or a url_error code. Not called after onRedirect or
  // onChallenge, nor for a cancelled transfer.
  virtual void onFinished(std::int32_t code) = 0;
};

class CurlNetworkThread {
 public:
  using TransferId = std::uint64_t;
  // Blocks handed up hold at least this much unless the network went quiet.
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  // The send buffer of an upload whose body comes from a source.
  static constexpr std::size_t kUploadBufferBytes = 512 * 1024;
  // The part of a redirect's body that is kept.
  static constexpr std::size_t kRedirectBodyLimit = 64 * 1024;

  explicit CurlNetworkThread(CurlSettings settings = {});
  // Cancels every transfer quietly and joins the thread.
  ~CurlNetworkThread();
  CurlNetworkThread(const CurlNetworkThread&) = delete;
  CurlNetworkThread& operator=(const CurlNetworkThread&) = delete;

  // The process's thread (made at first use; the CA file from the
  // environment variable SPRAX_CA_FILE when set).
  static CurlNetworkThread& shared();

  // Any thread. Queues the transfer; 0 when libcurl could not be set up.
  [[nodiscard]] TransferId start(CurlRequestSpec spec, std::shared_ptr<CurlTransferEvents> events);
  // Any thread. Ends a transfer without further events; unknown ids are ignored.
  void cancel(TransferId id);
  // Any thread. Lets a paused transfer receive again.
  void resume(TransferId id);

  [[nodiscard]] const CurlSettings& settings() const { return m_settings; }

 private:
  struct Transfer;
  struct Command {
    enum class Kind { kStart, kCancel, kResume } kind;
    TransferId id;
    std::unique_ptr<Transfer> transfer;
  };

  void run();
  void post(Command command);
  void applyCommands();
  void addTransfer(std::unique_ptr<Transfer> transfer);
  void removeTransfer(TransferId id);
  void finishTransfer(Transfer& transfer, int curlCode);
  void flushBlocks();
  void checkIdle();

  CurlSettings m_settings;
  void* m_multi = nullptr;  // CURLM*
  void* m_share = nullptr;  // CURLSH*, the cookie store
  std::mutex m_commandLock;
  std::vector<Command> m_commands;
  std::atomic<bool> m_stopping{false};
  std::atomic<TransferId> m_nextId{1};
  std::vector<std::unique_ptr<Transfer>> m_transfers;  // network thread only
  std::thread m_thread;
};
