// net/transport/url/platform_url_stream.cpp: requests, responses, redirects
// and challenges of the network URL stream. Everything here runs on the
// player thread except the Events, which the network thread calls and which
// only post messages.
#include "net/transport/url/platform_url_stream.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "net/transport/url/url_stream_security.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "platform/host/app_urls.h"
#include "platform/host/regular_file.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/text_encoding.h"
#include "player/swf/script_player.h"

struct PlatformURLStream::ResponseMessage : NetworkASyncMessage<ResponseMessage, PlatformURLStream> {
  std::uint32_t generation;
  CurlResponse response;
};
struct PlatformURLStream::DataMessage : NetworkASyncMessage<DataMessage, PlatformURLStream> {
  std::uint32_t generation;
  std::vector<std::uint8_t> block;
};
struct PlatformURLStream::RedirectMessage : NetworkASyncMessage<RedirectMessage, PlatformURLStream> {
  std::uint32_t generation;
  CurlResponse response;
  std::vector<std::uint8_t> body;
};
struct PlatformURLStream::ChallengeMessage : NetworkASyncMessage<ChallengeMessage, PlatformURLStream> {
  std::uint32_t generation;
  CurlResponse response;
};
struct PlatformURLStream::FinishedMessage : NetworkASyncMessage<FinishedMessage, PlatformURLStream> {
  std::uint32_t generation;
};
struct PlatformURLStream::ErrorMessage : NetworkASyncMessage<ErrorMessage, PlatformURLStream> {
  std::uint32_t generation;
  std::int32_t code;
};

// What the network thread may reach of the stream: the posting end of its
// operation (cut when the stream goes) and the count of unhandled blocks.
class PlatformURLStream::Link {
 public:
  explicit Link(PlatformURLStream* stream) : m_stream(stream) {}
  ~Link() { dropWaiting(); }

  // Posts, or deletes the message when the stream is gone. A synchronous
  // stream's messages wait here for the thread that started the load.
  void post(NetworkASyncMessageImpl* message) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stream == nullptr) {
      delete message;
      return;
    }
    if (m_synchronous) {
      m_waiting.push_back(message);
      m_arrived.notify_all();
      return;
    }
    m_stream->postMessage(message);
  }
  void cut() {
    dropWaiting();
    std::lock_guard<std::mutex> hold(m_lock);
    m_stream = nullptr;
    m_closed = true;
  }
  void setSynchronous() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_synchronous = true;
  }
  // Messages go through the player's pump again; those waiting go first.
  void setAsynchronous() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_synchronous = false;
    while (!m_waiting.empty()) {
      NetworkASyncMessageImpl* message = m_waiting.front();
      m_waiting.pop_front();
      if (m_stream != nullptr) {
        m_stream->postMessage(message);
      } else {
        delete message;
      }
    }
  }
  // The next waiting message (the caller dispatches and deletes it), or
  // null when none came within the slice.
  NetworkASyncMessageImpl* next(std::chrono::milliseconds slice) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_waiting.empty()) m_arrived.wait_for(hold, slice, [&] { return !m_waiting.empty(); });
    if (m_waiting.empty()) return nullptr;
    NetworkASyncMessageImpl* message = m_waiting.front();
    m_waiting.pop_front();
    return message;
  }

  std::atomic<std::int32_t> m_queued{0};
  std::atomic<bool> m_closed{false};

 private:
  void dropWaiting() {
    std::deque<NetworkASyncMessageImpl*> waiting;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      waiting.swap(m_waiting);
    }
    for (NetworkASyncMessageImpl* message : waiting) delete message;
  }

  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::deque<NetworkASyncMessageImpl*> m_waiting;
  bool m_synchronous = false;
  PlatformURLStream* m_stream;
};

// One transfer's reports, tagged with its generation.
class PlatformURLStream::Events final : public CurlTransferEvents {
 public:
  Events(std::shared_ptr<Link> link, std::uint32_t generation) : m_link(std::move(link)), m_generation(generation) {}

  void onResponse(CurlResponse response) override {
    auto* message = new ResponseMessage();
    message->generation = m_generation;
    message->response = std::move(response);
    m_link->post(message);
  }
  bool mayReceive() override { return !m_link->m_closed.load() && m_link->m_queued.load() < kMaxQueuedBlocks; }
  void onData(std::vector<std::uint8_t> block) override {
    auto* message = new DataMessage();
    message->generation = m_generation;
    message->block = std::move(block);
    m_link->m_queued.fetch_add(1);
    m_link->post(message);
  }
  void onRedirect(CurlResponse response, std::vector<std::uint8_t> body) override {
    auto* message = new RedirectMessage();
    message->generation = m_generation;
    message->response = std::move(response);
    message->body = std::move(body);
    m_link->post(message);
  }
  void onChallenge(CurlResponse response) override {
    auto* message = new ChallengeMessage();
    message->generation = m_generation;
    message->response = std::move(response);
    m_link->post(message);
  }
  void onFinished(std::int32_t code) override {
    if (code == 0) {
      auto* message = new FinishedMessage();
      message->generation = m_generation;
      m_link->post(message);
      return;
    }
    auto* message = new ErrorMessage();
    message->generation = m_generation;
    message->code = code;
    m_link->post(message);
  }

 private:
  std::shared_ptr<Link> m_link;
  std::uint32_t m_generation;
};

namespace {

bool equalsIgnoringCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Headers that ask the server about a copy the client holds: a request
// carrying one must not be answered from a local cache.
bool isConditionalHeader(std::string_view name) {
  for (const char* conditional :
       {"If-None-Match", "If-Modified-Since", "If-Match", "If-Range", "If-Unmodified-Since", "Range"})
    if (equalsIgnoringCase(name, conditional)) return true;
  return false;
}

void setHeader(CurlRequestSpec& spec, const char* name, std::string value) {
  for (auto it = spec.headers.begin(); it != spec.headers.end();) {
    if (equalsIgnoringCase(it->first, name)) {
      it = spec.headers.erase(it);
    } else {
      ++it;
    }
  }
  spec.headers.emplace_back(name, std::move(value));
}

// The text with every byte outside printable ASCII escaped as %XX, so that
// URL bytes of any 8-bit text reach the parser as one absolute URL.
std::string escapeNonAscii(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p > 0x20 && *p < 0x7F) {
      out.push_back(char(*p));
    } else {
      out.push_back('%');
      out.push_back(kHex[*p >> 4]);
      out.push_back(kHex[*p & 15]);
    }
  }
  return out;
}

// scheme, host and port of an absolute URL, for telling servers apart;
// empty when it does not parse.
std::string originOf(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::string();
  std::string origin;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(handle, CURLUPART_HOST, &host, 0);
    curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    if (scheme != nullptr && host != nullptr) {
      origin = std::string(scheme) + "://" + host + ":" + (port != nullptr ? port : "");
      for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return origin;
}

// originOf of the server a URL record names (its host and the port its
// connection uses); empty when it names none. The access decisions judged
// this server, whatever the transport makes of the record's text.
std::string recordOrigin(const UrlResolution& url) {
  if (url.m_protocol != UrlResolution::kHttp && url.m_protocol != UrlResolution::kFtp) return std::string();
  const char* host = url.getHost();
  if (*host == 0) return std::string();
  const char* text = url.m_url.text();
  const char* scheme = url.m_protocol == UrlResolution::kFtp                                ? "ftp://"
                       : text != nullptr && strncasecmp(text, "https://", 8) == 0 ? "https://"
                                                                                  : "http://";
  return originOf(escapeNonAscii((scheme + std::string(host) + ":" + std::to_string(url.serverPort()) + "/").c_str()));
}

}  // namespace

PlatformURLStream::PlatformURLStream(ASyncManager& manager, ASyncOwner* player, CurlNetworkThread& network)
    : NetworkASync(manager, player),
      m_network(network),
      m_link(std::make_shared<Link>(this)),
      m_self(std::make_shared<PlatformURLStream*>(this)) {}

PlatformURLStream::~PlatformURLStream() {
  *m_self = nullptr;
  if (m_targetHandle != nullptr) m_targetHandle->release();
  m_targetHandle = nullptr;
  cancelConnection();
  m_link->cut();
  // A reader stops once the stream is closed (as it is when the link is cut).
  if (m_readerThread.joinable()) m_readerThread.join();
  // A clip loader's record still held (a stream that never ended) goes too.
  releaseLoad();
  delete m_security;
}

void PlatformURLStream::closeOperation() {
  m_closed.store(true);
  close();
}

void PlatformURLStream::close() {
  m_link->m_closed.store(true);
  cancelConnection();
}

void PlatformURLStream::cancel(bool notify) {
  if (m_closed.load()) return;
  if (notify) {
    notifyError();
  } else {
    closeOperation();
  }
}

void PlatformURLStream::cancelConnection() {
  if (m_transfer == 0) return;
  m_network.cancel(m_transfer);
  m_transfer = 0;
}

std::int32_t PlatformURLStream::createRequest(const char* url) {
  if (url == nullptr) return url_error::kCreateFailed;
  const std::string escaped = escapeNonAscii(url);
  CURLU* handle = curl_url();
  if (handle == nullptr) return url_error::kCreateFailed;
  std::int32_t result = url_error::kNotAbsolute;
  if (curl_url_set(handle, CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* absolute = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &absolute, 0) == CURLUE_OK && absolute != nullptr) {
      m_connectionURL = absolute;
      result = 0;
    }
    curl_free(absolute);
  }
  curl_url_cleanup(handle);
  if (result == 0) m_sendCredentials = false;
  return result;
}

std::int32_t PlatformURLStream::createRecordRequest() {
  char* url = m_url.getRequestURL();
  std::int32_t made = createRequest(url);
  Vxgc::systemFree(url);
  // Text the transport reads as naming another server than the record (one
  // or three slashes, blanks in front) would go where no check looked.
  if (made == 0 && originOf(m_connectionURL) != recordOrigin(m_url)) made = url_error::kNotAbsolute;
  return made;
}

double PlatformURLStream::timeoutSeconds() const {
  if (m_compatibilityVersion <= 665) return kDefaultTimeoutSeconds;
  if (m_compatibilityVersion <= 667) return 3600;
  // NaN keeps the default too; a time-out past what the transport's
  // millisecond count holds is cut to the largest it does.
  if (m_idleTimeout != m_idleTimeout || m_idleTimeout <= 0) return kDefaultTimeoutSeconds;
  return std::min(m_idleTimeout, kMaxIdleTimeoutMs) / 1000;
}

bool PlatformURLStream::hasRequester() const { return m_security != nullptr && m_security->context() != nullptr; }

const char* PlatformURLStream::requesterURL() const {
  if (m_security == nullptr || m_security->context() == nullptr) return nullptr;
  return m_security->context()->url();
}

bool PlatformURLStream::requesterMayUseHeaderReferer() const {
  if (m_security == nullptr || m_security->context() == nullptr) return false;
  auto* callout = dynamic_cast<SandboxDecisionCallout*>(m_security->context()->decisionCallout());
  return callout != nullptr && callout->mayUseRequestReferer(SecurityContext::from(m_security->context()));
}

bool PlatformURLStream::requesterMayRedirectWithHeaders() const {
  return m_security != nullptr && m_security->context() != nullptr &&
         m_security->context()->isPrivilegedOrApplication();
}

void PlatformURLStream::prepareRequest(CurlRequestSpec& spec) {
  m_requestUsesCache = m_useCache;
  std::optional<std::string> headerReferer;
  const bool hasBody = m_hasPostData;
  if (m_requestHeaders) {
    const std::string& text = *m_requestHeaders;
    std::size_t at = 0;
    bool first = true;
    while (at <= text.size()) {
      std::size_t end = text.find_first_of("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + at, end - at);
      if (first) {
        if (hasBody || m_contentTypeWithoutBody) setHeader(spec, "Content-Type", std::string(line));
        first = false;
      } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        const std::string_view name = line.substr(0, colon);
        std::size_t valueAt = colon + 1;
        while (valueAt < line.size() && line[valueAt] == ' ') ++valueAt;
        const std::string_view value = line.substr(valueAt);
        if (equalsIgnoringCase(name, "Referer")) {
          headerReferer = std::string(value);
        } else if (m_dropAuthorization &&
                   (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie"))) {
          // Credentials and cookies are not for the server a redirect led to.
        } else {
          spec.headers.emplace_back(std::string(name), std::string(value));
        }
        if (m_requestUsesCache && isConditionalHeader(name)) m_requestUsesCache = false;
      }
      // A run of CR and LF is one separator: empty lines are no headers.
      at = end;
      if (at >= text.size()) break;
      while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
      if (at >= text.size()) break;
    }
  } else if (hasBody) {
    setHeader(spec, "Content-Type", (m_flags & kAmfBody) != 0 ? "application/x-amf" : "application/x-www-form-urlencoded");
  }
  setHeader(spec, "User-Agent", m_userAgent ? *m_userAgent : kDefaultUserAgent);
  if (hasRequester()) {
    const char* contextURL = requesterURL();
    if (headerReferer && requesterMayUseHeaderReferer()) {
      setHeader(spec, "Referer", *headerReferer);
    } else if (contextURL != nullptr && mayReferTo(m_connectionURL.c_str(), contextURL)) {
      setHeader(spec, "Referer", contextURL);
    }
  }
  setHeader(spec, "x-sprax-version", kRuntimeVersion);
  // No cache exists under the network thread (nothing is stored, in memory
  // or on disk); a request that must not use one is told so on the wire.
  if (!m_requestUsesCache) setHeader(spec, "Cache-Control", "no-cache");
}

bool PlatformURLStream::startRequest(bool openFirst) {
  const char* text = m_url.m_url.text();
  if ((text != nullptr && strcasecmp(text, "app:/initialContent") == 0) || m_url.m_protocol == UrlResolution::kFile ||
      m_url.m_protocol == UrlResolution::kApp || m_url.m_protocol == UrlResolution::kAppStorage)
    return startLocalLoad(openFirst);
  // An open that closed the stream (the player quits, no target was found,
  // a listener of the open closed the load or started another) sends no
  // request.
  if (openFirst) static_cast<void>(notifyOpen());
  if (isClosed()) return false;
  const std::int32_t made = createRecordRequest();
  if (made != 0) {
    m_errorCode = made;
    return false;
  }
  return startConnection();
}

bool PlatformURLStream::startConnection() {
  cancelConnection();
  CurlRequestSpec spec;
  spec.url = m_connectionURL;
  spec.method = m_method;
  spec.body = m_postData;
  spec.hasBody = m_hasPostData;
  prepareRequest(spec);
  spec.manageCookies = m_manageCookies;
  spec.idleTimeoutMs = vmpi::armToInt64(timeoutSeconds() * 1000);
  if (m_sendCredentials) {
    spec.userName = m_userName;
    spec.password = m_password;
    spec.sendCredentials = true;
  }
  m_link->m_queued.store(0);
  ++m_generation;
  if (m_synchronous) m_link->setSynchronous();
  m_transfer = m_network.start(std::move(spec), std::make_shared<Events>(m_link, m_generation));
  m_running = m_transfer != 0;
  if (!m_running) return false;
  if (m_synchronous) runSynchronously();
  return true;
}

void PlatformURLStream::runSynchronously() {
  // The starting thread waits on the stream's own queue (not the player's
  // message pump) and dispatches each message as it comes, until the
  // stream has ended. A redirect's new transfer runs a loop of its own.
  // When the load waits for an access decision (which may need the
  // player's pump, for policy files) or no transfer is left, the call
  // returns and the rest goes through the pump instead of deadlocking.
  while (!isClosed()) {
    if (NetworkASyncMessageImpl* message = m_link->next(std::chrono::milliseconds(100))) {
      message->process(static_cast<NetworkASync*>(this));
      delete message;
      continue;
    }
    if (m_transfer == 0 || m_awaitingDecision) break;
  }
  if (!isClosed()) m_link->setAsynchronous();
}

bool PlatformURLStream::followRedirect(bool allowed) {
  // Refused: the load stops here; the base reports it.
  if (!allowed) {
    m_running = false;
    return true;
  }
  const bool adjusted = adjustMethodForRedirect(m_httpStatus);
  m_httpStatus = 0;
  if (!adjusted) {
    m_running = false;
    return true;
  }
  if (createRecordRequest() != 0) return true;
  return startConnection();
}

bool PlatformURLStream::checkRedirect(const char* newURL) {
  // The same server may have the request's headers again without asking.
  if (newURL != nullptr && CorePlayer::isRedirectAllowed(newURL, m_requestURL.m_url.text())) {
    m_url.resolve(newURL, nullptr, false);
    if (!followRedirect(true)) fail(url_error::kCreateFailed);
    return !isClosed();
  }
  ScriptSecurityContext* context = m_security != nullptr ? m_security->context() : nullptr;
  const HttpHeaders custom(m_requestHeaders ? m_requestHeaders->c_str() : nullptr, HttpHeaders::kDropFirstLine);
  std::optional<std::vector<std::string>> names = custom.getHeaderNames();
  if (context == nullptr || m_corePlayer == nullptr || newURL == nullptr || !custom.hasHeaders() || !names ||
      names->empty()) {
    notifyError();
    return false;
  }
  auto request = std::make_unique<SecurityCallbackData>(m_corePlayer, context, nullptr);
  if (context->url() != nullptr) request->m_sourceURL = context->url();
  request->m_targetURL = newURL;
  if (context->effectiveURL() != nullptr) request->m_effectiveURL = context->effectiveURL();
  request->m_kind = 1;
  request->m_hasHeaders = true;
  request->m_headerNames = std::move(*names);
  askForDecision(std::move(request), true, newURL, newURL);
  return !isClosed();
}

void PlatformURLStream::askForDecision(std::unique_ptr<SecurityCallbackData> request, bool needsHeaders,
                                       std::string targetURL, std::string traceText) {
  request->m_streamId = m_id;
  std::weak_ptr<PlatformURLStream*> self = m_self;
  // The record keeps a handle of the target movie: a decision that
  // arrives after the stream has ended still reaches a movie it held.
  ScriptPlayer* movie = targetMovie();
  ScriptPlayerHandle* handle = movie != nullptr ? movie->getHandle() : nullptr;
  if (handle != nullptr) handle->addRef();
  std::shared_ptr<ScriptPlayerHandle> held(handle, [](ScriptPlayerHandle* h) {
    if (h != nullptr) h->release();
  });
  request->setCompletion([self, held, id = m_id, needsHeaders, targetURL = std::move(targetURL),
                          traceText = std::move(traceText)](bool allowed) {
    if (auto stream = self.lock(); stream && *stream != nullptr && !(*stream)->isClosed()) {
      (*stream)->onAccessDecision(needsHeaders, targetURL, traceText, allowed);
      return;
    }
    // A redirect's decision needs its stream.
    if (!needsHeaders) decideForMovie(held.get(), id, allowed);
  });
  if (!needsHeaders) {
    m_awaitingDecision = true;
    // The movie waits too: what reaches it before the answer is held.
    if (movie != nullptr) movie->m_holdState = ScriptPlayer::kHoldForPermission;
  }
  m_corePlayer->decideURLAccess(std::move(request));
}

bool PlatformURLStream::checkFinalURL(const char* url) {
  if (isClosed()) return true;
  ScriptSecurityContext* context = m_security != nullptr ? m_security->context() : nullptr;
  const std::int32_t kind = m_security != nullptr ? m_security->kind() : 0;
  CorePlayer* player = m_corePlayer;
  if ((kind == UrlStreamSecurity::kSameHost || kind == UrlStreamSecurity::kBlockedThenAsync) && player != nullptr &&
      player->isURLBlocked(url, context)) {
    m_loadURL = url != nullptr ? std::optional<std::string>(url) : std::nullopt;
    notifyError();
    return false;
  }
  if (!URLStream::checkFinalURL(url)) return false;
  // The movie the data is for takes the checked text as its URL.
  attachTarget();
  const std::string text = targetCheckText(url);
  // A redirect names where the data comes from: its rights are the movie's.
  if (ScriptPlayer* movie = targetMovie()) {
    movie->m_url.text = text;
    takeTargetSecurity(*movie);
  }
  if (context == nullptr || player == nullptr) return true;
  UrlResolution resolved;
  resolved.resolve(text.c_str(), nullptr, false);
  const std::int32_t protocol = resolved.m_protocol;
  const bool localKind =
      protocol == UrlResolution::kFile || protocol == UrlResolution::kApp || protocol == UrlResolution::kAppStorage;
  // Failing here (rather than only answering false) keeps the local data
  // from being delivered after all.
  if (localKind && player->m_globals != nullptr && player->m_globals->isLocalFileReadDisabled(context)) {
    notifyError();
    return false;
  }
  if (kind == UrlStreamSecurity::kAsyncDecision || kind == UrlStreamSecurity::kBlockedThenAsync) {
    auto request = std::make_unique<SecurityCallbackData>(player, context, nullptr);
    if (context->url() != nullptr) request->m_sourceURL = context->url();
    request->m_targetURL = text;
    if (context->effectiveURL() != nullptr) request->m_effectiveURL = context->effectiveURL();
    request->m_kind = 1;
    askForDecision(std::move(request), false, text, url != nullptr ? url : "");
    return !isClosed();
  }
  if (kind != UrlStreamSecurity::kSameHost && kind != UrlStreamSecurity::kSameHostOlder) return true;

  const char* ownURL = context->url() != nullptr ? context->url() : "";
  UrlResolution own;
  own.resolve(ownURL, nullptr, false);
  const int sandbox = context->sandboxType();
  if (protocol == UrlResolution::kFile && sandbox != ScriptSecurityContext::kApplication &&
      sandbox != ScriptSecurityContext::kRuntime && own.m_protocol != UrlResolution::kFile &&
      !context->isExactDomainFlagSet() && player->m_globals != nullptr && player->m_globals->m_localSecurity.m_enforce) {
    player->traceSecurityEvent(text.c_str(), ownURL, 51);
    notifyError();
    return false;
  }
  const char* settingsURL = player->m_globals != nullptr ? player->m_globals->m_settingsURL : nullptr;
  if (protocol == UrlResolution::kHttp && settingsURL != nullptr && *settingsURL != 0) {
    // The settings pages answer only content of their own host.
    UrlResolution settings;
    settings.resolve(settingsURL, nullptr, false);
    const char* path = resolved.m_path.text() != nullptr ? resolved.m_path.text() : "";
    const char* settingsPath = settings.m_path.text() != nullptr ? settings.m_path.text() : "";
    if (strcasecmp(resolved.getHost(), settings.getHost()) == 0 &&
        strncasecmp(path, settingsPath, std::strlen(settingsPath)) == 0 &&
        strcasecmp(own.getHost(), settings.getHost()) != 0) {
      notifyError();
      return false;
    }
  }
  recordTargetFinalURL(url);
  return true;
}

void PlatformURLStream::onAccessDecision(bool needsHeaders, const std::string& targetURL,
                                         const std::string& traceText, bool allowed) {
  if (isClosed()) return;
  ScriptSecurityContext* context = m_security != nullptr ? m_security->context() : nullptr;
  SecurityContextSwitcher switched(m_corePlayer, SecurityContext::from(context));
  if (allowed) {
    if (!needsHeaders) {
      m_awaitingDecision = false;
      // The movie goes on first, so the blocks the stream held reach it.
      ScriptPlayer* movie = targetMovie();
      if (movie != nullptr && movie->m_requestId == m_id && movie->m_holdState == ScriptPlayer::kHoldForPermission)
        static_cast<void>(movie->goOn(true));
      releaseHeldData();
      return;
    }
    // The redirect goes on; credentials and an Authorization header of the
    // header text stay with the server that asked for them.
    if (originOf(targetURL) != originOf(m_connectionURL)) {
      m_dropAuthorization = true;
    } else {
      m_triedCredentials = false;
    }
    m_url.resolve(targetURL.c_str(), nullptr, false);
    if (!followRedirect(true)) fail(url_error::kCreateFailed);
    return;
  }
  const char* requesterURL = context != nullptr && context->url() != nullptr ? context->url() : "";
  if (needsHeaders) {
    followRedirect(false);
    notifyLoadDenied(requesterURL, traceText.c_str());
  } else {
    m_awaitingDecision = false;
    m_heldBlocks.clear();
    reportLoadProhibited(requesterURL, traceText.c_str(), false);
  }
  notifyError();
}

void PlatformURLStream::decideForMovie(ScriptPlayerHandle* handle, std::int32_t streamId, bool allowed) {
  ScriptPlayer* movie = handle != nullptr ? handle->player : nullptr;
  // Only a movie this load still holds: one loading other content since is
  // not the decision's.
  if (movie == nullptr || movie->m_requestId != streamId || movie->m_holdState != ScriptPlayer::kHoldForPermission)
    return;
  static_cast<void>(movie->goOn(allowed));
}

void PlatformURLStream::releaseHeldData() {
  std::vector<std::vector<std::uint8_t>> blocks = std::move(m_heldBlocks);
  m_heldBlocks.clear();
  for (const auto& block : blocks) {
    if (isClosed()) return;
    handleData(block);
  }
  if (m_heldCounted != 0) {
    const std::int32_t left = m_link->m_queued.fetch_sub(m_heldCounted) - m_heldCounted;
    m_heldCounted = 0;
    if (left < kMaxQueuedBlocks && m_transfer != 0) m_network.resume(m_transfer);
  }
  if (m_finishHeld && !isClosed()) {
    m_finishHeld = false;
    finish();
  }
}

void PlatformURLStream::copyResponseHeaders(const CurlResponse& response) {
  m_finalURL = response.url;
  m_expectedContentLength = response.expectedLength;
  // The status is known before the length is told: a clip loader's start
  // event goes out only for a response that succeeded.
  m_httpStatus = response.status;
  if (response.status < 400 || m_deliverAnyStatus || m_swfVersion > 9)
    notifyTotalLength(response.expectedLength);
  std::string text;
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  m_responseHeaders = text;
  setResponseHeaders(HttpHeaders(text.c_str(), HttpHeaders::kTextAsIs));
  if (!checkFinalURL(m_finalURL.c_str())) return;
  if (m_reportStatus) notifyHttpStatus();
}

void PlatformURLStream::handleData(const std::vector<std::uint8_t>& block) {
  if (m_awaitingDecision) {
    m_heldBlocks.push_back(block);
    return;
  }
  if (isStatusOk() || m_deliverAnyStatus || m_swfVersion > 9)
    notifyData(block.data(), std::int32_t(block.size()));
}

void PlatformURLStream::finish() {
  if (m_awaitingDecision) {
    m_finishHeld = true;
    return;
  }
  if (m_running) {
    if (isStatusOk() || m_deliverAnyStatus) {
      notifyComplete();
    } else {
      notifyError();
    }
  }
  m_running = false;
  cancelConnection();
}

void PlatformURLStream::fail(std::int32_t code) {
  m_running = false;
  cancelConnection();
  m_errorCode = code;
  notifyError();
}

void PlatformURLStream::onNotifyError(std::int32_t code) {
  if (code == url_error::kUserAuthenticationRequired || code == url_error::kUserCancelledAuthentication) {
    m_httpStatus = 401;
    if (m_reportStatus) notifyHttpStatus();
    finish();
    return;
  }
  fail(code);
}

void PlatformURLStream::processMessage(ResponseMessage& message) {
  if (message.generation != m_generation || isClosed()) return;
  copyResponseHeaders(message.response);
}

void PlatformURLStream::processMessage(DataMessage& message) {
  // The count goes down whatever the message's fate, so a paused transfer
  // is never left waiting for a block that was dropped.
  if (message.generation == m_generation && m_awaitingDecision && !isClosed()) {
    // Held blocks still count: the transfer pauses at the bound until the
    // decision lets them go.
    ++m_heldCounted;
    handleData(message.block);
    return;
  }
  const std::int32_t left = m_link->m_queued.fetch_sub(1) - 1;
  if (message.generation != m_generation) return;
  if (left == kMaxQueuedBlocks - 1 && m_transfer != 0) m_network.resume(m_transfer);
  if (isClosed()) return;
  handleData(message.block);
}

void PlatformURLStream::processMessage(RedirectMessage& message) {
  if (message.generation != m_generation || isClosed()) return;
  m_transfer = 0;
  const CurlResponse& response = message.response;
  // The redirect response as the final one: its status, headers and body.
  auto asFinal = [&] {
    copyResponseHeaders(response);
    if (isClosed()) return;
    handleData(message.body);
    if (isClosed()) return;
    finish();
  };
  if (response.location.empty()) {
    fail(url_error::kRedirectToNonExistentLocation);
    return;
  }
  if (!m_followRedirects) {
    copyResponseHeaders(response);
    if (!isClosed()) finish();
    return;
  }
  m_httpStatus = response.status;
  if (++m_redirects > kMaxRedirects) {
    fail(url_error::kTooManyRedirects);
    return;
  }
  const HttpHeaders custom(m_requestHeaders ? m_requestHeaders->c_str() : nullptr, HttpHeaders::kDropFirstLine);
  if (custom.hasHeaders() && !requesterMayRedirectWithHeaders()) {
    checkRedirect(response.location.c_str());
    return;
  }
  const std::string previousOrigin = originOf(m_connectionURL);
  const bool credentialsWent = m_sendCredentials;
  if (!adjustMethodForRedirect(response.status)) {
    asFinal();
    return;
  }
  m_connectionURL = response.location;
  // Credentials answer the server that asked for them: a redirect to
  // another server gets neither the stream's credentials nor an
  // Authorization header of the request's header text.
  const bool sameServer = originOf(m_connectionURL) == previousOrigin;
  if (!sameServer) m_dropAuthorization = true;
  m_sendCredentials = credentialsWent && sameServer;
  if (!m_sendCredentials) m_triedCredentials = false;
  if (!startConnection()) fail(url_error::kCreateFailed);
}

void PlatformURLStream::processMessage(ChallengeMessage& message) {
  if (message.generation != m_generation || isClosed()) return;
  m_transfer = 0;
  // The stream's credentials are for the server it was sent to: a server
  // that a redirect led to gets no answer to its challenge.
  if (m_authenticate && !m_userName.empty() && !m_triedCredentials && !m_dropAuthorization) {
    m_triedCredentials = true;
    m_sendCredentials = true;
    if (!startConnection()) fail(url_error::kCreateFailed);
    return;
  }
  copyResponseHeaders(message.response);
  if (isClosed()) return;
  onNotifyError(url_error::kUserCancelledAuthentication);
}

void PlatformURLStream::processMessage(FinishedMessage& message) {
  if (message.generation != m_generation || isClosed()) return;
  finish();
}

void PlatformURLStream::processMessage(ErrorMessage& message) {
  if (message.generation != m_generation || isClosed()) return;
  onNotifyError(message.code);
}

// ---- local content ----

bool PlatformURLStream::startLocalLoad(bool) {
  const char* text = m_url.m_url.text();
  const std::string_view embedded = host::embeddedInitialContent();
  if (text != nullptr && strcasecmp(text, "app:/initialContent") == 0 && !embedded.empty()) {
    if (!notifyOpen()) {
      notifyError();
      return false;
    }
    notifyTotalLength(std::int64_t(embedded.size()));
    notifyData(reinterpret_cast<const std::uint8_t*>(embedded.data()), std::int32_t(embedded.size()));
    notifyComplete();
    return true;
  }
  return startFileLoad();
}

bool PlatformURLStream::startFileLoad() {
  const char* text = m_url.m_url.text();
  if (text == nullptr || !checkFinalURL(text)) return false;
  // The native path: application URLs through their directory, file URLs by
  // their path; nothing of kMaxNativePath bytes or more.
  std::optional<std::string> path =
      m_url.m_protocol == UrlResolution::kFile ? host::fileURLToPath(text) : host::appURLToNativePath(text);
  // Content of SWF 5 and earlier names its files in the system code page:
  // the decoded path is brought to the file system's UTF-8 first. Only the
  // content's part is converted: the directory an application URL names is
  // the file system's own. A part that gives no text loads nothing and
  // reports nothing.
  if (path && m_swfVersion > 0 && m_swfVersion <= kLastLegacyPathVersion) {
    std::size_t directoryLength = 0;
    if (m_url.m_protocol != UrlResolution::kFile) {
      const std::optional<std::string> own = host::appURLToNativePath(text, "", "");
      directoryLength = own && own->size() <= path->size() ? path->size() - own->size() : 0;
    }
    const std::string content = path->substr(directoryLength);
    if (!content.empty()) {
      char* converted = convertToUTF8(content.c_str(), kSelectorSystemCodePage);
      std::string legacy = converted != nullptr ? converted : "";
      Vxgc::systemFreeIfSet(converted);
      if (legacy.empty()) return false;
      path = path->substr(0, directoryLength) + legacy;
    }
  }
  if (path && path->size() >= host::kMaxNativePath) path.reset();
  // Only regular files load: a device or a FIFO reports no size and may
  // never end (/dev/zero), and is not even opened.
  std::int64_t size = 0;
  const int fd = path ? host::openRegularFile(*path, size) : -1;
  if (fd < 0) {
    notifyError();
    return false;
  }
  if (!notifyOpen() || isClosed()) {
    notifyError();
    ::close(fd);
    return false;
  }
  auto startReader = [&] {
    m_running = true;
    m_link->m_queued.store(0);
    ++m_generation;
    m_readerDone.store(false);
    m_readerThread = std::thread([this, fd, generation = m_generation] { readFileThread(fd, generation); });
  };
  if (size != 0) {
    notifyTotalLength(size);
    if (size > kLocalReadSize && !m_synchronous) {
      startReader();
      return true;
    }
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kLocalReadSize));
  bool ok = true;
  std::int64_t total = 0;
  for (;;) {
    // A file that reports no size (a system file such as /proc/self/pagemap)
    // may hold far more than it said, without end: what one block does not
    // hold comes from the reader thread, across frames.
    if (size == 0 && total >= kLocalReadSize && !m_synchronous && !isClosed()) {
      startReader();
      return true;
    }
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    total += count;
    // While the decision on the URL waits, what is read waits with it, as a
    // transfer's blocks do: nothing of the file reaches its movie before.
    if (m_awaitingDecision && !isClosed()) {
      if (count > 0) m_heldBlocks.emplace_back(buffer.begin(), buffer.begin() + count);
    } else {
      notifyData(buffer.data(), std::int32_t(count));
    }
    // A listener that closed the load ends the reading too.
    if (count == 0 || isClosed()) break;
  }
  ::close(fd);
  if (!ok) {
    notifyError();
  } else if (m_awaitingDecision && !isClosed()) {
    // The end is the decision's too (finish, once the answer lets it go).
    m_running = true;
    m_finishHeld = true;
  } else {
    notifyComplete();
  }
  return ok;
}

// The reader posts its blocks through the link: at most kMaxQueuedBlocks
// wait for the player thread. Once the stream has closed it stops: nobody
// takes its blocks any more, and a huge file (or one that grows without
// end) would otherwise be read to its end first.
void PlatformURLStream::readFileThread(int fd, std::uint32_t generation) {
  while (!m_link->m_closed.load()) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kLocalReadSize));
    const ssize_t count = ::read(fd, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      auto* message = new ErrorMessage();
      message->generation = generation;
      message->code = kLocalReadError;
      m_link->post(message);
      break;
    }
    if (count == 0) {
      auto* message = new FinishedMessage();
      message->generation = generation;
      m_link->post(message);
      break;
    }
    block.resize(std::size_t(count));
    auto* message = new DataMessage();
    message->generation = generation;
    message->block = std::move(block);
    m_link->m_queued.fetch_add(1);
    m_link->post(message);
    while (m_link->m_queued.load() >= kMaxQueuedBlocks && !m_link->m_closed.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
  m_readerDone.store(true);
}
